// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/WindowState.h"

#include <QHash>
#include <QObject>
#include <QUrl>

class QWidget;

namespace window {

// Tells on the merge button what a merge would give now, "3 files, 12.4 kB, about 3,100 tokens",
// in its tooltip and its accessible description; nothing while no file is listed. The figures come
// from the sizes the files have, never from their bytes, so a list of 100,000 files stays cheap:
// each file's size is taken once, when it joins the list, appends add to a running total, a move
// changes nothing, and a removal or a new list (Clear All) sums the known sizes again without
// touching a file.
class MergeEstimate final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MergeEstimate)

public:
    // Lives as long as the button, as its child.
    MergeEstimate(const state::WindowState& state, QWidget& button);

private:
    void takeAppended(qsizetype first, qsizetype count);
    void takeChange(state::WindowState::Field field);
    void recount();
    qint64 blockSize(const QUrl& file);
    void show();

    const state::WindowState& m_state;
    QWidget& m_button;
    // Per listed file: its size when it joined the list and the fences a merge puts around it.
    QHash<QUrl, qint64> m_blockSizes;
    qint64 m_total = 0;
    bool m_counted = false; // the write that changed() is about is already in m_total
};

} // namespace window
