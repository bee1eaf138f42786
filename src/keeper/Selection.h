// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace keeper {

// A clipboard this program can set: a display connected to, with a way for a program that has no
// window to own its selection.
class Selection {
public:
    virtual ~Selection() = default;

    // Sets the clipboard to the text, which must outlive this; whether it is this program's now.
    virtual bool take(const QByteArray& text) = 0;

    // Serves every reader until another program sets the clipboard (or takes the text over), or
    // the display goes.
    virtual void serve() = 0;
};

} // namespace keeper
