/*
 * Checks how account data moves between login records, the cache inside LoginUserData and the
 * preference keys beneath it. The tests write on one side and read on the other: LoginUserStorage
 * goes straight to the keys, while LoginUserData prefers what it has cached. Preferences have to
 * be loaded by awaiting Storage::getInstance before a write counts, which the fixtures do in
 * SetUp. Child accounts use the same key names behind their user id and an underscore. Two tables
 * near the end check key by key what forgetting an account and saving a nearly empty record leave
 * behind.
 */
#include "exception/im_error.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "storage/child_account_store_hooks.h"
#include "storage/login_user_data.h"
#include "util/clock.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

// Malformed JSON or a root that is not an object gives an empty object and no error, so a typo in
// a test's literal shows up as missing fields.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

class LoginUserDataTest : public ::testing::Test {
protected:
    void SetUp() override { testkit::await(Storage::getInstance()); }
    // Has no prefix, so it names the main account's keys, and it reads them past the cache of the
    // LoginUserData under test.
    LoginUserStorage main;
};

// Records what the account data asks of the child-account store.
struct FakeChildStore {
    QStringList calls;
    // The hooks hold a bare pointer to this object, so it must be declared before the
    // LoginUserData that receives them and outlive the tasks they start.
    ChildAccountStoreHooks hooks()
    {
        return {[this]() -> QCoro::Task<> { return clear(this); },
                [this](ChildAccountModel c) -> QCoro::Task<> { return save(this, std::move(c)); }};
    }

    // The coroutine is a static function that takes the pointer as a parameter, which is copied
    // into the coroutine frame. A capturing lambda that was itself a coroutine would reach its
    // captures through the lambda object, which may be gone when the body resumes.
    static QCoro::Task<> clear(FakeChildStore *self)
    {
        self->calls << QStringLiteral("clear");
        co_return;
    }
    static QCoro::Task<> save(FakeChildStore *self, ChildAccountModel c)
    {
        // A child without an id would be recorded as "save -1", so it still shows in the call
        // list.
        self->calls << QStringLiteral("save %1").arg(c.userId.value_or(-1));
        co_return;
    }
};

} // namespace

TEST_F(LoginUserDataTest, UnsetValuesReadTheirDefaults)
{
    LoginUserData d;
    EXPECT_EQ(d.userId(), 0);
    EXPECT_EQ(d.uuid(), QString());
    EXPECT_EQ(d.token(), QString());
    EXPECT_EQ(d.randomUid(), 0);
    EXPECT_EQ(d.voiceCallOn(), 0);
    EXPECT_EQ(d.supportType(), 0);
    EXPECT_FALSE(d.showFloating());
    EXPECT_TRUE(d.floatingSound());
    EXPECT_FALSE(d.floatingShock());
    EXPECT_TRUE(d.sendSound());
    // The save time has no default: without a stored one the getter throws, unlike the getters
    // above.
    EXPECT_THROW(d.tokenSaveTime(), Exception);
}

TEST_F(LoginUserDataTest, TokenSetterStampsItsSaveTimeAndNullRemovesBoth)
{
    // The clock is set in microseconds and the save time is kept as decimal text in milliseconds,
    // so 1717000000123000 is stored as 1717000000123.
    ManualClock clock(1'717'000'000'123'000);
    LoginUserData d;
    d.setToken(QStringLiteral("abc"));
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("abc"));
    EXPECT_EQ(main.getString(QStringLiteral("token_save_time")), QStringLiteral("1717000000123"));
    EXPECT_EQ(d.tokenSaveTime(), 1'717'000'000'123);

    // Logout stores the empty text with the logout's time.
    clock.advanceMs(5000);
    d.setToken(QString());
    EXPECT_EQ(d.token(), QString());
    EXPECT_TRUE(main.contains(QStringLiteral("token")));
    EXPECT_EQ(d.tokenSaveTime(), 1'717'000'005'123);

    // Unlike the empty text above, nullopt deletes the token together with its time, and reading
    // the time throws again.
    d.setToken(std::nullopt);
    EXPECT_FALSE(main.contains(QStringLiteral("token")));
    EXPECT_FALSE(main.contains(QStringLiteral("token_save_time")));
    EXPECT_THROW(d.tokenSaveTime(), Exception);
}

