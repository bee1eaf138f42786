// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed, so that no file
// opened later becomes the program's standard input or output by chance. Called first in main().
void openClosedStandardDescriptors();

// The text as it may be written to the descriptor: unchanged, unless that is a terminal, on which
// control characters are shown as \xHH rather than sent, so that a file name holding an escape
// sequence cannot move the cursor, recolour or retitle the terminal. Line feeds are kept where
// keepLineFeeds says so, for a text of several lines.
QString forTerminal(int fd, const QString& text, bool keepLineFeeds);

} // namespace platform
