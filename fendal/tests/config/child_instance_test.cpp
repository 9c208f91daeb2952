/*
 * Checks how Fendal::initialize treats an instance made with and without a child login: whether it
 * becomes the main context of ChildAccountStorage, and under which key prefix its login data is
 * kept. That main context is static, so a MainInstanceProbe has to be created before the instance
 * under test and outlive it. The last test makes a child with a token and therefore also sets up a
 * local realtime server.
 */
#include "config/fendal.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "testkit/fake_realtime_server.h"
#include "user/user_service.h"
#include "util/settings.h"

#include <gtest/gtest.h>

using namespace fendal;

namespace {

// Which instance the child-account store was given as its main one.
struct MainInstanceProbe {
    // Clearing the context first means that a context found later was set by the instance made in
    // between.
    MainInstanceProbe() { ChildAccountStorage::setMainContext(nullptr); }
    ~MainInstanceProbe() { ChildAccountStorage::resetForTests(); }
    // A list of no or one entry, so that "none given" and "this one given" are compared the same
    // way.
    QList<InstanceContext *> given() const
    {
        if (InstanceContext *main = ChildAccountStorage::mainContext())
            return {main};
        return {};
    }
};

// The realtime configuration is empty; the tests using this helper check state that is there once
// initialize has finished.
std::unique_ptr<Fendal> makeInstance(std::optional<ChildAccountModel> child = std::nullopt)
{
    return testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}, std::move(child)));
}

} // namespace

TEST(FendalChildInstanceTest, WithoutChildLoginTheInstanceIsTheStoresMain)
{
    MainInstanceProbe probe;
    auto f = makeInstance();
    EXPECT_FALSE(f->isChild());
    EXPECT_EQ(probe.given(), QList<InstanceContext *>{f.get()});
    // With an empty prefix the main instance stores its token as "token", while child 77 stores it
    // as "77_token".
    EXPECT_EQ(f->user().loginUser().loginUserStorage().prefix, QString());
}

TEST(FendalChildInstanceTest, ChildWithoutUserIdCountsAsNoChildLogin)
{
    MainInstanceProbe probe;
    // The user id stays unset; a token alone does not make a child.
    ChildAccountModel child;
    child.token = QStringLiteral("t");
    auto f = makeInstance(child);
    EXPECT_FALSE(f->isChild());
    EXPECT_EQ(probe.given(), QList<InstanceContext *>{f.get()});
}

TEST(FendalChildInstanceTest, ChildLoginKeepsItsDataUnderItsPrefix)
{
    // The child's stored token resumes its login, which connects to the realtime service.
    testkit::FakeRealtimeServer realtime;
    realtime.setKeys(QStringLiteral("pub"), QStringLiteral("sub"), QStringLiteral("0123456789abcdef"));
    ASSERT_TRUE(realtime.listen());
    // The settings are shared by the whole process, so the origin is saved here and put back at
    // the end.
    const QString savedOrigin = Settings::current().pubnubOrigin;
    Settings::current().pubnubOrigin = realtime.origin();
    // The storage has to be loaded before the main token is written to it.
    testkit::await(Storage::getInstance());
    // A LoginUserStorage without a prefix writes the main account's key; the check further down
    // shows that the child did not overwrite it.
    LoginUserStorage().putString(QStringLiteral("token"), QStringLiteral("main-token"));
    MainInstanceProbe probe;
    ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-uuid");
    child.token = QStringLiteral("child-token");
    auto f = testkit::await(Fendal::initialize({}, PubNubConfig{realtime.publishKey(), realtime.subscribeKey(), realtime.cipherKey()},
                                               ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}, child));
    EXPECT_TRUE(f->isChild());
    EXPECT_TRUE(probe.given().isEmpty());
    EXPECT_EQ(f->user().loginUser().userId(), 77);
    EXPECT_EQ(f->user().loginUser().uuid(), QStringLiteral("child-uuid"));
    EXPECT_EQ(Storage::getString(QStringLiteral("77_token")), QStringLiteral("child-token"));
    EXPECT_EQ(Storage::getString(QStringLiteral("token")), QStringLiteral("main-token"));
    EXPECT_NE(f->pubnubService(), nullptr);
    // The instance goes while the realtime server still runs and before the origin changes back.
    f.reset();
    Settings::current().pubnubOrigin = savedOrigin;
}