TEST_F(LoginUserDataTest, TokenSaveTimeThatIsNotDecimalIsAFormatError)
{
    LoginUserData d;
    // Written past the setter, which stores a proper number. The getter has to refuse the whole
    // text and not return the leading 12.
    main.putString(QStringLiteral("token_save_time"), QStringLiteral("12x"));
    EXPECT_THROW(d.tokenSaveTime(), Exception);
}

TEST_F(LoginUserDataTest, SaveLoginModelDataStoresEveryField)
{
    LoginUserData d;
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({
        "userId": 1001, "random_uid": 42, "userUUid": "u-1", "nickName": "n", "avatar": "a",
        "channelName": "chsf1", "sex": 2, "token": "tok", "randomNo": "R1", "phone": "138",
        "open_wallet": 1, "email": "e@x", "screen_time": 30, "user_type": 2, "modify_name_times": 3,
        "support_type": 1, "support_club_id": 5, "voice_call_on": 1})")));
    EXPECT_EQ(main.getInt(QStringLiteral("userId")), 1001);
    EXPECT_EQ(main.getInt(QStringLiteral("random_uid")), 42);
    // Several keys differ from the record's field names: userUUid is stored as uuId, nickName as
    // user_name, avatar as face_url, sex as user_gender and screen_time as screen_lock_time.
    EXPECT_EQ(main.getString(QStringLiteral("uuId")), QStringLiteral("u-1"));
    EXPECT_EQ(main.getString(QStringLiteral("user_name")), QStringLiteral("n"));
    EXPECT_EQ(main.getString(QStringLiteral("face_url")), QStringLiteral("a"));
    EXPECT_EQ(main.getString(QStringLiteral("channel")), QStringLiteral("chsf1"));
    EXPECT_EQ(main.getInt(QStringLiteral("user_gender")), 2);
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("tok"));
    EXPECT_EQ(main.getString(QStringLiteral("randomNo")), QStringLiteral("R1"));
    EXPECT_EQ(main.getString(QStringLiteral("user_phone")), QStringLiteral("138"));
    // A number in the record but text in the preferences, so it has to be read with getString.
    EXPECT_EQ(main.getString(QStringLiteral("open_wallet")), QStringLiteral("1"));
    EXPECT_EQ(main.getString(QStringLiteral("email")), QStringLiteral("e@x"));
    EXPECT_EQ(main.getInt(QStringLiteral("screen_lock_time")), 30);
    EXPECT_EQ(main.getInt(QStringLiteral("user_type")), 2);
    EXPECT_EQ(main.getInt(QStringLiteral("modify_name_times")), 3);
    EXPECT_EQ(main.getInt(QStringLiteral("support_type")), 1);
    EXPECT_EQ(main.getInt(QStringLiteral("support_club_id")), 5);
    EXPECT_EQ(d.voiceCallOn(), 1);
    // Nothing in this record belongs to these two keys, so saving it must not create them.
    EXPECT_FALSE(main.contains(QStringLiteral("retpwd")));
    EXPECT_FALSE(main.contains(QStringLiteral("area")));
    // The cache answers too, and a fresh object reads the same from the preferences.
    EXPECT_EQ(d.userId(), 1001);
    LoginUserData fresh;
    EXPECT_EQ(fresh.uuid(), QStringLiteral("u-1"));
    EXPECT_EQ(fresh.channel(), QStringLiteral("chsf1"));
}

