/*
 * Sends API calls through the client's network pipeline, in most tests to a local fake server, and
 * checks how transport outcomes reach the caller: the error code, the number of requests the
 * server saw and the lines in the log. A handler is registered for a path before the call is made,
 * and time limits are shortened through the shared Timings. Tests that count log lines first wait
 * for the expected line and then settle, so that a surplus attempt has time to show up before the
 * count. The codes seen here are 0 for a connection time-out, 2 for a receive time-out, 5 for a
 * cancel, 6 for a refused connection and 7 for an unclassified failure.
 */
#include "pipeline_fixture.h"
#include "testkit/test_env.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace fendal;
using nettest::PipelineTest;
using testkit::ApiReply;
using testkit::ApiRequest;

namespace {
// Headers promising more body than arrives before the server closes: a failure the client cannot
// classify, and one Qt does not quietly re-send (it does when a connection closes before any reply).
const QByteArray kTruncatedReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"sta";

// The first text marks a dump, written once per failed attempt; the second marks the line logged
// on the caller's side. Counting them separately tells retries from reported errors.
const QString kResponseDump = QStringLiteral("==================== RESPONSE");
const QString kTransportLine = QStringLiteral("Throwing error from HttpFailure");

// An API object of the same instance pointed at another address.
std::unique_ptr<BaseApi> apiAt(Fendal *fendal, const QString &baseUrl)
{
    return std::make_unique<BaseApi>(ServerConfig{baseUrl}, fendal, ErrorMap{});
}

// Runs a post that is expected to fail and hands back its IMError. If the call succeeds the test
// is marked as failed, and the code -99999 makes the caller's own checks fail too. Exceptions of
// other types pass through.
IMError errorOf(BaseApi &api, const QString &path)
{
    try {
        testkit::await(api.callApi(api.post(path)));
    } catch (const IMError &e) {
        return e;
    }
    ADD_FAILURE() << "the call succeeded";
    return IMError(-99999, {});
}
} // namespace

TEST_F(PipelineTest, ConnectionTimeoutIsRetriedOnceAndTheFirstFailureStands)
{
    testkit::StalledListener stalled;
    ASSERT_TRUE(stalled.isReady());
    Timings::current().httpTimeoutMs = 150;
    auto api = apiAt(fendal.get(), stalled.baseUrl());

    // The lower bound below is (300 + 60) * 9 / 10 = 324 ms. A single attempt would end near 150
    // ms and miss it.
    QElapsedTimer timer;
    timer.start();
    const IMError error = errorOf(*api, QStringLiteral("core/x"));
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(error.message.contains(QStringLiteral("150 ms")));
    // Two attempts of 150 ms with the 60 ms pause between them (Qt's coarse timers may be 5% early).
    EXPECT_GE(timer.elapsed(), (2 * 150 + 60) * 9 / 10);

    // Waiting for two dumps shows that the retry took place; the count after settling shows that
    // there was no third attempt.
    EXPECT_TRUE(waitForLog(QStringLiteral("- ERRORTYPE: connectionTimeout"), 2));
    settle();
    EXPECT_EQ(dumps(), 2);
    EXPECT_EQ(occurrences(kTransportLine), 0); // connection time-outs are not logged by the caller's side
}

TEST_F(PipelineTest, ReceiveTimeoutIsNotRetried)
{
    Timings::current().httpTimeoutMs = 150;
    // The answer comes 450 ms after the client has given up. The request has reached the server by
    // then, so a retry would deliver the same post twice.
    server.on(QStringLiteral("core/late"), ApiReply::ok().after(600));
    const IMError error = callError(QStringLiteral("core/late"));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(server.count(QStringLiteral("core/late")), 1);

    // No reply had arrived when the limit ran out, so the header section of the dump is null.
    EXPECT_TRUE(waitForLog(QStringLiteral("- HEADER:\nnull\n- ERRORTYPE: receiveTimeout\n- MSG: ")));
    EXPECT_TRUE(waitForLog(kTransportLine));
    settle(700); // past the late answer: still one attempt and one dump
    EXPECT_EQ(server.count(QStringLiteral("core/late")), 1);
    EXPECT_EQ(dumps(), 1);
}

TEST_F(PipelineTest, UnclassifiedFailureIsRetriedOnce)
{
    // Captured by reference in the handler, so it has to outlive the call below.
    int calls = 0;
    // A cut reply the first time, a proper answer the second.
    server.on(QStringLiteral("core/flaky"), [&calls](const ApiRequest &) {
        // The cut reply promises 100 bytes and delivers 5, which makes the first attempt fail
        // after its headers have arrived.
        return ++calls == 1 ? ApiReply::rawBytes(kTruncatedReply) : ApiReply::ok(QStringLiteral("second"));
    });
    const RawApiResponse response = call(QStringLiteral("core/flaky"));
    // The caller sees only the second answer; the first failure is left in the log.
    EXPECT_EQ(response.data, QJsonValue(QStringLiteral("second")));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(waitForLog(QStringLiteral("- ERRORTYPE: unknown")));
}

