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

#include "input_commands.h"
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

static void sendKey(struct keyboard* k, xkb_keycode_t code, int pressed)
{
    // Evdev codes are XKB key codes less 8.
    zwp_virtual_keyboard_v1_key(k->device, now(), code - 8,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

struct devices {
    struct zwlr_virtual_pointer_v1* pointer;
    uint32_t width;
    uint32_t height;
    struct keyboard* keyboard;
};

static void move(void* data, unsigned x, unsigned y)
{
    struct devices* d = data;
    zwlr_virtual_pointer_v1_motion_absolute(d->pointer, now(), x, y, d->width, d->height);
    zwlr_virtual_pointer_v1_frame(d->pointer);
}

static void button(void* data, int pressed)
{
    struct devices* d = data;
    zwlr_virtual_pointer_v1_button(d->pointer, now(), BTN_LEFT,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(d->pointer);
}

// The modifier keys pressed and their state told, then the key, then all let go again.
static void type(void* data, const struct chord* chord)
{
    struct keyboard* k = ((struct devices*)data)->keyboard;
    for (int i = 0; i < chord->heldCount; ++i)
        sendKey(k, chord->held[i], 1);
    if (chord->mask)
        zwp_virtual_keyboard_v1_modifiers(k->device, chord->mask, 0, 0, 0);
    sendKey(k, chord->code, 1);
    sendKey(k, chord->code, 0);
    for (int i = chord->heldCount - 1; i >= 0; --i)
        sendKey(k, chord->held[i], 0);
    if (chord->mask)
        zwp_virtual_keyboard_v1_modifiers(k->device, 0, 0, 0, 0);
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

    struct devices devices = {.pointer = pointer, .width = width, .height = height, .keyboard = &k};
    const struct input_device device = {.move = move, .button = button, .type = type, .data = &devices};
    const int status = serveCommands(display, k.keymap, &device, "virtual_input");
    if (status != 0)
        return status;

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwp_virtual_keyboard_v1_destroy(k.device);
    wl_display_roundtrip(display);
    free(keymapText);
    xkb_keymap_unref(k.keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
