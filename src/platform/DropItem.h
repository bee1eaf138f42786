#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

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

private:
    bool m_offersFileUrl = false;
    Loader m_loader;
};

} // namespace platform
