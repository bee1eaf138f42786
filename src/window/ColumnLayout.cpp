// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ColumnLayout.h"

#include <QWidget>

#include <algorithm>
#include <numeric>

namespace window {

namespace {

// The maximum is capped at QWIDGETSIZE_MAX and never drops below the minimum, so a child whose
// maximum is under its minimum ends up fixed at its minimum.
ColumnLayout::Range rangeOf(const QLayoutItem* item)
{
    const int minimum = item->minimumSize().height();
    return {.minimum = minimum,
            .maximum = std::max(minimum, std::min(item->maximumSize().height(), QWIDGETSIZE_MAX))};
}

// The flexible children, least flexible first; ties keep the column's order.
QList<qsizetype> servingOrder(const QList<ColumnLayout::Range>& children)
{
    QList<qsizetype> flexible;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i].maximum > children[i].minimum)
            flexible.append(i);
    }
    const auto flexibility = [&](qsizetype i) {
        return qint64(children[i].maximum) - children[i].minimum;
    };
    // stable_sort keeps children of equal flexibility in column order.
    std::stable_sort(flexible.begin(), flexible.end(),
                     [&](qsizetype a, qsizetype b) { return flexibility(a) < flexibility(b); });
    return flexible;
}

} // namespace

ColumnLayout::ColumnLayout(QWidget* parent)
    : QLayout(parent)
{
}

ColumnLayout::~ColumnLayout()
{
    // The layout owns its items and deletes them.
    qDeleteAll(m_items);
}

// Fixed children take their minimum first, even past the height. For example, height 300 with a
// fixed child of 50, A {0, 40} and B {100, 1000} leaves 250. A's share is 125, clamped to 40; B
// then gets 210. When left goes negative, each share is 0 and is clamped up to the child's
// minimum, so the sizes can exceed the height; setGeometry deals with the overflow.
QList<int> ColumnLayout::distribute(int height, const QList<Range>& children)
{
    QList<int> sizes(children.size(), 0);
    int left = height;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i].maximum <= children[i].minimum) {
            sizes[i] = children[i].minimum;
            left -= sizes[i];
        }
    }
    const QList<qsizetype> flexible = servingOrder(children);
    // Each in turn gets an equal share of what is still left, within its own range. Rounding down
    // leaves the odd pixels to the children served later, the last one taking them all.
    for (qsizetype served = 0; served < flexible.size(); ++served) {
        const qsizetype i = flexible[served];
        const int share = std::max(0, left) / int(flexible.size() - served);
        sizes[i] = std::clamp(share, children[i].minimum, children[i].maximum);
        left -= sizes[i];
    }
    return sizes;
}

// Only one child gives way at a time; the next layout pass applies the change.
void ColumnLayout::setGivesWay(QWidget* child, int usualMinimum)
{
    m_givesWay = child;
    m_usualMinimum = usualMinimum;
    invalidate();
}

void ColumnLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ColumnLayout::itemAt(int index) const
{
    // QList::value returns nullptr out of range, which ends QLayout's iteration over items.
    return m_items.value(index);
}

