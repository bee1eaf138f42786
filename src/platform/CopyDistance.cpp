// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CopyDistance.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

constexpr std::size_t kPage = 4096;
constexpr std::size_t kCopied = 32 * 1024;
constexpr int kRounds = 8;
// A processor that slows down there does so several times over; scheduling noise that outlasts
// the fastest of the rounds at one distance only is rare, and would cost speed, never bytes.
constexpr int kSlowFactor = 2;

// The copy the kernel's copy_to_user and copy_from_user make on processors with fast string copies,
// a page at a time as the kernel copies from and to the page cache.
void stringCopy(char* destination, const char* source, std::size_t size)
{
    for (std::size_t done = 0; done < size; done += kPage) {
        char* to = destination + done;
        const char* from = source + done;
        std::size_t count = std::min(kPage, size - done);
        asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    }
}

bool measure()
{
    std::vector<char> storage(2 * kCopied + 3 * kPage);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    char* const source = storage.data() + (kPage - address % kPage) % kPage;
    char* const destination = source + kCopied + kPage;
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kNear = 16;
    constexpr std::size_t kFar = 64;
    Clock::duration fastestNear = Clock::duration::max();
    Clock::duration fastestFar = Clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        Clock::time_point start = Clock::now();
        stringCopy(destination + kNear, source, kCopied);
        fastestNear = std::min(fastestNear, Clock::now() - start);
        start = Clock::now();
        stringCopy(destination + kFar, source, kCopied);
        fastestFar = std::min(fastestFar, Clock::now() - start);
    }
    return fastestNear > kSlowFactor * fastestFar;
}

#else

bool measure()
{
    return true;
}

#endif

} // namespace

bool shortCopyDistancesAreSlow()
{
    static const bool slow = measure();
    return slow;
}

} // namespace platform
