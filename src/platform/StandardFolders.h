// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

#include <optional>

namespace platform {

// The user's Downloads folder from the XDG user dirs, or nothing when none is known.
std::optional<QUrl> downloadsFolder();

} // namespace platform