TEST_F(LoginUserDataTest, MissingFieldsStoreTheirNullForms)
{
    LoginUserData d;
    // Leftovers under two keys whose fields the record lacks. They show that a missing value
    // removes the old one and does not leave it standing.
    main.putInt(QStringLiteral("user_type"), 9);
    main.putInt(QStringLiteral("screen_lock_time"), 9);
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5})")));
    EXPECT_EQ(main.getInt(QStringLiteral("voice_call_on")), 2);
    EXPECT_NE(d.voiceCallOn(), 1); // voice calls refused
    EXPECT_EQ(main.getInt(QStringLiteral("modify_name_times")), 1);
    EXPECT_EQ(main.getInt(QStringLiteral("support_type")), 0);
    // The key's presence is checked beside its value, so that the 0 read next is a stored 0 and
    // not a getter's default.
    EXPECT_TRUE(main.contains(QStringLiteral("support_club_id")));
    EXPECT_EQ(main.getInt(QStringLiteral("support_club_id")), 0);
    EXPECT_EQ(main.getInt(QStringLiteral("random_uid")), 0);
    EXPECT_TRUE(main.contains(QStringLiteral("user_gender")));
    EXPECT_EQ(main.getInt(QStringLiteral("user_gender")), 0);
    EXPECT_FALSE(main.contains(QStringLiteral("user_type")));
    EXPECT_FALSE(main.contains(QStringLiteral("screen_lock_time")));
    // The missing value is stored as the four-letter text "null", not as an absent key or an empty
    // text.
    EXPECT_EQ(main.getString(QStringLiteral("open_wallet")), QStringLiteral("null"));
}

TEST_F(LoginUserDataTest, AnswerWithoutTokenKeepsTheStoredTokenAndItsTime)
{
    ManualClock clock;
    LoginUserData d;
    d.setToken(QStringLiteral("old"));
    const qint64 saved = d.tokenSaveTime();
    clock.advanceMs(60'000);
    // An empty token and a missing one are treated alike: neither replaces the stored token nor
    // renews its time, although 60 seconds have passed on the clock.
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5, "token": ""})")));
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5})")));
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("old"));
    EXPECT_EQ(d.tokenSaveTime(), saved);

    // A token with text in it replaces both parts, so the time moves on by exactly the 60'000 ms
    // the clock was advanced.
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5, "token": "new"})")));
    EXPECT_EQ(d.token(), QStringLiteral("new"));
    EXPECT_EQ(d.tokenSaveTime(), saved + 60'000);
}

TEST_F(LoginUserDataTest, ChildAccountKeepsItsKeysUnderItsPrefix)
{
    LoginUserData mainData;
    mainData.setToken(QStringLiteral("main-token"));

    ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-uuid");
    child.token = QStringLiteral("child-token");
    child.nickName = QStringLiteral("child");
    LoginUserData d;
    // Saves the child's record under the prefix 77, which is its user id as text, so token becomes
    // 77_token and userId becomes 77_userId.
    d.setupWithSubAccount(child);

    EXPECT_EQ(d.loginUserStorage().prefix, QStringLiteral("77"));
    EXPECT_EQ(main.getString(QStringLiteral("77_token")), QStringLiteral("child-token"));
    EXPECT_EQ(main.getInt(QStringLiteral("77_userId")), 77);
    EXPECT_EQ(main.getString(QStringLiteral("77_uuId")), QStringLiteral("child-uuid"));
    // The child record carries no voice right: it starts refused.
    EXPECT_EQ(main.getInt(QStringLiteral("77_voice_call_on")), 2);
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("main-token"));
    // No uuid was ever stored for the main account, so one found here would mean that the child's
    // save had lost its prefix.
    EXPECT_FALSE(main.contains(QStringLiteral("uuId")));

    // Later setter calls on this object keep using the prefix: the new token and its time both
    // land under 77_, and the main token stays as it was.
    d.setToken(QStringLiteral("t2"));
    EXPECT_EQ(main.getString(QStringLiteral("77_token")), QStringLiteral("t2"));
    EXPECT_TRUE(main.contains(QStringLiteral("77_token_save_time")));
    EXPECT_EQ(mainData.token(), QStringLiteral("main-token"));
}

