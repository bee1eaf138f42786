// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace platform {

// Runs fn on the main thread after the current handler has returned, in posting order.
// Safe to call from any thread. Never cancelled.
void postToMain(std::function<void()> fn);

// Runs fn on the main thread no earlier than the given delay. Must be called on the main thread.
// Never cancelled.
void postToMainAfter(double seconds, std::function<void()> fn);

} // namespace platform
