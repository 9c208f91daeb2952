/*
 * Checks the store that keeps the child accounts of the signed-in main user, in one database file
 * per main user. The tests call its static functions, which find their database through the main
 * instance's current user id, so a main instance must be initialised and given a user id first.
 * Writes are read back with getAllUsers, which lists only children that have a token, and the
 * announcements sent on the bus are counted along the way. The rest covers switching the main
 * user, logout, the check for children without a token, and children arriving with a login record.
 */
#include "config/fendal.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "storage/child_account_storage.h"
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fendal;

namespace {

// Builds a child with a usable token and no unread count unless told otherwise. The token can be
// absent or empty, and the tests below expect the store to treat both as having no token.
ChildAccountModel child(qint64 id, std::optional<QString> token = QStringLiteral("tok"), std::optional<qint64> unread = std::nullopt)
{
    ChildAccountModel c;
    c.userId = id;
    c.nickName = QStringLiteral("child %1").arg(id);
    c.token = token;
    c.unreadCount = unread;
    return c;
}

// Returns the permission bits alone: the mask drops the file type, so a regular file with mode
// 0100600 gives 0600. A path that cannot be read gives -1, which equals no real mode, so the
// comparison fails.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Keeps the order of the list, which some tests check. A child without an id shows up as -1
// instead of vanishing.
QList<qint64> idsOf(const QList<ChildAccountModel> &users)
{
    QList<qint64> ids;
    for (const auto &u : users)
        ids << u.userId.value_or(-1);
    return ids;
}

// A main instance signed in as user 5, whose bus announcements are counted.
class ChildStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
        // The user id has to be set before the first store call, because the folder of the
        // database is named after it.
        main->user().loginUser().setUserId(5);
        main->onChildAccountUpdate().listen(&ctx, [this] { ++announced; });
    }
    // The store is static and outlives a single test, so it is reset here. The members are
    // destroyed only after TearDown, so main still exists during the reset.
    void TearDown() override
    {
        ChildAccountStorage::resetForTests();
    }

    // Announcements are delivered from the event loop.
    int settledAnnouncements()
    {
        // Lets queued announcements arrive before the count is read. Without it, a check that
        // nothing was announced could pass merely because the event had not been delivered yet.
        QCoreApplication::processEvents();
        return announced;
    }

    // Members are destroyed in reverse order, so ctx, the listener's context, goes before the
    // instance whose bus it listens to.
    std::unique_ptr<Fendal> main;
    QObject ctx;
    int announced = 0;
};

} // namespace

TEST_F(ChildStoreTest, TheInitialisedMainInstanceOwnsTheStore)
{
    EXPECT_EQ(ChildAccountStorage::mainContext(), main.get());
}

TEST_F(ChildStoreTest, FileUnderTheMainUsersFolderReadableByItsUserAlone)
{
    // The first save creates both the folder and the file, so their modes are those the store
    // itself sets.
    testkit::await(ChildAccountStorage::saveUser(child(7)));
    const QString path = testkit::home() + QStringLiteral("/5/child_accounts.db");
    EXPECT_EQ(ChildAccountStorage::_dbPath(), path);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(testkit::home() + QStringLiteral("/5")), 0700);
    // The journal files SQLite makes beside it take the same mode.
    const QStringList files = QDir(testkit::home() + QStringLiteral("/5")).entryList(QDir::Files);
    // At least the database is there. How many journal files lie beside it depends on SQLite's
    // state, so no exact number is expected.
    EXPECT_GE(files.size(), 1);
    for (const QString &f : files)
        EXPECT_EQ(modeOf(testkit::home() + QStringLiteral("/5/") + f), 0600) << f.toStdString();
}

