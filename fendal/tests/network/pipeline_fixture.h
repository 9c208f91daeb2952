#pragma once

#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "testkit/scoped_timings.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "network/base_api.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"

#include <gtest/gtest.h>

namespace nettest {

using namespace fendal;

// One library instance talking to a fresh fake API server, with short limits.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 400;
        timings->uploadTimeoutMs = 4000;
        timings->httpRetryDelayMs = 60;
        ASSERT_TRUE(server.start());
        fendal = testkit::await(Fendal::initialize(ErrorMap{{90005, QStringLiteral("操作失败")}}, PubNubConfig{},
                                                   ServerConfig{server.baseUrl()}));
    }

    void TearDown() override
    {
        fendal.reset();
    }

    BaseApi &api() { return fendal->baseApi(); }

    RawApiResponse call(const QString &path, const QJsonValue &body = QJsonObject{}, CancelHandlePtr cancel = {})
    {
        return testkit::await(api().callApi(api().post(path, {.data = body, .cancelToken = std::move(cancel)})));
    }

    // The IMError a call fails with (a failing test when it succeeds or fails otherwise).
    IMError callError(const QString &path, CancelHandlePtr cancel = {})
    {
        try {
            call(path, QJsonObject{}, std::move(cancel));
        } catch (const IMError &e) {
            return e;
        }
        ADD_FAILURE() << "the call succeeded";
        return IMError(-99999, {});
    }

    static QString logText() { return testkit::await(LogStoreManager::instance().findLog()); }

    static int occurrences(const QString &needle) { return int(logText().count(needle)); }
    static int dumps() { return occurrences(QStringLiteral("==================== RESPONSE")); }

    // Waits for the detached log writes to reach the store.
    static bool waitForLog(const QString &needle, int times = 1)
    {
        return testkit::waitUntil([&] { return occurrences(needle) >= times; }, 5000);
    }

    // Lets queued work (detached writes) finish before asserting that something did not happen.
    static void settle(int ms = 100)
    {
        bool done = false;
        QTimer::singleShot(ms, [&] { done = true; });
        testkit::waitUntil([&] { return done; });
    }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<Fendal> fendal;
};

} // namespace nettest
