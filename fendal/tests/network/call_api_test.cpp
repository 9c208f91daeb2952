/*
 * Runs API calls against a fake server and checks what the caller gets back, what was sent and
 * what was logged. A pipeline test registers a reply for a path on the fixture's server, then
 * sends the call through call(), which returns the envelope, or callError(), which returns the
 * IMError it failed with; typed calls go through callApi with a converter. Tables of rows cover
 * the language header, the failing replies and the limits for slow requests. Tests that depend on
 * time hold a ManualClock, which has to exist before the call is made.
 */
#include "network/http_client.h"
#include "network/interceptors/request_interceptor.h"
#include "util/locale_util.h"
#include "pipeline_fixture.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/json_reader.h"

#include <QCoroTimer>

using namespace fendal;
using nettest::PipelineTest;
using testkit::ApiReply;
using testkit::ApiRequest;

TEST_F(PipelineTest, SuccessReturnsTheEnvelope)
{
    server.on(QStringLiteral("core/ok"), ApiReply::json(QJsonObject{{QStringLiteral("status"), 0},
                                                                    {QStringLiteral("msg"), QStringLiteral("fine")},
                                                                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("n"), 7}}}}));
    const QJsonObject body{{QStringLiteral("channel"), QStringLiteral("g1")}};
    const RawApiResponse response = call(QStringLiteral("core/ok"), body);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.msg, QStringLiteral("fine"));
    ASSERT_TRUE(response.data);
    EXPECT_EQ(response.data->toObject().value(QStringLiteral("n")).toInteger(), 7);

    ASSERT_EQ(server.count(QStringLiteral("core/ok")), 1);
    const ApiRequest sent = server.requests().first();
    EXPECT_EQ(sent.method, QStringLiteral("POST"));
    // The body goes out exactly as given, with no envelope or extra fields of the client's own.
    EXPECT_EQ(sent.jsonObject(), body);
}

TEST_F(PipelineTest, EveryRequestCarriesTheHeaders)
{
    // The clock is not passed to the pipeline, yet the requestSecond header is compared with it
    // exactly below. It has to exist before the first call and must not be advanced between the
    // two.
    ManualClock clock;
    server.on(QStringLiteral("h"), ApiReply::ok());

    call(QStringLiteral("h"));
    fendal->user().loginUser().setToken(QStringLiteral("tok-123"));
    call(QStringLiteral("h"));

    const auto sent = server.requests(QStringLiteral("h"));
    ASSERT_EQ(sent.size(), 2);
    // Without a token the header is still sent, empty; with one, the raw token and no scheme word.
    EXPECT_EQ(sent[0].header(QStringLiteral("Authorization")), QString());
    EXPECT_EQ(sent[1].header(QStringLiteral("Authorization")), QStringLiteral("tok-123"));
    for (const auto &r : sent) {
        EXPECT_EQ(r.header(QStringLiteral("Device-Type")), QStringLiteral("3"));
        EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        // Despite its name the header holds milliseconds: microseconds divided by 1000.
        EXPECT_EQ(r.header(QStringLiteral("requestSecond")), QString::number(clock.micros() / 1000));
        // The expected value depends on the machine's locale, so it is computed here;
        // LanguageHeaderTest pins the mapping itself with fixed rows.
        EXPECT_EQ(r.header(QStringLiteral("Language")),
                  RequestInterceptor::languageHeader(LocaleUtil::localeFromPlatform()));
    }
}

struct LanguageRow {
    const char *locale;
    const char *header;
};

// GoogleTest finds this overload by the type's namespace and uses it in failure messages; without
// it a row would be printed as raw bytes.
void PrintTo(const LanguageRow &row, std::ostream *os) { *os << row.locale; }

class LanguageHeaderTest : public ::testing::TestWithParam<LanguageRow> {};

TEST_P(LanguageHeaderTest, FollowsTheCountryOfTheLocale)
{
    const auto row = GetParam();
    EXPECT_EQ(RequestInterceptor::languageHeader(LocaleUtil::localeFromName(QString::fromLatin1(row.locale))),
              QString::fromLatin1(row.header));
}

// The country decides, not the language: zh_CN gives 3 while zh_TW gives 2, and en_US gives 1
// while en_GB gives an empty header. A name without a country gives an empty header as well, and
// so does zh_Hans_CN, where a script stands between language and country.
INSTANTIATE_TEST_SUITE_P(Locales, LanguageHeaderTest,
                         ::testing::Values(LanguageRow{"en_US", "1"}, LanguageRow{"zh_CN", "3"},
                                           LanguageRow{"zh_TW", "2"}, LanguageRow{"ru_RU", "4"},
                                           LanguageRow{"en_GB", ""}, LanguageRow{"en", ""},
                                           LanguageRow{"zh_Hans_CN", ""}));

