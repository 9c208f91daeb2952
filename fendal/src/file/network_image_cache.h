#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

namespace fendal {

// A small disk cache of network pictures: one file per address in "<documents>/image_cache",
// named by the SHA-256 of the address, so nothing the server sends picks the file name.
class NetworkImageCache {
public:
    // Where the picture of `url` is (or would be) kept.
    static QString cachePathFor(const QString &url);
    // The cached file of `url`, or null when the cache does not hold it.
    static std::optional<QString> cachedFile(const QString &url);
    // The picture's bytes: from the cache, else downloaded (and kept). Fails with IMError when
    // the address is not http(s), the download fails, or the answer is larger than the limit.
    static QCoro::Task<QByteArray> fetch(QString url);

    // Largest picture kept (bytes) and how many pictures the cache keeps before it drops the oldest.
    static constexpr qint64 maxImageBytes = 64LL * 1024 * 1024;
    static constexpr int maxEntries = 200;
};

} // namespace fendal
