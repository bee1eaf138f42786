// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ContinuousCorners.h"

#include <algorithm>

namespace window {

namespace {

// How far along each edge a corner of radius 1 reaches, and the control points of its three cubic
// segments, from the edge's tangent point to the corner's middle.
constexpr qreal kReach = 1.52866483;
constexpr qreal kC1 = 1.08849323;
constexpr qreal kC2 = 0.86840689;
constexpr qreal kA = 0.66993427;
constexpr qreal kB = 0.06549600;
constexpr qreal kD = 0.37282392;
constexpr qreal kE = 0.16906013;

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = std::clamp(radius, qreal(0), std::min(rect.width(), rect.height()) / 2 / kReach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }

    const qreal l = rect.left();
    const qreal t = rect.top();
    const qreal rt = rect.right();
    const qreal b = rect.bottom();

    path.moveTo(l + kReach * r, t);
    // top edge, top-right corner
    path.lineTo(rt - kReach * r, t);
    path.cubicTo(rt - kC1 * r, t, rt - kC2 * r, t, rt - kA * r, t + kB * r);
    path.cubicTo(rt - kD * r, t + kE * r, rt - kE * r, t + kD * r, rt - kB * r, t + kA * r);
    path.cubicTo(rt, t + kC2 * r, rt, t + kC1 * r, rt, t + kReach * r);
    // right edge, bottom-right corner
    path.lineTo(rt, b - kReach * r);
    path.cubicTo(rt, b - kC1 * r, rt, b - kC2 * r, rt - kB * r, b - kA * r);
    path.cubicTo(rt - kE * r, b - kD * r, rt - kD * r, b - kE * r, rt - kA * r, b - kB * r);
    path.cubicTo(rt - kC2 * r, b, rt - kC1 * r, b, rt - kReach * r, b);
    // bottom edge, bottom-left corner
    path.lineTo(l + kReach * r, b);
    path.cubicTo(l + kC1 * r, b, l + kC2 * r, b, l + kA * r, b - kB * r);
    path.cubicTo(l + kD * r, b - kE * r, l + kE * r, b - kD * r, l + kB * r, b - kA * r);
    path.cubicTo(l, b - kC2 * r, l, b - kC1 * r, l, b - kReach * r);
    // left edge, top-left corner
    path.lineTo(l, t + kReach * r);
    path.cubicTo(l, t + kC1 * r, l, t + kC2 * r, l + kB * r, t + kA * r);
    path.cubicTo(l + kE * r, t + kD * r, l + kD * r, t + kE * r, l + kA * r, t + kB * r);
    path.cubicTo(l + kC2 * r, t, l + kC1 * r, t, l + kReach * r, t);
    path.closeSubpath();
    return path;
}

} // namespace window
