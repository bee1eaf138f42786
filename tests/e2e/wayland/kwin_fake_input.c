// SPDX-License-Identifier: GPL-3.0-or-later
// A pointer and a keyboard for KWin running virtual (with no input devices), through KWin's fake
// input protocol, which KWin offers to any client when started with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. Reads the commands of virtual_input, one a line, and answers
// each, once KWin has handled it, with "OK" (or "ERROR <why>"):
//
//     move X Y        the pointer to X, Y of the screen
//     down | up       the first button pressed or released
//     key NAME        a key pressed and released; NAME is an XKB key symbol name (Return, Escape, a),
//                     optionally after modifiers: ctrl+n, shift+Tab
//
// Prints "READY" once KWin has taken the request to use the protocol. Exits when standard input ends.
//
//     kwin_fake_input

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <stdio.h>
#include <string.h>

static struct org_kde_kwin_fake_input* fakeInput;

static void onGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void onGlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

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

// Sends the key events for "mod+mod+name" (modifiers held as keys: KWin keeps the state itself);
// returns an error text or NULL. Evdev codes are XKB key codes less 8.
static const char* typeKey(struct xkb_keymap* keymap, char* chord)
{
    static const struct {
        const char* name;
        const char* symbol;
    } modifiers[] = {{"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}};
    xkb_keycode_t held[4];
    int heldCount = 0;
    char* name = chord;
    for (char* plus; (plus = strchr(name, '+')) && plus[1] != '\0'; name = plus + 1) {
        *plus = '\0';
        size_t m = 0;
        while (m < sizeof modifiers / sizeof modifiers[0] && strcmp(modifiers[m].name, name) != 0)
            ++m;
        if (m == sizeof modifiers / sizeof modifiers[0] || heldCount == 4)
            return "unknown modifier";
        held[heldCount++] = keycodeFor(keymap, xkb_keysym_from_name(modifiers[m].symbol, 0));
    }
    const xkb_keysym_t symbol = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    const xkb_keycode_t code = symbol == XKB_KEY_NoSymbol ? 0 : keycodeFor(keymap, symbol);
    if (code == 0)
        return "unknown key";
    for (int i = 0; i < heldCount; ++i)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, held[i] - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (int i = heldCount - 1; i >= 0; --i)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, held[i] - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    return NULL;
}

int main(void)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fputs("kwin_fake_input: no Wayland display\n", stderr);
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        fputs("kwin_fake_input: the compositor offers no fake input (version 4)\n", stderr);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "tarvolo end-to-end tests", "drives the test session");

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {
        .rules = NULL, .model = NULL, .layout = "us", .variant = NULL, .options = NULL};
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (!keymap) {
        fputs("kwin_fake_input: no XKB keymap (is xkb-data installed?)\n", stderr);
        return 1;
    }
    if (wl_display_roundtrip(display) < 0) {
        fputs("kwin_fake_input: the compositor refused the client\n", stderr);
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
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int((int)x),
                                                            wl_fixed_from_int((int)y));
        } else if (strcmp(line, "down") == 0 || strcmp(line, "up") == 0) {
            org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT,
                                           line[0] == 'd' ? WL_POINTER_BUTTON_STATE_PRESSED
                                                          : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strncmp(line, "key ", 4) == 0) {
            error = typeKey(keymap, line + 4);
        } else {
            error = "unknown command";
        }
        if (wl_display_roundtrip(display) < 0) {
            fputs("kwin_fake_input: lost the compositor\n", stderr);
            return 1;
        }
        if (error)
            printf("ERROR %s\n", error);
        else
            puts("OK");
    }

    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_roundtrip(display);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
