#pragma once

#include "model/message_model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One pinned message of one channel. Every member may be null.
struct PinMessageModel {
    std::optional<QString> id;            // local id: fresh for a pin read from the server, kept from the store
    std::optional<QString> channel;
    std::optional<qint64> pubTimeServer;  // server time token of the pinned message
    std::optional<qint64> userId;         // who pinned it
    std::optional<qint64> isDeleted;      // 1 when the pin was removed
    std::optional<qint64> updateTime;     // the server's change time of the pin
    MessageModelPtr message;

    // The server form ("channel", "_p", "user_id", "is_deleted", "update_time", "msg"); strict:
    // a value of another JSON kind throws JsonTypeError. "id" is not read: a new object id is made.
    static PinMessageModel fromJson(const QJsonObject &json);

    // The written form: "id", "channel", "pubServerTime", "userId", "isDeleted", "update_time",
    // "message", null values included. It differs from the server form and nothing reads it back.
    QJsonObject toJson() const;
    // The same with the keys in that order.
    QByteArray toJsonText() const;
};

} // namespace fendal
