// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/NoticeArea.h"

#include "style/Theme.h"
#include "window/PillButton.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace window {

NoticeArea::NoticeArea(QWidget* parent)
    : QScrollArea(parent)
    , m_text(new QLabel)
    , m_change(new PillButton(QStringLiteral("Change Save Folder"),
                              {.font = style::font(style::TextStyle::Caption2),
                               .text = style::white(),
                               .background = style::withOpacity(style::gray(), 0.5),
                               .padding = QMargins(10, 6, 10, 6),
                               .cornerRadius = 6}))
{
    setObjectName(QStringLiteral("noticeArea"));
    m_text->setObjectName(QStringLiteral("saveLocation"));
    m_change->setObjectName(QStringLiteral("changeSaveFolderButton"));

    setFrameShape(QFrame::NoFrame);
    // The area itself is no control: Tab goes through it to its button.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setMaximumHeight(kMaximumAreaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewport()->setAutoFillBackground(false);
    // A slim indicator on the dark background rather than a full scroll bar with arrows.
    verticalScrollBar()->setStyleSheet(style::slimScrollBarStyle());

    m_text->setFont(style::font(style::TextStyle::Body));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, style::gray());
    m_text->setPalette(textPalette);

    // The column: the text, then the button with its own padding above it, as wide as the area.
    auto* column = new QWidget;
    column->setMaximumHeight(kMaximumColumnHeight);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowSpacing);
    rows->addWidget(m_text);
    auto* buttonPadding = new QVBoxLayout;
    buttonPadding->setContentsMargins(0, kButtonPadding, 0, 0);
    buttonPadding->addWidget(m_change, 0, Qt::AlignHCenter);
    rows->addLayout(buttonPadding);

    // The content starts at the top of the area.
    auto* content = new QWidget;
    auto* padding = new QVBoxLayout(content);
    padding->setContentsMargins(4, kTopPadding, 4, 0);
    padding->setSpacing(0);
    padding->addWidget(column);
    padding->addStretch(1);

    setWidget(content);
    // The area and its content lie on the window's background.
    content->setAutoFillBackground(false);
}

void NoticeArea::setText(const QString& text)
{
    m_text->setText(text);
    // The area's least height follows its content.
    updateGeometry();
}

QString NoticeArea::text() const
{
    return m_text->text();
}

QSize NoticeArea::minimumSizeHint() const
{
    // The area keeps its content whole: both lines of the notice and the button stay in view
    // whatever else the window shows. Beyond its greatest height the content scrolls.
    // Reckoned from the rows themselves: the layouts inside the area take a new text into
    // account only once shown.
    const int column =
        m_text->sizeHint().height() + kRowSpacing + kButtonPadding + m_change->sizeHint().height();
    return {0, std::min(kTopPadding + std::min(column, kMaximumColumnHeight), kMaximumAreaHeight)};
}

} // namespace window
