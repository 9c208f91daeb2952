#pragma once

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "testkit/test_env.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace storetest {

using namespace fendal;

inline constexpr qint64 kUserId = 1001;
inline const QString kMe = QStringLiteral("me-uuid");
inline const QString kPeer = QStringLiteral("peer-uuid");
// The one-to-one chat with the peer.
inline const QString kChannel = QStringLiteral("c-peer");

// A fresh local id for each call.
inline QString freshId()
{
    static int n = 0;
    return QStringLiteral("%1").arg(++n, 24, 10, QLatin1Char('0'));
}

// A text message of the channel (from the peer unless told), with a server token and a local
// token 5 below it.
inline MessageModelPtr msg(const QString &channel, std::optional<qint64> serverToken, const QString &text = QStringLiteral("hi"),
                           const QString &from = kPeer)
{
    MessageFields f;
    f.channel = channel;
    f.text = text;
    f.type = 1;
    f.status = 1;
    f.pubTimeServer = serverToken;
    f.pubTimeLocal = serverToken ? std::optional<qint64>(*serverToken - 5) : std::nullopt;
    f.userUUID = from;
    f.userID = from == kMe ? kUserId : 2002;
    return MessageModel::create(freshId(), std::move(f));
}

// One signed-in instance with its two stores, a manual clock and a record of every delivered event
// and seam call.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fendal = testkit::signedInInstance({.userId = kUserId, .uuid = kMe});
        stores = &fendal->stores();
        QObject::connect(&fendal->eventBus(), &ImEventBus::messageUpdated, &fendal->eventBus(),
                         [this](MessageModelPtr m) { messageEvents << m; });
        QObject::connect(&fendal->eventBus(), &ImEventBus::conversationUpdated, &fendal->eventBus(),
                         [this](const QString &c) { conversationEvents << c; });
        stores->seams.updateChannelInfoFromRemote = [this](QString channel) -> QCoro::Task<> {
            infoRequests << channel;
            co_return;
        };
        stores->seams.loadOfflineMessage = [this](QString) -> QCoro::Task<> {
            ++catchUps;
            co_return;
        };
        stores->seams.saveTimestamp = [this](QString channel, qint64 token) -> QCoro::Task<> {
            timestamps << qMakePair(channel, token);
            co_return;
        };
    }

    void TearDown() override { testkit::destroyInstance(fendal); }

    void signIn(qint64 userId, const QString &uuid) { testkit::signIn(*fendal, {.userId = userId, .uuid = uuid}); }

    MessageDatabase &messages() { return stores->messageDatabase(); }
    ConversationDatabase &conversations() { return stores->conversationDatabase(); }

    // Lets every held (throttled) event out and delivers queued ones; clears nothing. Afterwards
    // every period has passed, so the next event goes out at once.
    void settle()
    {
        clock.advanceMs(5000);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Settles, then forgets what was delivered so far.
    void resetEvents()
    {
        settle();
        messageEvents.clear();
        conversationEvents.clear();
        infoRequests.clear();
    }

    template<typename T>
    T run(QCoro::Task<T> &&task)
    {
        return testkit::await(std::move(task));
    }

    QList<MessageModelPtr> page(const QString &channel, std::optional<qint64> fromTime = std::nullopt,
                                std::optional<qint64> limit = std::nullopt)
    {
        return run(messages().queryByChannel(channel, fromTime, limit));
    }
    std::optional<ConversationModel> row(const QString &channel) { return run(conversations().query(channel)); }

    QString databaseFolder(qint64 userId = kUserId) const
    {
        return QDir(testkit::home()).filePath(QStringLiteral("%1/database").arg(userId));
    }

    ManualClock clock;
    std::unique_ptr<Fendal> fendal;
    InstanceStores *stores = nullptr;
    QList<MessageModelPtr> messageEvents;
    QStringList conversationEvents;
    QStringList infoRequests;
    int catchUps = 0;
    QList<QPair<QString, qint64>> timestamps;
};

} // namespace storetest
