#pragma once

#include "pubnub/realtime_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

class PubnubCryptoModule;

// Where the long poll goes on from: the time token and region of the last reply.
struct SubscribeCursor {
    qint64 timetoken = 0;
    std::optional<int> region;
};

struct SubscribeResponse {
    SubscribeCursor cursor;
    QList<RealtimeEnvelope> envelopes; // in arrival order, presence included
};

// Payloads above this size are dropped: the service refuses messages of 32 KiB and more, which
// stay below it even as base64 ciphertext.
constexpr qsizetype kMaxEnvelopePayloadBytes = 64 * 1024;

using DropSink = std::function<void(const QString &reason)>;

// One envelope of a subscribe reply, decrypted as the service's SDKs do: only messages (and files)
// whose payload is a string, never signals or presence. A payload that does not decrypt to JSON
// stays the text it arrived as. nullopt, with the reason, for an envelope of the wrong shape.
std::optional<RealtimeEnvelope> decodeEnvelope(const QJsonValue &raw, const PubnubCryptoModule *crypto,
                                               QString *reason);

// A whole subscribe reply. Envelopes of the wrong shape or size are left out, each told to `dropped`;
// nullopt, with the reason, when the body is not a subscribe reply at all.
std::optional<SubscribeResponse> parseSubscribeResponse(const QByteArray &body, const PubnubCryptoModule *crypto,
                                                        const DropSink &dropped, QString *error);

} // namespace fendal
