// The HTTP client's transport: what a request looks like on the wire, replies compressed,
// malformed or too slow, kept-alive connections over TLS, certificates and proxies.
#include "exception/exception_as.h"
#include "exception/im_error.h"
#include "network/curl_session.h"
#include "network/http_client.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "testkit/test_certificate.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace fendal;
using testkit::ApiReply;

namespace {

constexpr qint64 kOneMiB = 1024 * 1024;

// Compresses in one step: the buffer has the size deflateBound gives as the worst case, so a
// single deflate with Z_FINISH completes the stream and no loop is needed.
QByteArray compressed(const QByteArray &data, bool gzip)
{
    // The zeroed struct matters: zlib reads its allocator fields in deflateInit2, and null there
    // selects the default allocator.
    z_stream z{};
    // 15 window bits give the zlib format, which is what HTTP calls "deflate"; adding 16 gives a
    // gzip header and trailer instead.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves the data untouched.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes really produced.
    // total_out has to be read while the stream still exists.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// The headers are placed straight before Content-Length, so each one passed in must end with its
// own line break. The length counts the bytes as sent, that is, after any compression.
QByteArray replyWith(const QByteArray &body, const QByteArray &headers = {})
{
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A loopback server that answers each connection's first request with the same bytes (all at
// once, or one byte every `paceMs`), then closes it. Records what arrived.
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(QByteArray reply, int paceMs = 0) : m_reply(std::move(reply)), m_paceMs(paceMs)
    {
        // No port is given, so the system picks a free one and url() reads it back; servers in the
        // same test cannot collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            ++connections;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                received += socket->readAll();
                // The answer starts as soon as the blank line after the headers is in, without
                // waiting for the body. Bytes that come later are still added to received, but the
                // flag on the socket prevents a second answer.
                if (socket->property("answered").toBool() || !received.contains("\r\n\r\n"))
                    return;
                socket->setProperty("answered", true);
                if (m_paceMs <= 0) {
                    socket->write(m_reply);
                    // Qt sends what is still waiting in the write buffer before it closes, so the
                    // reply is not cut short here. For a reply that is incomplete by design, this
                    // close is what the client notices.
                    socket->disconnectFromHost();
                    return;
                }
                // The timer belongs to the socket and goes away with it. This branch does not
                // close the connection after the last byte, and the first byte leaves only after
                // one full interval.
                auto *timer = new QTimer(socket);
                // The position lives in the lambda, hence mutable, so each connection sends the
                // reply from its start.
                connect(timer, &QTimer::timeout, socket, [this, socket, at = qsizetype(0)]() mutable {
                    if (at < m_reply.size())
                        socket->write(m_reply.mid(at++, 1));
                });
                timer->start(m_paceMs);
            });
        });
    }
    QString url(const QString &path = QStringLiteral("/api/x")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Collects the bytes of all connections in one buffer, exactly as they arrived.
    QByteArray received;
    // Counts connections even when nothing is sent on them, so 0 shows that the client never
    // opened one.
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_reply;
    int m_paceMs;
};

// A client without interceptors: every failure of the transport reaches the test as it is.
class TransportTest : public ::testing::Test {
protected:
    // The path stays empty and the whole address goes into baseUrl, so a test can aim at any URL,
    // including one with a query or another scheme. The body defaults to an empty JSON object.
    RequestOptions request(const QString &url)
    {
        RequestOptions r = client.newRequest(QString());
        r.baseUrl = url;
        r.data = QJsonObject{};
        return r;
    }
    HttpResponse fetch(const QString &url) { return testkit::await(client.fetch(request(url))); }
    // Turns the expected HttpFailure into a return value. An exception of another type is not
    // caught here and fails the test through GoogleTest.
    HttpFailure failureOf(RequestOptions r)
    {
        try {
            testkit::await(client.fetch(std::move(r)));
        } catch (const HttpFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "the request succeeded";
        // ADD_FAILURE does not leave the function, so something has to be returned. No test in
        // this group expects sendTimeout, so a check of the type fails as well.
        return HttpFailure(TransportErrorKind::sendTimeout, {}, {});
    }
    HttpFailure failureOf(const QString &url) { return failureOf(request(url)); }

    // GoogleTest builds a new fixture for each test, so options changed by one test do not reach
    // the next.
    HttpClient client;
};

} // namespace

