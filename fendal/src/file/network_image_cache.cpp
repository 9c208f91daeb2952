#include "file/network_image_cache.h"

#include "util/settings.h"
#include "exception/im_error.h"
#include "network/reply_limits.h"
#include "util/safe_path.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace fendal {

namespace {

QString cacheDir() { return documentsDir() + QStringLiteral("/image_cache"); }

QNetworkAccessManager &network()
{
    // Owned by the application object so it goes before Qt does.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void dropOldest(const QString &dir)
{
    QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    for (qsizetype i = 0; i + NetworkImageCache::maxEntries < entries.size(); ++i)
        QFile::remove(entries[i].filePath());
}

} // namespace

QString NetworkImageCache::cachePathFor(const QString &url)
{
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return cacheDir() + QLatin1Char('/') + QString::fromLatin1(hash);
}

std::optional<QString> NetworkImageCache::cachedFile(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    const QString path = cachePathFor(url);
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

QCoro::Task<QByteArray> NetworkImageCache::fetch(QString url)
{
    if (auto path = cachedFile(url)) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            co_return file.readAll();
    }
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        throw IMError(-1, QStringLiteral("not a network picture: ") + url);

    QNetworkRequest request(address);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network().get(request),
                                                                     [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *raw = reply.get();
    ReplyLimits limits(raw, ReplyLimits::Clock::real);
    limits.setMaxBytes(maxImageBytes);
    limits.setConnectTimeout(Timings::current().httpTimeoutMs);
    limits.setIdleTimeout(Timings::current().httpTimeoutMs);
    co_await raw;

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto limit = limits.endedBy();
    if (limit == ReplyLimit::size)
        throw IMError(-1, QStringLiteral("picture larger than the limit"));
    if (limit)
        throw IMError(-1, QStringLiteral("the picture took too long to arrive"));
    if (raw->error() != QNetworkReply::NoError || status != 200)
        throw IMError(status > 0 ? status : -1, raw->errorString());
    const QByteArray bytes = limits.takeBody();

    const QString dir = cacheDir();
    if (makePrivateFolder(dir)) {
        QSaveFile file(cachePathFor(url));
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            dropOldest(dir);
    }
    co_return bytes;
}

} // namespace fendal
