#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"
#include "model/notify_list_models.h"
#include "util/locale_util.h"

#include <QList>
#include <optional>

namespace fendal {

// Server lines, application version, feedback, custom emoji, platform notification groups and
// per-user configuration keys.
class SystemApi : public BaseApi {
public:
    SystemApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString networkLinkPath = QStringLiteral("core/config/networklink");
    static inline const QString appVersionPath = QStringLiteral("core/config/app/version");
    static inline const QString reportPath = QStringLiteral("core/config/app/report");
    static inline const QString customEmojiListPath = QStringLiteral("core/config/custom_emoji/list");
    static inline const QString customEmojiAddPath = QStringLiteral("core/config/custom_emoji/add");
    static inline const QString userConfigPath = QStringLiteral("usercenter/user/config_key/get");
    static inline const QString groupMsgListPath = QStringLiteral("expand/message/group/msg/list");
    static inline const QString processPath = QStringLiteral("expand/message/process");

    static constexpr int emojiPageSize = 100;

    // The user id text must be a decimal integer; nothing is sent otherwise.
    QCoro::Task<RawApiResponse> getNetworkList(QString userId, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> getAppVersionInfo(QJsonObject body);
    QCoro::Task<RawApiResponse> feedback(CancelHandlePtr cancelToken, QString content, QString description, QString userId);
    // One page; a short page with a "time" saves it as the sync time before the reply is returned.
    QCoro::Task<RawApiResponse> requestCustomEmojiList(qint64 from, qint64 offset);
    // The saved sync time of the custom emoji, without a request.
    QCoro::Task<std::optional<qint64>> getCustomEmojiListRequestTime();
    QCoro::Task<RawApiResponse> addEmoji(QString url, QString thumbUrl, qint64 width, qint64 height);
    QCoro::Task<RawApiResponse> getUserConfig(QJsonObject body);
    QCoro::Task<QList<NotifyListItemModel>> queryExpandMessageGroupMsgList();
    QCoro::Task<RawApiResponse> expandMessageProcess(qint64 messageId, qint64 process);

    // "lang" of the notification groups: the locale's country with outdated region codes
    // replaced; JSON null without a country.
    static QJsonValue notifyListLang(const PlatformLocale &locale);
};

} // namespace fendal
