// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <optional>

namespace merge {

// The inputs of a merge, in order: the file locations a drop gives, or the paths a command line
// gives, taken byte for byte. A path is held as its bytes alone; the location the engine names it
// by, in a message or in the merged file's name, is made from them only when asked for, so that a
// merge of 100,000 paths holds little more than the paths.
class MergeInputs final {
public:
    MergeInputs() = default;
    // As a drop gives them; implicit, so a list of locations is a list of inputs.
    MergeInputs(QList<QUrl> locations); // NOLINT(google-explicit-constructor)

    // Appends an input named by its path, whose location is platform::fileLocation(path). Not for
    // a list made of locations.
    void appendPath(QByteArrayView path);
    // The same, for a caller that has asked platform::isPlainPath(path) already.
    void appendPath(QByteArrayView path, bool plain);
    // Appends the input that name leads to from folder (platform::appendJoinedPath), joined where
    // it is held.
    void appendJoinedPath(QByteArrayView folder, QByteArrayView name);
    // Forgets the input appended last. Not for a list made of locations.
    void removeLast();

    // Whether the inputs were given as paths (and not as locations).
    bool byPaths() const { return !m_starts.isEmpty(); }

    qsizetype size() const { return m_locations.size() + m_starts.size(); }
    bool isEmpty() const { return size() == 0; }

    // The input's location: the one given, or the file location of the path given.
    QUrl location(qsizetype index) const;

    // An input given by a plain path (platform::isPlainPath), NUL-terminated: for it, the path is
    // the very bytes its location names, and its names are those bytes read as Latin-1. Nothing
    // for any other input, which is known by its location.
    // Inline, as it is asked of every input several times in a merge.
    std::optional<QByteArrayView> plainPath(qsizetype index) const
    {
        if (!m_locations.isEmpty() || m_starts.at(index) % 2 == 0)
            return std::nullopt;
        return givenPath(index);
    }

    // The path an input was given by, without the NUL that follows it. Not for a list made of
    // locations.
    QByteArrayView givenPath(qsizetype index) const
    {
        const qsizetype start = m_starts.at(index) / 2;
        const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) / 2 : m_paths.size();
        return {m_paths.constData() + start, end - start - 1};
    }

private:
    QList<QUrl> m_locations;
    // The given paths, each followed by a NUL, and where each starts, times two, plus one for a
    // plain path: whether it is plain is asked of every input several times in a merge.
    QByteArray m_paths;
    QList<qsizetype> m_starts;
};

} // namespace merge
