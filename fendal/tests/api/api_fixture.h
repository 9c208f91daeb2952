/*
 * Runs the real API classes of one signed-in instance against a local fake server, so a test can
 * check both the results of a call and the requests it sent. SetUp starts the server, fills it
 * from the catalogue and then creates the instance with the server's address; TearDown destroys
 * the instance while the server still exists. Coroutine tasks are driven to their end by run and
 * failureOf, and the remaining helpers read back recorded requests, saved timestamps and the log.
 */
#pragma once

#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "util/settings.h"
#include "database/instance_stores.h"
#include "exception/im_error.h"
#include "network/api/club_api.h"
#include "network/api/conversation_api.h"
#include "network/api/file_api.h"
#include "network/api/group_chat_api.h"
#include "network/api/message_api.h"
#include "network/api/payment_api.h"
#include "network/api/service_account_api.h"
#include "network/api/system_api.h"
#include "network/api/user_api.h"
#include "network/api/voice_call_api.h"
#include "network/api_timestamp_manager.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace apitest {

using namespace fendal;
using testkit::ApiReply;
using testkit::ApiRequest;
using testkit::FakeApiCatalogue;

inline constexpr qint64 kUserId = 1001;
inline constexpr qint64 kRandomUid = 5001;
inline const QString kToken = QStringLiteral("tok-1001");
inline const QString kOwnChannel = QStringLiteral("chsf-own");

// The task is taken by value, so this coroutine owns it until it ends. The result is dropped but
// an exception still passes through, which lets operations with different result types share one
// task type.
template<typename T>
QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// One signed-in instance talking to the fake API server, whose every path answers from the catalogue.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 3000;
        timings->uploadTimeoutMs = 20000;
        timings->httpRetryDelayMs = 50;
        // A fatal failure leaves SetUp here with fendal still null, which is why TearDown tests
        // the pointer.
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<FakeApiCatalogue>(server);
        fendal = testkit::signedInInstance({.userId = kUserId,
                                            .uuid = QStringLiteral("uuid-1001"),
                                            .token = kToken,
                                            .channel = kOwnChannel,
                                            .randomUid = kRandomUid,
                                            .nickName = QStringLiteral("Neo")},
                                           {.apiBaseUrl = server.baseUrl()});
    }

    void TearDown() override
    {
        // Detached writes of the test finish before the stores close.
        if (fendal) {
            settle(30);
            testkit::destroyInstance(fendal);
        }
        settle(30);
    }

    template<typename T>
    T run(QCoro::Task<T> &&task)
    {
        return testkit::await(std::move(task));
    }

    // The failure of a task, rethrown as E; a failing test when it succeeds or fails otherwise.
    template<typename E, typename T>
    E failureOf(QCoro::Task<T> &&task)
    {
        try {
            testkit::await(std::move(task));
        } catch (const E &e) {
            return e;
        } catch (const std::exception &e) {
            ADD_FAILURE() << "failed otherwise: " << e.what();
            throw;
        }
        // Stands outside the try block, so the exception thrown next cannot be mistaken for the
        // expected one.
        ADD_FAILURE() << "the operation succeeded";
        throw std::runtime_error("no failure");
    }

    // The index counts from 0 among the requests to this path only. A missing request fails the
    // test and gives an empty object.
    QJsonObject body(const QString &path, int index = 0) const
    {
        const auto sent = server.requests(path);
        if (index >= sent.size()) {
            ADD_FAILURE() << "no request " << index << " to " << path.toStdString();
            return {};
        }
        return sent.at(index).jsonObject();
    }

    std::optional<qint64> timestamp(const QString &key)
    {
        return run(ApiTimestampManager::getTimestamp(key, fendal.get()));
    }
    void saveTimestamp(const QString &key, qint64 time)
    {
        run(ApiTimestampManager::saveTimestamp(key, fendal.get(), time));
    }
    // An absent timestamp compares unequal to any value, so polling simply goes on, for at most
    // 5000 ms.
    bool waitForTimestamp(const QString &key, qint64 value)
    {
        return testkit::waitUntil([&] { return timestamp(key) == value; }, 5000);
    }

    static QString logText() { return testkit::await(LogStoreManager::instance().findLog()); }

    // Lets detached work and queued replies run before asserting that something did not happen.
    static void settle(int ms = 150)
    {
        bool done = false;
        // The lambda refers to the local flag, so the wait below has to last longer than ms.
        QTimer::singleShot(ms, [&] { done = true; });
        testkit::waitUntil([&] { return done; });
    }

    // Members are destroyed in reverse order: the instance first, then the catalogue, then the
    // server it was built on.
    testkit::ScopedTimings timings;
    ManualClock clock;
    testkit::FakeApiServer server;
    std::unique_ptr<FakeApiCatalogue> catalogue;
    std::unique_ptr<Fendal> fendal;
};

} // namespace apitest
