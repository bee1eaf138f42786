// SPDX-License-Identifier: GPL-3.0-or-later
/* Waits for a top-level window with a given title to be mapped on the X display:
 *   tarvolo-bench-mapwait TITLE TIMEOUT_MS
 * Prints "ready" once it listens, then, when such a window is mapped, the moment the X server's
 * report of it arrived, in milliseconds of CLOCK_MONOTONIC (the clock of Python's
 * time.monotonic()), and exits 0; exits 1 after the timeout. The caller starts what it times
 * after "ready", so the window's map cannot be missed. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

/* Whether the window's _NET_WM_NAME is exactly title. */
static int titled(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8,
                  const char* title)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, utf8, 0, 1024), NULL);
    if (!r)
        return 0;
    const int length = xcb_get_property_value_length(r);
    const int same =
        length == (int)strlen(title) && memcmp(xcb_get_property_value(r), title, (size_t)length) == 0;
    free(r);
    return same;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: tarvolo-bench-mapwait TITLE TIMEOUT_MS\n");
        return 2;
    }
    const char* title = argv[1];
    const double deadline = now_ms() + atof(argv[2]);
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "mapwait: cannot open the display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_request_check(c, selected));
    printf("ready\n");
    fflush(stdout);

    struct pollfd fd = {.fd = xcb_get_file_descriptor(c), .events = POLLIN};
    for (;;) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            const double at = now_ms();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window = ((xcb_map_notify_event_t*)event)->window;
                if (titled(c, window, name, utf8, title)) {
                    printf("%.3f\n", at);
                    free(event);
                    xcb_disconnect(c);
                    return 0;
                }
            }
            free(event);
        }
        if (xcb_connection_has_error(c))
            return 2;
        const double left = deadline - now_ms();
        if (left <= 0)
            return 1;
        poll(&fd, 1, (int)left + 1);
    }
}
