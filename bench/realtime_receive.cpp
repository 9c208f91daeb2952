// Receiving through the realtime client: one long-poll reply of 100 envelopes read, every payload
// decrypted and handed over; the "parsed" variants also turn each message into a MessageModel with
// the realtime connection's own conversion (push check, receive form, the envelope's time token and
// channel). Goal: at least 20,000 envelopes per second.
#include "bench_main.h"
#include "model/message_model.h"
#include "pubnub/crypto_module.h"
#include "pubnub/pubnub_service.h"
#include "util/json_text.h"
#include "pubnub/subscribe_response.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

// Writing and reading share this key: replyBody() encrypts with it and receive() decrypts with it,
// so a change here keeps both sides in step.
const QString kCipherKey = QStringLiteral("0123456789abcdef");
constexpr int kEnvelopesPerReply = 100;

// Parses one fixed message and replaces its text with a numbered one, so the payloads within a
// reply differ.
QJsonObject sampleMessage(int i)
{
    const QByteArray text = R"({"txt":"See you at 5 — 好的","md":{"v":1,"t":"MSG_TEXT","s":1024,"p":17184093120000001,"_p":"17184093123456789","uid":100234,"st":1,"uuid":"3f1c2a9e-5b7d-4e8f-9a0b-1c2d3e4f5a6b","unn":"Ann","avt":"https://cdn.example.com/a/100234.png","isb":0,"sbt":0,"eid":0}})";
    QJsonObject o = QJsonDocument::fromJson(text).object();
    o.insert(QStringLiteral("txt"), QStringLiteral("message %1: see you at 5 — 好的").arg(i));
    return o;
}

// Headerless random-IV data, as older senders make it: the costliest form to read.
QString legacyRandomIv(const QByteArray &plain)
{
    // The SHA-256 digest is 64 hex characters; the first 32, taken as text and not decoded, are
    // the 32 key bytes AES-256 needs.
    const QByteArray key = QCryptographicHash::hash(kCipherKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // The IV is constant, so each run builds the same bytes. The reader finds it in front of the
    // ciphertext.
    const QByteArray iv(16, '\x42');
    // CBC padding adds 1 to 16 bytes, so 16 spare bytes are always enough. For 20 bytes of input
    // the buffer holds 36, the update writes 16, the final block 16, and the truncation below
    // leaves 32.
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return QString::fromLatin1((iv + out).toBase64());
}

// How the payload is written: by the crypto module itself, by legacyRandomIv(), or as unencrypted
// JSON text.
enum class Form { header, legacy, signal };

QByteArray replyBody(Form form)
{
    const fendal::PubnubCryptoModule crypto(kCipherKey);
    QJsonArray list;
    for (int i = 0; i < kEnvelopesPerReply; ++i) {
        const QByteArray plain = fendal::compactJsonText(sampleMessage(i));
        // Each envelope gets its own time token, counted up from the base by its index. It is text
        // because the value is above 2^53, where a double no longer holds every integer.
        QJsonObject env{{"a", "4"}, {"f", 0}, {"k", "sub-c-bench"}, {"c", "chan-a"}, {"b", "gcU1"}, {"i", "U2"},
                        {"p", QJsonObject{{"t", QString::number(17184093120000001LL + i)}, {"r", 12}}}};
        if (form == Form::header)
            env.insert("d", QString::fromLatin1(crypto.encryptToBase64(plain)));
        else if (form == Form::legacy)
            env.insert("d", legacyRandomIv(plain));
        else {
            env.insert("d", QStringLiteral("{\"t\":16,\"channel\":\"chan-a\"}"));
            env.insert("e", 1);
        }
        list.append(env);
    }
    // The reply's own token is later than the last envelope's, which ends in 20000100.
    const QJsonObject reply{{"t", QJsonObject{{"t", "17184093130000000"}, {"r", 12}}}, {"m", list}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void receive(benchmark::State &state, Form form, bool parse)
{
    // Built once before the timed loop, so encrypting and serialising stay out of the measurement.
    const QByteArray body = replyBody(form);
    const fendal::PubnubCryptoModule crypto(kCipherKey);
    qint64 handed = 0;
    const auto handOver = [&handed, parse](const fendal::RealtimeEnvelope &envelope) {
        // Counted before the early return, so the check after the loop also covers envelopes that
        // are not converted.
        ++handed;
        if (!parse || fendal::PubnubService::isPushPayload(envelope.payload))
            return;
        auto model = fendal::PubnubService::messageFromEnvelope(envelope);
        // Keeps the compiler from dropping the otherwise unused model.
        benchmark::DoNotOptimize(model);
    };
    for (auto _ : state) {
        const auto response = fendal::parseSubscribeResponse(body, &crypto, {}, nullptr);
        for (const auto &envelope : response->envelopes)
            handOver(envelope);
    }
    // Every iteration must hand over the full reply: 250 iterations need 25,000 envelopes, or the
    // run is reported as an error.
    if (handed != qint64(state.iterations()) * kEnvelopesPerReply)
        state.SkipWithError("envelopes were lost");
    // Lets the library report envelopes per second.
    state.SetItemsProcessed(handed);
}

void BM_ReceiveHeaderFormat(benchmark::State &state) { receive(state, Form::header, false); }
void BM_ReceiveLegacyRandomIv(benchmark::State &state) { receive(state, Form::legacy, false); }
void BM_ReceiveSignals(benchmark::State &state) { receive(state, Form::signal, false); }
// Differs from BM_ReceiveHeaderFormat only in the conversion, so the gap between the two is its
// cost.
void BM_ReceiveAndParseIntoMessageModels(benchmark::State &state) { receive(state, Form::header, true); }
void BM_ReceiveLegacyAndParseIntoMessageModels(benchmark::State &state) { receive(state, Form::legacy, true); }

BENCHMARK(BM_ReceiveHeaderFormat);
BENCHMARK(BM_ReceiveLegacyRandomIv);
BENCHMARK(BM_ReceiveSignals);
BENCHMARK(BM_ReceiveAndParseIntoMessageModels);
BENCHMARK(BM_ReceiveLegacyAndParseIntoMessageModels);

} // namespace

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv); }
