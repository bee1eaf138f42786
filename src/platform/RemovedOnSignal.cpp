// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RemovedOnSignal.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// More than the merges that can run at once; a path that finds no slot is left to the next merge.
constexpr int kSlots = 32;

enum SlotState : int { kFree, kFilling, kLive };

// Filled and read without locks, since the handler may run at any moment on any thread: a path is
// written while its slot is kFilling and read only while it is kLive.
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};

std::array<Slot, kSlots> g_slots;

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

// The files are removed on a thread of their own, woken by the handler: a removal can wait for as
// long as a stalled file system holds the file (a write to it in progress holds it), and the
// signal must end the program all the same. What is not removed in time is left to the next merge.
constexpr int kRemovalWaitSteps = 100;
constexpr long kRemovalWaitStepNanoseconds = 10'000'000;

sem_t g_removalWanted;
std::atomic<bool> g_removed{false};

void removeLiveFiles()
{
    for (;;) {
        while (::sem_wait(&g_removalWanted) != 0) {
        }
        for (Slot& slot : g_slots) {
            if (slot.state.load(std::memory_order_acquire) == kLive)
                ::unlink(slot.path);
        }
        g_removed.store(true, std::memory_order_release);
    }
}

void removeAndEnd(int signal)
{
    const int savedErrno = errno;
    ::sem_post(&g_removalWanted);
    const timespec step{0, kRemovalWaitStepNanoseconds};
    for (int i = 0; i < kRemovalWaitSteps && !g_removed.load(std::memory_order_acquire); ++i)
        ::nanosleep(&step, nullptr);
    errno = savedErrno;
    // SA_RESETHAND has put back the default action; the signal, blocked while this runs, then
    // ends the process as it would have without this handler.
    ::raise(signal);
}

void installHandlers()
{
    if (::sem_init(&g_removalWanted, 0, 0) != 0)
        return;
    std::thread([] {
        blockEndingSignals();
        removeLiveFiles();
    }).detach();
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction removing {};
        removing.sa_handler = removeAndEnd;
        removing.sa_flags = SA_RESETHAND;
        removing.sa_mask = endingSignals();
        ::sigaction(signal, &removing, nullptr);
    }
}

} // namespace

void blockEndingSignals()
{
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void takeEndingSignalsOnOwnThread()
{
    std::thread([] {
        const sigset_t set = endingSignals();
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        for (;;)
            ::pause();
    }).detach();
    blockEndingSignals();
}

RemovedOnSignal::RemovedOnSignal(const QByteArray& nativePath)
{
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    if (nativePath.size() >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
            continue;
        std::memcpy(g_slots[i].path, nativePath.constData(), static_cast<std::size_t>(nativePath.size()));
        g_slots[i].path[nativePath.size()] = '\0';
        g_slots[i].state.store(kLive, std::memory_order_release);
        m_slot = i;
        return;
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    if (m_slot >= 0)
        g_slots[m_slot].state.store(kFree, std::memory_order_release);
}

} // namespace platform
