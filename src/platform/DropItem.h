// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QUrl;

namespace platform {

// One dropped item: a URL of the drag's text/uri-list. It can say whether it offers a local file URL
// and deliver that URL's encoded bytes later, on a thread of its own choosing.
class DropItem final {
public:
    using Delivery = std::function<void(std::optional<QByteArray>)>;
    using Loader = std::function<void(Delivery)>;

    DropItem(bool offersFileUrl, Loader loader);

    bool offersFileUrl() const { return m_offersFileUrl; }

    // Calls delivery exactly once, possibly on another thread, with the bytes or nothing on failure.
    void load(Delivery delivery) const;

    // One item per URL of the drag's text/uri-list, in order. Only file URLs whose host is empty or
    // "localhost" offer a file URL; their bytes are delivered from one worker thread, in list order.
    static QList<DropItem> fromMimeData(const QMimeData& mime);

    // The files a file manager copied: the clipboard's text/uri-list, or else GNOME's
    // x-special/gnome-copied-files ("copy" or "cut", then one URL a line). Anything else on the
    // clipboard, plain text included, gives no items. Items as for a drag's list.
    static QList<DropItem> fromCopiedFiles(const QMimeData& mime);

    // One item per location, in order, as for a drag's list (a file dialog's answer).
    static QList<DropItem> fromUrls(const QList<QUrl>& urls);

    // One item per path as the command line gives it, in order: a path not starting with "/" is
    // taken against currentFolder, joined as the kernel joins them (".." stays as it is); the bytes
    // stay the bytes they are. An empty path names no file.
    static QList<DropItem> fromPaths(const QList<QByteArray>& paths, const QByteArray& currentFolder);

    // The process's current folder as the kernel reports it, or empty when it cannot.
    static QByteArray currentFolder();

private:
    bool m_offersFileUrl = false;
    Loader m_loader;
};

} // namespace platform
