// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <chrono>

namespace keeper {

using Clock = std::chrono::steady_clock;

// How long a display is given to accept this program and answer its first requests, and again to
// let it set the clipboard: one that takes longer is taken not to answer at all (a display can
// accept a connection and then never speak), so that whoever waits for this program is told in
// seconds. Each wait is on the display's own descriptor; none is a fixed sleep.
constexpr auto kDisplayAnswers = std::chrono::seconds(5);

// A clipboard this program can set: a display connected to, with a way for a program that has no
// window to own its selection.
class Selection {
public:
    virtual ~Selection() = default;

    // Sets the clipboard to the text, which must outlive this; whether it is this program's now.
    // False too when the display stops answering for kDisplayAnswers.
    virtual bool take(const QByteArray& text) = 0;

    // Lets the clipboard go again, at once: the text is not to be pasted after all.
    virtual void giveBack() = 0;

    // Serves every reader until another program sets the clipboard (or takes the text over), or
    // the display goes.
    virtual void serve() = 0;
};

} // namespace keeper