// ---- the request on the wire ----

TEST_F(TransportTest, WritesOneWellFormedRequestWithItsBody)
{
    ScriptedServer server(replyWith("{}", "Content-Type: application/json\r\n"));
    RequestOptions r = request(server.url(QStringLiteral("/api/core/x?a=1")));
    r.data = QJsonObject{{QStringLiteral("k"), 1}};
    r.headers.set(QStringLiteral("Authorization"), QString());
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    // The caller's Connection header must be dropped; the check for "upgrade" below looks for its
    // value anywhere in the request.
    r.headers.set(QStringLiteral("Connection"), QStringLiteral("upgrade"));
    const HttpResponse response = testkit::await(client.fetch(r));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.isJson);

    const QByteArray &sent = server.received;
    // The port differs from run to run, so the comparison stops after the colon.
    EXPECT_TRUE(sent.startsWith("POST /api/core/x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:")) << sent.constData();
    EXPECT_TRUE(sent.contains("\r\nAuthorization:\r\n")); // an account without a token still sends it
    EXPECT_TRUE(sent.contains("\r\nContent-Type: application/json\r\n"));
    // {"k":1} is 7 bytes.
    EXPECT_TRUE(sent.contains("\r\nContent-Length: 7\r\n"));
    EXPECT_TRUE(sent.contains("\r\nAccept-Encoding: gzip, deflate\r\n"));
    EXPECT_TRUE(sent.contains("\r\nUser-Agent: Mozilla/5.0\r\n"));
    EXPECT_FALSE(sent.contains("upgrade"));       // the connection's headers are its own
    EXPECT_FALSE(sent.contains("Expect:"));       // no waiting for "100 Continue"
    EXPECT_TRUE(sent.endsWith("\r\n\r\n{\"k\":1}"));
}

TEST_F(TransportTest, AHeaderThatWouldSplitTheRequestSendsNothing)
{
    ScriptedServer server(replyWith("{}"));
    RequestOptions r = request(server.url());
    // Written out as it is, this value would end its own line and start a second header, X-Admin.
    r.headers.set(QStringLiteral("Authorization"), QStringLiteral("token\r\nX-Admin: 1"));
    const HttpFailure failure = failureOf(r);
    EXPECT_EQ(failure.type, TransportErrorKind::unknown);
    // The message names the header but leaves out its value.
    EXPECT_EQ(failure.message, QStringLiteral("The request header Authorization is not valid"));
    EXPECT_EQ(server.connections, 0);
}

TEST_F(TransportTest, OnlyHttpAndHttpsAreSpoken)
{
    // Nothing needs to listen at this address: the scheme alone decides.
    const HttpFailure failure = failureOf(QStringLiteral("ftp://127.0.0.1/x"));
    EXPECT_EQ(failure.type, TransportErrorKind::unknown);
    EXPECT_EQ(failure.message, QStringLiteral("Cannot send a request to ftp://127.0.0.1/x"));
}

// ---- compressed replies ----

class CompressedReplyTest : public TransportTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CompressedReplyTest, IsInflated)
{
    // 300000 equal letters shrink to a small fraction of their size, so the client has to produce
    // far more bytes than it reads.
    const QByteArray body = QByteArray("{\"status\":0,\"data\":\"") + QByteArray(300000, 'z') + "\"}";
    // x-gzip is an older name for gzip and uses the same format, so only "deflate" gets the zlib
    // wrapping.
    const bool gzip = QByteArray(GetParam()) != "deflate";
    ScriptedServer server(replyWith(compressed(body, gzip), "Content-Encoding: " + QByteArray(GetParam()) + "\r\n"));
    EXPECT_EQ(fetch(server.url()).text.toUtf8(), body);
}

INSTANTIATE_TEST_SUITE_P(Codings, CompressedReplyTest, ::testing::Values("gzip", "x-gzip", "deflate"));

TEST_F(TransportTest, CompressedBodyIsMeasuredAfterInflating)
{
    // 64 MiB of zeros compress to about 64 KiB: the ceiling applies to what they inflate to.
    const QByteArray bomb = compressed(QByteArray(64 * kOneMiB, '\0'), true);
    // The compressed size must lie below the ceiling. Otherwise the announced length alone would
    // cause the refusal, and the test would show nothing about inflating.
    ASSERT_LT(bomb.size(), kOneMiB);
    ScriptedServer server(replyWith(bomb, "Content-Encoding: gzip\r\n"));
    client.options.maxReplyBytes = kOneMiB;
    const HttpFailure failure = failureOf(server.url());
    EXPECT_EQ(failure.type, TransportErrorKind::unknown);
    EXPECT_EQ(failure.message, QStringLiteral("The reply was larger than 1048576 bytes and was refused"));
}

