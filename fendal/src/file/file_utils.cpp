/*
 * Names, checks, copies and writes files, mostly inside one private file folder under the
 * documents folder. Paths in that folder are built on ensureFileDir, which makes the folder on
 * first use and remembers it in g_fileDir; the copying methods that read g_fileDir directly await
 * setup() first. A requested file name is reduced by safeBaseName before it is joined to a folder.
 * Copies run on a worker thread, and the coroutines take their strings by value because a
 * suspended coroutine can outlive its caller's arguments.
 */
#include "file/file_utils.h"

#include "analytics/log_store_manager.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "util/clock.h"
#include "util/safe_path.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcFile, "fendal.file")

QString g_fileDir;

// Asks documentsDir() only while g_fileDir is empty, so a later change of the documents folder has
// no effect until resetForTests() clears the remembered path.
QString ensureFileDir()
{
    if (g_fileDir.isEmpty()) {
        const QString dir = documentsDir() + QStringLiteral("/file");
        makePrivateFolder(dir);
        g_fileDir = dir;
    }
    return g_fileDir;
}

// The extension of a path's file name ("" when the name has none); a dot in a folder name
// does not count.
QString extensionOf(const QString &path)
{
    const QString name = FileUtils::getFileName(path);
    // Only the last dot counts: "archive.tar.gz" gives "gz". A leading dot counts too, so
    // ".profile" gives "profile".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The end of `text` that takes at most `bytes` bytes in UTF-8, never splitting a character.
QString utf8Tail(const QString &text, qsizetype bytes)
{
    // Walks back from the end and moves `start` only past whole characters that still fit. With 4
    // bytes for "aé.x", "x" and "." take 1 each and "é" takes 2, so "a" no longer fits and the
    // result is "é.x".
    qsizetype start = text.size();
    while (start > 0) {
        qsizetype at = start - 1;
        qsizetype size = 3;
        // A surrogate pair is one character of 4 bytes in UTF-8; stepping on to its high half
        // keeps the cut from falling between the two.
        if (text.at(at).isLowSurrogate() && at > 0 && text.at(at - 1).isHighSurrogate()) {
            --at;
            size = 4;
        } else if (text.at(at).unicode() < 0x80) {
            size = 1;
        } else if (text.at(at).unicode() < 0x800) {
            size = 2;
        }
        if (size > bytes)
            break;
        bytes -= size;
        start = at;
    }
    return text.mid(start);
}

// QFile::copy is overloaded; this wrapper gives QtConcurrent::run one plain function to call.
bool copyFile(const QString &from, const QString &to) { return QFile::copy(from, to); }

// Copies over an existing file; the error text, or "" on success.
QString replaceFile(const QString &from, const QString &to)
{
    // QFile::copy refuses to write over an existing file, so the old target has to go first.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return QStringLiteral("cannot replace ") + to;
    QFile src(from);
    // The member copy() leaves its error in the source object, where errorString() can read it;
    // the static call would only give a bool.
    if (!src.copy(to))
        return src.errorString();
    return {};
}

} // namespace

QCoro::Task<> FileUtils::setup()
{
    ensureFileDir();
    co_return;
}

QString FileUtils::fileDir() { return g_fileDir; }

// Forgets the path but leaves the folder on disk; the next ensureFileDir() call works it out
// again.
void FileUtils::resetForTests() { g_fileDir.clear(); }

QString FileUtils::getLocalPathByFileName(const QString &name)
{
    // The folder is made on demand so that a missed start-up never yields a path at the root.
    const QString base = safeBaseName(name);
    // Without this check an empty base would give the folder's own path with a trailing slash.
    if (base.isEmpty())
        return {};
    return ensureFileDir() + QLatin1Char('/') + base;
}

QString FileUtils::getFileName(const QString &pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return {};
    // Both searches give -1 when their separator is absent, so a plain name is returned whole. The
    // later separator wins when both occur. A query is not removed: "a/b.png?x=1" gives
    // "b.png?x=1".
    const qsizetype cut = std::max(pathOrUrl.lastIndexOf(QLatin1Char('/')), pathOrUrl.lastIndexOf(QLatin1Char('\\')));
    return pathOrUrl.mid(cut + 1);
}

QCoro::Task<bool> FileUtils::isExistFileByFilePath(QString path)
{
    co_return !path.isEmpty() && QFileInfo(path).isFile();
}