TEST_F(PipelineTest, UnclassifiedFailureTwiceGivesTheFirstFailure)
{
    server.on(QStringLiteral("core/broken"), ApiReply::rawBytes(kTruncatedReply));
    const IMError error = callError(QStringLiteral("core/broken"));
    EXPECT_EQ(error.code, 7);
    // Two requests and no more: a retry that fails is not followed by another.
    EXPECT_EQ(server.count(QStringLiteral("core/broken")), 2);
    EXPECT_TRUE(waitForLog(kResponseDump, 2));
    EXPECT_TRUE(waitForLog(kTransportLine));
}

TEST_F(PipelineTest, DroppedConnectionIsAnUnclassifiedFailure)
{
    server.on(QStringLiteral("core/drop"), ApiReply::dropConnection());
    EXPECT_EQ(callError(QStringLiteral("core/drop")).code, 7);
    // A lower bound and not an exact count, because Qt may itself re-send when a connection closes
    // before any reply, on top of the pipeline's own two attempts.
    EXPECT_GE(server.count(QStringLiteral("core/drop")), 2);
}

TEST_F(PipelineTest, RefusedConnectionIsAConnectionErrorNotRetried)
{
    // Listening without a port number lets the system pick a free one. Closing the probe again
    // leaves an address where nothing listens, so connecting is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    auto api = apiAt(fendal.get(), QStringLiteral("http://127.0.0.1:%1/api/").arg(port));

    const IMError error = errorOf(*api, QStringLiteral("core/x"));
    EXPECT_EQ(error.code, 6);
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_TRUE(waitForLog(QStringLiteral("- ERRORTYPE: connectionError")));
    // 200 ms is well past the 60 ms pause before a retry, so a single dump means that no second
    // attempt was made.
    settle(200);
    EXPECT_EQ(dumps(), 1);
}

TEST_F(PipelineTest, CancelGivesCode5WithoutACallerLogLine)
{
    // The cancel at 50 ms has to come first: the answer is due at 3000 ms and the time limit is
    // raised to 5000 ms, so neither can end the call before it.
    server.on(QStringLiteral("core/wait"), ApiReply::ok().after(3000));
    auto handle = std::make_shared<CancelHandle>();
    // The handle is also the timer's context object, and the lambda holds a shared copy that keeps
    // it alive until the timer fires.
    QTimer::singleShot(50, handle.get(), [handle] { handle->cancel(); });
    Timings::current().httpTimeoutMs = 5000;

    const IMError error = callError(QStringLiteral("core/wait"), handle);
    EXPECT_EQ(error.code, 5);
    // The request had already gone out when the cancel came, and it was not sent again.
    EXPECT_EQ(server.count(QStringLiteral("core/wait")), 1);
    EXPECT_TRUE(waitForLog(QStringLiteral("- ERRORTYPE: cancel")));
    settle();
    EXPECT_EQ(occurrences(kTransportLine), 0);
}

TEST_F(PipelineTest, CancelledHandleSendsNothingAndLeavesOthersAlone)
{
    server.on(QStringLiteral("core/x"), ApiReply::ok());
    const ImCancelToken cancelled = fendal->newCancelToken();
    const ImCancelToken other = fendal->newCancelToken();
    // Cancelled before any call uses it, so the call below must fail without a request. The second
    // token shows that cancelling touches one handle and not the instance.
    cancelled.cancel();

    EXPECT_EQ(callError(QStringLiteral("core/x"), cancelled.cancelToken).code, 5);
    EXPECT_EQ(server.count(QStringLiteral("core/x")), 0);
    EXPECT_EQ(call(QStringLiteral("core/x"), QJsonObject{}, other.cancelToken).status, 0);
}

TEST_F(PipelineTest, UploadSendsTheFormWithProgress)
{
    const QString path = QDir(testkit::home()).filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(50000, 'p');
    file.write(content);
    file.close();

    server.on(QStringLiteral("imoss/upload/image"),
              ApiReply::ok(QJsonObject{{QStringLiteral("fileUrl"), QStringLiteral("https://cdn/x.jpg")}}));
    QList<std::pair<qint64, qint64>> progress;
    FormData form;
    // Parts are sent in the order they were added. The file name given here differs from the one
    // on disk, and the server must see the given one.
    form.addField(QStringLiteral("channelName"), QStringLiteral("g1"))
        .addFile(QStringLiteral("file"), path, QStringLiteral("a\"b.jpg"), QStringLiteral("image/jpeg"));
    // The await keeps this scope open until the upload ends, which the callback needs because it
    // appends to a local list by reference.
    const RawApiResponse response = testkit::await(api().callFileApi(
        api().upload(QStringLiteral("imoss/upload/image"), form, {.progress = [&](qint64 sent, qint64 total) { progress.append({sent, total}); }})));
    EXPECT_EQ(response.data->toObject().value(QStringLiteral("fileUrl")).toString(), QStringLiteral("https://cdn/x.jpg"));
    ASSERT_FALSE(progress.isEmpty());
    // The total counts the whole form, with boundaries, part headers and the text field, so it
    // exceeds the 50000 bytes of the file.
    EXPECT_GT(progress.last().second, content.size());
    EXPECT_EQ(progress.last().first, progress.last().second);

    const auto sent = server.requests(QStringLiteral("imoss/upload/image"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].header(QStringLiteral("Content-Type"))->startsWith(QStringLiteral("multipart/form-data; boundary=")));
    EXPECT_TRUE(sent[0].header(QStringLiteral("Authorization")).has_value());
    const auto parts = sent[0].formParts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, QStringLiteral("channelName"));
    EXPECT_EQ(parts[0].body, QByteArray("g1"));
    EXPECT_EQ(parts[1].name, QStringLiteral("file"));
    EXPECT_EQ(parts[1].fileName, QStringLiteral("a%22b.jpg")); // a quote cannot end the header early
    EXPECT_EQ(parts[1].contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(parts[1].body, content);
}