// One row of the table: the bytes the server sends, unchanged, before it closes the connection,
// and how the client must report them.
struct BadReply {
    const char *name;
    QByteArray bytes;
    TransportErrorKind kind;
    const char *message; // the whole message, or empty: libcurl's own words
};

void PrintTo(const BadReply &reply, std::ostream *os) { *os << reply.name; }

class BadReplyTest : public TransportTest, public ::testing::WithParamInterface<BadReply> {};

// Each refused with its kind and a message; nothing of the reply is kept.
TEST_P(BadReplyTest, IsRefused)
{
    const BadReply &reply = GetParam();
    ScriptedServer server(reply.bytes);
    const HttpFailure failure = failureOf(server.url());
    EXPECT_EQ(failure.type, reply.kind) << failure.message.toStdString();
    // An empty message in the row means the wording is left open, but the failure must still carry
    // some text.
    if (*reply.message)
        EXPECT_EQ(failure.message, QString::fromUtf8(reply.message));
    else
        EXPECT_FALSE(failure.message.isEmpty());
    // Holds both when the failure has no response at all, as when nothing arrived, and when it has
    // a response without a body.
    EXPECT_FALSE(failure.response && failure.response->hasBody());
}

const QByteArray kCompressed = compressed(QByteArray(10000, 'a'), true);
// Ends after the headers; each row that uses it adds its own chunks.
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr auto kOther = TransportErrorKind::unknown;

