// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace intake {

// The name of the language icon for a file extension (any letter case, without the dot): one of 25
// asset names, "doc" for every extension without a row of its own. Never empty.
QString iconName(const QString& extension);

} // namespace intake