QCoro::Task<bool> FileUtils::isExistFile(QString name)
{
    // An unusable name comes back as an empty path and counts as not existing.
    const QString path = getLocalPathByFileName(name);
    co_return !path.isEmpty() && QFileInfo(path).isFile();
}

// The result depends on the reduced name alone, unlike the hashed names of getDownloadPathByUrl,
// and nothing here checks that the file exists.
QCoro::Task<QString> FileUtils::getLocalPathByUrl(QString url)
{
    co_await setup();
    co_return getLocalPathByFileName(url);
}

QString FileUtils::downloadDisplayName(const QString &url)
{
    // QUrl drops the query and fragment and decodes the name; safeBaseName runs after that, so
    // characters that were percent-encoded are examined too.
    return safeBaseName(QUrl(url).fileName());
}

QString FileUtils::getDownloadPathByUrl(const QString &url)
{
    // The 32 digits, the dash and at most 160 bytes of display name make no more than 193 bytes,
    // which stays below the file name limit.
    QString name = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    // File names are limited to 255 bytes: the end of a long name (its extension) is kept.
    const QString shown = utf8Tail(downloadDisplayName(url), 160);
    if (!shown.isEmpty())
        name += QLatin1Char('-') + shown;
    return ensureFileDir() + QLatin1Char('/') + name;
}