// ---- replies that fail the call ----

struct ReplyRow {
    const char *name;
    ApiReply reply;
    qint64 code;
    // The whole expected message, or just a part of it when exactText is false.
    QString text;
    bool exactText = true;
};

void PrintTo(const ReplyRow &row, std::ostream *os) { *os << row.name; }

// PipelineTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReplyToErrorTest : public PipelineTest, public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(ReplyToErrorTest, GivesCodeAndText)
{
    const ReplyRow &row = GetParam();
    server.on(QStringLiteral("core/r"), row.reply);
    const IMError error = callError(QStringLiteral("core/r"));
    EXPECT_EQ(error.code, row.code);
    if (row.exactText)
        EXPECT_EQ(error.message, row.text);
    else
        EXPECT_TRUE(error.message.contains(row.text)) << error.message.toStdString();
    // Server statuses and odd bodies are retried by nobody.
    EXPECT_EQ(server.count(QStringLiteral("core/r")), 1);
}

namespace {
// Builds a row for a failing envelope without a msg, so the text can only come from the status.
// For 20020 the caller must see "login_fail"; for 90006 the text differs from the row's name.
ReplyRow keyRow(const char *name, qint64 status, const char *key)
{
    return {name, ApiReply::status(status), status, QString::fromLatin1(key)};
}
} // namespace

// The rows fix the order in which a text is chosen: 90005 has a fixed text that beats even the
// server's msg, then comes the msg, then the key of the status, and an unlisted status without msg
// gives an empty text. An envelope without status counts as -1. A 201, or a 200 whose body is no
// JSON object, fails with the HTTP status as code and the body as text, even if that body says
// status 0. HTTP 404 and 500 give code 4 and a message that only has to contain the number.
INSTANTIATE_TEST_SUITE_P(
    Envelopes, ReplyToErrorTest,
    ::testing::Values(
        ReplyRow{"msg_wins_over_key", ApiReply::status(90001, QStringLiteral("坏了")), 90001, QStringLiteral("坏了")},
        keyRow("login_fail", 20020, "login_fail"), keyRow("operation_error", 90001, "operation_error"),
        keyRow("unknown_error", 90002, "unknown_error"), keyRow("request_param_error", 90003, "request_param_error"),
        keyRow("no_exit", 90004, "no_exit"), keyRow("account_cancelled", 90006, "account_has_been_cancelled"),
        keyRow("request_suspend", 90007, "request_suspend"), keyRow("unreal", 90008, "unreal"),
        keyRow("unusable", 90009, "unusable"), keyRow("unverified", 90010, "unverified"),
        keyRow("new_password_cannot", 90015, "new_password_cannot"),
        ReplyRow{"error_map_beats_msg", ApiReply::status(90005, QStringLiteral("server says")), 90005, QStringLiteral("操作失败")},
        ReplyRow{"error_map_beats_key", ApiReply::status(90005), 90005, QStringLiteral("操作失败")},
        ReplyRow{"unlisted_without_msg", ApiReply::status(12345), 12345, QString()},
        ReplyRow{"envelope_without_status",
                 ApiReply::json(QJsonObject{{QStringLiteral("msg"), QStringLiteral("no status")}}), -1,
                 QStringLiteral("no status")},
        ReplyRow{"http_201_object", ApiReply::json(QJsonObject{{QStringLiteral("status"), 0}}, 201), 201,
                 QStringLiteral("{\"status\":0}")},
        ReplyRow{"plain_text_200", ApiReply::text("hello"), 200, QStringLiteral("hello")},
        ReplyRow{"json_list_200", ApiReply::json(QJsonArray{1, 2}), 200, QStringLiteral("[1,2]")},
        ReplyRow{"malformed_json_200", ApiReply::text("{oops", "application/json"), 200, QStringLiteral("{oops")},
        ReplyRow{"http_404", ApiReply::text("missing", "text/plain", 404), 4, QStringLiteral("404"), false},
        ReplyRow{"http_500_json", ApiReply::json(QJsonObject{{QStringLiteral("status"), 1}}, 500), 4,
                 QStringLiteral("500"), false}),
    [](const ::testing::TestParamInfo<ReplyRow> &info) { return std::string(info.param.name); });

