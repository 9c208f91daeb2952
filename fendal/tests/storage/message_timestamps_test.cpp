/*
 * Checks that a numeric token saved per channel lands in the store of one signed-in account, and
 * that entries found in the shared preferences move into that store. The fixture loads Storage
 * before it signs in an instance, and its helpers wait for the asynchronous manager calls so that
 * the tests read as plain steps. The takeover test writes the preference as JSON keyed by account
 * id and then by channel, reads tokens through the manager, and looks at what is left of the
 * preference.
 */
#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "storage/message_timestamp_manager.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

constexpr qint64 kUser = 1;

class MessageTimestampsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testkit::await(Storage::getInstance());
        instance = testkit::signedInInstance({.userId = kUser, .token = QStringLiteral("t")});
    }
    void TearDown() override { testkit::destroyInstance(instance); }

    MessageDatabase &store() { return instance->stores().messageDatabase(); }
    // The store is the one of kUser whatever user is passed, so another user id makes a mismatch
    // on purpose.
    std::optional<qint64> get(const QString &channel, qint64 user = kUser)
    {
        return testkit::await(MessageTimestampManager::getTimestamp(channel, store(), user));
    }
    void save(const QString &channel, qint64 token)
    {
        testkit::await(MessageTimestampManager::saveTimestamp(channel, store(), kUser, token));
    }
    // Replaces the whole preference, entries of other accounts included.
    static void putPreference(const QJsonObject &all)
    {
        Storage::putString(MessageTimestampManager::kPreferenceKey, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
    }
    // An absent key gives an empty object here, because empty text does not parse.
    static QJsonObject preference()
    {
        return QJsonDocument::fromJson(Storage::getString(MessageTimestampManager::kPreferenceKey).toUtf8()).object();
    }

    std::unique_ptr<Fendal> instance;
};

} // namespace

TEST_F(MessageTimestampsTest, KeepsATokenPerChannelOfTheAccountAndTheLaterWriteWins)
{
    EXPECT_EQ(get(QStringLiteral("g1")), std::nullopt) << "nothing saved yet";

    // Odd and above 2^53, so a double cannot hold it: a detour through one would give back a
    // neighbouring number.
    save(QStringLiteral("g1"), 17000000000000001);
    save(QStringLiteral("g2"), 5);
    EXPECT_EQ(get(QStringLiteral("g1")), 17000000000000001);
    EXPECT_EQ(get(QStringLiteral("g2")), 5);
    EXPECT_EQ(get(QStringLiteral("g3")), std::nullopt);

    // An older token still replaces the stored one; an empty channel is not saved; a batch is
    // written in order.
    save(QStringLiteral("g1"), 16000000000000000);
    save(QString(), 9);
    testkit::await(MessageTimestampManager::saveTimestamps(store(), kUser, {{QStringLiteral("g2"), 7}, {QStringLiteral("g2"), 6}}));
    EXPECT_EQ(get(QStringLiteral("g1")), 16000000000000000);
    EXPECT_EQ(get(QStringLiteral("g2")), 6);
    EXPECT_EQ(get(QString()), std::nullopt);

    // Another account's work never reaches this account's file.
    EXPECT_ANY_THROW(get(QStringLiteral("g1"), kUser + 1));
    EXPECT_ANY_THROW(testkit::await(MessageTimestampManager::saveTimestamps(store(), kUser + 1, {{QStringLiteral("g1"), 1}})));
    // The refused batch held a token for g1 too, so this shows that nothing of it was written.
    EXPECT_EQ(get(QStringLiteral("g1")), 16000000000000000);
}

TEST_F(MessageTimestampsTest, SavingATokenLeavesThePreferencesAlone)
{
    save(QStringLiteral("g0"), 1);
    // Counted after one save, so only the 200 saves of the loop are measured.
    const int writesBefore = Storage::fileWritesForTests();
    for (int i = 0; i < 200; ++i)
        save(QStringLiteral("g%1").arg(i % 20), 1000 + i);
    EXPECT_EQ(Storage::fileWritesForTests(), writesBefore);
    EXPECT_FALSE(Storage::contains(MessageTimestampManager::kPreferenceKey));
    // g19 is written when i is 19, 39 and so on up to 199, and the last of these leaves 1000 +
    // 199.
    EXPECT_EQ(get(QStringLiteral("g19")), 1199);
}

TEST_F(MessageTimestampsTest, TheAccountsTokensKeptInThePreferencesBeforeAreTakenOverOnce)
{
    putPreference({{"1", QJsonObject{{"g1", qint64(17000000000000001)}, {"g2", 5}, {"bad", "x"}}},
                   {"2", QJsonObject{{"g1", 9}}}});

    EXPECT_EQ(get(QStringLiteral("g1")), 17000000000000001);
    EXPECT_EQ(get(QStringLiteral("g2")), 5);
    // The text value gives no token, yet it leaves the preference with the rest of the account's
    // entry.
    EXPECT_EQ(get(QStringLiteral("bad")), std::nullopt);
    // The other account's entry waits for its own store.
    EXPECT_EQ(preference(), (QJsonObject{{"2", QJsonObject{{"g1", 9}}}}));

    // A token saved since stays, should the old entry come back (its removal never reached the file).
    save(QStringLiteral("g1"), 17000000000000009);
    putPreference({{"1", QJsonObject{{"g1", 3}, {"g3", 4}}}, {"2", QJsonObject{{"g1", 9}}}});
    // The stored token wins over the 3 in the preference, while g3, which the store lacks, is
    // still taken over. The same instance does this a second time, so the takeover is not tied to
    // its first read.
    EXPECT_EQ(get(QStringLiteral("g1")), 17000000000000009);
    EXPECT_EQ(get(QStringLiteral("g3")), 4);

    // Once the last account took its entry over, the preference is gone.
    putPreference({{"1", QJsonObject{{"g4", 8}}}});
    EXPECT_EQ(get(QStringLiteral("g4")), 8);
    EXPECT_FALSE(Storage::contains(MessageTimestampManager::kPreferenceKey));
}