QCoro::Task<std::optional<QString>> FileUtils::getAndVerifyLocalPathByUrl(QString url)
{
    // Follows the naming of getLocalPathByUrl, not that of getDownloadPathByUrl.
    const QString path = getLocalPathByFileName(url);
    if (!path.isEmpty() && QFileInfo(path).isFile())
        co_return path;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FileUtils::copyFileToAppSandbox(QString path, QString /*fileName*/)
{
    try {
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            qCInfo(lcFile).noquote() << QStringLiteral("Source file does not exist");
            co_return std::nullopt;
        }
        // g_fileDir is read directly below; if it were still empty, the target would lie at the
        // root.
        co_await setup();
        const QString ext = extensionOf(path);
        // A random name keeps two copies of the same source apart.
        QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext;
        const QString target = g_fileDir + QLatin1Char('/') + name;
        // Large videos: copied off the event loop. (GCC 12 mishandles temporaries inside co_await
        // expressions, so the future is named first.)
        QFuture<bool> copying = QtConcurrent::run(copyFile, path, target);
        const bool ok = co_await copying;
        if (!ok) {
            qCInfo(lcFile).noquote() << QStringLiteral("Error copying file: ") + QStringLiteral("cannot copy ") + path;
            co_return std::nullopt;
        }
        qCInfo(lcFile).noquote() << QStringLiteral("File copied to: ") + target;
        co_return target;
    } catch (const std::exception &e) {
        qCInfo(lcFile).noquote() << QStringLiteral("Error copying file: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

QCoro::Task<QString> FileUtils::copyExistsFileToDir(QString srcPath, QString dirPath, QString fileName)
{
    if (dirPath.isEmpty() && fileName.isEmpty())
        co_return QString();
    if (dirPath.isEmpty()) {
        co_await setup();
        dirPath = g_fileDir;
    }
    // The name may come from a message or an address: never let it leave the target folder.
    QString name = safeBaseName(fileName);
    if (name.isEmpty())
        name = safeBaseName(srcPath);
    if (name.isEmpty())
        throw Exception(QStringLiteral("copy failed: no usable file name in \"") + fileName + QLatin1Char('"'));
    fileName = name;
    const QString target = dirPath + QLatin1Char('/') + fileName;
    qCInfo(lcFile).noquote() << QStringLiteral("path=======") + srcPath;
    qCInfo(lcFile).noquote() << QStringLiteral("path=======") + target;
    // Tested before anything touches the target, so a missing source leaves an existing target in
    // place.
    if (srcPath.isEmpty() || !QFileInfo(srcPath).isFile())
        co_return QString();
    // Copying a file onto itself would delete it when the old target is removed.
    if (QFileInfo(srcPath).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        co_return target;
    // canonicalFilePath() resolves links and is empty for a missing file. The source is known to
    // exist, so a target that does not exist yet never matches it above and the copy goes ahead.
    QFuture<QString> copying = QtConcurrent::run(replaceFile, srcPath, target);
    const QString error = co_await copying;
    if (!error.isEmpty())
        throw Exception(QStringLiteral("copy failed: ") + error);
    co_return target;
}

QCoro::Task<std::optional<QString>> FileUtils::writeImageUnit8ListData(QByteArray bytes)
{
    if (bytes.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> temp = co_await getTempDir();
    if (!temp)
        co_return std::nullopt;
    const QString dir = *temp + QStringLiteral("/im_temp_images");
    if (!makePrivateFolder(dir))
        co_return std::nullopt;
    // A fresh file under a name nobody can take first: never one planted there, nor a link.
    QTemporaryFile file(dir + QStringLiteral("/im-image-") + QString::number(Clock::nowMs()) + QStringLiteral("-XXXXXX.png"));
    // Otherwise the destructor would delete the picture as soon as its path was returned.
    file.setAutoRemove(false);
    if (!file.open())
        co_return std::nullopt;
    // write() may only fill a buffer, so flush() is needed to learn of a late error. With
    // auto-removal off, a partial file has to be removed by hand.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        co_return std::nullopt;
    }
    co_return file.fileName();
}

QCoro::Task<std::optional<QString>> FileUtils::getTempDir()
{
    const QString temp = privateTempFolder();
    if (temp.isEmpty())
        co_return std::nullopt;
    co_return temp;
}

QString FileUtils::formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    // Catches negative counts as well, and keeps 0 away from the logarithm.
    if (bytes < 1)
        return QStringLiteral("0 B");
    const double n = double(bytes);
    // The power of 1024 picks the unit: for 1536 the quotient is about 1.06, floored to 1, and
    // 1536 / 1024 prints as "1.50 KB". The clamp keeps the index inside the nine units.
    const int i = std::clamp(int(std::floor(std::log(n) / std::log(1024.0))), 0, 8);
    return QString::number(n / std::pow(1024.0, i), 'f', 2) + QLatin1Char(' ') + QLatin1String(units[i]);
}

QCoro::Task<> FileUtils::clearReportLogFile()
{
    co_await LogStoreManager::instance().deleteLog();
}

const QList<QPair<QString, QString>> &FileUtils::fileTypeIconMap()
{
    // Built once on first use, so the returned reference stays valid for later calls.
    static const QList<QPair<QString, QString>> map = {
        {QStringLiteral("jpg"), QStringLiteral("icon_file_type_jpeg")},
        {QStringLiteral("gif"), QStringLiteral("icon_file_type_jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("icon_file_type_jpeg")},
        {QStringLiteral("png"), QStringLiteral("icon_file_type_png")},
        {QStringLiteral("heic"), QStringLiteral("icon_file_type_jpeg")},
        {QStringLiteral("mp4"), QStringLiteral("icon_file_type_mp4")},
        {QStringLiteral("mp3"), QStringLiteral("icon_file_type_mp3")},
        {QStringLiteral("txt"), QStringLiteral("icon_file_type_txt")},
        {QStringLiteral("pdf"), QStringLiteral("icon_file_type_pdf")},
        {QStringLiteral("doc"), QStringLiteral("icon_file_type_word")},
        {QStringLiteral("docx"), QStringLiteral("icon_file_type_word")},
        {QStringLiteral("xls"), QStringLiteral("icon_file_type_excel")},
        {QStringLiteral("xlsx"), QStringLiteral("icon_file_type_excel")},
        {QStringLiteral("ppt"), QStringLiteral("icon_file_type_ppt")},
        {QStringLiteral("pptx"), QStringLiteral("icon_file_type_ppt")},
        {QStringLiteral("svg"), QStringLiteral("icon_file_type_svg")},
        {QStringLiteral("fal"), QStringLiteral("icon_file_type_fal")},
        {QStringLiteral("ps"), QStringLiteral("icon_file_type_ps")},
        {QStringLiteral("unknown"), QStringLiteral("icon_file_type_unknown")},
    };
    return map;
}

QString FileUtils::fileTypeIconOf(const QString &fileName)
{
    // Without a dot, -1 + 1 = 0 looks up the whole name, so "pdf" finds the PDF icon. The
    // comparison is case-sensitive: "a.PDF" gets the unknown icon.
    const QString ext = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1);
    for (const auto &[key, icon] : fileTypeIconMap()) {
        if (key == ext)
            return icon;
    }
    return QStringLiteral("icon_file_type_unknown");
}

} // namespace fendal
