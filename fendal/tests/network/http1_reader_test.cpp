// Our HTTP/1.1 reader: replies in any pieces, malformed replies, compressed replies, and what a
// request looks like on the wire.
#include "network/http1_reader.h"
#include "network/request_body.h"
#include "testkit/await.h"

#include <QCoroSignal>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

using namespace fendal;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The sink captures `this`, so a Parsed must stay at the address where it was built: a moved or
// copied one would still append to the old object's body. Returning true from the sink tells the
// parser to carry on.
struct Parsed {
    Http1ResponseParser parser;
    QByteArray body;
    Parsed() { parser.onBody = [this](QByteArrayView piece) { body += piece; return true; }; }
};

// Feeds `reply` whole, or one byte at a time; then the end of the connection when `close`.
std::unique_ptr<Parsed> parse(const QByteArray &reply, bool byteByByte, bool close = false)
{
    // Allocated on the heap so that the result can be handed to the test without moving the object
    // that the parser's callback points into.
    auto parsed = std::make_unique<Parsed>();
    if (byteByByte) {
        // The work happens in the loop condition: each step feeds one byte, and a false from
        // feed() ends the loop early. An empty reply feeds nothing here, while the whole-piece
        // branch makes one call with an empty array.
        for (qsizetype i = 0; i < reply.size() && parsed->parser.feed(QByteArrayView(reply).sliced(i, 1)); ++i) {
        }
    } else {
        parsed->parser.feed(reply);
    }
    // This also runs after feed() has already failed. The parser therefore has to keep its first
    // error, or the malformed replies would be reported as broken connections.
    if (close)
        parsed->parser.endOfInput();
    return parsed;
}

