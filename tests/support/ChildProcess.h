// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <functional>

namespace support {

// What a forked child left behind.
struct ChildOutput {
    int exitCode = -1;  // -1 when it did not end by exiting, or could not be started
    QByteArray report;  // what its work put in the report
    QByteArray console; // what it printed to standard output
};

// Runs work in a forked child, which exits with work's answer. The report work fills and what the
// child prints come back through pipes, which a limit the child sets on file sizes (RLIMIT_FSIZE)
// does not reach, so a child may set one without cutting off its own answer. whileRunning, if
// given, runs with the child's id before anything is read from it: to act on it while it works.
ChildOutput runInChild(const std::function<int(QByteArray& report)>& work,
                       const std::function<void(pid_t)>& whileRunning = {});

} // namespace support
