#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace fendal {

// The application's file folder ("<documents>/file": copies of sent media, saved pictures)
// and the small file helpers the library and the application share. Paths are joined with "/".
class FileUtils {
public:
    // Sets the file folder up once; later calls do nothing.
    static QCoro::Task<> setup();
    // The file folder's path; empty until setup() has run.
    static QString fileDir();

    // The path of `name` in the file folder. The name may come from a message, so it is
    // reduced to a safe base name first: the result always lies inside the file folder, and is
    // the empty text when nothing usable remains ("..", "", a text ending in a separator).
    static QString getLocalPathByFileName(const QString &name);
    // The last segment of a path or address, split at "/" and "\" ("" for "/docs/").
    static QString getFileName(const QString &pathOrUrl);

    static QCoro::Task<bool> isExistFileByFilePath(QString path);
    static QCoro::Task<bool> isExistFile(QString name);
    // Where the file of an address lives in the file folder (runs setup()).
    static QCoro::Task<QString> getLocalPathByUrl(QString url);
    // Where a download of `url` is kept in the file folder: 32 hexadecimal digits of the whole
    // address's SHA-256, "-" and its display name (shortened), so two addresses never share a
    // file however their last segments read. Makes the file folder when it is missing.
    static QString getDownloadPathByUrl(const QString &url);
    // The name an address shows: the last segment of its path, decoded, as a safe base name.
    static QString downloadDisplayName(const QString &url);
    static QCoro::Task<std::optional<QString>> getAndVerifyLocalPathByUrl(QString url);

    // Copies a file into the file folder under a random UUID name with the source's extension.
    // Null when the source does not exist or the copy fails. `fileName` is not used.
    static QCoro::Task<std::optional<QString>> copyFileToAppSandbox(QString path, QString fileName = {});
    // Copies `srcPath` to `dirPath`/`fileName` (an empty folder means the file folder, an empty
    // name the source's name), replacing a file of that name. "" when the source is missing.
    // A failing copy throws.
    static QCoro::Task<QString> copyExistsFileToDir(QString srcPath, QString dirPath, QString fileName);
    // A pasted picture: "im_temp_images/im-image-<ms>-<unique>.png" in the temporary folder. Null
    // for empty bytes, without a temporary folder, or on a write error.
    static QCoro::Task<std::optional<QString>> writeImageUnit8ListData(QByteArray bytes);
    // The installation's own temporary folder (privateTempFolder(): 0700, inside the documents
    // folder), never the shared one; null when it cannot be made.
    static QCoro::Task<std::optional<QString>> getTempDir();

    // "0 B", "1.00 B", "1.50 KB", "117.74 MB"...
    static QString formatBytes(qint64 bytes);

    // Deletes every entry of the log store.
    static QCoro::Task<> clearReportLogFile();

    // Extension (lower case, as written) -> icon asset name, in the table's order.
    static const QList<QPair<QString, QString>> &fileTypeIconMap();
    // The icon of a file name, looked up by the text after its last "." ("icon_file_type_unknown").
    static QString fileTypeIconOf(const QString &fileName);

    // Forgets the file folder (each test has its own documents folder).
    static void resetForTests();
};

} // namespace fendal
