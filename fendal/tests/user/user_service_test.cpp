// The user service on a signed-in instance, against the fake API server.
#include "../runtime/runtime_fixture.h"

#include "database/user_database.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace runtime_test;
using testkit::ApiReply;
using testkit::FakeApiCatalogue;

namespace {

// Lookups by UUID and by user ID both go to this path, so one scripted reply or one request count
// covers either kind.
const QString kFind = QStringLiteral("core/channel/friend/account_find");

// The tests run against an instance that has resumed a stored login instead of making a fresh one,
// so token, profile and stores are in place before a body starts. They script the server with
// api.on(), call the service, and check its result against the user database or the login user.
class UserServiceTest : public RuntimeTest {
protected:
    // storeLogin() has to come before start(), which picks the stored login up. If the wait at the
    // end fails, GoogleTest skips the test body, so nothing runs against a half-refreshed account.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        storeLogin();
        start();
        // The resumed login refreshes the profile in the background: let it land before a test
        // changes the account's data, or its late answer would write over the change.
        ASSERT_TRUE(waitForLog(QStringLiteral("UserService fetchLoginUserInfo 语音权限：1")));
    }
    UserService &user() { return instance->user(); }
    // Writes straight to the user database, past the service, so the row exists without a server
    // request having been made.
    void storeUser(qint64 id, const QString &nickName)
    {
        testkit::await(instance->stores().userDatabase().save(UserModel::fromMap(FakeApiCatalogue::user(id, nickName))));
    }
    // Empty when there is no such row. Callers that use -> on the result at once count on the row
    // being there.
    std::optional<UserModel> stored(qint64 id)
    {
        return testkit::await(instance->stores().userDatabase().queryUser(id));
    }
};

} // namespace

TEST_F(UserServiceTest, CacheFirstReturnsTheStoredUserThenAnnouncesTheFreshOne)
{
    storeUser(3001, QStringLiteral("Old"));
    int updates = 0;
    // Declared after the counter its listener refers to, so it is destroyed first.
    QObject context;
    instance->onUserListUpdate().listen(&context, [&] { ++updates; });

    // The server is down: the stored user comes back at once, and nothing is reported.
    api.on(kFind, ApiReply::text("unavailable", "text/plain", 503));
    auto found = testkit::await(user().fetchUserInfoByUUID(QStringLiteral("uuid-3001")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nickName, QStringLiteral("Old"));
    // The service has already answered from the store by now; the request it makes behind that
    // answer is seen only by waiting for the server's count.
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(kFind) == 1; }));
    // The predicate is never true, so this wait runs out its limit of 50 and gives the failed
    // reply time to be handled. Without it the next check could pass merely because nothing had
    // happened yet.
    testkit::waitUntil([] { return false; }, 50);
    EXPECT_EQ(stored(3001)->nickName, QStringLiteral("Old"));

    // The server answers: still the stored user at once, and the fresh one is announced and stored.
    api.on(kFind, ApiReply::ok(QJsonObject{{"friend", FakeApiCatalogue::user(3001, QStringLiteral("Fresh"))}}));
    // Starts the count again, so the wait at the end is met only by an announcement made from here
    // on.
    updates = 0;
    found = testkit::await(user().fetchUserInfoByUUID(QStringLiteral("uuid-3001")));
    ASSERT_TRUE(found);
    // The server would already say "Fresh" here, so "Old" shows that the returned value came from
    // the store.
    EXPECT_EQ(found->nickName, QStringLiteral("Old"));
    // The refresh goes on after the fetch has returned, so the row is polled until the new name is
    // in it.
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(3001)->nickName == QStringLiteral("Fresh"); }));
    // The user-list stream is throttled: its held update goes out when the period ends.
    clock.advanceMs(1000);
    EXPECT_TRUE(testkit::waitUntil([&] { return updates > 0; }));
}

