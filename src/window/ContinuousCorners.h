// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QRectF>

namespace window {

// A rounded rectangle with continuous corners: the curvature eases into the straight edges instead
// of meeting them at a sharp change, as in the rounded shapes of macOS and iOS. Each corner reaches
// about 1.53 × radius along its edges; a radius too large for the rectangle is reduced to fit.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);

} // namespace window
