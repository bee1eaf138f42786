// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>

namespace keeper {

// Owns the X11 CLIPBOARD selection and serves the text as UTF-8 to every program that asks (large
// texts in increments, each at its reader's pace, none waiting for another) until another program
// owns it. `taken` is told once whether the selection became this program's. The exit status.
int serveOnX11(const QByteArray& text, const std::function<void(bool)>& taken);

} // namespace keeper