// With no row to answer from, the call takes the server's user as its result. The row can be read
// as soon as the fetch returns, without the polling the cache-first case needs.
TEST_F(UserServiceTest, AUserNotStoredWaitsForTheServer)
{
    auto found = testkit::await(user().fetchUserInfoByUUID(QStringLiteral("uuid-3001")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nickName, QStringLiteral("Found"));
    EXPECT_TRUE(stored(3001).has_value());

    // A successful reply without a "friend" entry means that no user was found: the result is
    // empty and nothing is thrown. The UUID is a new one, because uuid-3001 is stored by now and
    // would be answered locally.
    api.on(kFind, ApiReply::ok(QJsonObject{}));
    EXPECT_FALSE(testkit::await(user().fetchUserInfoByUUID(QStringLiteral("uuid-4004"))).has_value());
}

// These two reads ask the server before the store. A failed request is thrown to the caller even
// though a row exists; the row is used only when the server answers but names no user.
TEST_F(UserServiceTest, ServerFirstReadsFailWithTheServerEvenWhenStored)
{
    storeUser(3001, QStringLiteral("Old"));
    api.on(kFind, ApiReply::text("down", "text/plain", 503));
    EXPECT_THROW(testkit::await(user().fetchUserByUserId(3001)), IMError);
    EXPECT_THROW(testkit::await(user().fetchUserInfoByUUIDLatest(QStringLiteral("uuid-3001"))), IMError);

    // A server answer without a user gives the stored one.
    api.on(kFind, ApiReply::ok(QJsonObject{}));
    const auto found = testkit::await(user().fetchUserByUserId(3001));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nickName, QStringLiteral("Old"));
    EXPECT_EQ(api.requests(kFind).last().jsonObject().value("user_id").toInteger(), 3001);
}

TEST_F(UserServiceTest, LocalFriendReads)
{
    UserModel friendUser = UserModel::fromMap(FakeApiCatalogue::user(5, QStringLiteral("Anna")));
    // One row with friendType 1 is enough for the count, the full list and the keyword search
    // below.
    friendUser.friendType = 1;
    testkit::await(instance->stores().userDatabase().save(friendUser));
    EXPECT_EQ(testkit::await(user().fetchFriendCount()), 1);
    EXPECT_EQ(testkit::await(user().fetchAllFriends()).size(), 1);
    // The lower-case keyword finds "Anna", so the match ignores case.
    EXPECT_EQ(testkit::await(user().fetchFriendsByKeyword(QStringLiteral("ann"))).size(), 1);
    // A keyword made of punctuation alone gives an empty list, not an error.
    EXPECT_TRUE(testkit::await(user().fetchFriendsByKeyword(QStringLiteral("#$%"))).isEmpty());
}

TEST_F(UserServiceTest, LocalReadsWithoutARuntimeFindNothing)
{
    // Without a runtime the local reads give an empty list and zero instead of throwing.
    user().setRuntime(nullptr);
    EXPECT_TRUE(testkit::await(user().fetchAllFriends()).isEmpty());
    EXPECT_EQ(testkit::await(user().fetchFriendCount()), 0);
    // Put back so that the rest of the instance's life, teardown included, has its runtime again.
    user().setRuntime(&instance->config());
}

namespace {
struct AvatarCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char *name;
    QJsonValue data;
    // The address expected in three places: the returned value, the login user in memory and the
    // stored face_url.
    QString stored;
};
} // namespace

class UploadAvatarTest : public UserServiceTest, public ::testing::WithParamInterface<AvatarCase> {};

