#include "platform/Location.h"

namespace platform {

QString lastPathComponent(const QUrl& location)
{
    QString p = location.path(QUrl::FullyDecoded);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == u"/")
        return p;
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QUrl& location)
{
    const QString name = lastPathComponent(location);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString path(const QUrl& location)
{
    return location.toLocalFile();
}

std::optional<QUrl> urlFromDataRepresentation(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QUrl url = QUrl::fromEncoded(bytes, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

QUrl appendingPathComponent(const QUrl& folder, const QString& component)
{
    QString base = folder.toLocalFile();
    if (!base.endsWith(u'/'))
        base += u'/';
    return QUrl::fromLocalFile(base + component);
}

} // namespace platform
