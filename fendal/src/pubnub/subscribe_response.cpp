/*
 * Turns the body of a long-poll reply into the next cursor and a list of envelopes. The outer
 * shape is checked first, and an unusable cursor or message list rejects the whole reply. After
 * that each entry is decoded by itself, so a fault costs only that entry and is told to the drop
 * sink. The returned cursor is the same however many entries were dropped.
 */
#include "pubnub/subscribe_response.h"
#include "pubnub/crypto_module.h"
#include "util/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <limits>

namespace fendal {

namespace {

const QString kPresenceChannelSuffix = QStringLiteral("-pnpres");

// Accepts a time token as decimal text or as a JSON number, and gives nullopt for anything
// negative, fractional or of another kind. Zero is valid.
std::optional<qint64> readTimetoken(const QJsonValue &v)
{
    if (v.isString()) {
        bool ok = false;
        const qint64 t = v.toString().toLongLong(&ok);
        if (ok && t >= 0)
            return t;
        return std::nullopt;
    }
    if (v.isDouble()) {
        // The default of -1 comes back for a number that is no whole qint64, such as 1.5, and then
        // fails the range check just as a negative token does.
        const qint64 t = v.toInteger(-1);
        if (t >= 0 && double(t) == v.toDouble())
            return t;
    }
    return std::nullopt;
}

std::optional<int> readSmallInt(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Negative values are allowed here, so -1 could not mark a failure; the lowest qint64 can, as
    // it lies outside the int range anyway.
    const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
    if (i == std::numeric_limits<qint64>::min() || double(i) != v.toDouble() || i < INT_MIN || i > INT_MAX)
        return std::nullopt;
    return int(i);
}

// Optional text member: absent or null is fine, any other kind is the wrong shape.
bool readOptText(const QJsonObject &o, const QString &key, QString *out)
{
    const QJsonValue v = o.value(key);
    // The target keeps its earlier value, so for an envelope a missing member reads the same as an
    // empty text.
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

// Size to hold against the payload limit. Objects and arrays are measured as compact text, so
// spacing in the reply does not count; numbers, booleans and null count as 0 and never exceed it.
qsizetype payloadSize(const QJsonValue &d)
{
    if (d.isString())
        return d.toString().size();
    if (d.isObject() || d.isArray())
        return compactJsonText(d).size();
    return 0;
}

} // namespace

std::optional<RealtimeEnvelope> decodeEnvelope(const QJsonValue &raw, const PubnubCryptoModule *crypto,
                                               QString *reason)
{
    const auto fail = [reason](const char *why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (!raw.isObject())
        return fail("envelope is not an object");
    const QJsonObject o = raw.toObject();

    RealtimeEnvelope env;
    const QJsonValue c = o.value(QLatin1String("c"));
    if (!c.isString() || c.toString().isEmpty())
        return fail("envelope without a channel");
    env.channel = c.toString();

    const QJsonValue p = o.value(QLatin1String("p"));
    if (!p.isObject())
        return fail("envelope without a publish time token");
    const auto tt = readTimetoken(p.toObject().value(QLatin1String("t")));
    if (!tt)
        return fail("envelope with a bad publish time token");
    env.timetoken = *tt;

    // Tests for the key, not the value: a payload of null is accepted, a missing one is not.
    if (!o.contains(QLatin1String("d")))
        return fail("envelope without a payload");
    const QJsonValue e = o.value(QLatin1String("e"));
    // Without a type number the envelope keeps type 0 and is treated as an ordinary message,
    // unless its channel marks it as presence.
    if (!e.isUndefined() && !e.isNull()) {
        const auto type = readSmallInt(e);
        if (!type)
            return fail("envelope with a bad message type");
        env.messageType = *type;
    }
    if (!readOptText(o, QStringLiteral("b"), &env.subscription) || !readOptText(o, QStringLiteral("i"), &env.publisher))
        return fail("envelope with a bad subscription or publisher");

    const QJsonValue d = o.value(QLatin1String("d"));
    // The channel suffix is tested before the type number. An event on room-pnpres without a type
    // would otherwise count as a message, reach the message listeners and be put through
    // decryption.
    if (env.channel.endsWith(kPresenceChannelSuffix))
        env.kind = RealtimeEnvelopeKind::presence;
    else if (env.messageType == 0)
        env.kind = RealtimeEnvelopeKind::message;
    else if (env.messageType == 1)
        env.kind = RealtimeEnvelopeKind::signal;
    else
        env.kind = RealtimeEnvelopeKind::other;

    // Type 4 is still delivered as `other`, but its payload is decrypted like a message's.
    const bool encryptedKind = env.kind == RealtimeEnvelopeKind::message
        || (env.kind == RealtimeEnvelopeKind::other && env.messageType == 4);
    if (crypto && encryptedKind && d.isString()) {
        const QString text = d.toString();
        // Filled by the check below, so the accepted plaintext need not be parsed a second time.
        // Each call overwrites it, which clears the result of a rejected reading.
        std::optional<QJsonValue> value;
        // The JSON check also tells the two headerless IV readings apart.
        const auto plaintext = crypto->decryptBase64(text.toLatin1(), [&value](const QByteArray &plain) {
            value = parseAnyJson(plain);
            return value.has_value();
        });
        if (plaintext && value) {
            env.payload = *value;
        } else {
            env.payload = d;
            env.decryptionFailed = true;
        }
    } else {
        // The payload is passed on as it came, with decryptionFailed still false. That flag
        // therefore reports only a failed attempt; false does not mean that the payload had been
        // encrypted.
        env.payload = d;
    }
    return env;
}

std::optional<SubscribeResponse> parseSubscribeResponse(const QByteArray &body, const PubnubCryptoModule *crypto,
                                                        const DropSink &dropped, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("reply is not JSON (%1)").arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("reply is not a JSON object"));
    const QJsonObject root = doc.object();
    // For {"t":{"t":"170","r":4},"m":[]} the cursor becomes time token 170 with region 4, and the
    // envelope list is empty.
    const QJsonValue t = root.value(QLatin1String("t"));
    if (!t.isObject())
        return fail(QStringLiteral("reply without a cursor"));
    SubscribeResponse response;
    const auto tt = readTimetoken(t.toObject().value(QLatin1String("t")));
    if (!tt)
        return fail(QStringLiteral("reply with a bad time token"));
    response.cursor.timetoken = *tt;
    const QJsonValue r = t.toObject().value(QLatin1String("r"));
    // A missing or null region leaves the cursor without one, whereas a region of the wrong kind
    // rejects the whole reply.
    if (!r.isUndefined() && !r.isNull()) {
        response.cursor.region = readSmallInt(r);
        if (!response.cursor.region)
            return fail(QStringLiteral("reply with a bad region"));
    }
    const QJsonValue m = root.value(QLatin1String("m"));
    // An empty list passes: such a reply delivers nothing but still carries a cursor to go on
    // from.
    if (!m.isArray())
        return fail(QStringLiteral("reply without a message list"));

    const QJsonArray list = m.toArray();
    // No single payload can be too big when the whole body is not.
    const bool checkSizes = body.size() > kMaxEnvelopePayloadBytes;
    response.envelopes.reserve(list.size());
    for (const QJsonValue &raw : list) {
        // Measured before decoding, so an oversized payload is never decrypted. Entries that are
        // not objects skip this test and get their drop reason from decodeEnvelope.
        if (checkSizes && raw.isObject() && payloadSize(raw.toObject().value(QLatin1String("d"))) > kMaxEnvelopePayloadBytes) {
            if (dropped)
                dropped(QStringLiteral("envelope dropped: payload larger than %1 bytes").arg(kMaxEnvelopePayloadBytes));
            continue;
        }
        QString reason;
        if (auto env = decodeEnvelope(raw, crypto, &reason))
            response.envelopes.append(std::move(*env));
        else if (dropped)
            dropped(QStringLiteral("envelope dropped: ") + reason);
    }
    return response;
}

} // namespace fendal
