/*
 * Keeps the signed-in account's values in prefixed preferences and mirrors the six identity values
 * in memory. A static table holds the rules of each key, and write() applies them, so single
 * setters, storing a whole login record and forgetting the account treat a null alike. Getters of
 * mirrored values ask memory first and the preferences second, while the others read the
 * preferences on each call. The storage object fixes the key prefix, so switching to a child
 * account replaces it before any of the child's data is written. Children found in a login record
 * are passed on to the child store in a detached task.
 */
#include "storage/login_user_data.h"

#include "exception/im_error.h"
#include "storage/child_account_storage.h"
#include "util/clock.h"
#include "util/detached.h"

#include <array>

namespace fendal {

// Taking the hooks does not open the child store; that happens when one of them is called.
LoginUserData::LoginUserData() : LoginUserData(ChildAccountStorage::hooks()) {}

LoginUserData::LoginUserData(ChildAccountStoreHooks childStore) : m_childStore(std::move(childStore)) {}

namespace {

// With clear, removeLoginData writes a null under the key, which may leave a default behind:
// "userId" ends as 0, while "email" is removed. With keep, the stored value is not touched.
enum class Forget { keep, clear };

using RecordValue = std::optional<LoginPrefValue> (*)(const LoginModel &);

// The member is a template argument, so each use is a plain function that fits RecordValue. A
// member missing from the record gives null, which write() then treats by the key's null rule.
template<auto Member>
std::optional<LoginPrefValue> field(const LoginModel &record)
{
    const auto &value = record.*Member;
    if (!value)
        return std::nullopt;
    return LoginPrefValue(*value);
}

// Never gives null: a record without a gender stores 0, although the null rule of "user_gender"
// would remove the key.
std::optional<LoginPrefValue> sexOrZero(const LoginModel &record)
{
    return LoginPrefValue(record.sex.value_or(qint64(0)));
}

} // namespace

// One preference key of an account: what storing a null does (write `nullWrites`, or remove the
// key when it has none), whether removeLoginData forgets it (the null rule again) or keeps it,
// which member of a server record saveLoginModelData stores under it, and which member of the
// in-memory record caches it.
struct LoginKeyDescriptor {
    // The text without the account's prefix, which the storage object adds.
    QString key;
    // Empty means that storing a null removes the key.
    std::optional<LoginPrefValue> nullWrites;
    Forget onRemove;
    // Null for keys a login record does not fill directly; saveLoginModelData skips them.
    RecordValue fromRecord = nullptr;
    // A key sets at most one of the two cache members, and it must match the type of the key's
    // values: write() unpacks with std::get, which throws on another type.
    std::optional<QString> LoginModel::*cachedText = nullptr;
    std::optional<qint64> LoginModel::*cachedInt = nullptr;
};

namespace {

using K = LoginUserData::Key;
// The explicit qint64 selects the integer alternative of the variant, so write() stores it with
// putInt.
const LoginPrefValue kZero = LoginPrefValue(qint64(0));

// Every key of the account in one table, indexed by LoginUserData::Key.
const std::array<LoginKeyDescriptor, size_t(K::count)> &keyTable()
{
    // Built once, at the first call. A new Key needs its own set() line here, since an entry left
    // out would keep an empty key text.
    static const std::array<LoginKeyDescriptor, size_t(K::count)> table = [] {
        std::array<LoginKeyDescriptor, size_t(K::count)> t;
        // Places each entry by its Key, so the order of the lines below need not follow the enum.
        auto set = [&t](K k, LoginKeyDescriptor d) { t[size_t(k)] = std::move(d); };
        // An empty optional: keys given this as their null rule are removed when a null is stored.
        const std::optional<LoginPrefValue> remove;
        set(K::uuid, {"uuId", remove, Forget::clear, field<&LoginModel::userUUid>, &LoginModel::userUUid});
        set(K::userId, {"userId", kZero, Forget::clear, field<&LoginModel::userId>, nullptr, &LoginModel::userId});
        set(K::randomUid, {"random_uid", kZero, Forget::clear, field<&LoginModel::randomUid>});
        set(K::randomNo, {"randomNo", remove, Forget::clear, field<&LoginModel::randomNo>});
        set(K::channel, {"channel", remove, Forget::clear, field<&LoginModel::channelName>, &LoginModel::channelName});
        set(K::avatar, {"face_url", remove, Forget::clear, field<&LoginModel::avatar>, &LoginModel::avatar});
        set(K::nickName, {"user_name", remove, Forget::clear, field<&LoginModel::nickName>, &LoginModel::nickName});
        set(K::userSex, {"user_gender", remove, Forget::keep, sexOrZero});
        // Stored by a login record only when not empty: see saveLoginModelData.
        set(K::token, {"token", remove, Forget::clear, nullptr, &LoginModel::token});
        set(K::tokenSaveTime, {"token_save_time", remove, Forget::clear});
        set(K::phone, {"user_phone", remove, Forget::keep, field<&LoginModel::phone>});
        set(K::email, {"email", remove, Forget::clear, field<&LoginModel::email>});
        set(K::openWallet, {"open_wallet", remove, Forget::clear, field<&LoginModel::openWallet>});
        set(K::language, {"language", remove, Forget::clear});
        set(K::countryCode, {"country_code", remove, Forget::clear});
        set(K::lastLanguage, {"last_language", remove, Forget::keep});
        set(K::lastCountryCode, {"last_country_code", remove, Forget::keep});
        set(K::areaCode, {"area_code", remove, Forget::clear});
        set(K::userType, {"user_type", remove, Forget::clear, field<&LoginModel::userType>});
        set(K::screenLockTime, {"screen_lock_time", remove, Forget::clear, field<&LoginModel::screenTime>});
        set(K::screenLockCode, {"screen_lock_code", remove, Forget::clear});
        set(K::modifyNameTimes, {"modify_name_times", LoginPrefValue(qint64(1)), Forget::clear, field<&LoginModel::modifyNameTimes>});
        set(K::supportType, {"support_type", kZero, Forget::keep, field<&LoginModel::supportType>});
        set(K::supportClubId, {"support_club_id", kZero, Forget::keep, field<&LoginModel::supportClubId>});
        // 2 for a missing right: voice calls stay refused until the server says 1.
        set(K::voiceCallOn, {"voice_call_on", LoginPrefValue(qint64(2)), Forget::keep, field<&LoginModel::voiceCallOn>});
        set(K::showFloating, {"show_floating", remove, Forget::clear});
        set(K::floatingSound, {"floating_sound", remove, Forget::clear});
        set(K::floatingShock, {"floating_shock", remove, Forget::clear});
        set(K::appSettingShowFloating, {"app_setting_show_floating", remove, Forget::clear});
        set(K::notificationDisplayDetail, {"notification_display_detail", remove, Forget::clear});
        set(K::sendSound, {"send_sound", remove, Forget::clear});
        set(K::forbidAddFriendFromGroup, {"forbid_add_friend_from_group", remove, Forget::clear});
        set(K::serviceToken, {"service_token", remove, Forget::clear});
        set(K::cmsToken, {"cms_token", remove, Forget::clear});
        set(K::cmsLoginName, {"cms_login_name", remove, Forget::clear});
        set(K::cmsSaveLoginName, {"cms_save_login_name", LoginPrefValue(false), Forget::clear});
        set(K::cmsLanguage, {"cms_language", remove, Forget::clear});
        return t;
    }();
    return table;
}

const QString &keyOf(K k) { return keyTable()[size_t(k)].key; }

} // namespace

// Key::count is not a valid argument: the table has exactly that many entries and the index is not
// checked.
QString LoginUserData::keyName(Key key)
{
    return keyOf(key);
}

// The member is mutable so that const getters can create the storage on first use. After
// setupWithSubAccount it already exists with the child's prefix and is returned as it is.
LoginUserStorage &LoginUserData::loginUserStorage() const
{
    if (!m_storage)
        m_storage.emplace();
    return *m_storage;
}

// Changes the cache first and the preference second. For setUserId(null) the cached id is emptied
// and 0 is stored, so userId() falls back to the preference and returns 0.
void LoginUserData::write(Key key, std::optional<LoginPrefValue> value)
{
    const LoginKeyDescriptor &d = keyTable()[size_t(key)];
    // Uses the value as passed, before the null rule replaces it, so a null empties the cache
    // instead of caching the default.
    if (d.cachedText)
        m_model.*d.cachedText = value ? std::optional(std::get<QString>(*value)) : std::nullopt;
    if (d.cachedInt)
        m_model.*d.cachedInt = value ? std::optional(std::get<qint64>(*value)) : std::nullopt;
    // A null for "modify_name_times" turns into 1 here and is stored; a null for "email" stays
    // null and takes the remove branch below.
    if (!value)
        value = d.nullWrites;
    const LoginUserStorage &storage = loginUserStorage();
    if (!value) {
        storage.remove(d.key);
        return;
    }
    // The type held by the variant picks the storage call. The last branch needs no test, because
    // bool is the only alternative left.
    std::visit([&](const auto &v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, QString>)
            storage.putString(d.key, v);
        else if constexpr (std::is_same_v<V, qint64>)
            storage.putInt(d.key, v);
        else
            storage.putBool(d.key, v);
    }, *value);
}

