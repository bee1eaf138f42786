// SPDX-License-Identifier: GPL-3.0-or-later
// A pointer and a keyboard for KWin running virtual (with no input devices), through KWin's fake
// input protocol, which KWin offers to any client when started with
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. Reads the commands of virtual_input (input_commands.h), one
// a line, and answers each once KWin has handled it; move's X and Y are of the screen.
//
// Prints "READY" once KWin has taken the request to use the protocol. Exits when standard input ends.
//
//     kwin_fake_input

#include "fake-input-client-protocol.h"
#include "input_commands.h"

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

static void move(void* data, unsigned x, unsigned y)
{
    (void)data;
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int((int)x),
                                                    wl_fixed_from_int((int)y));
}

static void button(void* data, int pressed)
{
    (void)data;
    org_kde_kwin_fake_input_button(
        fakeInput, BTN_LEFT, pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

// The modifier keys pressed as keys (KWin keeps the state itself), the key, then all let go again.
// Evdev codes are XKB key codes less 8.
static void type(void* data, const struct chord* chord)
{
    (void)data;
    for (int i = 0; i < chord->heldCount; ++i)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, chord->held[i] - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, chord->code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fakeInput, chord->code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (int i = chord->heldCount - 1; i >= 0; --i)
        org_kde_kwin_fake_input_keyboard_key(fakeInput, chord->held[i] - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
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

    const struct input_device device = {.move = move, .button = button, .type = type, .data = NULL};
    const int status = serveCommands(display, keymap, &device, "kwin_fake_input");
    if (status != 0)
        return status;

    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_roundtrip(display);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
