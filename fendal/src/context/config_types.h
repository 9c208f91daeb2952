#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace fendal {

struct ServerConfig {
    // "https://" + API host + "/api/"
    QString baseUrl;
};

// Where the realtime connections of the instances made with one configuration report their
// warnings and errors (`isError` false: a warning).
using RealtimeLogRouter = std::function<void(bool isError, const QString &text)>;

struct PubNubConfig {
    QString publishKey;
    QString subscribeKey;
    QString cipherKey; // 16 characters, shared with the server
    // Empty: each instance writes them to its own log.
    RealtimeLogRouter logRouter;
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
