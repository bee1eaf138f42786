// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

class QPainter;
class QSvgRenderer;

namespace state {
class WindowState;
}

namespace window {

// The dashed, rounded area under the title where files are dropped: the window's only drop target.
// It draws itself from the window state (isTargeted for the border, whether droppedFiles is empty for
// the caption) and writes nothing but isTargeted, while a drag of files hovers over it.
//
// Tab reaches it, first of the window's controls; Return or Space there asks for the file dialog
// (chooseFilesRequested), and while it has the focus from the keyboard a light-blue ring runs inside
// its border. Nothing of that shows otherwise.
//
// Its artwork is taller than the zone and is not clipped at the zone's edges: the parent paints the
// whole of it behind its children (paintOverhang), and the zone paints it again over its own fill.
class RoundedDropZone final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedDropZone)

public:
    static constexpr int kZoneHeight = 255;
    static constexpr qreal kCornerRadius = 20;
    static constexpr QSizeF kArtworkFrame{300, 300};
    static constexpr qreal kArtworkOpacity = 0.18;
    static constexpr qreal kArtworkRaise = 10;
    static constexpr qreal kTargetedBorderWidth = 4;

    // The parent is the widget the artwork may spill into; its paintEvent calls paintOverhang.
    RoundedDropZone(state::WindowState& state, QWidget& parent);

    QSize sizeHint() const override;

    // The text under the invisible symbol for the current state.
    QString caption() const;
    // Where the artwork's frame lies, in the zone's coordinates.
    QRectF artworkRect() const;
    // Paints the artwork with the parent's painter, behind the parent's children. What shows of it
    // is the part beyond the zone's rounded shape.
    void paintOverhang(QPainter& painter);

    // Whether the focus ring is drawn: the zone has the focus, and it came from the keyboard.
    bool showsFocusRing() const;

Q_SIGNALS:
    // Return or Space while the zone has the focus: the keyboard's way to add files.
    void chooseFilesRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QRectF artworkFrame(const QRectF& zone);
    void updateOverhang(const QRect& oldGeometry);
    void paintArtwork(QPainter& painter, const QRectF& frame);
    void paintFocusRing(QPainter& painter);

    state::WindowState& m_state;
    QSvgRenderer* m_artwork = nullptr;
    QSvgRenderer* m_symbol = nullptr;
    QImage m_artworkImage;
};

} // namespace window
