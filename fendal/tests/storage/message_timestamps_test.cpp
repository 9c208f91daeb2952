#include "storage/message_timestamp_manager.h"
#include "storage/storage.h"
#include "testkit/await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace fendal;

TEST(MessageTimestampManager, KeepsEachUsersChannelsApart)
{
    testkit::await(Storage::getInstance());
    EXPECT_EQ(testkit::await(MessageTimestampManager::getTimestamp(QStringLiteral("g1"), 1)), std::nullopt)
        << "no preference yet";

    testkit::await(MessageTimestampManager::saveTimestamp(QStringLiteral("g1"), 1, 17000000000000001));
    EXPECT_EQ(testkit::await(MessageTimestampManager::getTimestamp(QStringLiteral("g1"), 1)), 17000000000000001);
    EXPECT_EQ(testkit::await(MessageTimestampManager::getTimestamp(QStringLiteral("g1"), 2)), std::nullopt);
    EXPECT_EQ(testkit::await(MessageTimestampManager::getTimestamp(QStringLiteral("g2"), 1)), std::nullopt);

    testkit::await(MessageTimestampManager::saveTimestamp(QStringLiteral("g1"), 2, 5));
    // An older token still replaces the stored one; an empty channel is not saved.
    testkit::await(MessageTimestampManager::saveTimestamp(QStringLiteral("g1"), 1, 16000000000000000));
    testkit::await(MessageTimestampManager::saveTimestamp(QString(), 1, 9));

    const QJsonObject stored = QJsonDocument::fromJson(Storage::getString(QStringLiteral("message_timestamps")).toUtf8()).object();
    EXPECT_EQ(stored, (QJsonObject{{"1", QJsonObject{{"g1", qint64(16000000000000000)}}}, {"2", QJsonObject{{"g1", qint64(5)}}}}));
}
