// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Whether this processor's string copy, which the kernel's copies between files and memory run,
// goes several times slower when its destination is 1 to 31 bytes past its source modulo a page, as
// some processors' does. Measured the first time it is asked, by timing copies at 16 and at 64
// bytes (well under a millisecond); where it cannot be measured, yes.
bool shortCopyDistancesAreSlow();

} // namespace platform