// The cut rows promise more than they send: CutMidBody announces 100 bytes and sends 5,
// CutMidChunks announces 5 and sends 3. The overflowing chunk size is 2^64 in hexadecimal, one
// more than 64 bits can hold. HugeHeaders sends 1000 lines of 1007 bytes each. In
// CutCompressedBody the Content-Length fits the half that is sent, so the transfer itself is
// complete and only inflating can show that the end is missing. The 503 is the one row reported as
// badResponse.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        BadReply{"Nothing", "", kOther, "The connection broke before the server answered"},
        BadReply{"GarbageStatus", "SPDY/9 never mind\r\n\r\n", kOther, ""},
        BadReply{"CutMidBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"sta", kOther,
                 "The connection closed before the whole reply arrived"},
        BadReply{"CutMidChunks", kChunked + "5\r\nhel", kOther, "The connection closed before the whole reply arrived"},
        BadReply{"BadChunkSize", kChunked + "zz\r\n", kOther, ""},
        BadReply{"OverflowingChunkSize", kChunked + "10000000000000000\r\n", kOther, ""},
        BadReply{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", kOther, ""},
        BadReply{"UnknownTransferCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", kOther, ""},
        BadReply{"HugeHeaders", "HTTP/1.1 200 OK\r\n" + QByteArray("X-A: " + QByteArray(1000, 'a') + "\r\n").repeated(1000) + "\r\n",
                 kOther, ""},
        BadReply{"SwitchedProtocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", kOther, "The server switched protocols unasked"},
        BadReply{"CorruptCompressedBody", replyWith("not gzip at all", "Content-Encoding: gzip\r\n"), kOther,
                 "The reply's compressed body is corrupt"},
        BadReply{"CutCompressedBody", replyWith(kCompressed.left(kCompressed.size() / 2), "Content-Encoding: gzip\r\n"),
                 kOther, "The reply's compressed body ended early"},
        BadReply{"UnknownContentCoding", replyWith("x", "Content-Encoding: compress\r\n"), kOther,
                 "The reply is compressed in a way the client does not read"},
        BadReply{"StatusOutsideTheAccepted", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", TransportErrorKind::badResponse,
                 "The server answered with HTTP status 503 Busy"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransportTest, AnnouncedLengthOverTheCeilingIsRefusedAtTheHead)
{
    // The announced length is one byte over the ceiling and only 3 bytes follow before the close.
    // If the length were not checked at the head, the failure would be about a reply that ended
    // early.
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nabc");
    client.options.maxReplyBytes = kOneMiB;
    EXPECT_EQ(failureOf(server.url()).message, QStringLiteral("The reply was larger than 1048576 bytes and was refused"));
}

// ---- bodies handed to a sink (downloads) ----

namespace {

// Collects what a download would write; fails its writes when told to.
struct RecordingSink : BodySink {
    // Counts the calls of begin, so a test can see both that a body was started and that a later
    // one was not.
    int begun = 0;
    QByteArray written;
    bool failWrites = false;

    void begin(const HttpResponse &) override { ++begun; }
    void write(const QByteArray &block) override
    {
        // The exception is thrown in the middle of a transfer; the client has to stop the request
        // and hand on this same error.
        if (failWrites)
            throw IMError(-1, QStringLiteral("disk full"));
        written += block;
    }
};

} // namespace

TEST_F(TransportTest, AnAcceptedBodyGoesToTheSinkAndARefusedOneStaysShortText)
{
    const QByteArray body(300000, 'b');
    ScriptedServer accepted(replyWith(body));
    ScriptedServer refused("HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100000, 'n'));
    auto sink = std::make_shared<RecordingSink>();
    RequestOptions r = request(accepted.url());
    r.method = QStringLiteral("GET");
    // Undefined stands for no body at all, where the default of request() would send an empty
    // object.
    r.data = QJsonValue::Undefined;
    r.bodySink = sink;

    // With a sink the body is passed on in blocks, so the response's own text stays empty.
    EXPECT_TRUE(testkit::await(client.fetch(r)).text.isEmpty());
    EXPECT_EQ(sink->begun, 1);
    EXPECT_EQ(sink->written, body);

    // The same request, with the same sink, now goes to the server that answers 404. That begun
    // stays at 1 shows that the refused body never reached the sink.
    r.baseUrl = refused.url();
    const HttpFailure failure = failureOf(r);
    EXPECT_EQ(failure.type, TransportErrorKind::badResponse);
    ASSERT_TRUE(failure.response);
    // Of the 100000 bytes only the first kRefusedBodyBytes are kept as text. The body is plain
    // ASCII, so characters and bytes count the same.
    EXPECT_EQ(failure.response->text.size(), CurlExchange::kRefusedBodyBytes);
    EXPECT_EQ(sink->begun, 1);
}

TEST_F(TransportTest, ASinkThatFailsEndsTheRequestWithItsOwnError)
{
    ScriptedServer server(replyWith(QByteArray(300000, 'b')));
    auto sink = std::make_shared<RecordingSink>();
    sink->failWrites = true;
    RequestOptions r = request(server.url());
    r.method = QStringLiteral("GET");
    r.bodySink = sink;
    // The HttpFailure only wraps the sink's exception; its error member holds the original, from
    // which the IMError is taken back out.
    const std::optional<IMError> error = exceptionAs<IMError>(failureOf(r).error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, QStringLiteral("disk full"));
}

// ---- slow replies ----

TEST_F(TransportTest, AReplyTrickledByteByByteIsCutByTheIdleLimit)
{
    // One byte every 300 ms against a limit of 100 ms: the limit passes before even the first byte
    // arrives.
    ScriptedServer server(replyWith(QByteArray(100, 'x')), 300);
    client.options.receiveTimeoutMs = 100;
    const HttpFailure failure = failureOf(server.url());
    EXPECT_EQ(failure.type, TransportErrorKind::receiveTimeout);
    EXPECT_EQ(failure.message, QStringLiteral("No data was received for 100 ms; the request was aborted"));
}

TEST_F(TransportTest, AReplyTrickledFasterThanTheIdleLimitIsCutByTheTotalLimit)
{
    // A byte every 10 ms never comes near the idle limit of 1000 ms, yet the reply of more than
    // 1000 bytes would need over 10 seconds. Only the total limit of 300 ms can end it.
    ScriptedServer server(replyWith(QByteArray(1000, 'x')), 10);
    client.options.receiveTimeoutMs = 1000;
    client.options.totalTimeoutMs = 300;
    const HttpFailure failure = failureOf(server.url());
    // Both limits report the same kind, so the message is what tells them apart.
    EXPECT_EQ(failure.type, TransportErrorKind::receiveTimeout);
    EXPECT_EQ(failure.message, QStringLiteral("The request took longer than 300 ms and was aborted"));
}

// ---- kept-alive connections ----

namespace {

// Runs each test twice, over plain HTTP and over TLS; the parameter is true for TLS.
class KeptAliveTest : public TransportTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            // The certificate is made for this run, so the client has to be told to trust it
            // before it can connect. TLS is set up before the server starts.
            const auto certificate = testkit::TestCertificate::make();
            server.useTls(certificate);
            client.options.trustedCertificates = certificate.pem;
        }
        // A fatal failure in SetUp skips the test's body, so no call is made to a server that is
        // not running.
        ASSERT_TRUE(server.start());
        server.setDefaultHandler([](const testkit::ApiRequest &request) { return ApiReply::ok(request.path); });
    }
    QString url(const QString &path) const { return server.baseUrl() + path; }

    testkit::FakeApiServer server;
};