TEST_F(PipelineTest, FailedEnvelopeIsLoggedAsRepositoryError)
{
    server.on(QStringLiteral("core/r"), ApiReply::status(90001, QStringLiteral("x")));
    EXPECT_EQ(callError(QStringLiteral("core/r")).toString(), QStringLiteral("imerr(90001:x)"));
    EXPECT_TRUE(waitForLog(QStringLiteral("Throwing error from repository: >>>>>>> imerr(90001:x)")));
    // A reply the client accepted is no transport failure: no dump.
    settle();
    // Waiting for a log line cannot prove that one is absent, so the count is read after settle().
    EXPECT_EQ(dumps(), 0);
}

TEST_F(PipelineTest, BadStatusIsATransportFailureWithADump)
{
    server.on(QStringLiteral("core/missing"), ApiReply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("nope")}}, 404));
    EXPECT_EQ(callError(QStringLiteral("core/missing")).code, 4);
    EXPECT_TRUE(waitForLog(QStringLiteral("Throwing error from HttpFailure: >>>>>>> : ")));
    ASSERT_TRUE(waitForLog(QStringLiteral("==================== RESPONSE")));
    const QString log = logText();
    EXPECT_TRUE(log.contains(server.baseUrl() + QStringLiteral("core/missing\n- METHOD: POST\n- HEADER:\n{")));
    // The dump writes header names in lower case and each value as a list.
    EXPECT_TRUE(log.contains(QStringLiteral("  \"content-type\" :     [\n    \"application/json\"\n    ]")));
    EXPECT_TRUE(log.contains(QStringLiteral("- ERROR:\n{\n  \"error\" : \"nope\"\n}\n")));
}

// ---- typed data ----

TEST_F(PipelineTest, TypedDataIsConverted)
{
    // The number is above 2^53 and odd, so a double cannot hold it: at this size doubles are 256
    // apart. The check below passes only if the value stays a 64-bit integer all the way.
    server.on(QStringLiteral("obj"), ApiReply::ok(QJsonObject{{QStringLiteral("time"), 1700000000123456789LL}}));
    server.on(QStringLiteral("none"), ApiReply::ok());
    const auto obj = testkit::await(api().callApi<QJsonObject>(api().post(QStringLiteral("obj")), dataAsObject));
    ASSERT_TRUE(obj.data);
    EXPECT_EQ(obj.data->value(QStringLiteral("time")).toInteger(), 1700000000123456789LL);
    // Null data gives an empty optional, not an empty object and not an error.
    const auto none = testkit::await(api().callApi<QJsonObject>(api().post(QStringLiteral("none")), dataAsObject));
    EXPECT_FALSE(none.data.has_value());
}

TEST_F(PipelineTest, DataOfAnotherKindFailsTheCallUnchanged)
{
    server.on(QStringLiteral("obj"), ApiReply::ok(QStringLiteral("not an object")));
    // The converter's JsonTypeError reaches the caller under its own type, though it is logged
    // like any other repository error.
    EXPECT_THROW(testkit::await(api().callApi<QJsonObject>(api().post(QStringLiteral("obj")), dataAsObject)),
                 JsonTypeError);
    EXPECT_TRUE(waitForLog(QStringLiteral("Throwing error from repository: >>>>>>> data: expected")));
}

TEST_F(PipelineTest, ErrorStatusIsNotMaskedByOddData)
{
    // A failed envelope reports the server's error even when its data has another kind.
    server.on(QStringLiteral("obj"), ApiReply::status(90002, QStringLiteral("down"), QStringLiteral("")));
    // The data here is a string, which dataAsObject refuses in the test above, so the status has
    // to be judged before the data is converted.
    try {
        testkit::await(api().callApi<QJsonObject>(api().post(QStringLiteral("obj")), dataAsObject));
        ADD_FAILURE() << "the call succeeded";
    } catch (const IMError &e) {
        EXPECT_EQ(e.toString(), QStringLiteral("imerr(90002:down)"));
    }
}

// ---- 2005 ----

namespace {
// Two flags, so that a test can tell a logout that is still running from one that has ended.
struct LogoutProbe {
    bool started = false;
    bool finished = false;
};

// A QCoro task runs at once up to its first suspension, so started is set as soon as the handler
// is called. The 150 ms pause leaves time for the failed call to return first. The probe must
// outlive the coroutine, which writes through the pointer after the pause.
QCoro::Task<> slowLogout(LogoutProbe *probe)
{
    probe->started = true;
    co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    probe->finished = true;
}
} // namespace

