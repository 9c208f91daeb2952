/*
 * Checks the child instances that the manager keeps next to the main one: how a refresh from the
 * stored list makes, keeps and drops them, and how logout and clearData() empty the set. Most
 * tests write rows to ChildAccountStorage, run requestChildAccountList() and then look at the
 * instances, their message managers and the selection. The selection lives in currentChildUserId,
 * where 0 means the main account, and currentFendal() follows it. The logout cases compare the
 * order of the recorded steps with and without a joined room.
 */
#include "shell_fixture.h"

#include "manager/login_manager.h"
#include "manager/message_manager.h"
#include "routing/router.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "message/message_service.h"
#include "network/api/user_api.h"
#include "storage/login_user_data.h"

#include <QPointer>

namespace shelltest {
namespace {

// The uuid and token are derived from the id, so 77 gives "child-77" and "child-token-77", and a
// fake server can tell from the token which child is asking. Without an unread argument the count
// stays absent, which is not the same as 0.
fendal::ChildAccountModel childAccount(qint64 userId, std::optional<qint64> unread = std::nullopt)
{
    fendal::ChildAccountModel child;
    child.userId = userId;
    child.userUUid = QStringLiteral("child-%1").arg(userId);
    child.token = QStringLiteral("child-token-%1").arg(userId);
    child.unreadCount = unread;
    return child;
}

// Waits for the write to finish, so a refresh started on the next line finds the row.
void store(const fendal::ChildAccountModel &child)
{
    testkit::await(fendal::ChildAccountStorage::saveUser(child));
}

using InstancesTest = ShellTest;

TEST_F(InstancesTest, TheWindowsOwnerGoingWhileTheChildListIsReadEndsTheRefreshQuietly)
{
    store(childAccount(77, 2));
    // Two refreshes: one reading the list, one waiting for its lock; then the window closes.
    auto reading = manager()->requestChildAccountList();
    auto waiting = manager()->requestChildAccountList();
    // The engine belongs to the owner, so the raw pointer is cleared first. With the owner goes
    // the manager on which both refreshes were called, while their tasks are still held here.
    engine = nullptr;
    owner.reset();
    // The reads come back to a manager that is gone; nothing touches it.
    settle(200);
    // Completion is asked of the refresh that was reading; the waiting one just has to do no harm.
    EXPECT_TRUE(reading.isReady());
}

TEST_F(InstancesTest, ConcurrentRefreshesMakeEachChildInstanceOnce)
{
    store(childAccount(77, 2));
    store(childAccount(78, 5));
    // Each child's resumed login refreshes its profile: the server answers with the child's own.
    server.on(fendal::UserApi::userInfoPath, [](const testkit::ApiRequest &request) {
        // The token in the header selects the profile to send. A missing header becomes an empty
        // string, matches neither child and gets the catalogue's default reply, as a request from
        // the main account does.
        const QString token = request.header(QStringLiteral("Authorization")).value_or(QString());
        for (const qint64 userId : {77, 78}) {
            const fendal::ChildAccountModel child = childAccount(userId);
            if (token == child.token)
                return testkit::ApiReply::ok(
                    QJsonObject{{"userId", userId}, {"userUUid", *child.userUUid}, {"token", *child.token}});
        }
        return testkit::ApiReply::ok(testkit::FakeApiCatalogue::defaultData(fendal::UserApi::userInfoPath));
    });

    // As after a login: the main account's manager refreshes the list on each change of the store.
    manager()->setupMainMessageManager();

    // Both are started before either is awaited, so the two runs overlap.
    auto first = manager()->requestChildAccountList();
    auto second = manager()->requestChildAccountList();
    run(std::move(first));
    ASSERT_EQ(manager()->childInstances().size(), 2u);
    // Kept to compare addresses later: an equal pointer shows that the instance was kept, not
    // replaced by a new one with the same id.
    fendal::Fendal *child77 = manager()->childInstance(77);
    run(std::move(second));

    // The second run waited for the first and found both instances there.
    ASSERT_EQ(manager()->childInstances().size(), 2u);
    EXPECT_EQ(manager()->childInstance(77), child77);
    EXPECT_TRUE(child77->isChild());
    EXPECT_NE(manager()->childMessageManager(77), nullptr);
    EXPECT_NE(manager()->childMessageManager(78), nullptr);
    EXPECT_EQ(manager()->childAccountList.size(), 2);
    // The badge holds what the children's own stores hold, not the counts the list came with.
    for (const auto &[userId, unread] : {std::pair<qint64, qint64>{77, 3}, {78, 1}}) {
        // The list came with 2 and 5, which would add up to 7. The rows saved here hold 3 and 1,
        // so the expected badge of 4 can come from the stores alone.
        fendal::ConversationModel row(QStringLiteral("chat-of-%1").arg(userId));
        row.unreadCount = unread;
        row.isHidden = 0;
        fendal::Fendal *child = manager()->childInstance(userId);
        run(child->stores().conversationDatabase().save(row));
        // Sent after the save has finished, so a recount prompted by it finds the row.
        child->eventBus().emitConversationUpdate(row.channel);
    }
    EXPECT_TRUE(testkit::waitUntil([&] { return desktop->childUnread == 4; })) << desktop->childUnread.value_or(-1);

    // A third refresh with the same list changes nothing, the selection included.
    manager()->currentChildUserId.set(78);
    run(manager()->requestChildAccountList());
    EXPECT_EQ(manager()->childInstance(77), child77);
    EXPECT_EQ(manager()->currentChildUserId.value(), 78);
    EXPECT_EQ(&manager()->currentFendal(), manager()->childInstance(78));
}

TEST_F(InstancesTest, EntriesWithoutAUserIdGetNoInstance)
{
    // Two forms of no id: the value 0, which as a selection means the main account, and an absent
    // one.
    fendal::ChildAccountModel noId = childAccount(0);
    noId.userId.reset();
    run(manager()->createChildFendal({childAccount(0), noId}));
    EXPECT_TRUE(manager()->childInstances().empty());
}

TEST_F(InstancesTest, AChildThatLeftTheStoreIsLoggedOutAndDroppedAndMainIsSelectedAgain)
{
    store(childAccount(77));
    store(childAccount(78));
    run(manager()->requestChildAccountList());
    ASSERT_EQ(manager()->childInstances().size(), 2u);
    // A QPointer becomes null when its object is destroyed, so the instance can still be asked
    // about after the manager has let go of it.
    QPointer<fendal::Fendal> leaving(manager()->childInstance(77));
    manager()->currentChildUserId.set(77);
    ASSERT_EQ(&manager()->currentFendal(), leaving.data());

    run(fendal::ChildAccountStorage::deleteUser(77));
    run(manager()->requestChildAccountList());

    ASSERT_EQ(manager()->childInstances().size(), 1u);
    EXPECT_EQ(manager()->childInstance(77), nullptr);
    EXPECT_EQ(manager()->childMessageManager(77), nullptr);
    EXPECT_NE(manager()->childInstance(78), nullptr);
    // The child that left was the selected one, so the selection has to fall back to 0 as well.
    EXPECT_EQ(manager()->currentChildUserId.value(), 0);
    EXPECT_EQ(&manager()->currentFendal(), &main());
    // The instance may still await its deletion at this point or be gone already; both are
    // accepted. By the end of the settle below it must be gone.
    if (leaving) { // logged out before it goes
        EXPECT_TRUE(leaving->loginUserData().token().isEmpty());
    }
    settle(50);
    EXPECT_TRUE(leaving.isNull());
}

TEST_F(InstancesTest, AFailedRefreshIsLoggedAndKeepsWhatWasMade)
{
    store(childAccount(77));
    run(manager()->requestChildAccountList());
    ASSERT_EQ(manager()->childInstances().size(), 1u);
    // The store is gone: the refresh fails inside and leaves the instances as they were.
    fendal::ChildAccountStorage::resetForTests();
    EXPECT_NO_THROW(run(manager()->requestChildAccountList()));
    EXPECT_NE(manager()->childInstance(77), nullptr);
}

TEST_F(InstancesTest, ClearDataDropsEveryChildAndKeepsMain)
{
    store(childAccount(77));
    run(manager()->requestChildAccountList());
    // Selects the child, so that clearing has a selection to reset and not just a set to empty.
    manager()->currentChildUserId.set(77);

    manager()->clearData();
    EXPECT_TRUE(manager()->childInstances().empty());
    EXPECT_EQ(manager()->childMessageManager(77), nullptr);
    EXPECT_TRUE(manager()->childAccountList.isEmpty());
    EXPECT_EQ(manager()->currentChildUserId.value(), 0);
    EXPECT_EQ(&manager()->currentFendal(), &main());
}

// The logout sequence, with and without a joined voice room.
struct LogoutCase {
    // What FakeCall::isCalling() answers during the logout.
    bool calling;
    // The full journal in order; an extra entry fails the case just as a missing one does.
    QStringList expected;
};

class LogoutTest : public ShellTest, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(LogoutTest, RunsItsStepsInOrder)
{
    store(childAccount(77));
    run(manager()->requestChildAccountList());
    manager()->currentChildUserId.set(77);
    engine->registry().put<CallController>(std::make_unique<FakeCall>(journal, GetParam().calling));
    owner->chats().currentChatChannel.set(QStringLiteral("c1"));
    // The refresh above may have recorded badge counts, and the comparison below takes the whole
    // journal.
    journal.events.clear();

