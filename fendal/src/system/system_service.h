#pragma once

#include "model/notify_list_models.h"
#include "model/system_models.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace fendal {

class InstanceContext;
class LoginUserData;
class SystemApi;
class SystemServiceCore;

// The account's data that is not a chat: its custom emoji (kept in step with the server and
// cached in a file), the newest application version, the realtime lines, the friend-request
// privacy flag, the platform notification groups and their answers, and feedback with the log.
class SystemService {
public:
    SystemService(InstanceContext &context, SystemApi &api, LoginUserData &loginUser);
    ~SystemService();
    SystemService(const SystemService &) = delete;
    SystemService &operator=(const SystemService &) = delete;

    // The pause after every non-empty page of the emoji sync, so pages are not posted back to back.
    static constexpr int emojiPagePauseMs = 100;

    // The custom emoji as last loaded or synchronised, newest update first.
    const QList<CustomEmojiModel> &emojis() const { return m_emojis; }

    // The cached emoji become the list (sorted) and are returned; never fails.
    QList<CustomEmojiModel> loadLocalEmojis();
    // Brings the list in step with the server and caches it. nullopt when nothing changed (the
    // list and the file stay); otherwise the new full list, which is empty when the last emoji
    // was removed. A failed page fails the whole sync and changes nothing.
    QCoro::Task<std::optional<QList<CustomEmojiModel>>> requestCustomEmojiList();
    // The new emoji; the list is not touched (the caller synchronises afterwards).
    QCoro::Task<CustomEmojiModel> addEmoji(QString url, QString thumbUrl, qint64 width, qint64 height);

    // `params` go out unchanged (the desktop sends {"app_env": 1, "device_type": 3}).
    QCoro::Task<VersionModel> getAppVersionInfo(QJsonObject params);
    QCoro::Task<QList<NetworkLink>> getNetworkList(QString userId, ImCancelToken cancelToken);
    // Whether the user refuses friend requests from groups. Without `uuid` it is the signed-in
    // account, whose answer is also kept in its account data.
    QCoro::Task<bool> fetchIsForbidAddFriendFromGroup(std::optional<QString> uuid = std::nullopt);
    // Sends the text with the newest log entries and the platform line.
    QCoro::Task<bool> feedback(ImCancelToken cancelToken, QString text);
    // The platform notification groups, in the server's order.
    QCoro::Task<QList<NotifyListItemModel>> queryExpandMessageGroupMsgList();
    // Answers a notification: `process` 3 agrees, 4 refuses.
    QCoro::Task<bool> expandMessageProcess(qint64 messageId, qint64 process);

    // Merges sync changes in the order received: status 2 removes every emoji of its id,
    // status 1 replaces the first emoji of its id in place or is appended; others are ignored.
    static void mergeEmojiChanges(QList<CustomEmojiModel> &list, const QList<CustomEmojiModel> &changes);

    // Made at first use.
    SystemServiceCore &core();

private:
    InstanceContext &m_context;
    SystemApi &m_api;
    LoginUserData &m_loginUser;
    std::unique_ptr<SystemServiceCore> m_core;
    QList<CustomEmojiModel> m_emojis;
};

} // namespace fendal