TEST_F(LoginUserDataTest, RemoveLoginDataForgetsTheAccountButKeepsSomeSettings)
{
    LoginUserData d;
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({
        "userId": 1001, "random_uid": 42, "userUUid": "u", "nickName": "n", "avatar": "a",
        "channelName": "c", "sex": 1, "token": "tok", "randomNo": "R", "phone": "138",
        "open_wallet": 1, "email": "e", "screen_time": 3, "user_type": 1, "modify_name_times": 4,
        "support_type": 1, "support_club_id": 9, "voice_call_on": 1})")));
    d.setLanguage(QStringLiteral("en"));
    d.setLastLanguage(QStringLiteral("zh"));
    d.setShowFloating(true);
    d.setSendSound(false);
    d.setCmsIsSaveLoginName(true);
    d.setServiceToken(QStringLiteral("st"));
    // These two keys are written directly and not through LoginUserData, and forgetting the
    // account must clear them all the same.
    main.putString(QStringLiteral("area_code"), QStringLiteral("86"));
    main.putString(QStringLiteral("screen_lock_code"), QStringLiteral("1234"));

    d.removeLoginData();

    EXPECT_EQ(d.userId(), 0);
    EXPECT_EQ(d.token(), QString());
    EXPECT_EQ(d.uuid(), QString());
    EXPECT_EQ(d.nickName(), QString());
    EXPECT_EQ(d.avatar(), QString());
    EXPECT_EQ(d.channel(), QString());
    // Some keys are put back to a starting value and not deleted: 0 for random_uid and 1 for
    // modify_name_times, which held 42 and 4.
    EXPECT_EQ(main.getInt(QStringLiteral("random_uid")), 0);
    EXPECT_EQ(main.getInt(QStringLiteral("modify_name_times")), 1);
    EXPECT_TRUE(main.contains(QStringLiteral("cms_save_login_name")));
    // The default of true is passed on purpose: a missing key would read as true, so only a stored
    // false passes.
    EXPECT_FALSE(main.getBool(QStringLiteral("cms_save_login_name"), true));
    for (const char *gone : {"uuId", "randomNo", "channel", "face_url", "user_name", "language", "area_code",
                             "token", "token_save_time", "open_wallet", "email", "service_token",
                             "show_floating", "send_sound", "screen_lock_time", "screen_lock_code", "user_type"})
        EXPECT_FALSE(main.contains(QString::fromLatin1(gone))) << gone;
    // From here on come the keys that outlive the account, each still holding the value it was
    // given above.
    EXPECT_EQ(main.getString(QStringLiteral("user_phone")), QStringLiteral("138"));
    EXPECT_EQ(main.getInt(QStringLiteral("voice_call_on")), 1);
    EXPECT_EQ(main.getInt(QStringLiteral("user_gender")), 1);
    EXPECT_EQ(main.getInt(QStringLiteral("support_club_id")), 9);
    EXPECT_EQ(main.getString(QStringLiteral("last_language")), QStringLiteral("zh"));
}

TEST_F(LoginUserDataTest, InitFillsTheCacheButKeepsWhatIsCached)
{
    main.putInt(QStringLiteral("userId"), 12);
    main.putString(QStringLiteral("uuId"), QStringLiteral("u"));
    LoginUserData d;
    d.setToken(QStringLiteral("cached"));
    // Changes the preference behind the object's back, so that cache and preferences disagree.
    // init may fill only what is not cached yet, so "cached" has to win over "other".
    main.putString(QStringLiteral("token"), QStringLiteral("other"));
    d.init();
    EXPECT_EQ(d.token(), QStringLiteral("cached"));
    EXPECT_EQ(d.cachedModel().userId, 12);
    EXPECT_EQ(d.cachedModel().userUUid, QStringLiteral("u"));

    // Cached values win over later preference changes.
    main.putInt(QStringLiteral("userId"), 13);
    EXPECT_EQ(d.userId(), 12);
}

