// The pipeline against a server that misbehaves: replies of any size, connections that break
// before or during the answer, bodies of errors far larger than any real one.
#include "pipeline_fixture.h"

#include "analytics/log_store_manager.h"
#include "util/clip_text.h"

using namespace fendal;
using nettest::PipelineTest;
using testkit::ApiReply;

namespace {
constexpr qint64 kMiB = 1024 * 1024;
const QString kDump = QStringLiteral("==================== RESPONSE");

void setCeiling(BaseApi &api, qint64 bytes) { api.httpClientProvider->client().options.maxReplyBytes = bytes; }
} // namespace

// ---- the ceiling of a reply ----

TEST(ReplyCeiling, IsASettingOf32MiBThatEveryApiClientTakes)
{
    EXPECT_EQ(Settings{}.apiReplyMaxBytes, 32 * kMiB);
    const qint64 saved = Settings::current().apiReplyMaxBytes;
    Settings::current().apiReplyMaxBytes = 5000;
    HttpClientProvider provider(nullptr);
    provider.init(QStringLiteral("http://127.0.0.1:1/api/"));
    EXPECT_EQ(provider.client().newRequest(QStringLiteral("x")).maxReplyBytes, 5000);
    Settings::current().apiReplyMaxBytes = saved;
}

class OversizedReplyTest : public PipelineTest, public ::testing::WithParamInterface<ApiReply::Framing> {};

// 16 MiB against a 1 MiB ceiling: refused as an "other" failure (retried once, like every such
// failure), with or without the length announced up front.
TEST_P(OversizedReplyTest, IsRefusedAsAnOtherFailure)
{
    // Qt reads a chunked body from a fast server in large pieces: no receive limit in the way.
    Timings::current().httpTimeoutMs = 20000;
    setCeiling(api(), kMiB);
    server.on(QStringLiteral("core/huge"), ApiReply::streamed(16 * kMiB, GetParam()));
    const IMError error = callError(QStringLiteral("core/huge"));
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.message, QStringLiteral("The reply was larger than 1048576 bytes and was refused"));
    EXPECT_EQ(server.count(QStringLiteral("core/huge")), 2);
    EXPECT_TRUE(waitForLog(QStringLiteral("- ERRORTYPE: unknown\n- MSG: The reply was larger than 1048576 bytes"), 2));
}

INSTANTIATE_TEST_SUITE_P(Framings, OversizedReplyTest,
                         ::testing::Values(ApiReply::Framing::announced, ApiReply::Framing::chunked),
                         [](const auto &info) {
                             return info.param == ApiReply::Framing::announced ? std::string("LengthAnnounced")
                                                                               : std::string("Chunked");
                         });

TEST_F(PipelineTest, ReplyOfExactlyTheCeilingIsAccepted)
{
    setCeiling(api(), kMiB);
    server.on(QStringLiteral("core/full"), ApiReply::streamed(kMiB, ApiReply::Framing::chunked));
    const RawApiResponse response = call(QStringLiteral("core/full"));
    ASSERT_TRUE(response.data);
    EXPECT_EQ(response.data->toString().size(), kMiB - qsizetype(sizeof "{\"status\":0,\"data\":\"\"}" - 1));
}

TEST_F(PipelineTest, DefaultCeilingRefusesAnAnnounced100MiBAtOnce)
{
    server.on(QStringLiteral("core/huge"), ApiReply::streamed(100 * kMiB));
    EXPECT_EQ(callError(QStringLiteral("core/huge")).message,
              QStringLiteral("The reply was larger than 33554432 bytes and was refused"));
}

// ---- bodies of errors ----

TEST_F(PipelineTest, LongErrorBodyIsCutInTheDumpAndTheMessage)
{
    // 1 MiB of text as a plain 200 reply (an error carrying the body) and as an HTTP 500 (a dump).
    const QByteArray body = QByteArray(kMiB, 'e');
    server.on(QStringLiteral("core/text"), ApiReply::text(body));
    server.on(QStringLiteral("core/500"), ApiReply::text(body, "text/plain", 500));

    const IMError text = callError(QStringLiteral("core/text"));
    EXPECT_EQ(text.code, 200);
    EXPECT_EQ(text.message, QString(kErrorBodyChars, QLatin1Char('e')) + QStringLiteral(" …[1048576 characters in all]"));

    EXPECT_EQ(callError(QStringLiteral("core/500")).code, 4);
    ASSERT_TRUE(waitForLog(QStringLiteral("- ERROR:\n") + QString(kErrorBodyChars, QLatin1Char('e'))
                           + QStringLiteral(" …[1048576 characters in all]\n")));
    // No log entry holds the body whole: the whole log stays small.
    EXPECT_TRUE(waitForLog(QStringLiteral("Throwing error from repository")));
    EXPECT_LT(logText().size(), 64 * 1024);
}

