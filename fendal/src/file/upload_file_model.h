#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// The server's answer to an upload, and the value that stands for a failed one.
struct UploadFileModel {
    std::optional<QString> fileUrl; // "error" marks a failed upload
    std::optional<qint64> fileSize;
    std::optional<QString> vmUrl;       // a video's cover picture
    std::optional<QString> smfileUrl;   // a picture's small version
    std::optional<QString> smallBigUrl; // a picture's middle version
    QJsonObject fileUrlSize;            // kept as they come
    QJsonObject vmUrlSize;
    QJsonObject smallBigUrlSize;

    static inline const QString errorUrl = QStringLiteral("error");
    static UploadFileModel error();
    bool isError() const { return fileUrl == errorUrl; }

    // Throws JsonTypeError on a plain value of the wrong kind; the three size objects are taken
    // only when they are non-empty objects.
    static UploadFileModel fromJson(const QJsonObject &map);
    // Every key, null values included, in the server's order.
    QByteArray toJsonText() const;
    QJsonObject toJson() const;
};

} // namespace fendal