// Turns a setter's optional into the one write() takes: a null stays null, and a value is packed
// into the variant under its own type.
template<typename T>
std::optional<LoginPrefValue> LoginUserData::wrap(const std::optional<T> &value)
{
    if (!value)
        return std::nullopt;
    return LoginPrefValue(*value);
}

// Works on the raw key text and goes past the table: no null default is applied and the cache is
// not updated. Used with "token", for instance, it would leave token() returning the cached text.
void LoginUserData::saveOrDeleteStringValue(const QString &key, const std::optional<QString> &value) const
{
    if (value)
        loginUserStorage().putString(key, *value);
    else
        loginUserStorage().remove(key);
}

// --- cached values ---

qint64 LoginUserData::userId() const { return m_model.userId ? *m_model.userId : loginUserStorage().getInt(keyOf(K::userId)); }
void LoginUserData::setUserId(std::optional<qint64> value) { write(K::userId, wrap(value)); }

QString LoginUserData::uuid() const { return m_model.userUUid ? *m_model.userUUid : loginUserStorage().getString(keyOf(K::uuid)); }
void LoginUserData::setUuid(std::optional<QString> value) { write(K::uuid, wrap(value)); }

QString LoginUserData::nickName() const { return m_model.nickName ? *m_model.nickName : loginUserStorage().getString(keyOf(K::nickName)); }
void LoginUserData::setNickName(std::optional<QString> value) { write(K::nickName, wrap(value)); }