QLayoutItem* ColumnLayout::takeAt(int index)
{
    // The taken item passes to the caller, who must delete it.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int ColumnLayout::count() const
{
    return int(m_items.size());
}

QList<QLayoutItem*> ColumnLayout::visibleItems() const
{
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : m_items) {
        // Empty items, such as hidden widgets, take neither height nor spacing.
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

QSize ColumnLayout::sizeHint() const
{
    const QList<QLayoutItem*> items = visibleItems();
    int width = 0;
    int height = std::max<int>(0, int(items.size()) - 1) * spacing();
    for (const QLayoutItem* item : items) {
        width = std::max(width, item->sizeHint().width());
        height += item->sizeHint().height();
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize ColumnLayout::minimumSize() const
{
    const QList<QLayoutItem*> items = visibleItems();
    int width = 0;
    int height = std::max<int>(0, int(items.size()) - 1) * spacing();
    for (const QLayoutItem* item : items) {
        width = std::max(width, item->minimumSize().width());
        height += item->minimumSize().height();
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

Qt::Orientations ColumnLayout::expandingDirections() const
{
    return Qt::Vertical;
}

void ColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> items = visibleItems();
    if (items.isEmpty())
        return;
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int spacings = int(items.size() - 1) * spacing();

    QList<Range> ranges;
    qsizetype givesWay = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        ranges.append(rangeOf(items[i]));
        if (m_givesWay && items[i]->widget() == m_givesWay)
            givesWay = i;
    }
    // givesWayTo keeps the child's own minimum. Its range is first raised to m_usualMinimum,
    // capped at its maximum, and it later shrinks back toward givesWayTo. For example, with
    // minimum 40, usual 120 and 50 px too much, the child goes from 120 to 70.
    const int givesWayTo = givesWay < 0 ? 0 : ranges[givesWay].minimum;
    if (givesWay >= 0) {
        ranges[givesWay].minimum = std::min(std::max(givesWayTo, m_usualMinimum), ranges[givesWay].maximum);
    }
    QList<int> heights = distribute(inner.height() - spacings, ranges);

    // A flexible child left with no height has nothing to keep apart from its neighbours: the
    // spacing after it goes to the others, as long as it still gets nothing with that share out.
    const auto collapsedIn = [&](const QList<int>& sizes) {
        QList<bool> collapsed(sizes.size(), false);
        for (qsizetype i = 0; i + 1 < sizes.size(); ++i)
            collapsed[i] = sizes[i] == 0 && ranges[i].maximum > ranges[i].minimum;
        return collapsed;
    };
    QList<bool> collapsed = collapsedIn(heights);
    // Each collapsed child frees one spacing. The retry is kept only when it collapses exactly the
    // same children; otherwise no gap is removed.
    if (const int freed = int(collapsed.count(true)) * spacing(); freed > 0) {
        const QList<int> again = distribute(inner.height() - spacings + freed, ranges);
        if (collapsedIn(again) == collapsed)
            heights = again;
        else
            collapsed.fill(false);
    }
    const auto gapAfter = [&](qsizetype i) {
        return collapsed[i] ? 0 : spacing();
    };

    // More than the inner height: first the child that gives way shrinks, as far as its least
    // height; then the column is centred, into the margins up to the edges, and past those the
    // most flexible children give way, down to their minimums.
    int total = std::accumulate(heights.cbegin(), heights.cend(), 0);
    for (qsizetype i = 0; i + 1 < heights.size(); ++i)
        total += gapAfter(i);
    if (givesWay >= 0 && total > inner.height()) {
        const int give = std::min(total - inner.height(), std::max(0, heights[givesWay] - givesWayTo));
        heights[givesWay] -= give;
        total -= give;
        // Raising its minimum to its current height stops the loop below from shrinking it again.
        ranges[givesWay].minimum = heights[givesWay];
    }
    const QList<qsizetype> order = servingOrder(ranges);
    // Children are taken from most flexible down, until everything fits the full rectangle,
    // margins included.
    for (auto i = order.crbegin(); total > rect.height() && i != order.crend(); ++i) {
        const int give = std::min(total - rect.height(), std::max(0, heights[*i] - ranges[*i].minimum));
        heights[*i] -= give;
        total -= give;
    }
    // QRect::center rounds down. With inner y 16 to 683 (centre 349) and a total of 690, y = 349 +
    // 1 − 345 = 5, never above rect.top().
    int y = total > inner.height() ? std::max(rect.top(), inner.center().y() + 1 - total / 2) : inner.top();

    for (qsizetype i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items[i];
        QRect cell(inner.left(), y, inner.width(), heights[i]);
        // Any horizontal alignment bit centres the item at its hint width, capped at the inner
        // width.
        if (item->alignment() & Qt::AlignHorizontal_Mask) {
            const int width = std::min(item->sizeHint().width(), inner.width());
            cell.setLeft(inner.left() + (inner.width() - width) / 2);
            cell.setWidth(width);
        }
        item->setGeometry(cell);
        // No gap follows the last item or a collapsed one.
        y += heights[i] + (i + 1 < items.size() ? gapAfter(i) : 0);
    }
}

} // namespace window
