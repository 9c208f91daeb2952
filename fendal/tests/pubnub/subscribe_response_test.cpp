/*
 * Feeds hand-built subscribe replies to parseSubscribeResponse and checks the cursor, the
 * envelopes, the drop reasons and the refusals. The helpers build a reply from the inside out:
 * encrypted makes a payload, envelope wraps it and body gathers the envelopes beside a cursor. A
 * malformed envelope costs only itself and is reported through the callback, while a malformed
 * body fails the whole parse with an error text. The last test covers the JSON helpers on bare
 * scalars.
 */
#include "pubnub/crypto_module.h"
#include "util/json_text.h"
#include "pubnub/subscribe_response.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef");

// Without e the type key is absent altogether, which differs from an explicit 0. The timetoken is
// text because 17 digits lie above 2^53, where a double can no longer hold every integer.
QJsonObject envelope(const QString &channel, const QJsonValue &d, std::optional<int> e = std::nullopt)
{
    QJsonObject o{{"a", "2"}, {"f", 0}, {"k", "sub-c"}, {"c", channel}, {"d", d},
                  {"p", QJsonObject{{"t", "17000000000000001"}, {"r", 12}}}, {"b", "gcU1"}, {"i", "U2"}};
    if (e)
        o.insert("e", *e);
    return o;
}

// The default cursor differs from the envelopes' own p value in both timetoken and region (7
// against 12), so a parser that mixed up the two would fail the tests.
QByteArray body(const QJsonArray &envelopes, const QJsonValue &t = QJsonObject{{"t", "17000000000000009"}, {"r", 7}})
{
    return QJsonDocument(QJsonObject{{"t", t}, {"m", envelopes}}).toJson(QJsonDocument::Compact);
}

// The message becomes JSON text before encryption, so ping is encrypted with its quotes. The
// parser has to undo both steps, decrypting and then reading JSON, to give back the bare text.
QString encrypted(const QJsonValue &message)
{
    return QString::fromLatin1(PubnubCryptoModule(kKey).encryptToBase64(compactJsonText(message)));
}

} // namespace

TEST(SubscribeResponseTest, ReadsTheCursorAndEnvelopesWithKindsChannelAndTimetoken)
{
    const PubnubCryptoModule crypto(kKey);
    const QJsonObject message{{"content", "hi"}, {"meta_data", QJsonObject{{"pubtime_server", 5}}}};
    // The fourth envelope has no type, like the first, so its -pnpres channel suffix is what sets
    // it apart as presence. The first and last show that a missing type and type 0 both lead to
    // decryption.
    const QJsonArray list{
        envelope("chan-a", encrypted(message)),
        envelope("chan-a", "{\"t\":16}", 1),
        envelope("chan-a", QJsonObject{{"action", "add"}}, 3),
        envelope("chan-a-pnpres", QJsonObject{{"action", "join"}, {"uuid", "U2"}}),
        envelope("chan-a", encrypted("ping"), 0),
    };
    QStringList drops;
    QString error;
    const auto r = parseSubscribeResponse(body(list), &crypto, [&](const QString &why) { drops << why; }, &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_TRUE(drops.isEmpty());
    EXPECT_EQ(r->cursor.timetoken, 17000000000000009);
    EXPECT_EQ(r->cursor.region, 7);
    ASSERT_EQ(r->envelopes.size(), 5);

    const RealtimeEnvelope &m = r->envelopes[0];
    EXPECT_EQ(m.kind, RealtimeEnvelopeKind::message);
    EXPECT_EQ(m.payload, QJsonValue(message));
    EXPECT_EQ(m.channel, "chan-a");
    EXPECT_EQ(m.subscription, "gcU1");
    EXPECT_EQ(m.publisher, "U2");
    EXPECT_EQ(m.timetoken, 17000000000000001) << "17 digits, exact";
    EXPECT_FALSE(m.decryptionFailed);

    EXPECT_EQ(r->envelopes[1].kind, RealtimeEnvelopeKind::signal);
    EXPECT_EQ(r->envelopes[1].payload, QJsonValue("{\"t\":16}")) << "signals are never decrypted";
    EXPECT_EQ(r->envelopes[2].kind, RealtimeEnvelopeKind::other);
    EXPECT_EQ(r->envelopes[2].messageType, 3);
    EXPECT_EQ(r->envelopes[3].kind, RealtimeEnvelopeKind::presence);
    EXPECT_EQ(r->envelopes[3].payload.toObject().value("action"), "join");
    EXPECT_EQ(r->envelopes[4].payload, QJsonValue("ping"));
}

TEST(SubscribeResponseTest, PayloadsThatDoNotDecryptStayTheTextTheyArrivedAs)
{
    const PubnubCryptoModule crypto(kKey);
    // Well-formed ciphertext made with a different key, so the failure comes from decrypting and
    // not from the base64 layer.
    const QString otherKeys = QString::fromLatin1(PubnubCryptoModule("fedcba9876543210").encryptToBase64("{\"x\":1}"));
    const QJsonObject plainObject{{"x", 1}};
    // The texts fail in different ways: ping is made of base64 characters but decodes to just
    // three bytes, while hello world contains a space. The object is no text at all, so it passes
    // through without counting as a failed decryption.
    const QJsonArray list{envelope("c", "ping"), envelope("c", otherKeys), envelope("c", "hello world"),
                          envelope("c", plainObject)};
    const auto r = parseSubscribeResponse(body(list), &crypto, {}, nullptr);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->envelopes.size(), 4);
    EXPECT_EQ(r->envelopes[0].payload, QJsonValue("ping"));
    EXPECT_TRUE(r->envelopes[0].decryptionFailed);
    EXPECT_EQ(r->envelopes[1].payload, QJsonValue(otherKeys));
    EXPECT_TRUE(r->envelopes[1].decryptionFailed);
    EXPECT_EQ(r->envelopes[2].payload, QJsonValue("hello world"));
    EXPECT_EQ(r->envelopes[3].payload, QJsonValue(plainObject)) << "an object is not ciphertext";
    EXPECT_FALSE(r->envelopes[3].decryptionFailed);
}