// Compresses in one call, for inputs whose size fits zlib's 32-bit counters. With `gzip` false the
// result has the zlib wrapper, which is what HTTP means by "deflate", not a raw deflate stream.
QByteArray compressed(const QByteArray &data, bool gzip)
{
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound() needs the initialised stream, because the bound depends on its settings. With
    // this much room a single deflate() with Z_FINISH can write everything, so no loop is needed.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// ---- the parser ----

struct GoodReply {
    // Becomes part of the generated test name, so it has to be unique in its list and made of
    // letters and digits.
    const char *name;
    QByteArray bytes;
    // Set just for the reply with neither a length nor chunks, whose body ends with the
    // connection. The other rows leave the connection open, so the parser must find the end by
    // itself.
    bool endsWithClose;
    int status;
    QByteArray body;
};

class ParserGoodReplyTest : public ::testing::TestWithParam<std::tuple<GoodReply, bool>> {};

TEST_P(ParserGoodReplyTest, IsReadWholeInAnyPieces)
{
    const auto &[reply, byteByByte] = GetParam();
    const auto parsed = parse(reply.bytes, byteByByte, reply.endsWithClose);
    ASSERT_TRUE(parsed->parser.isDone()) << parsed->parser.error().toStdString();
    EXPECT_EQ(parsed->parser.head().status, reply.status);
    EXPECT_EQ(parsed->body, reply.body);
}

// Each row runs twice, whole and byte by byte. In "Chunked", `5;name=x` yields "hello" with the
// extension ignored, `1 ` yields "!" despite the trailing blank, and the zero chunk and its
// trailer end the reply, giving "hello!". In "NoContent" the 204 status outweighs the announced 7
// bytes: the reply is done at the blank line. "SameLengthTwice" is accepted because both values
// agree.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParserGoodReplyTest,
    ::testing::Combine(
        ::testing::Values(
            GoodReply{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
            GoodReply{"LengthAndBareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, 200, "hi"},
            GoodReply{"Chunked",
                      "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5;name=x\r\nhello\r\n"
                      "1 \r\n!\r\n0\r\nX-Trailer: y\r\n\r\n",
                      false, 201, "hello!"},
            GoodReply{"ToTheClose", "HTTP/1.0 200 OK\r\n\r\nuntil the end", true, 200, "until the end"},
            GoodReply{"InterimFirst", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false, 200, "x"},
            GoodReply{"NoContent", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false, 204, ""},
            GoodReply{"FoldedHeaderAndNoReason", "HTTP/1.1 200\r\nX-A: one\r\n two\r\nContent-Length: 0\r\n\r\n", false, 200, ""},
            GoodReply{"SameLengthTwice", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", false, 200, "ok"}),
        ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ByteByByte" : "Whole");
    });

struct BadReply {
    const char *name;
    QByteArray bytes;
    const char *error; // part of the message
};

class ParserBadReplyTest : public ::testing::TestWithParam<std::tuple<BadReply, bool>> {};

TEST_P(ParserBadReplyTest, FailsWithAMessage)
{
    const auto &[reply, byteByByte] = GetParam();
    // Every bad reply is followed by the end of the connection. For the empty and cut-off rows
    // that end is itself the error; for the others the earlier, more precise message must survive
    // it.
    const auto parsed = parse(reply.bytes, byteByByte, true);
    ASSERT_TRUE(parsed->parser.hasFailed());
    EXPECT_TRUE(parsed->parser.error().contains(QLatin1String(reply.error))) << parsed->parser.error().toStdString();
}

// Several rows sit just past a limit: 101 header lines against 100, and a chunk size of
// hexadecimal 1 with sixteen zeros, which is 2^64 and no longer fits 64 bits. "HugeStatusLine" and
// "EndlessChunkSizeLine" never send a line end, so the parser has to give up by length instead of
// waiting for one. In "ChunkLongerThanItsSize" the size 2 covers "ab", and the "c" stands where
// the line end belongs.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParserBadReplyTest,
    ::testing::Combine(
        ::testing::Values(
            BadReply{"Nothing", "", "broke before the server answered"},
            BadReply{"GarbageStatus", "SPDY/9 never mind\r\n\r\n", "status line"},
            BadReply{"StatusOutOfRange", "HTTP/1.1 099 Low\r\n\r\n", "status line"},
            BadReply{"OtherVersion", "HTTP/2 200 OK\r\n\r\n", "status line"},
            BadReply{"HugeStatusLine", "HTTP/1.1 200 " + QByteArray(20000, 'x'), "longer than 16384 bytes"},
            BadReply{"HugeHeaderLine", "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(20000, 'x') + "\r\n\r\n", "longer than 16384 bytes"},
            BadReply{"TooManyHeaders", "HTTP/1.1 200 OK\r\n" + QByteArray("X-A: 1\r\n").repeated(101) + "\r\n", "more than 100 header lines"},
            BadReply{"HeaderWithoutColon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", "malformed"},
            BadReply{"HeaderNameWithBlank", "HTTP/1.1 200 OK\r\nX A: 1\r\n\r\n", "malformed"},
            BadReply{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length"},
            BadReply{"OverflowingLength", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "Content-Length"},
            BadReply{"TwoLengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "Content-Length"},
            BadReply{"UnknownTransferCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "transfer coding"},
            BadReply{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "no valid size"},
            BadReply{"NegativeChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n", "no valid size"},
            BadReply{"OverflowingChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", "impossible size"},
            BadReply{"ChunkLongerThanItsSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", "longer than its size"},
            BadReply{"EndlessChunkSizeLine", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(20000, 'e'), "longer than 16384 bytes"},
            BadReply{"CutMidBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"sta", "before the whole reply"},
            BadReply{"CutMidChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "before the whole reply"},
            BadReply{"SwitchedProtocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "switched protocols"},
            BadReply{"EndlessInterimReplies", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(9), "interim"}),
        ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ByteByByte" : "Whole");
    });

TEST(Http1ResponseParser, HeadStopsTheReplyWhenTheCallerRefusesIt)
{
    Parsed parsed;
    // Returning false refuses the reply. The lookup uses lower case although the reply spells the
    // name "Content-Length", so it also relies on header names matching regardless of case.
    parsed.parser.onHead = [](const Http1Head &head) { return head.header("content-length") != QByteArray("999"); };
    // The head and "abc" arrive in the same piece, so the parser must stop within this one call
    // and not pass on the bytes left after the head.
    EXPECT_FALSE(parsed.parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\nabc"));
    EXPECT_TRUE(parsed.parser.isStopped());
    EXPECT_TRUE(parsed.body.isEmpty());
}

// ---- the exchange over a real connection ----

namespace {

// A loopback server that records the first request's bytes and answers with `reply` (then closes).
class OneShotServer : public QObject {
public:
    explicit OneShotServer(QByteArray reply) : m_reply(std::move(reply))
    {
        // No port is given, so the system picks a free one; url() reads it back from the server.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // Counted on accepting, before any byte is read, so zero proves that the client did
            // not even connect.
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                received += socket->readAll();
                // The blank line after the headers triggers the answer; the body is not waited
                // for. readyRead can fire several times for one request, and `m_answered` keeps
                // the reply from being written again.
                if (!m_answered && received.contains("\r\n\r\n")) {
                    m_answered = true;
                    socket->write(m_reply);
                    // Closes only after the pending reply has been written out.
                    socket->disconnectFromHost();
                }
            });
        });
    }
    QUrl url(const QString &path = QStringLiteral("/api/x")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QByteArray received;
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_reply;
    bool m_answered = false;
};

struct Outcome {
    std::optional<ReplyLimit> endedBy;
    std::optional<Http1Exchange::Failure> failure;
    int status = 0;
    QByteArray body;
};

// Drives one exchange to its end and copies the results out before the exchange is destroyed with
// the coroutine's frame.
QCoro::Task<Outcome> run(Http1Exchange::Request request, Http1Exchange::Limits limits = {})
{
    auto exchange = std::make_unique<Http1Exchange>(std::move(request), limits);
    exchange->start();
    // An exchange can already be finished when start() returns. Its signal would then have passed,
    // and awaiting it would never resume.
    if (!exchange->isFinished())
        co_await qCoro(exchange.get(), &Http1Exchange::finished);
    Outcome outcome{exchange->endedBy(), exchange->failure(), exchange->head().status, exchange->takeBody()};
    co_return outcome;
}

// `headers` is pasted in as it stands, so each line in it must bring its own CRLF. The length
// counts the body as sent, which for a compressed body is the compressed size.
QByteArray replyWith(const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

TEST(Http1Exchange, WritesOneWellFormedRequestWithItsBody)
{
    OneShotServer server(replyWith("{}"));
    Http1Exchange::Request request{server.url(QStringLiteral("/api/core/x?a=1")), "POST",
                                   {{"Authorization", ""}, {"Content-Type", "application/json"}, {"Connection", "upgrade"}},
                                   RequestBody::bytes("{\"k\":1}")};
    const Outcome outcome = testkit::await(run(std::move(request)));
    ASSERT_FALSE(outcome.failure) << outcome.failure->message.toStdString();
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "{}");

    const QByteArray &sent = server.received;
    EXPECT_TRUE(sent.startsWith("POST /api/core/x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:")) << sent.constData();
    // An empty value is still sent as a header line, not dropped.
    EXPECT_TRUE(sent.contains("\r\nAuthorization: \r\n"));
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_TRUE(sent.contains("\r\nAccept-Encoding: gzip, deflate\r\n"));
    EXPECT_EQ(sent.count("Connection:"), 1); // the connection's own, not the caller's
    EXPECT_TRUE(sent.endsWith("\r\n\r\n{\"k\":1}"));
}

TEST(Http1Exchange, AHeaderThatWouldSplitTheRequestSendsNothing)
{
    OneShotServer server(replyWith("{}"));
    // Written out as given, the value would end the Authorization line and make `X-Admin: 1` a
    // header of its own.
    Http1Exchange::Request request{server.url(), "POST", {{"Authorization", "token\r\nX-Admin: 1"}}, RequestBody::bytes("{}")};
    const Outcome outcome = testkit::await(run(std::move(request)));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, TransportErrorKind::unknown);
    EXPECT_EQ(server.connections, 0);
}

class CompressedReplyTest : public ::testing::TestWithParam<const char *> {};

TEST_P(CompressedReplyTest, IsInflated)
{
    const QByteArray body = QByteArray("{\"status\":0,\"data\":\"") + QByteArray(300000, 'z') + "\"}";
    // "x-gzip" is an old alias of "gzip", so both get the gzip wrapper.
    const bool gzip = QByteArray(GetParam()) != "deflate";
    OneShotServer server(replyWith(compressed(body, gzip), "Content-Encoding: " + QByteArray(GetParam()) + "\r\n"));
    const Outcome outcome = testkit::await(run({server.url(), "POST", {}, RequestBody::bytes("{}")}));
    ASSERT_FALSE(outcome.failure) << outcome.failure->message.toStdString();
    EXPECT_EQ(outcome.body, body);
}

INSTANTIATE_TEST_SUITE_P(Codings, CompressedReplyTest, ::testing::Values("gzip", "x-gzip", "deflate"));

TEST(Http1Exchange, CompressedBodyIsMeasuredAfterInflating)
{
    // 64 MiB of zeros compress to about 64 KiB: the ceiling applies to what they inflate to.
    const QByteArray bomb = compressed(QByteArray(64 * kMiB, '\0'), true);
    // Makes sure the announced length passes the 1 MiB ceiling, so that only the inflated size can
    // break it.
    ASSERT_LT(bomb.size(), kMiB);
    OneShotServer server(replyWith(bomb, "Content-Encoding: gzip\r\n"));
    const Outcome outcome = testkit::await(run({server.url(), "POST", {}, RequestBody::bytes("{}")}, {0, 0, kMiB}));
    EXPECT_EQ(outcome.endedBy, ReplyLimit::size);
    EXPECT_TRUE(outcome.body.isEmpty());
}

TEST(Http1Exchange, CorruptOrCutCompressedBodyFails)
{
    const QByteArray whole = compressed(QByteArray(10000, 'a'), true);
    // Both bodies are sent with their true length, so the HTTP framing is complete and only the
    // decoder can notice the damage: one has no gzip header, the other stops halfway through the
    // stream.
    for (const QByteArray &body : {QByteArray("not gzip at all"), whole.left(whole.size() / 2)}) {
        OneShotServer server(replyWith(body, "Content-Encoding: gzip\r\n"));
        const Outcome outcome = testkit::await(run({server.url(), "POST", {}, RequestBody::bytes("{}")}));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, TransportErrorKind::unknown);
        EXPECT_TRUE(outcome.failure->message.contains(QLatin1String("compressed body")));
    }
}

TEST(Http1Exchange, UnknownContentCodingFails)
{
    OneShotServer server(replyWith("x", "Content-Encoding: br\r\n"));
    const Outcome outcome = testkit::await(run({server.url(), "POST", {}, RequestBody::bytes("{}")}));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, TransportErrorKind::unknown);
}

TEST(Http1Exchange, AnnouncedLengthOverTheCeilingIsRefusedAtTheHead)
{
    // 1048577 is 1 MiB plus one byte, yet only three bytes follow. Ending by size, not as a reply
    // cut short, shows that the announced length alone decides.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nabc");
    const Outcome outcome = testkit::await(run({server.url(), "POST", {}, RequestBody::bytes("{}")}, {0, 0, kMiB}));
    EXPECT_EQ(outcome.endedBy, ReplyLimit::size);
}

TEST(Http1Exchange, OnlyHttpAndHttpsAreSpoken)
{
    const Outcome outcome = testkit::await(run({QUrl(QStringLiteral("ftp://127.0.0.1/x")), "POST", {}, RequestBody::bytes("{}")}));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, TransportErrorKind::unknown);
}

// ---- TLS ----

namespace {

// A throwaway self-signed certificate for 127.0.0.1, made with OpenSSL.
std::pair<QSslCertificate, QSslKey> selfSigned()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, in seconds relative to the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed. `name`
    // belongs to the certificate and is not freed separately.
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(cert, key, EVP_sha256());

    const auto pem = [](const std::function<void(BIO *)> &write) {
        BIO *bio = BIO_new(BIO_s_mem());
        write(bio);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is
        // freed.
        QByteArray out(data, qsizetype(size));
        BIO_free(bio);
        return out;
    };
    const QByteArray certPem = pem([cert](BIO *bio) { PEM_write_bio_X509(bio, cert); });
    const QByteArray keyPem = pem([key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return {QSslCertificate(certPem), QSslKey(keyPem, QSsl::Ec)};
}

} // namespace

// The server's certificate is checked as Qt's HTTP layer checked it: one no authority of the
// system vouches for is refused before the request (and its token) goes out.
TEST(Http1Exchange, UntrustedCertificateIsABadCertificate)
{
    const auto [certificate, key] = selfSigned();
    // Qt returns a null certificate or key when the PEM cannot be read. Checking here keeps a
    // broken setup from looking like a refused certificate.
    ASSERT_FALSE(certificate.isNull());
    ASSERT_FALSE(key.isNull());
    QSslServer server;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    server.setSslConfiguration(config);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    const QUrl url(QStringLiteral("https://127.0.0.1:%1/api/x").arg(server.serverPort()));
    const Outcome outcome = testkit::await(run({url, "POST", {{"Authorization", "secret"}}, RequestBody::bytes("{}")}));
    ASSERT_TRUE(outcome.failure);
    // The kind matters: `unknown`, which the other failures here report, would hide that the
    // certificate was the cause.
    EXPECT_EQ(outcome.failure->kind, TransportErrorKind::badCertificate) << outcome.failure->message.toStdString();
}
