#include "storage/login_user_data.h"

#include "exception/im_error.h"
#include "storage/child_account_storage.h"
#include "util/clock.h"
#include "util/detached.h"

namespace fendal {

LoginUserData::LoginUserData() : LoginUserData(ChildAccountStorage::hooks()) {}

LoginUserData::LoginUserData(ChildAccountStoreHooks childStore) : m_childStore(std::move(childStore)) {}

namespace {
const QString kUuid = QStringLiteral("uuId");
const QString kUserId = QStringLiteral("userId");
const QString kRandomUid = QStringLiteral("random_uid");
const QString kRandomNo = QStringLiteral("randomNo");
const QString kChannel = QStringLiteral("channel");
const QString kAvatar = QStringLiteral("face_url");
const QString kNickName = QStringLiteral("user_name");
const QString kSex = QStringLiteral("user_gender");
const QString kToken = QStringLiteral("token");
const QString kTokenSaveTime = QStringLiteral("token_save_time");
const QString kPhone = QStringLiteral("user_phone");
const QString kEmail = QStringLiteral("email");
const QString kOpenWallet = QStringLiteral("open_wallet");
const QString kLanguage = QStringLiteral("language");
const QString kCountryCode = QStringLiteral("country_code");
const QString kLastLanguage = QStringLiteral("last_language");
const QString kLastCountryCode = QStringLiteral("last_country_code");
const QString kAreaCode = QStringLiteral("area_code");
const QString kUserType = QStringLiteral("user_type");
const QString kScreenLockTime = QStringLiteral("screen_lock_time");
const QString kScreenLockCode = QStringLiteral("screen_lock_code");
const QString kModifyNameTimes = QStringLiteral("modify_name_times");
const QString kSupportType = QStringLiteral("support_type");
const QString kSupportClubId = QStringLiteral("support_club_id");
const QString kVoiceCallOn = QStringLiteral("voice_call_on");
const QString kShowFloating = QStringLiteral("show_floating");
const QString kFloatingSound = QStringLiteral("floating_sound");
const QString kFloatingShock = QStringLiteral("floating_shock");
const QString kAppSettingShowFloating = QStringLiteral("app_setting_show_floating");
const QString kNotificationDisplayDetail = QStringLiteral("notification_display_detail");
const QString kSendSound = QStringLiteral("send_sound");
const QString kForbidAddFriendFromGroup = QStringLiteral("forbid_add_friend_from_group");
const QString kServiceToken = QStringLiteral("service_token");
const QString kCmsToken = QStringLiteral("cms_token");
const QString kCmsLoginName = QStringLiteral("cms_login_name");
const QString kCmsSaveLoginName = QStringLiteral("cms_save_login_name");
const QString kCmsLanguage = QStringLiteral("cms_language");
}

LoginUserStorage &LoginUserData::loginUserStorage() const
{
    if (!m_storage)
        m_storage.emplace();
    return *m_storage;
}

void LoginUserData::putStringOrRemove(const QString &key, const std::optional<QString> &value) const
{
    if (value)
        loginUserStorage().putString(key, *value);
    else
        loginUserStorage().remove(key);
}

void LoginUserData::putIntOrRemove(const QString &key, const std::optional<qint64> &value) const
{
    if (value)
        loginUserStorage().putInt(key, *value);
    else
        loginUserStorage().remove(key);
}

void LoginUserData::putBoolOrRemove(const QString &key, const std::optional<bool> &value) const
{
    if (value)
        loginUserStorage().putBool(key, *value);
    else
        loginUserStorage().remove(key);
}

void LoginUserData::saveOrDeleteStringValue(const QString &key, const std::optional<QString> &value) const
{
    putStringOrRemove(key, value);
}

// --- cached values ---

qint64 LoginUserData::userId() const { return m_model.userId ? *m_model.userId : loginUserStorage().getInt(kUserId); }

void LoginUserData::setUserId(std::optional<qint64> value)
{
    m_model.userId = value;
    loginUserStorage().putInt(kUserId, value.value_or(0));
}

QString LoginUserData::uuid() const { return m_model.userUUid ? *m_model.userUUid : loginUserStorage().getString(kUuid); }

void LoginUserData::setUuid(std::optional<QString> value)
{
    m_model.userUUid = value;
    saveOrDeleteStringValue(kUuid, value);
}

QString LoginUserData::nickName() const { return m_model.nickName ? *m_model.nickName : loginUserStorage().getString(kNickName); }

void LoginUserData::setNickName(std::optional<QString> value)
{
    m_model.nickName = value;
    saveOrDeleteStringValue(kNickName, value);
}

QString LoginUserData::avatar() const { return m_model.avatar ? *m_model.avatar : loginUserStorage().getString(kAvatar); }

void LoginUserData::setAvatar(std::optional<QString> value)
{
    m_model.avatar = value;
    saveOrDeleteStringValue(kAvatar, value);
}

QString LoginUserData::channel() const { return m_model.channelName ? *m_model.channelName : loginUserStorage().getString(kChannel); }

void LoginUserData::setChannel(std::optional<QString> value)
{
    m_model.channelName = value;
    saveOrDeleteStringValue(kChannel, value);
}

QString LoginUserData::token() const { return m_model.token ? *m_model.token : loginUserStorage().getString(kToken); }

void LoginUserData::setToken(std::optional<QString> value)
{
    m_model.token = value;
    saveOrDeleteStringValue(kToken, value);
    // An empty token is a value too: the logout stores it with the logout's time.
    saveOrDeleteStringValue(kTokenSaveTime, value ? std::optional(QString::number(Clock::nowMs())) : std::nullopt);
}

qint64 LoginUserData::tokenSaveTime() const
{
    const QString text = loginUserStorage().getString(kTokenSaveTime);
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("FormatException: \"%1\" is not a decimal integer (token_save_time)").arg(text));
    return ms;
}

