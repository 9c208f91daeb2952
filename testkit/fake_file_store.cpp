#include "testkit/fake_file_store.h"

#include "testkit/fake_api_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace testkit {

namespace {

QString field(const ApiRequest &request, const QString &name)
{
    for (const auto &part : request.formParts())
        if (part.name == name)
            return QString::fromUtf8(part.body);
    return {};
}

QByteArray filePart(const ApiRequest &request, QString *fileName = nullptr)
{
    for (const auto &part : request.formParts()) {
        if (part.name == QLatin1String("file")) {
            if (fileName)
                *fileName = part.fileName;
            return part.body;
        }
    }
    return {};
}

// Letters, digits, "." "-" "_" only: a stored name never leaves the folder.
QString storedName(int number, const QString &fileName)
{
    QString ending = QFileInfo(fileName).suffix();
    ending.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return QStringLiteral("f%1").arg(number) + (ending.isEmpty() ? QString() : QLatin1Char('.') + ending.left(8));
}

QString etagOf(const QFileInfo &info)
{
    return QStringLiteral("\"%1-%2\"").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

QString httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

ApiReply serveFile(const QString &path, const ApiRequest &request)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return ApiReply::text("not found", "text/plain", 404);
    const QString etag = etagOf(info);
    const QString modified = httpDate(info.lastModified());
    const qint64 size = info.size();
    ApiReply reply = ApiReply::text(QByteArray(), "application/octet-stream");
    reply.headers = {{"ETag", etag.toUtf8()}, {"Last-Modified", modified.toUtf8()}, {"Accept-Ranges", "bytes"}};
    const auto range = request.header(QStringLiteral("Range"));
    const auto ifRange = request.header(QStringLiteral("If-Range"));
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-$"));
    const auto match = range ? pattern.match(*range) : QRegularExpressionMatch();
    const bool honoured = match.hasMatch() && (!ifRange || *ifRange == etag || *ifRange == modified);
    if (!honoured) {
        reply.body = file.readAll();
        return reply;
    }
    const qint64 from = match.captured(1).toLongLong();
    if (from >= size) {
        ApiReply refused = ApiReply::text(QByteArray(), "text/plain", 416);
        refused.headers = {{"Content-Range", QStringLiteral("bytes */%1").arg(size).toUtf8()}};
        return refused;
    }
    file.seek(from);
    reply.httpStatus = 206;
    reply.body = file.readAll();
    reply.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(size - 1).arg(size).toUtf8()});
    return reply;
}

} // namespace

std::shared_ptr<FakeFileStore> FakeFileStore::install(FakeApiServer &api, const QString &folder)
{
    auto store = std::make_shared<FakeFileStore>();
    store->m_folder = folder;
    QDir().mkpath(folder);
    QDir().mkpath(folder + QStringLiteral("/chunks"));
    const QString base = api.baseUrl() + QStringLiteral("files/");
    FakeApiServer *server = &api;

    const auto answer = [store, base](const QString &name) {
        const QString url = base + name;
        const qint64 size = QFileInfo(store->m_folder + QLatin1Char('/') + name).size();
        ++store->m_stored;
        return ApiReply::ok(QJsonObject{{"fileUrl", url}, {"fileSize", size}, {"smfileUrl", url}, {"smallBigUrl", url},
                                        {"vmUrl", QJsonValue()}});
    };

    server->on(QStringLiteral("imoss/upload/image"), [store, answer](const ApiRequest &request) {
        QString fileName;
        const QByteArray bytes = filePart(request, &fileName);
        const QString name = storedName(++store->m_next, fileName);
        QFile out(store->m_folder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return ApiReply::status(500, QStringLiteral("cannot store"));
        out.close();
        return answer(name);
    });

    const auto chunked = [store, answer](const ApiRequest &request) {
        // The chunks of one file wait under its id (made safe) until the final request joins them.
        QString id = field(request, QStringLiteral("file_id"));
        id.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")));
        if (id.isEmpty())
            return ApiReply::status(90003, QStringLiteral("no file id"));
        const QString chunks = store->m_folder + QStringLiteral("/chunks/") + id;
        if (field(request, QStringLiteral("chunk_final")) == QLatin1String("true")) {
            QString fileName = id;
            const QString name = storedName(++store->m_next, fileName);
            QFile out(store->m_folder + QLatin1Char('/') + name);
            if (!out.open(QIODevice::WriteOnly))
                return ApiReply::status(500, QStringLiteral("cannot store"));
            for (int n = 0;; ++n) {
                QFile part(chunks + QStringLiteral(".%1").arg(n));
                if (!part.open(QIODevice::ReadOnly))
                    break;
                while (!part.atEnd())
                    out.write(part.read(1 << 20));
                part.close();
                part.remove();
            }
            out.close();
            return answer(name);
        }
        bool ok = false;
        const int number = field(request, QStringLiteral("chunk_number")).toInt(&ok);
        if (!ok || number < 0)
            return ApiReply::status(90003, QStringLiteral("no chunk number"));
        QFile part(chunks + QStringLiteral(".%1").arg(number));
        const QByteArray bytes = filePart(request);
        if (!part.open(QIODevice::WriteOnly) || part.write(bytes) != bytes.size())
            return ApiReply::status(500, QStringLiteral("cannot store"));
        return ApiReply::ok();
    };
    server->on(QStringLiteral("imoss/upload/big/video"), chunked);
    server->on(QStringLiteral("imoss/upload/big/file"), chunked);

    server->onPrefix(QStringLiteral("files/"), [store](const ApiRequest &request) {
        const QString name = request.path.mid(6);
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
            return ApiReply::text("not found", "text/plain", 404);
        return serveFile(store->m_folder + QLatin1Char('/') + name, request);
    });
    return store;
}

} // namespace testkit
