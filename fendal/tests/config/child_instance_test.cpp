#include "config/fendal.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "user/child_account_store_hooks.h"
#include "user/login_user_data.h"
#include "user/user_service.h"

#include <gtest/gtest.h>

using namespace fendal;

namespace {

// Notes which instance the child-account store was given as its main one.
struct MainInstanceProbe {
    QList<Fendal *> given;
    const ChildAccountStoreHooks saved = ChildAccountStoreHooks::current();
    MainInstanceProbe()
    {
        ChildAccountStoreHooks::current().setMainInstance = [this](Fendal *f) { given << f; };
    }
    ~MainInstanceProbe() { ChildAccountStoreHooks::current() = saved; }
};

std::unique_ptr<Fendal> make(std::optional<ChildAccountModel> child = std::nullopt)
{
    return testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}, std::move(child)));
}

} // namespace

TEST(FendalChildInstanceTest, WithoutChildLoginTheInstanceIsTheStoresMain)
{
    MainInstanceProbe probe;
    auto f = make();
    EXPECT_FALSE(f->isChild());
    EXPECT_EQ(probe.given, QList<Fendal *>{f.get()});
    EXPECT_EQ(f->user().loginUser().loginUserStorage().prefix, QString());
}

TEST(FendalChildInstanceTest, ChildWithoutUserIdCountsAsNoChildLogin)
{
    MainInstanceProbe probe;
    ChildAccountModel child;
    child.token = QStringLiteral("t");
    auto f = make(child);
    EXPECT_FALSE(f->isChild());
    EXPECT_EQ(probe.given, QList<Fendal *>{f.get()});
}

TEST(FendalChildInstanceTest, ChildLoginKeepsItsDataUnderItsPrefix)
{
    testkit::await(Storage::getInstance());
    LoginUserStorage().putString(QStringLiteral("token"), QStringLiteral("main-token"));
    MainInstanceProbe probe;
    ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-uuid");
    child.token = QStringLiteral("child-token");
    auto f = make(child);
    EXPECT_TRUE(f->isChild());
    EXPECT_TRUE(probe.given.isEmpty());
    EXPECT_EQ(f->user().loginUser().userId(), 77);
    EXPECT_EQ(f->user().loginUser().uuid(), QStringLiteral("child-uuid"));
    EXPECT_EQ(Storage::getString(QStringLiteral("77_token")), QStringLiteral("child-token"));
    EXPECT_EQ(Storage::getString(QStringLiteral("token")), QStringLiteral("main-token"));
}