TEST_F(LoginUserDataTest, ChildListWithEveryTokenReplacesTheStoreInOrder)
{
    FakeChildStore store;
    LoginUserData d(store.hooks());
    d.saveLoginModelData(LoginModel::fromJson(parse(
        R"({"userId": 1, "child_users": [{"userId": 3, "token": "a"}, {"userId": 2, "token": "b"}]})")));
    // The calls to the child store are not awaited by the save above, so the test waits until one
    // clear and two saves have been recorded.
    ASSERT_TRUE(testkit::waitUntil([&] { return store.calls.size() == 3; }));
    // clear has to come first, or it would wipe the children just saved. The saves follow the
    // order of the list, 3 before 2, and not the order of the ids.
    EXPECT_EQ(store.calls, (QStringList{QStringLiteral("clear"), QStringLiteral("save 3"), QStringLiteral("save 2")}));
}

TEST_F(LoginUserDataTest, ChildListWithAChildLackingATokenLeavesTheStoreAlone)
{
    FakeChildStore store;
    LoginUserData d(store.hooks());
    // One child without a usable token rules out the whole list. Child 3 is complete, yet not even
    // clear is called, so the store keeps what it had.
    d.saveLoginModelData(LoginModel::fromJson(parse(
        R"({"userId": 1, "child_users": [{"userId": 3, "token": "a"}, {"userId": 2, "token": ""}]})")));
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 1, "child_users": [{"userId": 3}]})")));
    // A lone object in place of the array is not read as a list of one child, even though it has a
    // token.
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 1, "child_users": {"userId": 3, "token": "a"}})")));
    // Gives tasks queued by the three saves a chance to run, since an unwanted call could
    // otherwise go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store.calls.isEmpty()) << store.calls.join(QLatin1Char(',')).toStdString();
}

TEST_F(LoginUserDataTest, ParseFailureStoresNothing)
{
    LoginUserData d;
    // The token is a number where text is expected, so an exception ends the save before the first
    // key is written, even for the valid userId.
    EXPECT_ANY_THROW(d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5, "token": 7})"))));
    EXPECT_FALSE(main.contains(QStringLiteral("userId")));
}

// Uses no fixture, because LoginUserDataTest would load the preferences in SetUp. Before that load
// a setter has no lasting effect, not even in the object's cache, so the getters go on answering
// their defaults.
TEST(LoginUserDataBeforeLoadTest, ReadsDefaultsAndWritesNothing)
{
    LoginUserData d;
    d.setVoiceCallOn(1);
    d.setRandomNo(QStringLiteral("R"));
    EXPECT_EQ(d.voiceCallOn(), 0);
    EXPECT_EQ(d.randomNo(), QString());
    // Loading the preferences only now shows that the earlier write was dropped and not merely
    // held back until the load.
    testkit::await(Storage::getInstance());
    EXPECT_FALSE(LoginUserStorage().contains(QStringLiteral("voice_call_on")));
}

// ---------------------------------------------------------------------------------------------
// The key tables: what a login record without values stores, and what forgetting the account
// does to each key, for the main account and under a child's prefix.

