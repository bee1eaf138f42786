#include "platform/DropItem.h"

#include "platform/Location.h"

#include <QMimeData>
#include <QThreadPool>
#include <QUrl>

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

bool isLocalFileUrl(const QUrl& url)
{
    if (url.scheme() != u"file")
        return false;
    const QString host = url.host();
    return host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

} // namespace

QList<DropItem> DropItem::fromMimeData(const QMimeData& mime)
{
    // The list is read as the bytes the drag's source wrote: Qt's own reading takes every byte
    // beyond ASCII for UTF-8 and turns a name that is not UTF-8 into another file's name.
    QList<DropItem> items;
    const QByteArray list = mime.data(QStringLiteral("text/uri-list"));
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray encoded = line.trimmed();
        if (encoded.isEmpty() || encoded.startsWith('#'))
            continue;
        std::optional<QUrl> url = urlFromDataRepresentation(encoded);
        if (!url || !isLocalFileUrl(*url)) {
            items.append(DropItem(false, {}));
            continue;
        }
        // "file://localhost/x" and "file:///x" name the same file; deliver the plain form.
        url->setHost(QString());
        const QByteArray bytes = url->toEncoded();
        items.append(DropItem(true, [bytes](Delivery delivery) {
            loadPool().start([bytes, delivery = std::move(delivery)] { delivery(bytes); });
        }));
    }
    return items;
}

} // namespace platform
