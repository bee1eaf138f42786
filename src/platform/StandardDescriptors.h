// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Opens /dev/null onto each of the standard descriptors 0, 1 and 2 that is closed, so that no file
// opened later becomes the program's standard input or output by chance. Called first in main().
void openClosedStandardDescriptors();

} // namespace platform
