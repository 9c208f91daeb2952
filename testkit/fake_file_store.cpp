/*
 * Keeps uploaded bytes as plain files in one folder and hands them back over the fake API, so a
 * test can upload something and then download it from the address in the reply. An image arrives
 * in one request and goes through freshName, put and stored. A chunked upload leaves numbered
 * pieces under "chunks" until a final request joins them and ends in stored as well. The "files/"
 * handler maps such an address back to a path and lets serveFile decide between the whole file,
 * its tail or a refusal.
 */
#include "testkit/fake_file_store.h"

#include "testkit/fake_api_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace testkit {

namespace {

// The first part with this name wins. A missing field comes back as an empty string, so callers
// treat it like one sent empty.
QString field(const ApiRequest &request, const QString &name)
{
    for (const auto &part : request.formParts())
        if (part.name == name)
            return QString::fromUtf8(part.body);
    return {};
}

// A caller that needs only the bytes passes no `fileName`. Without a "file" part the result is
// empty and `*fileName` stays as it was.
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

// Letters and digits only, at most eight: the ending of a stored name.
QString safeEnding(const QString &fileName)
{
    // suffix() takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot
    // gives an empty ending.
    QString ending = QFileInfo(fileName).suffix();
    ending.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
    return ending.left(8);
}

// Size and change time stand in for a content hash. The quotes belong to the value, because
// serveFile compares If-Range with the whole string.
QString etagOf(const QFileInfo &info)
{
    return QStringLiteral("\"%1-%2\"").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// The C locale keeps day and month names in English whatever the machine's language; HTTP dates
// require that.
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
    // Only an open-ended range such as "bytes=500-" matches. "bytes=0-99" and "bytes=-500" do not,
    // and are answered with the whole file, as HTTP lets a server ignore Range.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-$"));
    const auto match = range ? pattern.match(*range) : QRegularExpressionMatch();
    // With If-Range, the tail is sent only if the file is still the one the client began to
    // download. Otherwise it gets the whole file, so that new bytes are not appended to an old
    // beginning.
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
    // The end offset is inclusive: starting at 4 in a 10-byte file gives "bytes 4-9/10" and a body
    // of six bytes.
    reply.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(size - 1).arg(size).toUtf8()});
    return reply;
}

} // namespace

FakeFileStore::FakeFileStore(QString folder, QString baseUrl)
    : m_folder(std::move(folder)), m_base(std::move(baseUrl) + QStringLiteral("files/"))
{
    QDir().mkpath(m_folder);
    // Waiting pieces live one level down, where serve cannot reach them because it refuses names
    // with a slash.
    QDir().mkpath(m_folder + QStringLiteral("/chunks"));
}

std::shared_ptr<FakeFileStore> FakeFileStore::install(FakeApiServer &api, const QString &folder)
{
    auto store = std::make_shared<FakeFileStore>(folder, api.baseUrl());
    api.on(QStringLiteral("imoss/upload/image"), [store](const ApiRequest &request) { return store->uploadImage(request); });
    // Both big-upload paths share this handler, so their file ids also share one set of pieces.
    const auto chunked = [store](const ApiRequest &request) { return store->uploadChunk(request); };
    api.on(QStringLiteral("imoss/upload/big/video"), chunked);
    api.on(QStringLiteral("imoss/upload/big/file"), chunked);
    api.onPrefix(QStringLiteral("files/"), [store](const ApiRequest &request) { return store->serve(request); });
    return store;
}

QString FakeFileStore::freshName(const QString &fileName) const
{
    const QString ending = safeEnding(fileName);
    QString name;
    // The name is only picked here, not reserved; the file appears when the caller opens it for
    // writing.
    do {
        name = QUuid::createUuid().toString(QUuid::Id128) + (ending.isEmpty() ? QString() : QLatin1Char('.') + ending);
    } while (QFileInfo::exists(m_folder + QLatin1Char('/') + name));
    return name;
}

bool FakeFileStore::put(const QString &name, const QByteArray &bytes)
{
    // Refusing slashes and a leading dot keeps the file directly inside the folder and rules out
    // "..".
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return false;
    QFile out(m_folder + QLatin1Char('/') + name);
    // Opening truncates, so a second put under the same name replaces the first. A short write
    // counts as failure.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// The size is read back from disk, so the file must be closed before this is called; bytes still
// buffered would be missing from "fileSize".
ApiReply FakeFileStore::stored(const QString &name)
{
    const QString url = urlOf(name);
    const qint64 size = QFileInfo(m_folder + QLatin1Char('/') + name).size();
    ++m_stored;
    return ApiReply::ok(QJsonObject{{"fileUrl", url}, {"fileSize", size}, {"smfileUrl", url}, {"smallBigUrl", url},
                                    {"vmUrl", QJsonValue()}});
}

ApiReply FakeFileStore::uploadImage(const ApiRequest &request)
{
    QString fileName;
    const QByteArray bytes = filePart(request, &fileName);
    const QString name = freshName(fileName);
    if (!put(name, bytes))
        return ApiReply::status(500, QStringLiteral("cannot store"));
    return stored(name);
}

ApiReply FakeFileStore::uploadChunk(const ApiRequest &request)
{
    // The chunks of one file wait under its id (made safe) until the final request joins them.
    QString id = field(request, QStringLiteral("file_id"));
    // Dots survive so that the id can supply the stored name's ending, while slashes go so that it
    // cannot lead to another folder: "a/b.mp4" becomes "ab.mp4".
    id.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    if (id.isEmpty())
        return ApiReply::status(90003, QStringLiteral("no file id"));
    const QString chunks = m_folder + QStringLiteral("/chunks/") + id.left(64);
    if (field(request, QStringLiteral("chunk_final")) == QLatin1String("true")) {
        const QString name = freshName(id);
        QFile out(m_folder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly))
            return ApiReply::status(500, QStringLiteral("cannot store"));
        // Pieces are joined by number, not by arrival, from 0 up to the first one that cannot be
        // opened. Numbering must therefore start at 0 and have no gaps.
        for (int n = 0;; ++n) {
            QFile part(chunks + QStringLiteral(".%1").arg(n));
            if (!part.open(QIODevice::ReadOnly))
                break;
            while (!part.atEnd())
                out.write(part.read(1 << 20));
            part.close();
            // Removing each joined piece keeps it out of a later upload that uses the same id.
            part.remove();
        }
        out.close();
        return stored(name);
    }
    bool ok = false;
    const int number = field(request, QStringLiteral("chunk_number")).toInt(&ok);
    if (!ok || number < 0 || number > 100000)
        return ApiReply::status(90003, QStringLiteral("no chunk number"));
    // A chunk sent again under the same number overwrites the earlier one, so a retry does not
    // double its bytes.
    QFile part(chunks + QStringLiteral(".%1").arg(number));
    const QByteArray bytes = filePart(request);
    if (!part.open(QIODevice::WriteOnly) || part.write(bytes) != bytes.size())
        return ApiReply::status(500, QStringLiteral("cannot store"));
    return ApiReply::ok();
}

ApiReply FakeFileStore::serve(const ApiRequest &request) const
{
    // Drops the six characters of "files/", leaving the stored name.
    const QString name = request.path.mid(6);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.')))
        return ApiReply::text("not found", "text/plain", 404);
    return serveFile(m_folder + QLatin1Char('/') + name, request);
}

} // namespace testkit
