// SPDX-License-Identifier: GPL-3.0-or-later
// Drop bytes into locations: a URL's encoded bytes as a drop delivers them, and the same bytes as
// a drag's text/uri-list. Never a crash; a URL of another scheme or with a host other than
// "localhost" is never a local file; a local file's path, name and extension agree; the extension
// test agrees with the name.

#include "intake/BlockedExtensions.h"
#include "platform/DropItem.h"
#include "platform/Location.h"

#include <QMimeData>
#include <QMutex>
#include <QSemaphore>

#include <memory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "drop location: %s: %s\n", what, bytes.toHex().constData());
    std::abort();
}

bool namesThisMachine(const QUrl& url)
{
    const QString host = url.host();
    return url.scheme() == u"file" &&
           (host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0);
}

void checkLocation(const QUrl& url, const QByteArray& bytes)
{
    const QString name = platform::lastPathComponent(url);
    const QString extension = platform::pathExtension(url);
    const QString path = platform::path(url);

    if (name != u"/" && name.contains(u'/'))
        fail("a name with a slash", bytes);
    if (extension.contains(u'.'))
        fail("an extension with a dot", bytes);
    if (!extension.isEmpty() && !name.endsWith(u'.' + extension))
        fail("an extension that does not end the name", bytes);
    if (name.startsWith(u'.') && name.count(u'.') == 1 && !extension.isEmpty())
        fail("a leading dot taken for an extension", bytes);

    const bool blocked = intake::isBlocked(intake::blockedExtensions(), url);
    if (blocked != intake::blockedExtensions().contains(extension.toLower()))
        fail("the extension test depends on more than the lowercased extension", bytes);
    if (blocked && (extension.size() < 2 || extension.size() > 7))
        fail("a blocked extension outside the table", bytes);

    if (!namesThisMachine(url)) {
        if (!path.isEmpty())
            fail("a URL of another machine or scheme has a local path", bytes);
        return;
    }
    if (path.contains(QChar(0)))
        fail("a local path with a NUL", bytes);
    if (!path.isEmpty() && !path.startsWith(u'/'))
        fail("a local path that is not absolute", bytes);
    if (path.startsWith(u"//"))
        fail("a local path that names a host", bytes);
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (!trimmed.isEmpty() && name != u"/" && !trimmed.endsWith(u'/' + name))
        fail("the name is not the path's last component", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QUrl> url = platform::urlFromDataRepresentation(bytes)) {
        checkLocation(*url, bytes);
        // A file location's own encoded form, as a drop delivers it, reads back as the same file.
        if (url->scheme() == u"file") {
            const std::optional<QUrl> again = platform::urlFromDataRepresentation(url->toEncoded());
            if (!again || platform::path(*again) != platform::path(*url))
                fail("the encoded form does not read back", bytes);
        }
    }

    // The same bytes as a drag's list: an item offers a file URL only for this machine's files,
    // and what it delivers is a plain file URL without a host.
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), bytes);
    const QList<platform::DropItem> items = platform::DropItem::fromMimeData(mime);
    // Shared with the deliveries, which run on the pool's threads and may outlive this call's frame.
    struct Deliveries {
        QMutex mutex;
        QSemaphore arrived;
        QList<std::optional<QByteArray>> bytes;
    };
    const auto deliveries = std::make_shared<Deliveries>();
    int offered = 0;
    for (const platform::DropItem& item : items) {
        if (!item.offersFileUrl())
            continue;
        ++offered;
        item.load([deliveries](std::optional<QByteArray> got) {
            {
                const QMutexLocker lock(&deliveries->mutex);
                deliveries->bytes.append(std::move(got));
            }
            deliveries->arrived.release();
        });
    }
    deliveries->arrived.acquire(offered);
    QList<std::optional<QByteArray>> delivered;
    {
        const QMutexLocker lock(&deliveries->mutex);
        delivered = deliveries->bytes;
    }
    for (const std::optional<QByteArray>& got : delivered) {
        if (!got)
            fail("an offered file URL delivered nothing", bytes);
        const std::optional<QUrl> url = platform::urlFromDataRepresentation(*got);
        if (!url || url->scheme() != u"file" || !url->host().isEmpty())
            fail("an offered item delivered no plain file URL", bytes);
        checkLocation(*url, bytes);
    }
    return 0;
}
