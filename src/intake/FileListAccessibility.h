// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessible>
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

// The text interface of an object whose text a screen reader reads as text, a character, word or
// line at a time, and that cannot be edited or selected: the file list's rows, the window's notice.
class ReadOnlyAccessibleText : public QAccessibleTextInterface {
public:
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return int(readOnlyText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
    // The whole text.
    virtual QString readOnlyText() const = 0;
};

// The row's description: its position among count rows (row counts from 0) and its folder's name.
QString rowDescription(int row, int count, const QUrl& location);

// Has screen readers say text once as a notice of widget's window: what changed where the focus is
// not (files added, a file removed, a new save folder). Said now while the window is active;
// otherwise as soon as it is active again (a dialog closing hands it back), and at most two
// seconds late if it never is. The notice lives in a status bar of the
// window's own that is never drawn and that the window's children do not list, so it is read as
// written, with no role before it. Does nothing while no screen reader is listening.
void announce(QWidget& widget, const QString& text);

// What is said after files were added: how many, the first names and how many are listed now.
QString additionNotice(const QStringList& firstNames, int added, int listed);

} // namespace intake
