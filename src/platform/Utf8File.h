// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace platform {

// A whole file's text, or nothing when the file cannot be read whole or its bytes are not valid
// UTF-8.
std::optional<QString> readUtf8File(const QString& path);

} // namespace platform