namespace {

// The outcome for a key once the account is forgotten: its old value stays, the key is deleted, or
// a fixed value is stored in its place.
enum class After { kept, removed, value };
struct KeyCase {
    const char *key;
    QJsonValue before;  // what the key holds before
    After after;
    // Stays Undefined for the other two outcomes, whose checks do not read it.
    QJsonValue expected = QJsonValue::Undefined; // for After::value
};

// Chooses the setter by the JSON type. Whatever is neither bool nor text is stored as an integer,
// and toInteger turns a value that is not a whole number into 0, so table entries should be bools,
// texts or whole numbers.
void putJson(const LoginUserStorage &s, const QString &key, const QJsonValue &v)
{
    if (v.isBool())
        s.putBool(key, v.toBool());
    else if (v.isString())
        s.putString(key, v.toString());
    else
        s.putInt(key, v.toInteger());
}

// Chooses the getter by the type of `like`, normally the expected value, so that both sides of a
// comparison have the same JSON type.
QJsonValue readJson(const LoginUserStorage &s, const QString &key, const QJsonValue &like)
{
    if (like.isBool())
        return s.getBool(key);
    if (like.isString())
        return s.getString(key);
    return s.getInt(key);
}

// One list both fills the keys and checks them afterwards, so a new key needs a single entry. For
// After::value the two values must differ, or an untouched key would pass: userId goes from 5 to 0
// and cms_save_login_name from true to false.
const QList<KeyCase> &forgetTable()
{
    static const QList<KeyCase> table = {
        {"uuId", "u", After::removed},
        {"userId", 5, After::value, 0},
        {"random_uid", 6, After::value, 0},
        {"randomNo", "R", After::removed},
        {"channel", "c", After::removed},
        {"face_url", "a", After::removed},
        {"user_name", "n", After::removed},
        {"user_gender", 2, After::kept},
        {"token", "tok", After::removed},
        {"token_save_time", "123", After::removed},
        {"user_phone", "138", After::kept},
        {"email", "e", After::removed},
        {"open_wallet", "1", After::removed},
        {"language", "en", After::removed},
        {"country_code", "US", After::removed},
        {"last_language", "zh", After::kept},
        {"last_country_code", "CN", After::kept},
        {"area_code", "86", After::removed},
        {"user_type", 3, After::removed},
        {"screen_lock_time", 30, After::removed},
        {"screen_lock_code", "1234", After::removed},
        {"modify_name_times", 4, After::value, 1},
        {"support_type", 1, After::kept},
        {"support_club_id", 9, After::kept},
        {"voice_call_on", 1, After::kept},
        {"show_floating", true, After::removed},
        {"floating_sound", false, After::removed},
        {"floating_shock", true, After::removed},
        {"app_setting_show_floating", true, After::removed},
        {"notification_display_detail", true, After::removed},
        {"send_sound", false, After::removed},
        {"forbid_add_friend_from_group", true, After::removed},
        {"service_token", "st", After::removed},
        {"cms_token", "ct", After::removed},
        {"cms_login_name", "cl", After::removed},
        {"cms_save_login_name", true, After::value, false},
        {"cms_language", "zh", After::removed},
    };
    return table;
}

// Writes straight to the storage, so a LoginUserData that already exists does not learn of these
// values by itself.
void fillAll(const LoginUserStorage &s)
{
    for (const KeyCase &c : forgetTable())
        putJson(s, QString::fromLatin1(c.key), c.before);
}

} // namespace

// The parameter is the key prefix: empty for the main account, 77 for a child.
class RemoveLoginDataTableTest : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override { testkit::await(Storage::getInstance()); }
};

TEST_P(RemoveLoginDataTableTest, ForgetsOrKeepsEachKey)
{
    const QString prefix = GetParam();
    LoginUserData d;
    if (!prefix.isEmpty()) {
        ChildAccountModel child;
        // The child's user id becomes its prefix, so with id 77 the object under test and `mine`
        // address the same keys.
        child.userId = prefix.toLongLong();
        child.token = QStringLiteral("child-token");
        d.setupWithSubAccount(child);
    }
    const LoginUserStorage mine(prefix);
    const LoginUserStorage mainKeys;
    // Must come after setupWithSubAccount, which writes keys itself: it stores voice_call_on as 2,
    // for example, where the table expects 1 to be kept.
    fillAll(mine);
    if (!prefix.isEmpty())
        fillAll(mainKeys);
    // Fills the cache from the preferences, so that the checks after the loop see a cache that was
    // emptied and not one that was never filled.
    d.init();

    d.removeLoginData();

    for (const KeyCase &c : forgetTable()) {
        const QString key = QString::fromLatin1(c.key);
        switch (c.after) {
        case After::kept:
            EXPECT_EQ(readJson(mine, key, c.before), c.before) << c.key;
            break;
        case After::removed:
            EXPECT_FALSE(mine.contains(key)) << c.key;
            break;
        case After::value:
            // Presence is checked as well, because a deleted key could read as a default equal to
            // the expected value.
            EXPECT_TRUE(mine.contains(key)) << c.key;
            EXPECT_EQ(readJson(mine, key, c.expected), c.expected) << c.key;
            break;
        }
        // A child's data never reaches the main account's keys.
        if (!prefix.isEmpty()) {
            // The main account holds the same values as the child, so a removal that ignored the
            // prefix would show here as a changed value.
            EXPECT_EQ(readJson(mainKeys, key, c.before), c.before) << "main " << c.key;
        }
    }
    // The cached identity is gone too.
    EXPECT_EQ(d.userId(), 0);
    EXPECT_EQ(d.token(), QString());
    EXPECT_EQ(d.uuid(), QString());
    EXPECT_EQ(d.channel(), QString());
}

