// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "merge/MergeInputs.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

namespace merge {

// The merged file's name for these inputs merged at this moment: the input names joined by "-"
// while they fit the 200-byte budget (or "Tarvolo" when none fits), the first six hexadecimal
// digits of the SHA-256 of the joined names, and the UTC time to the second, as in
// "a.txt-b.c-683c9c-2025-03-07T14-05-09Z.txt". Always a single path component.
QString mergedFileName(const MergeInputs& files, const QDateTime& at);

} // namespace merge
