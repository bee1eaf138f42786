// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QUrl;

namespace intake {

// Makes every FileList appear to screen readers as a list whose children are its rows: each row an
// item named by its file name, described by its position and folder ("2 of 5, in /home/u/src"),
// with actions to move it up and down and one child, its remove button, a push button named
// "Remove " + the file name that presses as the mouse does. Safe to call more than once.
void installFileListAccessibility();

// The row's description: its position among count rows (row counts from 0) and its folder.
QString rowDescription(int row, int count, const QUrl& location);

} // namespace intake
