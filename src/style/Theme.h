// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

// The window's type and colour tables, kept in one place so that the proportions between the text
// styles and the shades of the named colours hold everywhere. Sizes are in device-independent pixels,
// the unit of the window's 500 × 700 layout.
namespace style {

enum class TextStyle {
    LargeTitle,
    Headline,
    Subheadline,
    Body,
    Caption2,
};

inline int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::LargeTitle:
        return 26;
    case TextStyle::Headline:
        return 13;
    case TextStyle::Subheadline:
        return 11;
    case TextStyle::Body:
        return 13;
    case TextStyle::Caption2:
        return 11;
    }
    return 13;
}

// A headline is emphasised by its role; every other style is regular unless a weight is asked for.
inline QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt)
{
    QFont f;
    f.setPixelSize(pixelSize(style));
    f.setWeight(weight.value_or(style == TextStyle::Headline ? QFont::DemiBold : QFont::Normal));
    return f;
}

// The text style of a label whose style is not set.
inline QFont defaultFont()
{
    return font(TextStyle::Body);
}

inline QColor white()
{
    return QColor(255, 255, 255);
}

inline QColor black()
{
    return QColor(0, 0, 0);
}

inline QColor gray()
{
    return QColor(142, 142, 147);
}

inline QColor blue()
{
    return QColor(10, 132, 255);
}

inline QColor red()
{
    return QColor(255, 69, 58);
}

inline QColor green()
{
    return QColor(52, 199, 89);
}

// A named colour at an opacity between 0 and 1.
inline QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

// The window's background and the drop zone's fill.
inline QColor windowBackground()
{
    return QColor(30, 30, 30);
}

// An alert sheet over the window: a lighter panel with a faint edge, on the window dimmed behind it.
inline QColor alertBackground()
{
    return QColor(46, 46, 48);
}
inline QColor alertBorder()
{
    return QColor(255, 255, 255, 30);
}
inline QColor alertScrim()
{
    return QColor(0, 0, 0, 110);
}
// A button of the sheet other than its default one.
inline QColor alertButton()
{
    return QColor(255, 255, 255, 46);
}

// The ring around the control that has keyboard focus: light blue on the dark background, drawn
// inside the control's own shape so that it never changes the layout.
inline QColor focusRing()
{
    return QColor(120, 185, 255);
}
inline constexpr qreal kFocusRingWidth = 2;

// Standard padding around the window content, and the standard spacing between the children of a
// horizontal or vertical stack.
inline constexpr int kStandardPadding = 16;
inline constexpr int kStandardSpacing = 8;

// A slim vertical scroll indicator on the dark background, in place of a full scroll bar with
// arrows; shared by the file list and the notice area.
inline QString slimScrollBarStyle()
{
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(142, 142, 147, 160); border-radius: 3px;"
        " min-height: 16px; margin: 1px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

} // namespace style