QString LoginUserData::avatar() const { return m_model.avatar ? *m_model.avatar : loginUserStorage().getString(keyOf(K::avatar)); }
void LoginUserData::setAvatar(std::optional<QString> value) { write(K::avatar, wrap(value)); }

QString LoginUserData::channel() const { return m_model.channelName ? *m_model.channelName : loginUserStorage().getString(keyOf(K::channel)); }
void LoginUserData::setChannel(std::optional<QString> value) { write(K::channel, wrap(value)); }

// A cached empty text counts as set, so after setToken with an empty text this returns the empty
// text without asking the preferences.
QString LoginUserData::token() const { return m_model.token ? *m_model.token : loginUserStorage().getString(keyOf(K::token)); }

// The time is written as decimal text, the form tokenSaveTime() parses. A null removes both keys,
// so the time does not outlive its token.
void LoginUserData::setToken(std::optional<QString> value)
{
    write(K::token, wrap(value));
    // An empty token is a value too: the logout stores it with the logout's time.
    write(K::tokenSaveTime, value ? std::optional(LoginPrefValue(QString::number(Clock::nowMs()))) : std::nullopt);
}

qint64 LoginUserData::tokenSaveTime() const
{
    const QString text = loginUserStorage().getString(keyOf(K::tokenSaveTime));
    bool ok = false;
    // Base 10 only. ok also turns false for empty text and for numbers beyond 64 bits, which keeps
    // the 0 returned in those cases from passing as a real time.
    const qint64 ms = text.toLongLong(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("FormatException: \"%1\" is not a decimal integer (token_save_time)").arg(text));
    return ms;
}

// --- preference-only values ---

qint64 LoginUserData::randomUid() const { return loginUserStorage().getInt(keyOf(K::randomUid)); }
// Not cached: the table names no cache member for this key, so randomUid() sees only what the
// preference holds.
void LoginUserData::setRandomUid(std::optional<qint64> value) { write(K::randomUid, wrap(value)); }

QString LoginUserData::randomNo() const { return loginUserStorage().getString(keyOf(K::randomNo)); }
void LoginUserData::setRandomNo(std::optional<QString> value) { write(K::randomNo, wrap(value)); }

