// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace merge {

// Bytes of UTF-8 text a token stands for, on average, in the chat models the merged text is pasted
// into: an estimate for source and prose in English, never a count.
constexpr qint64 kBytesPerToken = 4;

// The bytes a merge puts around an input of this name: its opening fence line and its closing fence.
qint64 blockOverhead(const QUrl& file);

// About how many tokens merged text of this many bytes makes, rounded to two significant figures
// once it is 100 or more, since it is only an estimate.
qint64 estimatedTokens(qint64 bytes);

// What a merge gives, as people read it: "3 files, 12.4 kB, about 3,100 tokens".
QString mergeSummary(qsizetype fileCount, qint64 bytes);

} // namespace merge