TEST_P(UploadAvatarTest, StoresAndReturnsTheNewAddress)
{
    const QString path = testkit::home() + QStringLiteral("/me.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    // QFile buffers its writes; closing puts the bytes on disk before the upload opens the same
    // path.
    file.close();
    // A value to be replaced. In the "neither" case the expected address is empty, which would
    // prove little if the avatar had been empty from the start.
    user().loginUser().setAvatar(QStringLiteral("old"));
    api.on(QStringLiteral("imoss/upload/avatar"), ApiReply::ok(GetParam().data));
    EXPECT_EQ(testkit::await(user().uploadAvatar(path, QStringLiteral("me.png"))), GetParam().stored);
    EXPECT_EQ(user().loginUser().avatar(), GetParam().stored);
    // Read through a separate storage object, so this checks the persisted value and not the one
    // held by the login user.
    EXPECT_EQ(LoginUserStorage().getString(QStringLiteral("face_url")), GetParam().stored);
}

// avatar_url wins when it holds a string; when it is null or missing, smfileUrl is taken. With
// neither, the result is an empty address, which also overwrites the old one.
INSTANTIATE_TEST_SUITE_P(Replies, UploadAvatarTest, ::testing::Values(
    AvatarCase{"avatarUrl", QJsonObject{{"avatar_url", "https://a/1"}, {"smfileUrl", "https://a/s"}}, "https://a/1"},
    AvatarCase{"nullAvatarUrl", QJsonObject{{"avatar_url", QJsonValue::Null}, {"smfileUrl", "https://a/s"}}, "https://a/s"},
    AvatarCase{"smfileUrlOnly", QJsonObject{{"smfileUrl", "https://a/s"}}, "https://a/s"},
    AvatarCase{"neither", QJsonObject{}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The comparison is strict about type: the string "1" counts as off, as do a missing key and null
// data.
TEST_F(UserServiceTest, InviteCodeSwitchIsOnOnlyForTheNumberOne)
{
    const QString path = QStringLiteral("usercenter/user/config/invite_code_switch");
    for (const auto &[data, expected] : QList<std::pair<QJsonValue, bool>>{
             {QJsonObject{{"invite_code_switch", 1}}, true},
             {QJsonObject{{"invite_code_switch", 0}}, false},
             {QJsonObject{}, false},
             {QJsonObject{{"invite_code_switch", "1"}}, false},
             {QJsonValue::Null, false}}) {
        api.on(path, ApiReply::ok(data));
        // The value is wrapped in an object for the failure message because QJsonDocument takes an
        // object or an array, not a bare value.
        EXPECT_EQ(testkit::await(user().inviteCodeSwitchSate()), expected) << QJsonDocument(QJsonObject{{"d", data}}).toJson().toStdString();
    }
}

TEST_F(UserServiceTest, FetchLoginUserInfoStoresTheProfileAndLogsTheVoiceRight)
{
    // This profile has neither a token nor a voice right. The token must therefore survive the
    // update, while the voice right falls back to 2 in the login user and is logged as null, where
    // the refresh at start logged 1.
    QJsonObject profile{{"userId", 1001}, {"userUUid", kUuid}, {"nickName", "Renamed"}, {"channelName", kChannel}};
    api.on(QStringLiteral("usercenter/user/user_info"), ApiReply::ok(profile));
    const LoginModel model = testkit::await(user().fetchLoginUserInfo());
    EXPECT_EQ(model.nickName, QStringLiteral("Renamed"));
    EXPECT_EQ(user().loginUser().nickName(), QStringLiteral("Renamed"));
    EXPECT_EQ(user().loginUser().voiceCallOn(), 2);
    EXPECT_EQ(instance->token(), kToken); // a profile keeps the token
    EXPECT_TRUE(waitForLog(QStringLiteral("UserService fetchLoginUserInfo 语音权限：null")));

    // A successful reply whose data is an array cannot be read as a profile, and the fetch throws.
    api.on(QStringLiteral("usercenter/user/user_info"), ApiReply::ok(QJsonArray{}));
    EXPECT_ANY_THROW(testkit::await(user().fetchLoginUserInfo()));
}

TEST_F(UserServiceTest, AProfileAnsweredAfterItsLoginEndedIsNotStored)
{
    QJsonObject stale{{"userId", 2002}, {"userUUid", "uuid-2002"}, {"nickName", "Stale"}, {"token", "token-2002"}};
    api.on(QStringLiteral("usercenter/user/user_info"), ApiReply::ok(stale).after(200));
    // The refresh at start has already asked for the profile, so the wait below compares with this
    // baseline and not with zero.
    const int before = api.count(QStringLiteral("usercenter/user/user_info"));
    // QCoro tasks start running when they are called, so the request goes out while the test keeps
    // the task and carries on. The reply is held back by 200, which leaves room to end the login
    // in between.
    auto fetching = user().fetchLoginUserInfo();
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(QStringLiteral("usercenter/user/user_info")) > before; }));
    instance->markLoggedOut(); // the login ends while the request is out
    EXPECT_ANY_THROW(testkit::await(std::move(fetching)));
    // The late reply names another account; the unchanged UUID shows that its identity was not
    // taken over.
    EXPECT_EQ(user().loginUser().uuid(), kUuid);
    EXPECT_NE(user().loginUser().nickName(), QStringLiteral("Stale"));
}

// A refusal throws and leaves token, message store and realtime service as they were. Agreement
// takes all three down.
TEST_F(UserServiceTest, LogoutRequestLogsOutOnlyWhenTheServerAgrees)
{
    api.on(QStringLiteral("usercenter/user/logout"), ApiReply::status(90002, QStringLiteral("no")));
    EXPECT_THROW(testkit::await(user().logoutRequest()), IMError);
    EXPECT_EQ(instance->token(), kToken);
    EXPECT_TRUE(isOpen(instance->stores().messageDatabase()));
    EXPECT_NE(instance->pubnubService(), nullptr);

    api.on(QStringLiteral("usercenter/user/logout"), ApiReply::ok());
    EXPECT_TRUE(testkit::await(user().logoutRequest()));
    // The request still carries the token that is cleared by the time the call returns, so it has
    // to be built before the local logout.
    EXPECT_EQ(api.requests(QStringLiteral("usercenter/user/logout")).last().jsonObject().value("token").toString(), kToken);
    EXPECT_EQ(instance->token(), QString());
    EXPECT_FALSE(isOpen(instance->stores().messageDatabase()));
    EXPECT_EQ(instance->pubnubService(), nullptr);
}

TEST_F(UserServiceTest, DeleteAccountLogsOutToo)
{
    EXPECT_TRUE(testkit::await(user().deleteAccount()));
    EXPECT_EQ(api.requests(QStringLiteral("usercenter/user/cancel")).last().jsonObject().value("token").toString(), kToken);
    EXPECT_EQ(instance->token(), QString());
    EXPECT_EQ(instance->pubnubService(), nullptr);
}

TEST_F(UserServiceTest, ChildAccountInfoIsStoredAndListedWithItsToken)
{
    const ChildAccountModel child = testkit::await(user().fetchChildAccountInfo(2001));
    EXPECT_EQ(child.userId, 2001);
    EXPECT_EQ(api.requests(QStringLiteral("usercenter/user/child/info")).last().jsonObject().value("child_user_id").toInteger(), 2001);
    // Polled, so the test does not depend on the child being stored before the fetch returns.
    ASSERT_TRUE(testkit::waitUntil([&] { return testkit::await(user().fetchChildAccountList()).size() == 1; }));
    EXPECT_EQ(testkit::await(user().fetchChildAccountList()).first().token, QStringLiteral("token-2001"));
}

TEST_F(UserServiceTest, ARemarkTheServerTookIsStoredAndARefusedOneIsNot)
{
    storeUser(3001, QStringLiteral("Echo"));
    EXPECT_TRUE(testkit::await(user().updateFriendRemark(3001, QStringLiteral("Ec"))));
    ASSERT_TRUE(stored(3001));
    EXPECT_EQ(stored(3001)->remark, QStringLiteral("Ec"));
    // Only the remark changes; the rest of the row must not be lost when it is written back.
    EXPECT_EQ(stored(3001)->nickName, QStringLiteral("Echo"));

    api.on(QStringLiteral("core/channel/friend/remark"), ApiReply::status(10010, QStringLiteral("refused")));
    EXPECT_THROW(testkit::await(user().updateFriendRemark(3001, QStringLiteral("Other"))), IMError);
    EXPECT_EQ(stored(3001)->remark, QStringLiteral("Ec"));
    // A user the account never stored is not made up.
    api.on(QStringLiteral("core/channel/friend/remark"), ApiReply::ok());
    EXPECT_TRUE(testkit::await(user().updateFriendRemark(4242, QStringLiteral("x"))));
    EXPECT_FALSE(stored(4242));
}

// Whole bodies are compared in the first three requests, so an extra key fails as surely as a
// missing one. The account key is userId for the nickname, while the remark names the friend with
// user_id.
TEST_F(UserServiceTest, RequestsCarryTheAccountAndTheirArguments)
{
    // The null QString given as the remark is sent as JSON null, not as an empty string or a
    // missing key.
    testkit::await(user().applyAddFriends(QStringLiteral("R1"), QStringLiteral("hi"), QString()));
    EXPECT_EQ(api.requests(QStringLiteral("core/channel/friend/request")).last().jsonObject(),
              (QJsonObject{{"user_rno", "R1"}, {"content", "hi"}, {"remark", QJsonValue::Null}}));
    EXPECT_TRUE(testkit::await(user().updateNickname(QStringLiteral("Neo"))));
    EXPECT_EQ(api.requests(QStringLiteral("usercenter/user/update_user_info")).last().jsonObject(),
              (QJsonObject{{"userId", 1001}, {"nickname", "Neo"}}));
    EXPECT_TRUE(testkit::await(user().updateFriendRemark(5, QStringLiteral("pal"))));
    EXPECT_EQ(api.requests(QStringLiteral("core/channel/friend/remark")).last().jsonObject(),
              (QJsonObject{{"user_id", 5}, {"remark", "pal"}}));
    EXPECT_EQ(testkit::await(user().fetchNewFriendsApplyAccount()), 0);
    EXPECT_TRUE(testkit::await(user().deleteFriend(5)));
    EXPECT_TRUE(testkit::await(user().addUserToBlackList(5)));
    EXPECT_TRUE(testkit::await(user().removeUserFromBlackList(5)));
    EXPECT_TRUE(testkit::await(user().searchAccountReply(QStringLiteral("more"))));
    const auto search = testkit::await(user().searchAccountByRandomNo(QStringLiteral("3001001")));
    ASSERT_TRUE(search && search->friendUser);
    EXPECT_EQ(search->friendUser->userId, 3001);
}
