#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

namespace window {

// A plain-style button: no bezel, the label as drawn is the whole button. The label is its text on
// a filled rounded rectangle with continuous corners, at its natural size; while pressed the whole
// label is dimmed.
class PillButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PillButton)

public:
    struct Look {
        QFont font;
        QColor text;
        QColor background;
        QMargins padding;
        qreal kCornerRadius = 0;
    };

    PillButton(const QString& text, Look look, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace window
