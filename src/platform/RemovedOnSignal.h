// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <utility>

namespace platform {

// While it lives, the file at a path is removed when SIGINT, SIGTERM or SIGHUP ends the process,
// which then ends by that signal as it would have. A signal the process ignores, or handles
// itself, is left alone. Safe on any thread.
class RemovedOnSignal final {
public:
    explicit RemovedOnSignal(const QByteArray& nativePath);
    ~RemovedOnSignal();
    RemovedOnSignal(RemovedOnSignal&& other) noexcept
        : m_slot(std::exchange(other.m_slot, -1))
    {
    }
    RemovedOnSignal& operator=(RemovedOnSignal&&) = delete;
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int m_slot = -1; // -1 when all slots were taken: the file is then left to the next merge
};

// Keeps SIGINT, SIGTERM and SIGHUP off the calling thread, so that one stuck in a system call that
// only a fatal signal interrupts (a read from a stalled FUSE or network file system) never takes
// them: with a handler installed, the signal would wait there for the call to end. The process
// must have another thread that takes them.
void blockEndingSignals();

// For a program with one thread: starts a thread that does nothing but take SIGINT, SIGTERM and
// SIGHUP, then keeps them off the calling thread.
void takeEndingSignalsOnOwnThread();

} // namespace platform
