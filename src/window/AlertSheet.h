// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace window {

class PillButton;

// An alert shown inside the window it belongs to, as a sheet centred over the content, which lies
// dimmed behind it and takes no clicks, drops or keys meanwhile. Being part of the window it is
// placed, raised and given the dark look the same way on every desktop, which a separate dialog
// window is not (Wayland compositors place those as they like, and some give them no title).
//
// The keyboard stays in the sheet until it is taken down: a click anywhere on the window returns the
// focus to the sheet's button that had it, and Tab goes round the sheet's buttons only. The default
// button has the focus at first; Return presses the focused button, Escape the cancel button.
// Screen readers see it as an alert named by its title, holding its message and its buttons.
class AlertSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlertSheet)

public:
    enum class Role { Action, Cancel };

    static constexpr int kWidth = 300;

    AlertSheet(const QString& title, QWidget& window);

    // The title is also the widget's window title and accessible name, which screen readers announce.
    QString title() const { return m_title; }
    void setText(const QString& text);
    QString text() const;
    Qt::TextFormat textFormat() const;

    // Buttons are laid out side by side in the order they are added. The default one is pressed by
    // Return and has the keyboard at first, the first one if none is.
    PillButton* addButton(const QString& text, Role role, bool isDefault = false);
    QList<QAbstractButton*> buttons() const;
    Role buttonRole(QAbstractButton* button) const;
    QAbstractButton* defaultButton() const;
    QAbstractButton* escapeButton() const;

    // Shows the sheet over its window and gives it the keyboard; takeDown gives the keyboard back to
    // where it was and deletes the sheet once control returns to the event loop.
    void open();
    void takeDown();

    QSize sizeHint() const override;

    // Loads the fonts a sheet's title, message and buttons are set in, with the glyphs of their
    // printable ASCII characters, measured and drawn once off screen: the first sheet is then laid
    // out and painted as fast as later ones. Qt's font cache keeps them.
    static void loadFonts();

Q_SIGNALS:
    void buttonClicked(QAbstractButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Button {
        PillButton* button;
        Role role;
    };

    void keepFocus(QWidget* now);
    QRect titleRect() const;

    QWidget& m_window;
    QWidget* m_scrim;
    QString m_title;
    QLabel* m_message;
    QList<Button> m_buttons;
    PillButton* m_default = nullptr;
    QPointer<QWidget> m_returnFocus;
};

} // namespace window