    run(owner->loginManager().handleLogout());

    EXPECT_EQ(journal.events, GetParam().expected);
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QString());
    EXPECT_EQ(engine->router()->currentRoute(), QStringLiteral("/pcLogin"));
    // The history holds the login page alone, so no page of the account that logged out can be
    // reached by going back.
    EXPECT_EQ(engine->router()->history(), QStringList{QStringLiteral("/pcLogin")});
    EXPECT_TRUE(manager()->childInstances().empty());
    EXPECT_EQ(&manager()->currentFendal(), &main());
    EXPECT_FALSE(owner->loginManager().isLoggingOut());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LogoutTest,
    ::testing::Values(
        // In a room: leave it on the server (which hangs up after), never only hang up.
        LogoutCase{true, {"leaveRoom", "hideWindow", "loginWindow", "badgesCleared"}},
        // No room: hang up locally, which also stops any ringing.
        LogoutCase{false, {"hangUp", "hideWindow", "loginWindow", "badgesCleared"}}));

TEST_F(ShellTest, LoginSuccessNeedsTheMainInstance)
{
    EXPECT_NO_THROW(run(owner->loginManager().handleLoginSuccess()));
    // A second owner on which setMain() was not called; the fixture's own has its main instance
    // from SetUp().
    MainWindowApp bare;
    EXPECT_THROW(run(bare.loginManager().handleLoginSuccess()), fendal::Exception);
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

// Each instance has stores of its own, so the same message is saved and translated once per
// instance, and the clearing is checked on both.
TEST_F(ShellTest, ForgettingTranslationsReachesMainAndEveryChild)
{
    fendal::ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-77");
    child.token = QStringLiteral("child-token");
    run(manager()->createChildFendal({child}));
    std::vector<fendal::Fendal *> instances{&main(), manager()->childInstance(77)};
    for (fendal::Fendal *instance : instances) {
        auto message = fendal::MessageModel::create(
            QStringLiteral("0123456789abcdef01234567"),
            fendal::MessageFields{.channel = QStringLiteral("c1"), .text = QStringLiteral("hola"), .type = 1,
                                  .pubTimeServer = 100, .status = 1});
        run(instance->stores().messageDatabase().save(message));
        // Finds the message by channel and server time, so "c1" and 100 must match the fields
        // saved just above.
        run(instance->stores().messageDatabase().updateMessageTranslate(QStringLiteral("c1"), 100, QStringLiteral("en_US"),
                                                                       QStringLiteral("hello")));
    }
    // Reads through the message service rather than the database. An empty channel also gives
    // false.
    const auto translated = [&](fendal::Fendal *instance) {
        const auto messages = run(instance->message().fetchChannelMessages(QStringLiteral("c1")));
        return !messages.isEmpty() && messages.first()->translatedText.has_value();
    };
    // Without this check the two expectations at the end would also pass if no translation had
    // been stored.
    ASSERT_TRUE(translated(instances[0]) && translated(instances[1]));

    run(manager()->clearTranslateForLang(QStringLiteral("en_US")));
    EXPECT_FALSE(translated(instances[0]));
    EXPECT_FALSE(translated(instances[1]));
}

} // namespace
} // namespace shelltest