// Without this the two variants would be listed as 0 and 1.
std::string tlsName(const ::testing::TestParamInfo<bool> &info) { return info.param ? "Tls" : "Plain"; }

} // namespace

TEST_P(KeptAliveTest, FiftySequentialCallsShareOneConnection)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(fetch(url(QStringLiteral("core/n%1").arg(i))).statusCode, 200);
    EXPECT_EQ(server.received(), 50);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    // One handshake for 50 calls over TLS shows that the later 49 reused the open connection;
    // plain HTTP has none.
    EXPECT_EQ(server.handshakes(), GetParam() ? 1 : 0);
}

// The server ends the idle connection between two calls: the second goes on a new connection,
// sent once, without failing first.
TEST_P(KeptAliveTest, AConnectionTheServerClosedWhileIdleIsNotUsedAgain)
{
    server.setCloseAfterReply(true);
    ASSERT_EQ(fetch(url(QStringLiteral("core/first"))).statusCode, 200);
    // The close has to be complete before the second call starts, or that call could go out while
    // the connection is still closing and the result would depend on timing.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.connectionsClosed() == 1; }));

    EXPECT_EQ(fetch(url(QStringLiteral("core/second"))).statusCode, 200);
    EXPECT_EQ(server.count(QStringLiteral("core/second")), 1);
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, KeptAliveTest, ::testing::Bool(), tlsName);

// ---- certificates ----

TEST_F(TransportTest, AnUntrustedCertificateIsABadCertificateAndNothingIsSent)
{
    testkit::FakeApiServer server;
    // The client is not given this certificate, so its trusted list stays as it was and the check
    // must fail.
    server.useTls(testkit::TestCertificate::make());
    ASSERT_TRUE(server.start());
    RequestOptions r = request(server.baseUrl() + QStringLiteral("core/x"));
    r.headers.set(QStringLiteral("Authorization"), QStringLiteral("secret"));
    const HttpFailure failure = failureOf(r);
    EXPECT_EQ(failure.type, TransportErrorKind::badCertificate) << failure.message.toStdString();
    // No request and no finished handshake: the connection ends before the Authorization header
    // could leave the client.
    EXPECT_EQ(server.received(), 0);
    EXPECT_EQ(server.handshakes(), 0);
}

TEST_F(TransportTest, ACertificateForAnotherHostIsABadCertificate)
{
    // Trusted, but made out to another address: the host name is always checked.
    const auto certificate = testkit::TestCertificate::make(QStringLiteral("127.0.0.2"));
    testkit::FakeApiServer server;
    server.useTls(certificate);
    ASSERT_TRUE(server.start());
    client.options.trustedCertificates = certificate.pem;
    EXPECT_EQ(failureOf(server.baseUrl() + QStringLiteral("core/x")).type, TransportErrorKind::badCertificate);
    EXPECT_EQ(server.received(), 0);
}

// ---- proxies ----

