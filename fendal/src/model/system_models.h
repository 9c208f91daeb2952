#pragma once

#include "model/extra_info_models.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// One custom emoji of the account (a picture the user saved to send again). The cache file holds
// exactly the toJson form. Strict: a value of another JSON kind throws JsonTypeError.
struct CustomEmojiModel {
    std::optional<qint64> id;         // identity when merging sync changes
    std::optional<qint64> userId;
    std::optional<QString> url;
    std::optional<QString> thumbUrl;
    std::optional<qint64> status;     // in a sync page: 1 added or changed, 2 removed
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime; // the list is ordered by it, newest first
    std::optional<JsonNumber> height;
    std::optional<JsonNumber> width;

    static CustomEmojiModel fromJson(const QJsonObject &json);
    // "id", "user_id", "url", "thumb_url", "status", "create_time", "update_time", "height",
    // "width", null values included.
    QJsonObject toJson() const;
    // The same with the keys in that order, compact.
    QByteArray toJsonText() const;

    // Newest update first; emoji without an update time after all others.
    static void sortByUpdateTime(QList<CustomEmojiModel> &list);
    // A JSON array of toJsonText objects in list order.
    static QByteArray listToJsonText(const QList<CustomEmojiModel> &list);

    bool operator==(const CustomEmojiModel &) const = default;
};

// The newest application version the server offers ("app_version" of the version reply).
struct VersionModel {
    std::optional<QString> appVersion;
    std::optional<QString> downloadUrl;
    QString isMustUpdate = QStringLiteral("null"); // text form of "is_must_update"; "2" forces the update

    // The flags ("id", "status", "device_type", "env", "is_must_update", "is_app_store",
    // "url_type") may be of any kind and are taken in their text form; "download_url",
    // "description" and "app_version" must be texts when present.
    static VersionModel fromJson(const QJsonObject &json);
};

// One realtime line the user may choose.
struct NetworkLink {
    std::optional<QString> name;         // display name
    std::optional<QString> customOrigin; // host of the realtime service's entry point

    static NetworkLink fromJson(const QJsonObject &json);
    // "name", "customOrigin"
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    bool operator==(const NetworkLink &) const = default;
};

} // namespace fendal
