/*
 * Checks that the time stored for each API path is kept separately for each user and survives
 * overlapping saves. All the times live in one JSON text in Storage under api_timestamps, keyed
 * first by user id and then by path, so a save has to read, change and rewrite that shared text.
 */
#include "config/fendal.h"
#include "network/api_timestamp_manager.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "storage/login_user_data.h"
#include "testkit/signed_in.h"
#include "user/user_service.h"
#include "util/json_reader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

class ApiTimestampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts signed in as user 42. Storage is reached through static calls, so the
        // first lookup below relies on no times being left from other tests.
        fendal = testkit::signedInInstance({.userId = 42, .uuid = QString()}, {.apiBaseUrl = QString()});
    }

    std::optional<qint64> get(const QString &key) { return testkit::await(ApiTimestampManager::getTimestamp(key, fendal.get())); }
    void save(const QString &key, qint64 time) { testkit::await(ApiTimestampManager::saveTimestamp(key, fendal.get(), time)); }

    std::unique_ptr<Fendal> fendal;
};

TEST_F(ApiTimestampTest, TimesAreKeptPerUserId)
{
    EXPECT_FALSE(get(QStringLiteral("core/channel/state")).has_value());
    save(QStringLiteral("core/channel/state"), 17000000001234567LL);
    EXPECT_EQ(get(QStringLiteral("core/channel/state")), 17000000001234567LL);
    EXPECT_FALSE(get(QStringLiteral("core/channel/friend/list")).has_value());

    // Switching the user on the same instance is enough to hide the times of user 42; they stay
    // stored, as the comparison below shows.
    fendal->user().loginUser().setUserId(43);
    EXPECT_FALSE(get(QStringLiteral("core/channel/state")).has_value());
    save(QStringLiteral("core/message/pin/listg1"), 5);

    const QJsonObject stored = JsonReader::parseObject(Storage::getString(QStringLiteral("api_timestamps")).toUtf8());
    EXPECT_EQ(stored, (QJsonObject{{QStringLiteral("42"), QJsonObject{{QStringLiteral("core/channel/state"), 17000000001234567LL}}},
                                   {QStringLiteral("43"), QJsonObject{{QStringLiteral("core/message/pin/listg1"), 5}}}}));
}

TEST_F(ApiTimestampTest, OverlappingSavesKeepEachOther)
{
    // Both saves are started before either is awaited. If each worked from the text as it was at
    // the start, the later write would drop the other's entry.
    auto a = ApiTimestampManager::saveTimestamp(QStringLiteral("core/channel/top/list"), fendal.get(), 1);
    auto b = ApiTimestampManager::saveTimestamp(QStringLiteral("core/channel/group/list"), fendal.get(), 2);
    testkit::await(std::move(a));
    testkit::await(std::move(b));
    EXPECT_EQ(get(QStringLiteral("core/channel/top/list")), 1);
    EXPECT_EQ(get(QStringLiteral("core/channel/group/list")), 2);
}

TEST_F(ApiTimestampTest, StoredTextThatIsNoObjectFails)
{
    // The storage is awaited first because the test writes to it directly, ahead of the first
    // manager call.
    testkit::await(Storage::getInstance());
    Storage::putString(QStringLiteral("api_timestamps"), QStringLiteral("[1,2]"));
    EXPECT_THROW(get(QStringLiteral("core/channel/state")), JsonTypeError);
    // A save fails as well, instead of replacing the unreadable text with a new object.
    EXPECT_THROW(save(QStringLiteral("core/channel/state"), 1), JsonTypeError);

    Storage::putString(QStringLiteral("api_timestamps"), QStringLiteral("{\"42\":{\"core/channel/state\":\"x\"}}"));
    EXPECT_THROW(get(QStringLiteral("core/channel/state")), JsonTypeError);
}
