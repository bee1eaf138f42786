// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

namespace window {

// A plain-style button: no bezel, the label as drawn is the whole button. The label is its text on
// a filled rounded rectangle with continuous corners, at its natural size; while pressed the whole
// label is dimmed. Tab reaches it, Space or Return presses it, and while it has the focus from the
// keyboard a light-blue ring follows its rounded edge; nothing of that shows otherwise.
class PillButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PillButton)

public:
    struct Look {
        QFont font;
        QColor text;
        QColor background;
        QMargins padding;
        qreal cornerRadius = 0;
    };

    PillButton(const QString& text, Look look, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether the focus ring is drawn: the button has the focus, and it came from the keyboard.
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Look m_look;
};

} // namespace window