// Takes a plain number, so this setter cannot remove the key, and removeLoginData keeps it as
// well.
void LoginUserData::setUserSex(qint64 value) { write(K::userSex, LoginPrefValue(value)); }

QString LoginUserData::phone() const { return loginUserStorage().getString(keyOf(K::phone)); }
void LoginUserData::setPhone(std::optional<QString> value) { write(K::phone, wrap(value)); }

QString LoginUserData::email() const { return loginUserStorage().getString(keyOf(K::email)); }
void LoginUserData::setEmail(std::optional<QString> value) { write(K::email, wrap(value)); }

void LoginUserData::setOpenWallet(std::optional<QString> value) { write(K::openWallet, wrap(value)); }

QString LoginUserData::language() const { return loginUserStorage().getString(keyOf(K::language)); }
void LoginUserData::setLanguage(std::optional<QString> value) { write(K::language, wrap(value)); }

QString LoginUserData::countryCode() const { return loginUserStorage().getString(keyOf(K::countryCode)); }
void LoginUserData::setCountryCode(std::optional<QString> value) { write(K::countryCode, wrap(value)); }

// Kept by removeLoginData, so it can still be read after the account's own language() has been
// removed. The last country code below behaves the same way.
QString LoginUserData::lastLanguage() const { return loginUserStorage().getString(keyOf(K::lastLanguage)); }
void LoginUserData::setLastLanguage(std::optional<QString> value) { write(K::lastLanguage, wrap(value)); }

QString LoginUserData::lastCountryCode() const { return loginUserStorage().getString(keyOf(K::lastCountryCode)); }
void LoginUserData::setLastCountryCode(std::optional<QString> value) { write(K::lastCountryCode, wrap(value)); }

// The parameter type accepts only std::nullopt, so an attempt to store a real value does not
// compile.
void LoginUserData::setAreaCode(std::nullopt_t) { write(K::areaCode, std::nullopt); }
void LoginUserData::setScreenLockCode(std::nullopt_t) { write(K::screenLockCode, std::nullopt); }

// Login records write this key as well: saving one without a user type removes what was set here.
void LoginUserData::setUserType(std::optional<qint64> value) { write(K::userType, wrap(value)); }
void LoginUserData::setScreenLockTime(std::optional<qint64> value) { write(K::screenLockTime, wrap(value)); }
void LoginUserData::setModifyNameTimes(std::optional<qint64> value) { write(K::modifyNameTimes, wrap(value)); }

// Also kept by removeLoginData, so the value remains until another write to this key.
qint64 LoginUserData::supportType() const { return loginUserStorage().getInt(keyOf(K::supportType)); }
void LoginUserData::setSupportType(std::optional<qint64> value) { write(K::supportType, wrap(value)); }
void LoginUserData::setSupportClubId(std::optional<qint64> value) { write(K::supportClubId, wrap(value)); }

qint64 LoginUserData::voiceCallOn() const { return loginUserStorage().getInt(keyOf(K::voiceCallOn)); }
void LoginUserData::setVoiceCallOn(std::optional<qint64> value) { write(K::voiceCallOn, wrap(value)); }

bool LoginUserData::showFloating() const { return loginUserStorage().getBool(keyOf(K::showFloating), false); }
void LoginUserData::setShowFloating(std::optional<bool> value) { write(K::showFloating, wrap(value)); }
// The second argument is the answer while the key is absent. A null removes the key, so
// setFloatingSound(null) brings the sound back on, whereas false is stored and keeps it off.
bool LoginUserData::floatingSound() const { return loginUserStorage().getBool(keyOf(K::floatingSound), true); }
void LoginUserData::setFloatingSound(std::optional<bool> value) { write(K::floatingSound, wrap(value)); }
bool LoginUserData::floatingShock() const { return loginUserStorage().getBool(keyOf(K::floatingShock), false); }
void LoginUserData::setFloatingShock(std::optional<bool> value) { write(K::floatingShock, wrap(value)); }
void LoginUserData::setAppSettingShowFloating(std::optional<bool> value) { write(K::appSettingShowFloating, wrap(value)); }
void LoginUserData::setNotificationDisplayDetail(std::optional<bool> value) { write(K::notificationDisplayDetail, wrap(value)); }
// On by default like floatingSound(), so only a stored false turns it off.
bool LoginUserData::sendSound() const { return loginUserStorage().getBool(keyOf(K::sendSound), true); }
void LoginUserData::setSendSound(std::optional<bool> value) { write(K::sendSound, wrap(value)); }
void LoginUserData::setIsForbidAddFriendFromGroup(std::optional<bool> value) { write(K::forbidAddFriendFromGroup, wrap(value)); }
void LoginUserData::setServiceToken(std::optional<QString> value) { write(K::serviceToken, wrap(value)); }
void LoginUserData::setCmsToken(std::optional<QString> value) { write(K::cmsToken, wrap(value)); }
void LoginUserData::setCmsLoginName(std::optional<QString> value) { write(K::cmsLoginName, wrap(value)); }
// The one switch here for which a null stores a value, false, rather than removing the key.
void LoginUserData::setCmsIsSaveLoginName(std::optional<bool> value) { write(K::cmsSaveLoginName, wrap(value)); }
void LoginUserData::setCmsLanguage(std::optional<QString> value) { write(K::cmsLanguage, wrap(value)); }

