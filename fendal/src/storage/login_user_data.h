#pragma once

#include "storage/child_account_store_hooks.h"
#include "storage/storage.h"
#include "model/child_account_model.h"
#include "model/login_model.h"

#include <QCoroTask>
#include <QList>
#include <optional>
#include <variant>

namespace fendal {

// A value the account keeps in the preferences.
using LoginPrefValue = std::variant<QString, qint64, bool>;
struct LoginKeyDescriptor;

// The signed-in account of one instance. Every value lives in the preferences through the
// account's LoginUserStorage (plain keys for the main account, "<child id>_<key>" for a child);
// user id, uuid, nickname, avatar, channel and token are also cached in memory.
// Setters take null where the account forgets a value; they do not wait for the file write.
class LoginUserData {
public:
    // Every preference key of an account. One table describes each (its text, what a null
    // stores, whether removeLoginData forgets it, what a login record stores under it); setters,
    // saveLoginModelData and removeLoginData all go through it.
    enum class Key {
        uuid, userId, randomUid, randomNo, channel, avatar, nickName, userSex, token, tokenSaveTime,
        phone, email, openWallet, language, countryCode, lastLanguage, lastCountryCode, areaCode,
        userType, screenLockTime, screenLockCode, modifyNameTimes, supportType, supportClubId,
        voiceCallOn, showFloating, floatingSound, floatingShock, appSettingShowFloating,
        notificationDisplayDetail, sendSound, forbidAddFriendFromGroup, serviceToken, cmsToken,
        cmsLoginName, cmsSaveLoginName, cmsLanguage,
        count
    };
    // The key's text, before the account's prefix.
    static QString keyName(Key key);

    // Children of a login record go to the process-wide child-account store.
    LoginUserData();
    // ... or to the given one.
    explicit LoginUserData(ChildAccountStoreHooks childStore);

    // Made at first use with an empty prefix; replaced by setupWithSubAccount.
    LoginUserStorage &loginUserStorage() const;
    // The in-memory cache (only its six identity members are used).
    const LoginModel &cachedModel() const { return m_model; }

    // Cached values: the cache when set, else the preference.
    qint64 userId() const;                       // "userId", 0 when unset
    void setUserId(std::optional<qint64> value); // null writes 0
    QString uuid() const;                        // "uuId"
    void setUuid(std::optional<QString> value);
    QString nickName() const;                    // "user_name"
    void setNickName(std::optional<QString> value);
    QString avatar() const;                      // "face_url"
    void setAvatar(std::optional<QString> value);
    QString channel() const;                     // "channel"
    void setChannel(std::optional<QString> value);
    QString token() const;                       // "token"
    // Also writes "token_save_time" (now, in ms); null removes both.
    void setToken(std::optional<QString> value);

    // When the current token was stored, in ms since the epoch. Throws Exception (a format
    // error) when "token_save_time" is missing or not a decimal integer.
    qint64 tokenSaveTime() const;

    qint64 randomUid() const;                       // "random_uid", 0
    void setRandomUid(std::optional<qint64> value); // null writes 0
    QString randomNo() const;                       // "randomNo"
    void setRandomNo(std::optional<QString> value);
    void setUserSex(qint64 value);                  // "user_gender"
    QString phone() const;                          // "user_phone"
    void setPhone(std::optional<QString> value);
    QString email() const;                          // "email"
    void setEmail(std::optional<QString> value);
    void setOpenWallet(std::optional<QString> value); // "open_wallet"
    QString language() const;                       // "language"
    void setLanguage(std::optional<QString> value);
    QString countryCode() const;                    // "country_code"
    void setCountryCode(std::optional<QString> value);
    QString lastLanguage() const;                   // "last_language"
    void setLastLanguage(std::optional<QString> value);
    QString lastCountryCode() const;                // "last_country_code"
    void setLastCountryCode(std::optional<QString> value);
    // "area_code" and "screen_lock_code" are only ever removed.
    void setAreaCode(std::nullopt_t);
    void setScreenLockCode(std::nullopt_t);
    void setUserType(std::optional<qint64> value);        // "user_type", null removes
    void setScreenLockTime(std::optional<qint64> value);  // "screen_lock_time", null removes
    void setModifyNameTimes(std::optional<qint64> value); // "modify_name_times", null writes 1
    qint64 supportType() const;                           // "support_type", 0
    void setSupportType(std::optional<qint64> value);     // null writes 0
    void setSupportClubId(std::optional<qint64> value);   // "support_club_id", null writes 0
    // "voice_call_on": 1 allows voice calls; anything else (the 2 written for null) forbids them.
    qint64 voiceCallOn() const;
    void setVoiceCallOn(std::optional<qint64> value);

    bool showFloating() const;                   // "show_floating", false
    void setShowFloating(std::optional<bool> value);
    bool floatingSound() const;                  // "floating_sound", true
    void setFloatingSound(std::optional<bool> value);
    bool floatingShock() const;                  // "floating_shock", false
    void setFloatingShock(std::optional<bool> value);
    void setAppSettingShowFloating(std::optional<bool> value);      // "app_setting_show_floating"
    void setNotificationDisplayDetail(std::optional<bool> value);   // "notification_display_detail"
    bool sendSound() const;                      // "send_sound", true
    void setSendSound(std::optional<bool> value);
    void setIsForbidAddFriendFromGroup(std::optional<bool> value);  // "forbid_add_friend_from_group"
    void setServiceToken(std::optional<QString> value);             // "service_token"
    void setCmsToken(std::optional<QString> value);                 // "cms_token"
    void setCmsLoginName(std::optional<QString> value);             // "cms_login_name"
    void setCmsIsSaveLoginName(std::optional<bool> value);          // "cms_save_login_name", null writes false
    void setCmsLanguage(std::optional<QString> value);              // "cms_language"

    // Writes the text under the account's key, or removes the key for null.
    void saveOrDeleteStringValue(const QString &key, const std::optional<QString> &value) const;

    // Fills the cache from the preferences; members already cached keep their values.
    void init();
    // Stores a server record field by field; the children (when every one has a token) replace
    // the child-account store's contents afterwards, without being waited for.
    void saveLoginModelData(const LoginModel &record);
    // Turns this object into the child account's: keys prefixed with its user id, its data stored.
    void setupWithSubAccount(const ChildAccountModel &child);
    // Forgets the account; phone, gender, support fields, voice right and last language stay.
    void removeLoginData();

private:
    static QCoro::Task<> _saveChildAccountData(ChildAccountStoreHooks store, QList<ChildAccountModel> list);

    // Stores the value under the key (a null by the key's null rule) and keeps the cache in step.
    void write(Key key, std::optional<LoginPrefValue> value);
    template<typename T>
    static std::optional<LoginPrefValue> wrap(const std::optional<T> &value);

    mutable std::optional<LoginUserStorage> m_storage;
    LoginModel m_model;
    ChildAccountStoreHooks m_childStore;
};

} // namespace fendal
