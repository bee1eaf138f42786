// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace support {

// One input's block in a merged file: the fence with the input's name, the body, the closing fence.
QByteArray block(const QByteArray& name, const QByteArray& body);
QByteArray block(const QString& name, const QByteArray& body);
inline QByteArray block(const char* name, const QByteArray& body)
{
    return block(QByteArray(name), body);
}

// The engine's message for an input or a merged file it could not finish.
QString failure(const QString& action, const QString& name, const QString& description);

// The operating system's description of an errno value, as the engine reports it.
QString osText(int code);

// size bytes of a fixed pattern of lowercase letters that takes a new phase every 977 bytes, so a
// piece copied from the wrong place of a large input shows.
QByteArray pattern(qsizetype size);

} // namespace support