TEST_F(PipelineTest, Status2005StartsTheLogoutAndStillFailsTheCall)
{
    LogoutProbe probe;
    fendal->setLogoutHandler([&probe] { return slowLogout(&probe); });
    server.on(QStringLiteral("core/x"), ApiReply::status(2005, QStringLiteral("token expired")));

    const IMError error = callError(QStringLiteral("core/x"));
    EXPECT_EQ(error.toString(), QStringLiteral("imerr(2005:token expired)"));
    EXPECT_TRUE(probe.started);
    EXPECT_FALSE(probe.finished); // the caller hears of the failure while the logout runs
    // This wait also keeps the probe on the stack until the coroutine has made its last write to
    // it.
    EXPECT_TRUE(testkit::waitUntil([&] { return probe.finished; }));
}

// No logout handler is set here; the call must still end with code 2005.
TEST_F(PipelineTest, Status2005WithoutRuntimeOnlyFails)
{
    server.on(QStringLiteral("core/x"), ApiReply::status(2005));
    EXPECT_EQ(callError(QStringLiteral("core/x")).code, 2005);
}

// ---- bodies ----

TEST_F(PipelineTest, LongBodiesAreDecodedOffTheLoop)
{
    // {"status":0,"data":"xxx…"}: pad the text so the whole body has the wanted length.
    auto bodyOfLength = [](int length) {
        // The head is 20 bytes and the tail 2, so a body of 20479 bytes carries 20457 letters.
        // That is the 22 subtracted in the checks below.
        const QByteArray head = "{\"status\":0,\"data\":\"";
        const QByteArray tail = "\"}";
        return head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
    };
    server.on(QStringLiteral("short"), ApiReply::text(bodyOfLength(20479), "application/json"));
    server.on(QStringLiteral("long"), ApiReply::text(bodyOfLength(20480), "application/json; charset=utf-8"));

    // The counter is static and may already hold decodes of earlier tests, so only its change is
    // compared. 20479 bytes leave it alone and 20480 raise it by one; the charset after the
    // content type makes no difference.
    const int before = HttpClient::offLoopDecodes();
    const RawApiResponse shortReply = call(QStringLiteral("short"));
    EXPECT_EQ(HttpClient::offLoopDecodes(), before);
    EXPECT_EQ(shortReply.data->toString().size(), 20479 - 22);

    const RawApiResponse longReply = call(QStringLiteral("long"));
    EXPECT_EQ(HttpClient::offLoopDecodes(), before + 1);
    EXPECT_EQ(longReply.data->toString().size(), 20480 - 22);
}

// ---- slow replies ----

struct SlowRow {
    int elapsedMs;
    bool logged;
};

void PrintTo(const SlowRow &row, std::ostream *os) { *os << row.elapsedMs << " ms"; }

class SlowRequestTest : public PipelineTest, public ::testing::WithParamInterface<SlowRow> {};

TEST_P(SlowRequestTest, LogsOnlyBetweenTheLimits)
{
    const SlowRow row = GetParam();
    ManualClock clock;
    const int elapsed = row.elapsedMs;
    // The handler moves the clock while the request is under way, so the call seems to take that
    // long without any real waiting.
    server.on(QStringLiteral("core/slow"), [&clock, elapsed](const ApiRequest &) {
        clock.advanceMs(elapsed);
        return ApiReply::ok();
    });
    call(QStringLiteral("core/slow"));
    // {"data":null,"status":0} is 24 bytes.
    const QString line = logDateTimeText(clock.micros()) + QStringLiteral("--网络请求慢：core/slow--耗时：")
        + QString::number(elapsed) + QStringLiteral("毫秒--数据大小：24");
    if (row.logged) {
        EXPECT_TRUE(waitForLog(line));
    } else {
        // As there is no line to wait for, the log is given time to settle before the count.
        settle();
        EXPECT_EQ(occurrences(QStringLiteral("网络请求慢")), 0);
    }
}

// Both limits are exclusive: 3000 and 60000 ms log nothing, while 3001 and 59999 ms do.
INSTANTIATE_TEST_SUITE_P(Limits, SlowRequestTest,
                         ::testing::Values(SlowRow{3000, false}, SlowRow{3001, true}, SlowRow{59999, true},
                                           SlowRow{60000, false}));

TEST_F(PipelineTest, SlowTextReplyIsMeasuredNotFailed)
{
    ManualClock clock;
    server.on(QStringLiteral("core/slowtext"), [&clock](const ApiRequest &) {
        clock.advanceMs(4000);
        return ApiReply::text("abc");
    });
    // A plain text body still ends the call with the HTTP status as code, but its duration and its
    // size of 3 bytes are logged all the same.
    EXPECT_EQ(callError(QStringLiteral("core/slowtext")).toString(), QStringLiteral("imerr(200:abc)"));
    EXPECT_EQ(server.count(QStringLiteral("core/slowtext")), 1);
    EXPECT_TRUE(waitForLog(QStringLiteral("--耗时：4000毫秒--数据大小：3")));
}
