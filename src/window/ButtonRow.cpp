// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ButtonRow.h"

#include "style/Theme.h"
#include "window/PillButton.h"

#include <algorithm>

namespace window {

// Both buttons are children placed by hand in resizeEvent, with no layout. The row expands
// sideways and keeps its hinted height.
ButtonRow::ButtonRow(QWidget* parent)
    : QWidget(parent)
    , m_merge(new PillButton(QStringLiteral("Merge to Text File"),
                             {.font = style::defaultFont(),
                              .text = style::white(),
                              .background = style::black(),
                              .padding = QMargins(30, 14, 30, 14),
                              .cornerRadius = 10},
                             this))
    , m_clearAll(new PillButton(QStringLiteral("Clear All"),
                                {.font = style::font(style::TextStyle::Subheadline, QFont::DemiBold),
                                 .text = style::white(),
                                 .background = style::withOpacity(style::gray(), 0.65),
                                 .padding = QMargins(14, 8, 14, 8),
                                 .cornerRadius = 8},
                                this))
{
    m_merge->setObjectName(QStringLiteral("mergeButton"));
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ButtonRow::sizeHint() const
{
    const QSize merge = m_merge->sizeHint();
    const QSize clear = m_clearAll->sizeHint();
    // The extra 2 × 100 leaves room for the Clear All frame on both sides, so at this width the
    // merge button stays centred clear of Clear All.
    return {merge.width() + 2 * kClearFrameWidth, kTopPadding + std::max(merge.height(), clear.height())};
}

QSize ButtonRow::minimumSizeHint() const
{
    // At the minimum width the row is only as wide as the merge button, and Clear All then
    // overlaps it.
    return {m_merge->sizeHint().width(), sizeHint().height()};
}

void ButtonRow::resizeEvent(QResizeEvent*)
{
    const QRect row(0, kTopPadding, width(), height() - kTopPadding);

    // Layer 1: the merge label at its natural size, centred in a frame spanning the row.
    QRect merge(QPoint(), m_merge->sizeHint());
    merge.moveCenter(row.center());
    m_merge->setGeometry(merge);

    // Layer 2: a spacer, then "Clear All" centred in its frame, whose trailing edge lies beyond the
    // row's. The frame offers no more than its width.
    const QRect frame(row.right() + 1 + kClearFrameOverhang - kClearFrameWidth, row.top(), kClearFrameWidth,
                      row.height());
    const QSize natural = m_clearAll->sizeHint();
    QRect clear(QPoint(), QSize(std::min(natural.width(), kClearFrameWidth), natural.height()));
    clear.moveCenter(frame.center());
    m_clearAll->setGeometry(clear);
}

} // namespace window
