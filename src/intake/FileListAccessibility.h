// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

namespace intake {

// Makes every FileList appear to screen readers as a list whose children are its rows: each row an
// item named by its file name, described by its position and folder ("2 of 5, in src"),
// with actions to move it up and down and one child, its remove button, a push button named
// "Remove " + the file name that presses as the mouse does. Safe to call more than once.
void installFileListAccessibility();

// The row's description: its position among count rows (row counts from 0) and its folder's name.
QString rowDescription(int row, int count, const QUrl& location);

// Has screen readers say text once, now, as a notice of widget's window: what changed where the focus
// is not (files added, a file removed, a new save folder). The notice lives in a status bar of the
// window's own that is never drawn and that the window's children do not list, so it is read as
// written, with no role before it. Does nothing while no screen reader is listening.
void announce(QWidget& widget, const QString& text);

// What is said after files were added: how many, the first names and how many are listed now.
QString additionNotice(const QStringList& firstNames, int added, int listed);

} // namespace intake
