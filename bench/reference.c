// SPDX-License-Identifier: GPL-3.0-or-later
/* The plain way to write Tarvolo's merged file: for every input a fence naming it, the input copied
 * with 32 KiB read/write pairs, a closing fence, and one fsync at the end. The benchmark measures
 * tarvolo-merge against this. Usage: tarvolo-bench-reference OUTPUT FILE... */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kChunk = 32768 };

static int write_all(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 0;
}

static const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
        return 2;
    }
    int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[kChunk];
    static const char footer[] = "\n```\n\n";
    char header[4096 + 8];
    for (int i = 2; i < argc; ++i) {
        int len = snprintf(header, sizeof header, "```%s\n", base_name(argv[i]));
        if (len < 0 || (size_t)len >= sizeof header || write_all(out, header, (size_t)len) < 0)
            goto fail;
        int in = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (in < 0)
            goto fail;
        for (;;) {
            ssize_t n = read(in, buffer, kChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                close(in);
                goto fail;
            }
            if (n == 0)
                break;
            if (write_all(out, buffer, (size_t)n) < 0) {
                close(in);
                goto fail;
            }
        }
        close(in);
        if (write_all(out, footer, sizeof footer - 1) < 0)
            goto fail;
    }
    fsync(out);
    close(out);
    return 0;
fail:
    perror("merge");
    close(out);
    return 1;
}