TEST_F(ChildStoreTest, StoredUnreadCountWinsOverTheModels)
{
    testkit::await(ChildAccountStorage::saveUser(child(7, QStringLiteral("t1"), 2)));
    testkit::await(ChildAccountStorage::updateUnreadCount(7, 7));
    // The count goes from 2 to 7 by the update, and this save offers 0. The stored 7 must stay,
    // while the token and nickname are replaced.
    auto renamed = child(7, QStringLiteral("t2"), 0);
    renamed.nickName = QStringLiteral("renamed");
    testkit::await(ChildAccountStorage::saveUser(renamed));

    const auto users = testkit::await(ChildAccountStorage::getAllUsers());
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].unreadCount, 7);
    EXPECT_EQ(users[0].token, QStringLiteral("t2"));
    EXPECT_EQ(users[0].nickName, QStringLiteral("renamed"));
    // Two saves and one count update make three announcements.
    EXPECT_EQ(settledAnnouncements(), 3);

    // A stored null count also wins.
    testkit::await(ChildAccountStorage::updateUnreadCount(7, std::nullopt));
    testkit::await(ChildAccountStorage::saveUser(child(7, QStringLiteral("t3"), 9)));
    // The 9 is dropped because a row exists. What decides is whether the child is already stored,
    // not whether its count has a value.
    EXPECT_EQ(testkit::await(ChildAccountStorage::getAllUsers())[0].unreadCount, std::nullopt);
}

// Counterpart to the test above: with no row stored yet, the model's count is taken as it is, be
// it 4 or null.
TEST_F(ChildStoreTest, NewChildKeepsItsOwnCount)
{
    testkit::await(ChildAccountStorage::saveUser(child(1, QStringLiteral("a"), 4)));
    testkit::await(ChildAccountStorage::saveUser(child(2, QStringLiteral("b"), std::nullopt)));
    const auto users = testkit::await(ChildAccountStorage::getAllUsers());
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[0].unreadCount, 4);
    EXPECT_EQ(users[1].unreadCount, std::nullopt);
    EXPECT_EQ(users[0].nickName, QStringLiteral("child 1"));
}

TEST_F(ChildStoreTest, ListsChildrenWithATokenInTheKeysTextOrder)
{
    for (qint64 id : {99, 100, 3, 250})
        testkit::await(ChildAccountStorage::saveUser(child(id)));
    testkit::await(ChildAccountStorage::saveUser(child(42, QString())));
    testkit::await(ChildAccountStorage::saveUser(child(43, std::nullopt)));
    // The ids sort as text, character by character, so "100" and "250" come before "3", and "99"
    // is last. Children 42 and 43 are left out for their empty and missing tokens.
    EXPECT_EQ(idsOf(testkit::await(ChildAccountStorage::getAllUsers())), (QList<qint64>{100, 250, 3, 99}));
}

TEST_F(ChildStoreTest, SaveWithoutUserIdOnlyLogs)
{
    ChildAccountModel nobody;
    nobody.token = QStringLiteral("t");
    // Without an id there is no key to store under. The save still finishes without an exception,
    // writes no row and announces nothing.
    testkit::await(ChildAccountStorage::saveUser(nobody));
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
    EXPECT_EQ(settledAnnouncements(), 0);
}

TEST_F(ChildStoreTest, UnreadCountOfAnUnknownChildFailsAndAnnouncesNothing)
{
    try {
        testkit::await(ChildAccountStorage::updateUnreadCount(12, 3));
        // FAIL returns from the test and does not throw, so the handler below sees only exceptions
        // from the store.
        FAIL() << "no failure";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message, QStringLiteral("用户 12 不存在"));
    }
    EXPECT_EQ(settledAnnouncements(), 0);
    // The failed update must not have created a row for child 12.
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
}

TEST_F(ChildStoreTest, DeleteAnnouncesAndClearAllDoesNot)
{
    testkit::await(ChildAccountStorage::saveUser(child(1)));
    testkit::await(ChildAccountStorage::saveUser(child(2)));
    testkit::await(ChildAccountStorage::deleteUser(1));
    testkit::await(ChildAccountStorage::deleteUser(404)); // nothing there: still announced
    EXPECT_EQ(idsOf(testkit::await(ChildAccountStorage::getAllUsers())), QList<qint64>{2});
    // Two saves and two deletes make four, the delete of the unknown id 404 included.
    EXPECT_EQ(settledAnnouncements(), 4);
    testkit::await(ChildAccountStorage::clearAll());
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
    EXPECT_EQ(settledAnnouncements(), 4);
}

