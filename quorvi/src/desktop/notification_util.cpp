#include "desktop/notification_util.h"

#include "channel/method_call.h"
#include "channel/method_channel.h"
#include "desktop/im_notification_manager.h"
#include "engine/window_context.h"
#include "manager/message_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "util/detached.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QVariantMap>

namespace quorvi {

NotificationUtil::NotificationUtil(WindowContext &window, MethodChannel &notifications, ImNotificationManager &banner)
    : m_window(window), m_notifications(notifications), m_banner(banner)
{
}

void NotificationUtil::initAppNotification()
{
    // Back navigation is the application's own on the desktop: nothing to tell the toolkit.
    fendal::runDetached(macRequestPermissions(), &m_banner, QStringLiteral("macRequestPermissions"));
}

QCoro::Task<> NotificationUtil::macRequestPermissions()
{
    const QVariantMap initialize{
        {QStringLiteral("defaultPresentAlert"), true},    {QStringLiteral("defaultPresentSound"), true},
        {QStringLiteral("defaultPresentBadge"), true},    {QStringLiteral("requestAlertPermission"), true},
        {QStringLiteral("requestSoundPermission"), true}, {QStringLiteral("requestBadgePermission"), true},
        {QStringLiteral("requestCriticalPermission"), true},
    };
    const QVariant granted = co_await callMethod(m_notifications, QStringLiteral("initialize"), initialize);
    if (granted.toBool())
        co_return;
    const QVariantMap request{
        {QStringLiteral("alert"), true},
        {QStringLiteral("sound"), true},
        {QStringLiteral("badge"), true},
        {QStringLiteral("critical"), true},
    };
    co_await callMethod(m_notifications, QStringLiteral("requestPermissions"), request);
}

void NotificationUtil::showNotification(QString title, QString body, qint64 badgeNumber,
                                        const std::optional<fendal::ConversationModel> &row,
                                        const fendal::MessageModelPtr &message)
{
    title = MessageManager::cutText(title, MessageManager::kTitleMaxChars);
    body = MessageManager::cutText(body, MessageManager::kBodyMaxChars);
    const QVariantMap arguments{
        {QStringLiteral("id"), newNotificationId()},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("platformSpecifics"), QVariantMap{{QStringLiteral("badgeNumber"), badgeNumber}}},
    };
    m_notifications.invokeMethod(QStringLiteral("show"), arguments);

    Router *router = m_window.router();
    if (router && router->currentRoute() == RoutePages::voiceRoom)
        m_banner.showNotification(bannerAvatars(row, message), body, title);
}

int NotificationUtil::newNotificationId()
{
    return int(QRandomGenerator::global()->bounded(kIdLimit));
}

QStringList NotificationUtil::bannerAvatars(const std::optional<fendal::ConversationModel> &row,
                                            const fendal::MessageModelPtr &message)
{
    if (!row)
        return {message ? message->userAvatar.value_or(QString()) : QString()};
    if (!row->avatars.value_or(QString()).isEmpty())
        return row->avatarList();
    return {row->avatar.value_or(QString())};
}

} // namespace quorvi