struct BadEnvelope {
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // hold only characters gtest accepts there.
    const char *name;
    // A QJsonValue and not a QJsonObject, so that a case can also be something other than an
    // object.
    QJsonValue raw;
};

class SubscribeBadEnvelopeTest : public ::testing::TestWithParam<BadEnvelope> {};

TEST_P(SubscribeBadEnvelopeTest, IsDroppedWithAReasonAndItsNeighboursStay)
{
    const QJsonObject good = envelope("chan-a", QJsonObject{{"n", 1}});
    QStringList drops;
    // The bad entry sits between two good ones, so stopping at it or losing what came before would
    // both change the count of 2. With no crypto module the plain payloads need no key.
    const auto r = parseSubscribeResponse(body({good, GetParam().raw, good}), nullptr,
                                          [&](const QString &why) { drops << why; }, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->envelopes.size(), 2);
    ASSERT_EQ(drops.size(), 1);
    EXPECT_TRUE(drops.first().startsWith("envelope dropped: ")) << drops.first().toStdString();
}

namespace {
QJsonObject without(QJsonObject o, const char *key)
{
    o.remove(key);
    return o;
}
QJsonObject with(QJsonObject o, const char *key, const QJsonValue &v)
{
    o.insert(key, v);
    return o;
}
} // namespace

// Apart from the first two, each case starts from an accepted envelope and spoils one thing.
// hugeText is one character over the limit. In hugeObject the text alone just fits, but the
// compact JSON around it, {"x":""}, adds 8 bytes, so the size has to cover the whole object.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SubscribeBadEnvelopeTest,
    ::testing::Values(
        BadEnvelope{"notAnObject", QJsonValue("envelope")},
        BadEnvelope{"array", QJsonArray{1, 2}},
        BadEnvelope{"noChannel", without(envelope("c", 1), "c")},
        BadEnvelope{"channelNotText", with(envelope("c", 1), "c", 5)},
        BadEnvelope{"noTimetoken", without(envelope("c", 1), "p")},
        BadEnvelope{"timetokenNotDigits", with(envelope("c", 1), "p", QJsonObject{{"t", "soon"}})},
        BadEnvelope{"timetokenFraction", with(envelope("c", 1), "p", QJsonObject{{"t", 1.5}})},
        BadEnvelope{"noPayload", without(envelope("c", 1), "d")},
        BadEnvelope{"typeNotNumber", with(envelope("c", 1), "e", "1")},
        BadEnvelope{"publisherNotText", with(envelope("c", 1), "i", QJsonArray{})},
        BadEnvelope{"hugeText", envelope("c", QString(kMaxEnvelopePayloadBytes + 1, QChar('A')))},
        BadEnvelope{"hugeObject", envelope("c", QJsonObject{{"x", QString(kMaxEnvelopePayloadBytes, QChar('A'))}})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SubscribeResponseTest, BodiesThatAreNotSubscribeRepliesAreRefused)
{
    // Each body breaks the outer shape: not JSON, not an object, no cursor, a timetoken without
    // digits, a region given as text, m not an array, or text after the end.
    const QList<QByteArray> bodies{
        "<html>502 Bad Gateway</html>",
        "",
        "[1,\"Sent\",\"1\"]",
        R"({"m":[]})",
        R"({"t":{"t":"x"},"m":[]})",
        R"({"t":{"t":"1","r":"12"},"m":[]})",
        R"({"t":{"t":"1"},"m":{}})",
        R"({"t":{"t":"1"},"m":[]} trailing)",
    };
    for (const QByteArray &b : bodies) {
        // Declared inside the loop so that text left by an earlier body cannot satisfy the check
        // below.
        QString error;
        EXPECT_EQ(parseSubscribeResponse(b, nullptr, {}, &error), std::nullopt) << b.constData();
        EXPECT_FALSE(error.isEmpty());
    }
    // A cursor without a region and with no messages is still a valid reply; the region stays
    // unset and does not turn into 0.
    const auto handshake = parseSubscribeResponse(R"({"t":{"t":"14818963663448174"},"m":[]})", nullptr, {}, nullptr);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->cursor.timetoken, 14818963663448174);
    EXPECT_EQ(handshake->cursor.region, std::nullopt);
}

TEST(RealtimeJsonTest, ReadsAndWritesBareScalars)
{
    EXPECT_EQ(parseAnyJson(R"("ping")"), QJsonValue("ping"));
    EXPECT_EQ(parseAnyJson("12"), QJsonValue(12));
    EXPECT_EQ(parseAnyJson(R"({"a":[1]})")->toObject().value("a").toArray().size(), 1);
    // Input must be exactly one value. Wrapping it in brackets to read a scalar would turn 1,2
    // into the valid array [1,2], so such input has to be refused explicitly.
    EXPECT_EQ(parseAnyJson("1,2"), std::nullopt);
    EXPECT_EQ(parseAnyJson("1],[2"), std::nullopt);
    EXPECT_EQ(parseAnyJson(""), std::nullopt);
    // Text that looks like JSON is written as a quoted, escaped string, so it stays distinct from
    // the real object on the next line.
    EXPECT_EQ(compactJsonText(QJsonValue("{\"t\":16}")), QByteArray(R"("{\"t\":16}")"));
    EXPECT_EQ(compactJsonText(QJsonObject{{"t", 16}}), QByteArray(R"({"t":16})"));
}