TEST_F(ChildStoreTest, ReopensForEachMainUser)
{
    testkit::await(ChildAccountStorage::saveUser(child(7)));
    main->user().loginUser().setUserId(6);
    // Changing the user id is enough: the next call opens the database of user 6, which is empty.
    // Going back to 5 finds child 7 again, so switching leaves the earlier file's contents alone.
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
    EXPECT_EQ(ChildAccountStorage::_dbPath(), testkit::home() + QStringLiteral("/6/child_accounts.db"));
    main->user().loginUser().setUserId(5);
    EXPECT_EQ(idsOf(testkit::await(ChildAccountStorage::getAllUsers())), QList<qint64>{7});
}

TEST_F(ChildStoreTest, LogoutEmptiesAndClosesThenTheNextMainUserOpensItsOwn)
{
    testkit::await(ChildAccountStorage::saveUser(child(7)));
    testkit::await(ChildAccountStorage::handleLogout());
    EXPECT_TRUE(ChildAccountStorage::_dbPath().isEmpty());
    // The one announcement is from the save; the logout adds none.
    EXPECT_EQ(settledAnnouncements(), 1);

    main->user().loginUser().setUserId(8);
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
    EXPECT_EQ(ChildAccountStorage::_dbPath(), testkit::home() + QStringLiteral("/8/child_accounts.db"));
    main->user().loginUser().setUserId(5);
    // User 5's children are gone after the logout, unlike after a mere change of user id, which
    // keeps them.
    EXPECT_TRUE(testkit::await(ChildAccountStorage::getAllUsers()).isEmpty());
}

TEST_F(ChildStoreTest, CheckFetchesEveryStoredChildWithoutAToken)
{
    QList<qint64> fetched;
    // Stands in for the real fetch and only notes the ids. A coroutine lambda reads its captures
    // from the lambda object, so it is kept in a named variable that outlives the awaited check.
    const auto fetch = [&](InstanceContext *f, qint64 id) -> QCoro::Task<> {
        EXPECT_EQ(f, main.get());
        fetched << id;
        co_return;
    };
    testkit::await(ChildAccountStorage::saveUser(child(1)));
    testkit::await(ChildAccountStorage::saveUser(child(2, QString())));
    testkit::await(ChildAccountStorage::saveUser(child(3, std::nullopt)));
    testkit::await(ChildAccountStorage::checkChildAccountState(fetch));
    // Child 1 has a token and is skipped, while the empty token of 2 and the missing one of 3 both
    // lead to a fetch. The check therefore sees rows that getAllUsers leaves out.
    EXPECT_EQ(fetched, (QList<qint64>{2, 3}));
}

// Uses no fixture, so no main instance is set up. The reset first drops what an earlier test in
// the same process may have left.
TEST(ChildStoreWithoutMainTest, FailsWithoutTheMainInstancesUserService)
{
    ChildAccountStorage::resetForTests();
    try {
        testkit::await(ChildAccountStorage::getAllUsers());
        FAIL() << "no failure";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message, QStringLiteral("UserService is not initialized"));
    }
}

TEST_F(ChildStoreTest, LoginRecordsChildrenReachTheStore)
{
    LoginModel record;
    record.userId = 5;
    // The children are given as 21, 20 and must come back as 20, 21, in key order and not in the
    // record's order.
    record.childUsers = QList<ChildAccountModel>{child(21), child(20)};
    main->user().loginUser().saveLoginModelData(record);
    // saveLoginModelData is not awaited, so the test waits for one announcement per child before
    // it reads the store.
    ASSERT_TRUE(testkit::waitUntil([&] { return announced >= 2; }));
    EXPECT_EQ(idsOf(testkit::await(ChildAccountStorage::getAllUsers())), (QList<qint64>{20, 21}));
}
