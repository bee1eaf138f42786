// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLayout>
#include <QList>

namespace window {

// The window's column: its children top to bottom with a fixed spacing between them, sharing the
// height the way the column is drawn rather than the way QBoxLayout's stretch factors would.
//
// A child whose least and most height are the same gets that height. What those children and the
// spacing leave is then offered to the flexible ones one at a time, least flexible first (the
// smallest range between least and most height; ties in column order), each offered an equal share
// of what is still left and taking that share kept within its range. In the window that means: the
// notice area (its content's height, some 85, to 160) is served first, then the list region (180
// to 400), and the top spacer (0 to any) last, with whatever the other two did not take. With files
// listed the spacer thus gets nothing and the notice keeps its content whole; with none listed the
// notice and the spacer split the rest.
// A flexible child left with no height keeps nothing apart, so the spacing after it is shared out
// too: that is what lets the notice keep both its lines and its button with files listed.
//
// Should the children need more than the inner height, the child named by setGivesWay gives up
// what is missing, down to its own minimum height; the margins stay whole. In the window that child
// is the list region: with the desktop's usual fonts the title, the zone, the 180-high list, the
// buttons, the whole notice and the spacing between them are some 30 higher than the column, and
// of all of them the list is the one that scrolls anyway: it shows a row less, the notice keeps
// both lines and its button. Only if that is not enough does the column stay centred and reach
// into the margins as far as the window's edges, and beyond them the most flexible child gives way.
//
// Children are as wide as the inner width, or at their natural width centred when added with a
// horizontal alignment. Hidden children take no room and no spacing.
class ColumnLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColumnLayout)

public:
    struct Range {
        int minimum = 0;
        int maximum = 0;
    };

    explicit ColumnLayout(QWidget* parent = nullptr);
    ~ColumnLayout() override;

    // The heights the children get out of the given height, in their order. The sum exceeds it
    // only when the children's minimums do.
    static QList<int> distribute(int height, const QList<Range>& children);

    // The child that gives way when the column is short: its height is shared out as though its
    // minimum were usualMinimum, and it gives up to its own minimum height when the rest need it.
    void setGivesWay(QWidget* child, int usualMinimum);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> visibleItems() const;

    QList<QLayoutItem*> m_items;
    QWidget* m_givesWay = nullptr;
    int m_usualMinimum = 0;
};

} // namespace window
