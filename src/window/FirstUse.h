// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace window {

// Once the window has painted its first frame, loads at idle what the first merge would otherwise
// load while the user waits for its alert: the busy cursor from the cursor theme, and the fonts and
// glyphs the alerts draw with. Nothing is shown, and nothing changes on the screen. Once per program;
// later windows share what was loaded.
void prepareFirstUseAfterFirstFrame(QWidget& window);

} // namespace window
