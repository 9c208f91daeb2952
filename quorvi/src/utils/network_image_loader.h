#pragma once

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>

namespace quorvi {

// The application's picture component: pictures by address (network or local file), downloaded
// through the library's disk cache, decoded on worker threads at a reduced size and kept in a
// memory cache (least recently used, bounded in bytes). A failed load is dropped from both caches,
// so the next showing tries again.
//
// An address is fetched only over http(s). A local file is read only when the request says the
// path is one of this installation's own (a file the message recorded, a picked file, a
// download): a text from a message or the server that names a path reads nothing and fails.
class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    // Pictures above these limits are never decoded: they show as failed.
    static constexpr qint64 kMaxEncodedBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 100'000'000;
    // Decoded pictures kept in memory.
    static constexpr qint64 kMemoryBudgetBytes = 128LL * 1024 * 1024;

    // One picture at one decode size: a width and a height of 0 leave that side to the picture.
    // Both sides given: exactly that size, unless `cover`, which keeps the picture's shape and
    // decodes it just large enough to cover that box.
    struct Request {
        QString source;
        int decodeWidth = 0;
        int decodeHeight = 0;
        bool cover = false;
        // At most this many bytes of decoded pixels (4 a pixel), the size scaled down to fit; 0: no
        // budget.
        qint64 maxBytes = 0;
        // `source` is a path this installation chose (never a text that came from outside).
        bool localFile = false;
        QString key() const;
        // An http(s) address with a host.
        bool isNetwork() const { return isWebAddress(source); }
    };

    static bool isWebAddress(const QString &source);

    // The component of the process; it lives as long as the process.
    static NetworkImageLoader &instance();

    explicit NetworkImageLoader(QObject *parent = nullptr);
    ~NetworkImageLoader() override;

    // The decoded picture when the memory cache holds it, else a null image.
    QImage cached(const Request &request);
    bool isLoading(const Request &request) const { return m_loading.contains(request.key()); }
    // Pictures on their way (a screenshot waits for them).
    int loadingCount() const { return int(m_loading.size()); }
    // Starts loading unless the picture is held or already on its way; `finished` tells the end.
    void load(const Request &request);
    // Drops every decoded size of `source` and its file in the disk cache.
    void evict(const QString &source);
    // Empties the memory cache (tests, memory warnings).
    void clear();
    int memoryCount() const { return int(m_memory.count()); }

    // The picture of `bytes` decoded at the requested size (never larger than the picture itself);
    // null when it does not decode, is larger than 64 MiB, or claims more than 100 megapixels.
    // Safe on any thread.
    static QImage decode(const QByteArray &bytes, int decodeWidth, int decodeHeight, bool cover = false,
                         qint64 maxBytes = 0);
    // The size `natural` is decoded at for the requested sides (and the byte budget, when given).
    static QSize decodeSizeFor(QSize natural, int decodeWidth, int decodeHeight, bool cover = false,
                               qint64 maxBytes = 0);

private:
    // The size for the requested sides alone.
    static QSize sideSizeFor(QSize natural, int decodeWidth, int decodeHeight, bool cover);

Q_SIGNALS:
    void finished(const QString &key, bool ok);

private:
    QCoro::Task<> run(Request request);

    QCache<QString, QImage> m_memory;
    QSet<QString> m_loading;
    QThreadPool m_pool;
};

} // namespace quorvi