namespace {

// Sets the proxy variables of the environment for the test's duration, the others unset.
class ProxyEnvironment {
public:
    // Saves and clears every listed variable before setting the given ones, so a proxy or an
    // exception list from the machine's own environment cannot change the route. A variable passed
    // in has to be in kNames, or the destructor would not restore it.
    explicit ProxyEnvironment(const QList<std::pair<const char *, QString>> &values)
    {
        for (const char *name : kNames) {
            // An empty optional means the variable was not set, which is kept apart from one set
            // to an empty value.
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qunsetenv(name);
        }
        for (const auto &[name, value] : values)
            qputenv(name, value.toUtf8());
    }
    ~ProxyEnvironment()
    {
        for (const char *name : kNames) {
            if (const auto value = m_saved.value(name))
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    // A copy would restore the variables a second time, perhaps while another object still needs
    // its own.
    ProxyEnvironment(const ProxyEnvironment &) = delete;
    ProxyEnvironment &operator=(const ProxyEnvironment &) = delete;

private:
    // http_proxy is listed only in lower case because libcurl does not read it in capitals.
    static constexpr const char *kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                                             "all_proxy", "ALL_PROXY"};
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// A proxy that opens tunnels ("CONNECT host:port") to one loopback port, whatever host is named.
class TunnelProxy : public QObject {
public:
    // Each client socket gets its own upstream socket, made as its child so that both go away
    // together. The proxy first reads the CONNECT head, then connects to the target port and from
    // there on passes bytes both ways unread.
    explicit TunnelProxy(quint16 target) : m_target(target)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = m_server.nextPendingConnection();
            auto *upstream = new QTcpSocket(client);
            connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
                if (upstream->state() == QAbstractSocket::ConnectedState) {
                    upstream->write(client->readAll());
                    return;
                }
                // The head is only peeked at, so an incomplete one stays in the buffer until more
                // arrives. The second condition covers the time while the upstream is connecting:
                // bytes that come early are left in the buffer and the connected handler passes
                // them on.
                if (!client->peek(4096).contains("\r\n\r\n") || upstream->state() != QAbstractSocket::UnconnectedState)
                    return;
                // Takes exactly the head, including the 4 bytes of its closing blank line, so that
                // whatever follows belongs to the tunnel.
                const QByteArray head = client->read(client->peek(4096).indexOf("\r\n\r\n") + 4);
                tunnels.append(head.left(head.indexOf("\r\n")));
                connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
                    // The client must see this answer before any byte of the server's. The
                    // Proxy-Agent header is there so that a test can check that it does not turn
                    // up in the final response.
                    client->write("HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
                    upstream->write(client->readAll());
                });
                connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                // The host named in the CONNECT line is ignored.
                upstream->connectToHost(QHostAddress::LocalHost, m_target);
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    QList<QByteArray> tunnels; // each tunnel's request line

private:
    QTcpServer m_server;
    quint16 m_target;
};

} // namespace

TEST_F(TransportTest, TheEnvironmentsProxyCarriesTheRequest)
{
    testkit::FakeApiServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setDefaultHandler([](const testkit::ApiRequest &request) { return ApiReply::ok(request.path); });
    // The variables hold only as long as this object lives, so it has to be declared before the
    // fetch and last beyond it.
    const ProxyEnvironment environment({{"http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())}});

    // Names under .invalid are reserved and never resolve, so a 200 can only come by way of the
    // proxy.
    EXPECT_EQ(fetch(QStringLiteral("http://tessbon.invalid/api/core/x")).statusCode, 200);
    EXPECT_EQ(proxy.count(QStringLiteral("core/x")), 1);
}

// Over TLS the proxy opens a tunnel: its own answer to that is no reply of the server's.
TEST_F(TransportTest, ATunnelThroughTheProxyCarriesATlsRequest)
{
    const auto certificate = testkit::TestCertificate::make();
    testkit::FakeApiServer server;
    server.useTls(certificate);
    ASSERT_TRUE(server.start());
    server.setDefaultHandler([](const testkit::ApiRequest &request) { return ApiReply::ok(request.path); });
    client.options.trustedCertificates = certificate.pem;
    TunnelProxy proxy(server.port());
    const ProxyEnvironment environment({{"https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port())}});

    const HttpResponse response = fetch(server.baseUrl() + QStringLiteral("core/x"));
    EXPECT_EQ(response.statusCode, 200);
    // The server echoes the path, which shows that the body came from it and not from the proxy.
    EXPECT_EQ(response.data.toObject().value(QStringLiteral("data")).toString(), QStringLiteral("core/x"));
    EXPECT_FALSE(response.header(QStringLiteral("proxy-agent")));
    // One tunnel is opened, and its request line names the address the client asked for.
    ASSERT_EQ(proxy.tunnels.size(), 1);
    EXPECT_TRUE(proxy.tunnels[0].startsWith("CONNECT 127.0.0.1:")) << proxy.tunnels[0].constData();
}
