#pragma once

#include <QHash>
#include <QString>

namespace fendal {

struct ServerConfig {
    // "https://" + API host + "/api/"
    QString baseUrl;
};

struct PubNubConfig {
    QString publishKey;
    QString subscribeKey;
    QString cipherKey; // 16 characters, shared with the server
};

enum class IMConnectionStatus { disconnected, connected };
enum class IMMessageReceivedStatus { idle, syncing, completed };
enum class RequestCachePolicy { ReturnCacheDataAndLoadData };

QString toString(IMConnectionStatus s);
QString toString(IMMessageReceivedStatus s);
QString toString(RequestCachePolicy p);

// Server status code -> text, consulted first when an error is worded.
using ErrorMap = QHash<qint64, QString>;

} // namespace fendal
