// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DropItem.h"

#include "platform/Location.h"

#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace platform {

DropItem::DropItem(bool offersFileUrl, Loader loader)
    : m_offersFileUrl(offersFileUrl)
    , m_loader(std::move(loader))
{
}

void DropItem::load(Delivery delivery) const
{
    if (!m_loader) {
        delivery(std::nullopt);
        return;
    }
    m_loader(std::move(delivery));
}

namespace {

// Loads leave the main thread, as the drop's caller expects, but share one worker so that they arrive
// in the order of the drag's list: a person sees the files listed as they were dragged.
QThreadPool& loadPool()
{
    static QThreadPool pool;
    [[maybe_unused]] static const bool oneWorker = (pool.setMaxThreadCount(1), true);
    return pool;
}

// One item for the encoded form of one URL: only a local file URL offers a file URL, its bytes
// delivered from the load worker.
DropItem itemFromEncoded(const QByteArray& encoded)
{
    // No file has a path of PATH_MAX bytes or more; an encoded form longer than any such path's
    // is not even read, however long it is.
    constexpr qsizetype kLongestEncoded = 16 + 3 * PATH_MAX; // "file://localhost" and every byte as %XX
    if (encoded.size() > kLongestEncoded)
        return DropItem(false, {});
    std::optional<QUrl> url = urlFromDataRepresentation(encoded);
    if (!url || !namesLocalFile(*url) ||
        QByteArray::fromPercentEncoding(url->path(QUrl::FullyEncoded).toLatin1()).size() >= PATH_MAX)
        return DropItem(false, {});
    // "file://localhost/x" and "file:///x" name the same file; deliver the plain form.
    url->setHost(QString());
    const QByteArray bytes = url->toEncoded();
    return DropItem(true, [bytes](DropItem::Delivery delivery) {
        loadPool().start([bytes, delivery = std::move(delivery)] { delivery(bytes); });
    });
}

// Items from the bytes of a text/uri-list. The list is read as the bytes its writer wrote: Qt's own
// reading takes every byte beyond ASCII for UTF-8 and turns a name that is not UTF-8 into another
// file's name.
QList<DropItem> itemsFromUriList(const QByteArray& list)
{
    QList<DropItem> items;
    // Lines end in CRLF as the format says, in LF, or in CR alone; the empty lines that CRLF then
    // leaves are skipped.
    QByteArray lines = list;
    lines.replace('\r', '\n');
    for (const QByteArray& line : lines.split('\n')) {
        const QByteArray encoded = line.trimmed();
        if (encoded.isEmpty() || encoded.startsWith('#'))
            continue;
        items.append(itemFromEncoded(encoded));
    }
    return items;
}

} // namespace

QList<DropItem> DropItem::fromMimeData(const QMimeData& mime)
{
    return itemsFromUriList(mime.data(QStringLiteral("text/uri-list")));
}

QList<DropItem> DropItem::fromCopiedFiles(const QMimeData& mime)
{
    const QString uriList = QStringLiteral("text/uri-list");
    if (mime.hasFormat(uriList))
        return itemsFromUriList(mime.data(uriList));
    QByteArray copied = mime.data(QStringLiteral("x-special/gnome-copied-files"));
    if (copied.isEmpty())
        return {};
    // The first line says whether the files were copied or cut; either way they are added.
    const qsizetype end = copied.indexOf('\n');
    const QByteArray operation = copied.left(end < 0 ? copied.size() : end).trimmed();
    if (operation != "copy" && operation != "cut")
        return {};
    return itemsFromUriList(end < 0 ? QByteArray() : copied.mid(end + 1));
}

QList<DropItem> DropItem::fromUrls(const QList<QUrl>& urls)
{
    QList<DropItem> items;
    items.reserve(urls.size());
    for (const QUrl& url : urls)
        items.append(itemFromEncoded(url.toEncoded()));
    return items;
}

QList<DropItem> DropItem::fromPaths(const QList<QByteArray>& paths, const QByteArray& currentFolder)
{
    QList<DropItem> items;
    items.reserve(paths.size());
    for (const QByteArray& given : paths) {
        if (given.isEmpty() || (!given.startsWith('/') && currentFolder.isEmpty()))
            items.append(DropItem(false, {}));
        else
            items.append(itemFromEncoded(fileLocation(joinedPath(currentFolder, given)).toEncoded()));
    }
    return items;
}

QByteArray DropItem::currentFolder()
{
    QByteArray folder(PATH_MAX, Qt::Uninitialized);
    while (::getcwd(folder.data(), static_cast<size_t>(folder.size())) == nullptr) {
        if (errno != ERANGE)
            return {};
        folder.resize(folder.size() * 2);
    }
    folder.truncate(static_cast<qsizetype>(std::strlen(folder.constData())));
    return folder;
}

} // namespace platform
