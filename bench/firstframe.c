// SPDX-License-Identifier: GPL-3.0-or-later
/* Measures how long a program takes from exec to its first window frame on an X display:
 *   tarvolo-bench-firstframe RUNS PROGRAM [ARG...]
 * For every run it forks and execs the program, then watches the display: "mapped" is the moment
 * the X server reports a new top-level window mapped, "painted" the first moment a pixel inside
 * that window differs from what the screen showed there before the program started (a toolkit
 * window has no background of its own, so until the program draws, the screen's old pixels stay).
 * Pixels are read every 0.5 ms, so "painted" is late by at most that plus one round trip to the
 * server. The program is then stopped (SIGTERM to its process group). Prints one line per run and
 * the medians, in milliseconds. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

enum { kGrid = 7, kTimeoutMs = 20000 };

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int compare(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* The pixel at (x, y) of drawable, or UINT32_MAX when it cannot be read. */
static uint32_t pixel(xcb_connection_t* c, xcb_drawable_t drawable, int16_t x, int16_t y)
{
    xcb_get_image_reply_t* r =
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, 1, 1, ~0u), NULL);
    if (!r)
        return UINT32_MAX;
    uint32_t value = 0;
    int length = xcb_get_image_data_length(r);
    memcpy(&value, xcb_get_image_data(r), length < 4 ? (size_t)length : 4);
    free(r);
    return value;
}

/* One run: fills mapped and painted (ms after exec); returns 0 when both were seen. */
static int run(char** command, double* mapped, double* painted)
{
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "firstframe: cannot open the display\n");
        return -1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    /* What the screen shows at every point that will be compared later, before the program runs. */
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    uint32_t* before = calloc((size_t)width * (size_t)height, sizeof *before);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, (uint16_t)width, (uint16_t)height, ~0u),
        NULL);
    if (!before || !image || xcb_get_image_data_length(image) < width * height * 4) {
        fprintf(stderr, "firstframe: cannot read the screen (a 24- or 32-bit screen is needed)\n");
        return -1;
    }
    memcpy(before, xcb_get_image_data(image), (size_t)width * (size_t)height * 4);
    free(image);
    xcb_flush(c);

    const double start = now_ms();
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        setpgid(0, 0);
        execvp(command[0], command);
        perror(command[0]);
        _exit(127);
    }
    setpgid(child, child);

    xcb_window_t window = XCB_NONE;
    int16_t wx = 0, wy = 0;
    uint16_t ww = 0, wh = 0;
    *mapped = *painted = -1;
    struct pollfd fd = {.fd = xcb_get_file_descriptor(c), .events = POLLIN};
    while (now_ms() - start < kTimeoutMs && *painted < 0) {
        xcb_generic_event_t* event;
        while ((event = xcb_poll_for_event(c))) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                xcb_map_notify_event_t* map = (xcb_map_notify_event_t*)event;
                if (!map->override_redirect) {
                    window = map->window;
                    *mapped = now_ms() - start;
                    xcb_get_geometry_reply_t* g =
                        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), NULL);
                    if (g) {
                        wx = g->x, wy = g->y, ww = g->width, wh = g->height;
                        free(g);
                    }
                }
            }
            free(event);
        }
        if (window != XCB_NONE && ww > 0 && wh > 0) {
            for (int i = 0; i < kGrid && *painted < 0; ++i) {
                for (int j = 0; j < kGrid; ++j) {
                    const int16_t x = (int16_t)(ww * (2 * i + 1) / (2 * kGrid));
                    const int16_t y = (int16_t)(wh * (2 * j + 1) / (2 * kGrid));
                    const int ax = wx + x, ay = wy + y;
                    if (ax < 0 || ay < 0 || ax >= width || ay >= height)
                        continue;
                    const uint32_t seen = pixel(c, window, x, y);
                    if (seen != UINT32_MAX && (seen & 0xffffff) != (before[ay * width + ax] & 0xffffff)) {
                        *painted = now_ms() - start;
                        break;
                    }
                }
            }
            if (*painted < 0)
                usleep(500);
        } else {
            poll(&fd, 1, 1);
        }
    }

    kill(-child, SIGTERM);
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    free(before);
    xcb_disconnect(c);
    return *mapped >= 0 && *painted >= 0 ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s RUNS PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    const int runs = atoi(argv[1]);
    if (runs <= 0 || runs > 1000) {
        fprintf(stderr, "firstframe: RUNS must be 1 to 1000\n");
        return 2;
    }
    double mapped[1000], painted[1000];
    for (int i = 0; i < runs; ++i) {
        if (run(argv + 2, &mapped[i], &painted[i]) != 0) {
            fprintf(stderr, "firstframe: run %d saw no painted window within %d ms\n", i + 1, kTimeoutMs);
            return 1;
        }
        printf("run %d: mapped %.1f ms, painted %.1f ms\n", i + 1, mapped[i], painted[i]);
        fflush(stdout);
    }
    qsort(mapped, (size_t)runs, sizeof *mapped, compare);
    qsort(painted, (size_t)runs, sizeof *painted, compare);
    printf("median: mapped %.1f ms, painted %.1f ms\n", mapped[runs / 2], painted[runs / 2]);
    return 0;
}