TEST_F(PipelineTest, PostAfterUploadHasTheShortLimitsAgain)
{
    Timings::current().httpTimeoutMs = 200;
    // Both answers take 500 ms against a limit of 200 ms, so a call gets its answer only if it
    // runs under the longer upload limits.
    server.on(QStringLiteral("imoss/upload/image"), ApiReply::ok().after(500));
    server.on(QStringLiteral("core/late"), ApiReply::ok().after(500));
    FormData form;
    form.addBytes(QStringLiteral("file"), QByteArray("abc"), QStringLiteral("a.txt"));

    // The upload keeps its long limits even though a post on the same client starts meanwhile.
    auto upload = api().callFileApi(api().upload(QStringLiteral("imoss/upload/image"), form));
    try {
        testkit::await(api().callApi(api().post(QStringLiteral("core/late"))));
        ADD_FAILURE() << "the post succeeded";
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 2);
    }
    // Awaited after the post has timed out. Status 0 shows that the short limits of the post did
    // not spread to the upload.
    EXPECT_EQ(testkit::await(std::move(upload)).status, 0);

    // And a post after the finished upload is back to the short limits.
    EXPECT_EQ(callError(QStringLiteral("core/late")).code, 2);
}

TEST_F(PipelineTest, MissingUploadFileFailsTheCall)
{
    FormData form;
    // Adding a missing file raises no error; the failure comes from the call itself, with the file
    // name in its message and before anything is sent.
    form.addFile(QStringLiteral("file"), QDir(testkit::home()).filePath(QStringLiteral("gone.jpg")));
    try {
        testkit::await(api().callFileApi(api().upload(QStringLiteral("imoss/upload/image"), form)));
        ADD_FAILURE() << "the upload succeeded";
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_TRUE(e.message.contains(QStringLiteral("gone.jpg")));
    }
    EXPECT_EQ(server.count(QStringLiteral("imoss/upload/image")), 0);
}

TEST_F(PipelineTest, RedirectToAnotherOriginIsNotFollowed)
{
    // The token travels in a header: it must never reach a host the redirect names.
    testkit::FakeApiServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // This server would answer with success, so following the redirect would make the call succeed
    // and the code check below fail.
    elsewhere.setDefaultHandler([](const ApiRequest &) { return ApiReply::ok(); });
    ApiReply redirect = ApiReply::text("", "text/plain", 302);
    redirect.headers = {{"Location", (elsewhere.baseUrl() + QStringLiteral("core/x")).toUtf8()}};
    server.on(QStringLiteral("core/x"), redirect);
    fendal->user().loginUser().setToken(QStringLiteral("secret-token"));

    EXPECT_EQ(callError(QStringLiteral("core/x")).code, 7);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(PipelineTest, SameOriginRedirectIsFollowedOnlyWhereNoBodyGoesTwice)
{
    ApiReply seeOther = ApiReply::text("", "text/plain", 303);
    // A path without a host stays on the same origin. Both redirects lead to core/b, so its
    // request count tells which of them was followed.
    seeOther.headers = {{"Location", "/api/core/b"}};
    ApiReply temporary = ApiReply::text("", "text/plain", 307);
    temporary.headers = {{"Location", "/api/core/b"}};
    server.on(QStringLiteral("core/a"), seeOther);
    server.on(QStringLiteral("core/c"), temporary);
    server.on(QStringLiteral("core/b"), ApiReply::ok(QStringLiteral("there")));

    // "See other": fetched with a GET, without the body.
    EXPECT_EQ(call(QStringLiteral("core/a")).data, QJsonValue(QStringLiteral("there")));
    ASSERT_EQ(server.count(QStringLiteral("core/b")), 1);
    EXPECT_EQ(server.requests(QStringLiteral("core/b")).first().method, QStringLiteral("GET"));
    EXPECT_TRUE(server.requests(QStringLiteral("core/b")).first().body.isEmpty());

    // A temporary redirect would need the body sent again: refused.
    EXPECT_EQ(callError(QStringLiteral("core/c")).code, 7);
    // Still the one request from the 303 case; the 307 added none.
    EXPECT_EQ(server.count(QStringLiteral("core/b")), 1);
}
