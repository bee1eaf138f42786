// SPDX-License-Identifier: GPL-3.0-or-later
// What the test sessions' input clients (virtual_input, kwin_fake_input) share: the commands they
// read, one a line, and the keys of a chord such as "ctrl+shift+Tab" in a keymap. Each client says
// how it moves the pointer, presses its button and types a chord on its own compositor.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <stdio.h>
#include <string.h>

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

// A key with the modifier keys held around it; XKB key codes (evdev codes are these less 8).
struct chord {
    xkb_keycode_t held[4];
    int heldCount;
    xkb_mod_mask_t mask; // the held modifiers, as the keymap numbers them
    xkb_keycode_t code;
};

// Reads "mod+mod+name" (ctrl, shift, alt; NAME an XKB key symbol name) into chord; an error text
// or NULL. Changes text.
static const char* parseChord(struct xkb_keymap* keymap, char* text, struct chord* chord)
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
    memset(chord, 0, sizeof *chord);
    char* name = text;
    for (char* plus; (plus = strchr(name, '+')) && plus[1] != '\0'; name = plus + 1) {
        *plus = '\0';
        size_t m = 0;
        while (m < sizeof modifiers / sizeof modifiers[0] && strcmp(modifiers[m].name, name) != 0)
            ++m;
        if (m == sizeof modifiers / sizeof modifiers[0] || chord->heldCount == 4)
            return "unknown modifier";
        chord->held[chord->heldCount++] = keycodeFor(keymap, xkb_keysym_from_name(modifiers[m].symbol, 0));
        chord->mask |= 1u << xkb_keymap_mod_get_index(keymap, modifiers[m].modifier);
    }
    const xkb_keysym_t symbol = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    chord->code = symbol == XKB_KEY_NoSymbol ? 0 : keycodeFor(keymap, symbol);
    return chord->code == 0 ? "unknown key" : NULL;
}

struct input_device {
    void (*move)(void* data, unsigned x, unsigned y);
    void (*button)(void* data, int pressed);
    void (*type)(void* data, const struct chord* chord);
    void* data;
};

// Answers the commands on standard input until it ends, each with "OK" or "ERROR <why>" once the
// compositor has handled it:
//
//     move X Y        the pointer to X, Y of the layout
//     down | up       the first button pressed or released
//     key CHORD       a key pressed and released, after modifiers: Return, ctrl+n, shift+Tab
//
// 0, or 1 when the compositor is lost (told on standard error, after the program's name).
static int serveCommands(struct wl_display* display, struct xkb_keymap* keymap,
                         const struct input_device* device, const char* program)
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        const char* error = NULL;
        unsigned x = 0;
        unsigned y = 0;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            device->move(device->data, x, y);
        } else if (strcmp(line, "down") == 0 || strcmp(line, "up") == 0) {
            device->button(device->data, line[0] == 'd');
        } else if (strncmp(line, "key ", 4) == 0) {
            struct chord chord;
            error = parseChord(keymap, line + 4, &chord);
            if (!error)
                device->type(device->data, &chord);
        } else {
            error = "unknown command";
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "%s: lost the compositor\n", program);
            return 1;
        }
        if (error)
            printf("ERROR %s\n", error);
        else
            puts("OK");
    }
    return 0;
}
