// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

class QLabel;

namespace window {

class PillButton;

// The bottom of the window: a vertical scroll area of bounded height holding the location notice, a
// centred column of the save location text and the "Change Save Folder" button.
// It is at least as high as its content, at most kMaximumAreaHeight.
class NoticeArea final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeArea)

public:
    static constexpr int kMaximumAreaHeight = 160;
    static constexpr int kMaximumColumnHeight = 80;
    static constexpr int kTopPadding = 5;
    static constexpr int kRowSpacing = 10;
    static constexpr int kButtonPadding = 6;

    explicit NoticeArea(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    PillButton* changeSaveFolderButton() const { return m_change; }

    QSize minimumSizeHint() const override;

private:
    QLabel* m_text = nullptr;
    PillButton* m_change = nullptr;
};

} // namespace window
