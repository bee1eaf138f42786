// SPDX-License-Identifier: GPL-3.0-or-later
// A pointer and a keyboard for a Wayland compositor that has no input devices (a headless one),
// made through the wlroots virtual-pointer and the virtual-keyboard protocols. One pointer and one
// keyboard live as long as the process, so the focus they give stays put between commands.
//
//     virtual_input WIDTH HEIGHT
//
// WIDTH and HEIGHT are the extent of the compositor's layout, for absolute pointer positions. Reads
// one command a line from standard input and answers each, once the compositor has handled it, with
// "OK" (or "ERROR <why>") on standard output:
//
//     move X Y        the pointer to X, Y of the layout
//     down | up       the first button pressed or released
//     key NAME        a key pressed and released; NAME is an XKB key symbol name (Return, Escape, a),
//                     optionally after modifiers: ctrl+n, shift+Tab
//
// Prints "READY" once both devices exist. Exits when standard input ends.

#define _GNU_SOURCE

#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct globals {
    struct wl_seat* seat;
    struct zwlr_virtual_pointer_manager_v1* pointers;
    struct zwp_virtual_keyboard_manager_v1* keyboards;
};

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version)
{
    (void)version;
    struct globals* g = data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

static uint32_t now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The keymap's text in a sealed memory file, as the protocol hands it over.
static int keymapFile(const char* text, size_t size)
{
    int fd = memfd_create("virtual-input-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, text + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += (size_t)n;
    }
    return fd;
}

struct keyboard {
    struct zwp_virtual_keyboard_v1* device;
    struct xkb_keymap* keymap;
};

// The first key code of the keymap whose first level yields the symbol, or 0.
static xkb_keycode_t keycodeFor(struct xkb_keymap* keymap, xkb_keysym_t symbol)
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
         ++code) {
        const xkb_keysym_t* syms = NULL;
        int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == symbol)
                return code;
        }
    }
    return 0;
}

static void sendKey(struct keyboard* k, xkb_keycode_t code, int pressed)
{
    // Evdev codes are XKB key codes less 8.
    zwp_virtual_keyboard_v1_key(k->device, now(), code - 8,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// Sends the key events for "mod+mod+name"; returns an error text or NULL.
static const char* typeKey(struct keyboard* k, char* chord)
{
    static const struct {
        const char* name;
        const char* symbol;
        const char* modifier;
    } modifiers[] = {
        {"ctrl", "Control_L", XKB_MOD_NAME_CTRL},
        {"shift", "Shift_L", XKB_MOD_NAME_SHIFT},
        {"alt", "Alt_L", XKB_MOD_NAME_ALT},
    };
    xkb_keycode_t held[4];
    xkb_mod_mask_t mask = 0;
    int heldCount = 0;
    char* name = chord;
    for (char* plus; (plus = strchr(name, '+')) && plus[1] != '\0'; name = plus + 1) {
        *plus = '\0';
        size_t m = 0;
        while (m < sizeof modifiers / sizeof modifiers[0] && strcmp(modifiers[m].name, name) != 0)
            ++m;
        if (m == sizeof modifiers / sizeof modifiers[0] || heldCount == 4)
            return "unknown modifier";
        held[heldCount++] = keycodeFor(k->keymap, xkb_keysym_from_name(modifiers[m].symbol, 0));
        mask |= 1u << xkb_keymap_mod_get_index(k->keymap, modifiers[m].modifier);
    }
    const xkb_keysym_t symbol = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    const xkb_keycode_t code = symbol == XKB_KEY_NoSymbol ? 0 : keycodeFor(k->keymap, symbol);
    if (code == 0)
        return "unknown key";
    for (int i = 0; i < heldCount; ++i)
        sendKey(k, held[i], 1);
    if (mask)
        zwp_virtual_keyboard_v1_modifiers(k->device, mask, 0, 0, 0);
    sendKey(k, code, 1);
    sendKey(k, code, 0);
    for (int i = heldCount - 1; i >= 0; --i)
        sendKey(k, held[i], 0);
    if (mask)
        zwp_virtual_keyboard_v1_modifiers(k->device, 0, 0, 0, 0);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: virtual_input WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10);
    const uint32_t height = (uint32_t)strtoul(argv[2], NULL, 10);
    setvbuf(stdout, NULL, _IOLBF, 0);

    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fputs("virtual_input: no Wayland display\n", stderr);
        return 1;
    }
    struct globals g = {0};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    wl_display_roundtrip(display);
    if (!g.seat || !g.pointers || !g.keyboards) {
        fputs("virtual_input: the compositor offers no seat, virtual pointer or virtual keyboard\n", stderr);
        return 1;
    }

    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {
        .rules = NULL, .model = NULL, .layout = "us", .variant = NULL, .options = NULL};
    struct keyboard k = {0};
    k.keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* keymapText = k.keymap ? xkb_keymap_get_as_string(k.keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    if (!keymapText) {
        fputs("virtual_input: no XKB keymap (is xkb-data installed?)\n", stderr);
        return 1;
    }
    const size_t keymapSize = strlen(keymapText) + 1;
    const int keymapFd = keymapFile(keymapText, keymapSize);
    if (keymapFd < 0) {
        perror("virtual_input: keymap");
        return 1;
    }
    k.device = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    zwp_virtual_keyboard_v1_keymap(k.device, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFd,
                                   (uint32_t)keymapSize);
    close(keymapFd);
    if (wl_display_roundtrip(display) < 0) {
        fputs("virtual_input: the compositor refused the devices\n", stderr);
        return 1;
    }
    puts("READY");

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        const char* error = NULL;
        unsigned x = 0;
        unsigned y = 0;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (strcmp(line, "down") == 0 || strcmp(line, "up") == 0) {
            zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT,
                                           line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (strncmp(line, "key ", 4) == 0) {
            error = typeKey(&k, line + 4);
        } else {
            error = "unknown command";
        }
        if (wl_display_roundtrip(display) < 0) {
            fputs("virtual_input: lost the compositor\n", stderr);
            return 1;
        }
        if (error)
            printf("ERROR %s\n", error);
        else
            puts("OK");
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwp_virtual_keyboard_v1_destroy(k.device);
    wl_display_roundtrip(display);
    free(keymapText);
    xkb_keymap_unref(k.keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