// --- whole-account operations ---

void LoginUserData::init()
{
    // Each getter prefers its cached member, so assigning its result back fills only the empty
    // ones. A missing user id is then cached as 0, and later reads of these six values no longer
    // reach the preferences.
    m_model.userId = userId();
    m_model.userUUid = uuid();
    m_model.token = token();
    m_model.nickName = nickName();
    m_model.avatar = avatar();
    m_model.channelName = channel();
}

// The record replaces the stored values, not just the fields it carries: without an email the
// stored "email" is removed, and without a support type 0 is written. The token is the exception
// and is handled after the loop.
void LoginUserData::saveLoginModelData(const LoginModel &record)
{
    const auto &table = keyTable();
    for (size_t i = 0; i < table.size(); ++i) {
        // Keys without a record function, such as the language and sound settings, keep their
        // stored values.
        if (table[i].fromRecord)
            write(Key(i), table[i].fromRecord(record));
    }
    // A record without a token (a profile refresh) keeps the stored token and its time.
    if (record.token && !record.token->isEmpty())
        setToken(record.token);

    // A record with no list or an empty one leaves the child store as it is. The task is static
    // and takes the hooks and the list by value, so it does not depend on this object or on the
    // record once this method has returned.
    if (record.childUsers && !record.childUsers->isEmpty())
        runDetached(_saveChildAccountData(m_childStore, *record.childUsers), nullptr, QStringLiteral("LoginUserData _saveChildAccountData"));
}

QCoro::Task<> LoginUserData::_saveChildAccountData(ChildAccountStoreHooks hooks, QList<ChildAccountModel> list)
{
    // A list with any child lacking a token would wipe children the store still needs.
    for (const auto &child : list) {
        // One child without a token ends the task before anything is cleared or saved. With three
        // children of which the second has none, the store keeps its old contents, and the other
        // two are not saved either.
        if (!child.token || child.token->isEmpty())
            co_return;
    }
    if (hooks.clearAll) {
        // Cleared before the saves start, so the store ends with exactly this list.
        try {
            // A failed clearing is reported and the saves still run, so in that case older
            // children may remain beside the new ones.
            co_await hooks.clearAll();
        } catch (...) {
            reportDetachedFailure(QStringLiteral("LoginUserData clear child accounts"), std::current_exception());
        }
    }
    // The saves run one after another in list order. If one throws, the loop ends and the children
    // after it are not saved.
    for (const auto &child : list) {
        if (hooks.saveUser)
            co_await hooks.saveUser(child);
    }
}

void LoginUserData::setupWithSubAccount(const ChildAccountModel &child)
{
    // Must come before the save below, whose writes go to whatever storage is set. For child 42
    // the token is then stored as "42_token". A child without an id gets the prefix of id 0.
    m_storage.emplace(QString::number(child.userId.value_or(0)));
    // The child is converted through its JSON map, so a value carries over only where both models
    // use the same JSON key.
    saveLoginModelData(LoginModel::fromJson(child.toJson()));
}

// Goes through write(), so the cache is emptied together with the preferences; all six cached keys
// are marked clear. User id and random uid end as 0, the rename count as 1 and the
// saved-login-name switch as false, while the other cleared keys disappear. The storage and its
// prefix stay in place, and the child store is not touched.
void LoginUserData::removeLoginData()
{
    const auto &table = keyTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].onRemove == Forget::clear)
            write(Key(i), std::nullopt);
    }
}

} // namespace fendal
