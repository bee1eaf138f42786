// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace window {

class PillButton;

// The row under the file list: the black "Merge to Text File" label centred across the whole row,
// and over it, at the trailing end, "Clear All" centred in a fixed-width frame that reaches beyond the
// row's edge. The two overlap rather than share the width, so "Clear All" never pushes the merge
// button aside. The row includes the space above it.
class ButtonRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ButtonRow)

public:
    static constexpr int kTopPadding = 10;
    static constexpr int kClearFrameWidth = 100;
    static constexpr int kClearFrameOverhang = 8;

    explicit ButtonRow(QWidget* parent = nullptr);

    PillButton* mergeButton() const { return m_merge; }
    PillButton* clearAllButton() const { return m_clearAll; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PillButton* m_merge = nullptr;
    PillButton* m_clearAll = nullptr;
};

} // namespace window
