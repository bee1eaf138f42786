// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ChildProcess.h"

#include "support/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace support {

namespace {

// Both pipes are read as they fill, so that a child blocked on a full one never waits for the
// parent to finish reading the other.
void readBoth(int reportFd, int consoleFd, ChildOutput& output)
{
    pollfd fds[2] = {{reportFd, POLLIN, 0}, {consoleFd, POLLIN, 0}};
    QByteArray* into[2] = {&output.report, &output.console};
    char buffer[65536];
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& left : fds) {
        if (left.fd >= 0)
            ::close(left.fd);
    }
}

} // namespace

ChildOutput runInChild(const std::function<int(QByteArray& report)>& work,
                       const std::function<void(pid_t)>& whileRunning)
{
    int reportPipe[2];
    int consolePipe[2];
    if (::pipe2(reportPipe, O_CLOEXEC) != 0)
        return {};
    if (::pipe2(consolePipe, O_CLOEXEC) != 0) {
        ::close(reportPipe[0]);
        ::close(reportPipe[1]);
        return {};
    }
    // What this process printed so far is printed once, not again by the child.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reportPipe[0]);
        ::close(consolePipe[0]);
        ::dup2(consolePipe[1], STDOUT_FILENO);
        QByteArray report;
        const int code = work(report);
        std::fflush(stdout);
        // A report cut short shows as one the caller cannot read.
        writeAll(reportPipe[1], report);
        ::_exit(code);
    }
    ::close(reportPipe[1]);
    ::close(consolePipe[1]);
    if (child < 0) {
        ::close(reportPipe[0]);
        ::close(consolePipe[0]);
        return {};
    }
    if (whileRunning)
        whileRunning(child);
    ChildOutput output;
    readBoth(reportPipe[0], consolePipe[0], output);
    int status = 0;
    pid_t ended = -1;
    while ((ended = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended == child && WIFEXITED(status))
        output.exitCode = WEXITSTATUS(status);
    return output;
}

} // namespace support