// A gtest name may not be empty, so the empty prefix is shown as "main".
INSTANTIATE_TEST_SUITE_P(Accounts, RemoveLoginDataTableTest, ::testing::Values(QString(), QStringLiteral("77")),
                         [](const auto &info) { return info.param.isEmpty() ? std::string("main") : std::string("child"); });

namespace {
// One key and what it holds after a record with nothing but a user id has been saved.
struct DefaultCase {
    const char *key;
    QJsonValue stored; // Undefined: the key is absent afterwards
};
} // namespace

class SaveLoginModelDefaultsTest : public ::testing::TestWithParam<DefaultCase> {
protected:
    void SetUp() override { testkit::await(Storage::getInstance()); }
};

// A record that names only the user: each key gets its null form, and a token stored before
// (with its time) survives.
TEST_P(SaveLoginModelDefaultsTest, RecordWithoutTheValueStoresItsNullForm)
{
    const LoginUserStorage main;
    LoginUserData d;
    d.setToken(QStringLiteral("kept"));
    // Puts old text under the keys that have to disappear, since their absence would otherwise
    // prove nothing. Text will do for user_type and screen_lock_time too, because the check only
    // asks whether the key is still there.
    for (const char *key : {"uuId", "randomNo", "channel", "face_url", "user_name", "user_phone", "email",
                            "user_type", "screen_lock_time"})
        main.putString(QString::fromLatin1(key), QStringLiteral("old"));
    d.saveLoginModelData(LoginModel::fromJson(parse(R"({"userId": 5})")));

    // Each table entry repeats the whole save and looks at a single key, so a failing test points
    // to the key by its name.
    const QString key = QString::fromLatin1(GetParam().key);
    const QJsonValue expected = GetParam().stored;
    if (expected.isUndefined()) {
        EXPECT_FALSE(main.contains(key));
    } else {
        ASSERT_TRUE(main.contains(key));
        EXPECT_EQ(readJson(main, key, expected), expected);
    }
}

// The key serves as the test's name, so a key may appear only once here and may contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SaveLoginModelDefaultsTest, ::testing::Values(
    DefaultCase{"userId", 5},
    DefaultCase{"uuId", QJsonValue::Undefined},
    DefaultCase{"random_uid", 0},
    DefaultCase{"randomNo", QJsonValue::Undefined},
    DefaultCase{"channel", QJsonValue::Undefined},
    DefaultCase{"face_url", QJsonValue::Undefined},
    DefaultCase{"user_name", QJsonValue::Undefined},
    DefaultCase{"user_gender", 0},
    DefaultCase{"token", "kept"},
    DefaultCase{"user_phone", QJsonValue::Undefined},
    DefaultCase{"email", QJsonValue::Undefined},
    DefaultCase{"open_wallet", "null"},
    DefaultCase{"user_type", QJsonValue::Undefined},
    DefaultCase{"screen_lock_time", QJsonValue::Undefined},
    DefaultCase{"modify_name_times", 1},
    DefaultCase{"support_type", 0},
    DefaultCase{"support_club_id", 0},
    DefaultCase{"voice_call_on", 2}),
    [](const auto &info) { return std::string(info.param.key); });
