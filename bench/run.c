// SPDX-License-Identifier: GPL-3.0-or-later
/* Runs one command and reports what it cost, as /usr/bin/time does but to the microsecond:
 *   tarvolo-bench-run REPORT [--stdout FILE] -- PROGRAM ARG...
 * writes "<wall seconds> <user seconds> <system seconds> <peak resident KiB>" to REPORT and exits
 * with the program's status. The program is forked from this small process, so its peak resident
 * size is its own (a child forked from a large interpreter would start with the interpreter's). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s REPORT [--stdout FILE] -- PROGRAM ARG...\n", argv[0]);
        return 125;
    }
    const char* report = argv[1];
    const char* stdout_path = NULL;
    int i = 2;
    if (strcmp(argv[i], "--stdout") == 0 && i + 1 < argc) {
        stdout_path = argv[i + 1];
        i += 2;
    }
    if (i >= argc || strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        fprintf(stderr, "%s: expected -- PROGRAM\n", argv[0]);
        return 125;
    }
    char** command = argv + i + 1;

    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 125;
    }
    if (child == 0) {
        if (stdout_path) {
            int fd = open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                perror(stdout_path);
                _exit(126);
            }
        }
        execvp(command[0], command);
        perror(command[0]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    pid_t waited;
    do {
        waited = wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (waited < 0) {
        perror("wait4");
        return 125;
    }

    FILE* out = fopen(report, "w");
    if (!out) {
        perror(report);
        return 125;
    }
    double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    fprintf(out, "%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
            usage.ru_maxrss);
    fclose(out);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