TEST_F(PipelineTest, ErrorBodyAtTheLimitStaysWhole)
{
    const QString body(kErrorBodyChars, QLatin1Char('b'));
    server.on(QStringLiteral("core/text"), ApiReply::text(body.toUtf8()));
    EXPECT_EQ(callError(QStringLiteral("core/text")).message, body);
}

// ---- no request reaches the server more than twice ----

struct CutRow {
    const char *name;
    ApiReply::Cut cut;
};

void PrintTo(const CutRow &row, std::ostream *os) { *os << row.name; }

class BrokenConnectionTest : public PipelineTest, public ::testing::WithParamInterface<CutRow> {};

// Qt's HTTP layer would send the request again by itself after some of these; with the retry
// interceptor's own attempt, a send or a payment reached the server three to five times.
TEST_P(BrokenConnectionTest, ReachesTheServerTwiceAtMost)
{
    server.on(QStringLiteral("core/message/send"), ApiReply::cutConnection(GetParam().cut));
    const IMError error = callError(QStringLiteral("core/message/send"));
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(server.received(), 2);
    // One dump per failed attempt.
    EXPECT_TRUE(waitForLog(kDump, 2));
    settle(200);
    EXPECT_EQ(server.received(), 2);
    EXPECT_EQ(dumps(), 2);
}

TEST_P(BrokenConnectionTest, UploadReachesTheServerTwiceAtMost)
{
    server.on(QStringLiteral("core/upload"), ApiReply::cutConnection(GetParam().cut));
    FormData form;
    form.addField(QStringLiteral("channel"), QStringLiteral("c1"));
    form.addBytes(QStringLiteral("file"), QByteArray(70000, 'p'), QStringLiteral("p.png"), QStringLiteral("image/png"));
    EXPECT_THROW(testkit::await(api().callFileApi(api().upload(QStringLiteral("core/upload"), form, {}))), IMError);
    settle(200);
    ASSERT_EQ(server.received(), 2);
    // Both attempts carried the whole form.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.formParts().value(1).body.size(), 70000);
}

// The same on a connection kept alive from an earlier call, where libcurl would send the request
// again by itself on a new connection: a POST, an upload, and a GET without a body as downloads
// send it (a body is never read twice, but a request without one could go again).
TEST_P(BrokenConnectionTest, OnAKeptAliveConnectionReachesTheServerTwiceAtMost)
{
    server.on(QStringLiteral("core/warm"), ApiReply::ok());
    for (const char *path : {"core/message/send", "core/upload", "core/file"})
        server.on(QString::fromLatin1(path), ApiReply::cutConnection(GetParam().cut));
    FormData form;
    form.addBytes(QStringLiteral("file"), QByteArray(70000, 'p'), QStringLiteral("p.png"), QStringLiteral("image/png"));
    HttpClient &client = api().httpClientProvider->client();
    RequestOptions get = client.newRequest(QStringLiteral("core/file"));
    get.method = QStringLiteral("GET");

    call(QStringLiteral("core/warm"));
    EXPECT_EQ(callError(QStringLiteral("core/message/send")).code, 7);
    call(QStringLiteral("core/warm"));
    EXPECT_THROW(testkit::await(api().callFileApi(api().upload(QStringLiteral("core/upload"), form, {}))), IMError);
    call(QStringLiteral("core/warm"));
    EXPECT_THROW(testkit::await(client.fetch(get)), HttpFailure);
    settle(200);
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 2);
    EXPECT_EQ(server.count(QStringLiteral("core/upload")), 2);
    EXPECT_EQ(server.count(QStringLiteral("core/file")), 2);
    EXPECT_EQ(server.count(QStringLiteral("core/warm")), 3);
}

INSTANTIATE_TEST_SUITE_P(Cuts, BrokenConnectionTest,
                         ::testing::Values(CutRow{"CloseBeforeStatusLine", ApiReply::Cut::beforeStatus},
                                           CutRow{"Reset", ApiReply::Cut::reset},
                                           CutRow{"GarbageStatusLine", ApiReply::Cut::garbageStatus},
                                           CutRow{"CloseMidBody", ApiReply::Cut::midBody},
                                           CutRow{"Drop", ApiReply::Cut::drop}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PipelineTest, SecondAttemptAfterABrokenConnectionCanSucceed)
{
    int calls = 0;
    server.on(QStringLiteral("core/pay"), [&calls](const testkit::ApiRequest &) {
        return ++calls == 1 ? ApiReply::cutConnection(ApiReply::Cut::beforeStatus) : ApiReply::ok(QStringLiteral("paid"));
    });
    EXPECT_EQ(call(QStringLiteral("core/pay"), QJsonObject{{QStringLiteral("amount"), 5}}).data, QJsonValue(QStringLiteral("paid")));
    EXPECT_EQ(server.received(), 2);
    EXPECT_EQ(server.requests().at(1).jsonObject().value(QStringLiteral("amount")).toInt(), 5);
}
