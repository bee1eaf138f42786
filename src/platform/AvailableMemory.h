// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// How many more bytes this process can take before the kernel refuses them or kills it: the least of
// the room left under each memory limit of its cgroup and the cgroups above it (cgroup v1's memory
// controller and cgroup v2 alike, with the page cache they could drop counted as free), and the
// system's MemAvailable. Nothing when none of them can be read.
std::optional<std::uint64_t> availableMemory();

} // namespace platform