// --- preference-only values ---

qint64 LoginUserData::randomUid() const { return loginUserStorage().getInt(kRandomUid); }
void LoginUserData::setRandomUid(std::optional<qint64> value) { loginUserStorage().putInt(kRandomUid, value.value_or(0)); }

QString LoginUserData::randomNo() const { return loginUserStorage().getString(kRandomNo); }
void LoginUserData::setRandomNo(std::optional<QString> value) { saveOrDeleteStringValue(kRandomNo, value); }

void LoginUserData::setUserSex(qint64 value) { loginUserStorage().putInt(kSex, value); }

QString LoginUserData::phone() const { return loginUserStorage().getString(kPhone); }
void LoginUserData::setPhone(std::optional<QString> value) { saveOrDeleteStringValue(kPhone, value); }

QString LoginUserData::email() const { return loginUserStorage().getString(kEmail); }
void LoginUserData::setEmail(std::optional<QString> value) { saveOrDeleteStringValue(kEmail, value); }

void LoginUserData::setOpenWallet(std::optional<QString> value) { saveOrDeleteStringValue(kOpenWallet, value); }

QString LoginUserData::language() const { return loginUserStorage().getString(kLanguage); }
void LoginUserData::setLanguage(std::optional<QString> value) { saveOrDeleteStringValue(kLanguage, value); }

QString LoginUserData::countryCode() const { return loginUserStorage().getString(kCountryCode); }
void LoginUserData::setCountryCode(std::optional<QString> value) { saveOrDeleteStringValue(kCountryCode, value); }

QString LoginUserData::lastLanguage() const { return loginUserStorage().getString(kLastLanguage); }
void LoginUserData::setLastLanguage(std::optional<QString> value) { saveOrDeleteStringValue(kLastLanguage, value); }

QString LoginUserData::lastCountryCode() const { return loginUserStorage().getString(kLastCountryCode); }
void LoginUserData::setLastCountryCode(std::optional<QString> value) { saveOrDeleteStringValue(kLastCountryCode, value); }

void LoginUserData::setAreaCode(std::nullopt_t) { loginUserStorage().remove(kAreaCode); }
void LoginUserData::setScreenLockCode(std::nullopt_t) { loginUserStorage().remove(kScreenLockCode); }

void LoginUserData::setUserType(std::optional<qint64> value) { putIntOrRemove(kUserType, value); }
void LoginUserData::setScreenLockTime(std::optional<qint64> value) { putIntOrRemove(kScreenLockTime, value); }
void LoginUserData::setModifyNameTimes(std::optional<qint64> value) { loginUserStorage().putInt(kModifyNameTimes, value.value_or(1)); }

qint64 LoginUserData::supportType() const { return loginUserStorage().getInt(kSupportType); }
void LoginUserData::setSupportType(std::optional<qint64> value) { loginUserStorage().putInt(kSupportType, value.value_or(0)); }
void LoginUserData::setSupportClubId(std::optional<qint64> value) { loginUserStorage().putInt(kSupportClubId, value.value_or(0)); }

qint64 LoginUserData::voiceCallOn() const { return loginUserStorage().getInt(kVoiceCallOn); }
void LoginUserData::setVoiceCallOn(std::optional<qint64> value) { loginUserStorage().putInt(kVoiceCallOn, value.value_or(2)); }

