// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace window {

// The hidden title bar: the window's content reaches its top edge, no title text is shown, and the
// standard window buttons lie over the content's top corners. The window draws all of it itself, on
// every desktop, and asks the desktop for no frame:
//  - GNOME (Wayland and X11) expects applications to draw their own title bars; without a frame of
//    our own Qt would draw its fallback one on Wayland, a light bar with small glyphs.
//  - KDE, Xfce and other window managers would draw a frame of theirs, but with a title bar in their
//    theme's colours (light in the default themes) above the dark content, and a title text (Xfce
//    shows the program's name even for an empty title). Our own frame keeps the look the same
//    everywhere; what the desktop's frame would add beyond it (resizing) the window does not have.
// The buttons are the ones the desktop's button layout names, on the side it names, drawn as GNOME
// draws its own: the layout is GNOME's button-layout setting, read through the settings portal;
// without the portal it is GNOME's default "appmenu:close" on GNOME, and minimize and close on the
// right elsewhere, as KDE and Xfce place them by default. Maximize is never shown: the window keeps
// its size, as GNOME leaves the button out for windows that cannot be resized.
// A press on the empty top of the window (above the drop zone) moves the window.
// The window's name for task bars, window lists and screen readers is still "Tarvolo".
class WindowFrame final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowFrame)

public:
    enum class Button { Close, Minimize, Maximize };
    struct Layout {
        QList<Button> left;
        QList<Button> right;
        bool operator==(const Layout&) const = default;
    };

    static constexpr int kButtonSize = 24;
    static constexpr int kMargin = 8;
    static constexpr int kSpacing = 6;
    // How far down from the top edge a press moves the window.
    static constexpr int kMoveAreaHeight = 48;

    // Frames the window: no desktop frame, the buttons over its corners, moves from its top.
    static WindowFrame* install(QWidget& window);

    // GNOME's button-layout value ("appmenu:minimize,close"): the buttons before the colon are on the
    // left. Names it does not know, and maximize, are left out.
    static Layout parseLayout(const QString& value);
    static QString defaultLayout();

    void setButtonLayout(const Layout& layout);
    Layout buttonLayout() const { return m_layout; }
    // Left to right, the left side's first.
    QList<QAbstractButton*> buttons() const { return m_buttons; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowFrame(QWidget& window);
    void readDesktopLayout();
    void place();

    QWidget& m_window;
    Layout m_layout;
    QList<QAbstractButton*> m_buttons;
};

} // namespace window
