// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPainterPath>
#include <QString>

class QDBusVariant;
class QWidget;

namespace window {

// The hidden title bar: the window's content reaches its top edge, no title text is shown, and the
// standard window buttons lie over the content's top corners. The window draws all of it itself, on
// every desktop, and asks the desktop for no frame:
//  - GNOME (Wayland and X11) expects applications to draw their own title bars; without a frame of
//    our own Qt would draw its fallback one on Wayland, a light bar with small glyphs.
//  - KDE, Xfce and other window managers would draw a frame of theirs, but with a title bar in their
//    theme's colours (light in the default themes) above the dark content, and a title text. That
//    text cannot go: it is the window's name, the one task bars, window lists and screen readers
//    show ("Tarvolo": _NET_WM_NAME on X11, the toplevel's title on Wayland), and an empty name
//    would leave those blank (Xfce even shows the program's name for an empty one). Our own frame
//    keeps the look the same everywhere; what the desktop's frame would add beyond it is resizing,
//    which the window does not have, and an edge: under xfwm4 and KWin, which draw no shadow under
//    a window without their frame, two windows side by side meet without one. KWin lists a second
//    window as "Tarvolo <2>", as it does for any two windows of one name; the window's own name
//    stays "Tarvolo".
// The buttons are the ones the desktop's button layout names, on the side it names, drawn as GNOME
// draws its own: the layout is GNOME's button-layout setting, read through the settings portal;
// without the portal it is GNOME's default "appmenu:close" on GNOME, and minimize and close on the
// right elsewhere, as KDE and Xfce place them by default. A change of the setting moves the buttons
// while the window is open. Maximize is never shown: the window keeps
// its size, as GNOME leaves the button out for windows that cannot be resized.
// A press on the empty top of the window (above the drop zone) moves the window.
// The window's name for task bars, window lists and screen readers is still "Tarvolo".
//
// On GNOME on Wayland the window also has the shape of GNOME's own: rounded top corners and a soft
// shadow. The shadow lies in a translucent margin around the content; the compositor is told that
// the window itself is the content alone (xdg_surface.set_window_geometry), so that placing,
// snapping and the window list see the visible window, and clicks on the shadow go to what lies
// beneath (the input region). Qt 6.4 has no public call for the window geometry; its Wayland
// plugin has one, the custom margins of its window, reached through the private "setmargins"
// function of its native interface, whose headers are not part of the packages the program builds
// with. It is therefore looked up at run time in the Wayland client library that Qt has loaded;
// where it is not there the window keeps the plain shape it has everywhere else. On X11 (GNOME on
// Xorg included) the window stays square and without a shadow of its own: Qt's X11 window mask
// cuts the painting too, so the input region and _GTK_FRAME_EXTENTS would have to be set on the X
// window by hand for a shadow that only GNOME on Xorg would show. The window keeps its size, so it
// is never maximised or tiled, which would take the shadow and the corners away.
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
    // GNOME's windows: the radius of their top corners, and the room their shadow takes on each
    // side (its blur, spread and downward offset).
    static constexpr int kCornerRadius = 12;
    static constexpr QMargins kShadowMargins{10, 7, 10, 13};

    // Frames the window: no desktop frame, the buttons over its corners, moves from its top.
    static WindowFrame* install(QWidget& window);

    // GNOME's button-layout value ("appmenu:minimize,close"): the buttons before the colon are on the
    // left. Names it does not know, and maximize, are left out.
    static Layout parseLayout(const QString& value);

    // The frame of a window, if it has one.
    static const WindowFrame* of(const QWidget& window);
    // Whether the window has GNOME's shape, and the outline of its content in its own coordinates:
    // the content rectangle, with rounded top corners where it has. Backgrounds that reach the
    // window's edges follow it.
    bool shaped() const { return !m_shadow.isNull(); }
    QPainterPath contentShape() const;
    static QString defaultLayout();

    void setButtonLayout(const Layout& layout);
    Layout buttonLayout() const { return m_layout; }
    // Left to right, the left side's first.
    QList<QAbstractButton*> buttons() const { return m_buttons; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // The settings portal's SettingChanged: a new button layout takes effect at once.
    void desktopSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    explicit WindowFrame(QWidget& window);
    void readDesktopLayout();
    void place();
    void shapeLikeGnome();

    QWidget& m_window;
    Layout m_layout;
    QList<QAbstractButton*> m_buttons;
    QMargins m_shadow;
};

} // namespace window
