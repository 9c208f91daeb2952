#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <functional>

namespace fendal {

// What a delivered event is. Presence events never reach the message listeners.
enum class RealtimeEnvelopeKind { message, signal, other, presence };

// One event delivered by the realtime service.
struct RealtimeEnvelope {
    RealtimeEnvelopeKind kind = RealtimeEnvelopeKind::message;
    int messageType = 0;     // the service's own type number ("e"): 0 message, 1 signal, 2.. others
    // Already decrypted: the decoded JSON value, or the text as it arrived when it could not be decrypted.
    QJsonValue payload;
    QString channel;         // where it was published
    QString subscription;    // the group (or wildcard) it came through; empty for a plain channel
    qint64 timetoken = 0;    // time token of publication
    QString publisher;       // publisher's user id when the service tells it
    bool decryptionFailed = false;
};

// Reply of a publish or a signal.
struct PublishResult {
    bool isError = false;
    QString description;     // "Sent", or the service's error text
    qint64 timetoken = 0;    // 0 when the reply carried none
    int httpStatus = 0;

    QString toString() const;
};

enum class RealtimeLogLevel { warning, error };

// Where the client's warnings and errors go; the owner connects it to its log.
using RealtimeLogSink = std::function<void(RealtimeLogLevel, const QString &)>;

} // namespace fendal

Q_DECLARE_METATYPE(fendal::RealtimeEnvelope)