bool LoginUserData::showFloating() const { return loginUserStorage().getBool(kShowFloating, false); }
void LoginUserData::setShowFloating(std::optional<bool> value) { putBoolOrRemove(kShowFloating, value); }
bool LoginUserData::floatingSound() const { return loginUserStorage().getBool(kFloatingSound, true); }
void LoginUserData::setFloatingSound(std::optional<bool> value) { putBoolOrRemove(kFloatingSound, value); }
bool LoginUserData::floatingShock() const { return loginUserStorage().getBool(kFloatingShock, false); }
void LoginUserData::setFloatingShock(std::optional<bool> value) { putBoolOrRemove(kFloatingShock, value); }
void LoginUserData::setAppSettingShowFloating(std::optional<bool> value) { putBoolOrRemove(kAppSettingShowFloating, value); }
void LoginUserData::setNotificationDisplayDetail(std::optional<bool> value) { putBoolOrRemove(kNotificationDisplayDetail, value); }
bool LoginUserData::sendSound() const { return loginUserStorage().getBool(kSendSound, true); }
void LoginUserData::setSendSound(std::optional<bool> value) { putBoolOrRemove(kSendSound, value); }
void LoginUserData::setIsForbidAddFriendFromGroup(std::optional<bool> value) { putBoolOrRemove(kForbidAddFriendFromGroup, value); }
void LoginUserData::setServiceToken(std::optional<QString> value) { saveOrDeleteStringValue(kServiceToken, value); }
void LoginUserData::setCmsToken(std::optional<QString> value) { saveOrDeleteStringValue(kCmsToken, value); }
void LoginUserData::setCmsLoginName(std::optional<QString> value) { saveOrDeleteStringValue(kCmsLoginName, value); }
void LoginUserData::setCmsIsSaveLoginName(std::optional<bool> value) { loginUserStorage().putBool(kCmsSaveLoginName, value.value_or(false)); }
void LoginUserData::setCmsLanguage(std::optional<QString> value) { saveOrDeleteStringValue(kCmsLanguage, value); }

// --- whole-account operations ---

void LoginUserData::init()
{
    m_model.userId = userId();
    m_model.userUUid = uuid();
    m_model.token = token();
    m_model.nickName = nickName();
    m_model.avatar = avatar();
    m_model.channelName = channel();
}

void LoginUserData::saveLoginModelData(const LoginModel &record)
{
    setUuid(record.userUUid);
    setUserId(record.userId);
    setRandomUid(record.randomUid);
    setRandomNo(record.randomNo);
    setChannel(record.channelName);
    setAvatar(record.avatar);
    setUserSex(record.sex.value_or(0));
    setNickName(record.nickName);
    // A record without a token (a profile refresh) keeps the stored token and its time.
    if (record.token && !record.token->isEmpty())
        setToken(record.token);
    setPhone(record.phone);
    setOpenWallet(record.openWallet);
    setEmail(record.email);
    setScreenLockTime(record.screenTime);
    setUserType(record.userType);
    setModifyNameTimes(record.modifyNameTimes);
    setSupportType(record.supportType);
    setSupportClubId(record.supportClubId);
    setVoiceCallOn(record.voiceCallOn);

    if (record.childUsers && !record.childUsers->isEmpty())
        runDetached(_saveChildAccountData(m_childStore, *record.childUsers), nullptr, QStringLiteral("LoginUserData _saveChildAccountData"));
}

QCoro::Task<> LoginUserData::_saveChildAccountData(ChildAccountStoreHooks hooks, QList<ChildAccountModel> list)
{
    // A list with any child lacking a token would wipe children the store still needs.
    for (const auto &child : list) {
        if (!child.token || child.token->isEmpty())
            co_return;
    }
    if (hooks.clearAll) {
        // Cleared before the saves start, so the store ends with exactly this list.
        try {
            co_await hooks.clearAll();
        } catch (...) {
            reportDetachedFailure(QStringLiteral("LoginUserData clear child accounts"), std::current_exception());
        }
    }
    for (const auto &child : list) {
        if (hooks.saveUser)
            co_await hooks.saveUser(child);
    }
}

void LoginUserData::setupWithSubAccount(const ChildAccountModel &child)
{
    m_storage.emplace(QString::number(child.userId.value_or(0)));
    saveLoginModelData(LoginModel::fromJson(child.toJson()));
}

void LoginUserData::removeLoginData()
{
    setUuid(std::nullopt);
    setUserId(std::nullopt);
    setRandomUid(std::nullopt);
    setRandomNo(std::nullopt);
    setChannel(std::nullopt);
    setAvatar(std::nullopt);
    setNickName(std::nullopt);
    setLanguage(std::nullopt);
    setCountryCode(std::nullopt);
    setAreaCode(std::nullopt);
    setToken(std::nullopt);
    setOpenWallet(std::nullopt);
    setEmail(std::nullopt);
    setServiceToken(std::nullopt);
    setCmsToken(std::nullopt);
    setCmsIsSaveLoginName(std::nullopt);
    setCmsLoginName(std::nullopt);
    setCmsLanguage(std::nullopt);
    setShowFloating(std::nullopt);
    setFloatingSound(std::nullopt);
    setFloatingShock(std::nullopt);
    setAppSettingShowFloating(std::nullopt);
    setNotificationDisplayDetail(std::nullopt);
    setSendSound(std::nullopt);
    setScreenLockTime(std::nullopt);
    setScreenLockCode(std::nullopt);
    setUserType(std::nullopt);
    setModifyNameTimes(std::nullopt);
    setIsForbidAddFriendFromGroup(std::nullopt);
}

} // namespace fendal
