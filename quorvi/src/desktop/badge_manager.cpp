#include "desktop/badge_manager.h"

#include "channel/method_channel.h"
#include "config/fendal.h"
#include "desktop/notification_util.h"
#include "desktop/window_config.h"
#include "manager/fendal_manager.h"
#include "payment/payment_service.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcDesktop, "quorvi.desktop")
}

BadgeManager::BadgeManager(WindowConfig &windows, FendalManager &instances, MethodChannel &notifications,
                           QObject *parent)
    : QObject(parent), m_windows(windows), m_instances(instances), m_notifications(notifications)
{
}

void BadgeManager::setupMainAccountTotalUnReadCount(qint64 count)
{
    mainUnread.set(count);
    totalUnread.set(childUnread + mainUnread());
    updateAppBadgeNumber(totalUnread());
}

void BadgeManager::setupChildAccountTotalUnReadCount(qint64 count)
{
    childUnread = count;
    totalUnread.set(count + mainUnread());
    updateAppBadgeNumber(totalUnread());
}

void BadgeManager::updateAppBadgeNumber(qint64 count)
{
    const QVariantMap arguments{
        {QStringLiteral("id"), NotificationUtil::newNotificationId()},
        {QStringLiteral("platformSpecifics"), QVariantMap{{QStringLiteral("badgeNumber"), count}}},
    };
    // Not awaited: a missing host or a refused permission changes nothing here.
    m_notifications.invokeMethod(QStringLiteral("show"), arguments);
    updateTrayUnreadMessageCount(count);
}

void BadgeManager::updateTrayUnreadMessageCount(qint64 count)
{
    m_windows.setTrayTitle(count != 0 ? QString::number(count) : QString());
}

void BadgeManager::logoutHandle()
{
    totalUnread.set(0);
    newFriendApplyCount.set(0);
    mainUnread.set(0);
    updateAppBadgeNumber(0);
}

QCoro::Task<> BadgeManager::requestWalletOrderUnreadCount()
{
    const QPointer<BadgeManager> self(this);
    try {
        fendal::Fendal *main = m_instances.main();
        if (!main)
            co_return;
        fendal::WalletUnreadModel answer = co_await main->payment().getWalletOrderUnreadCount();
        if (self) {
            walletUnread = answer;
            walletUnreadCount.set(std::max<qint64>(0, answer.noReadCount.value_or(0)));
        }
    } catch (const std::exception &e) {
        qCWarning(lcDesktop) << "requestWalletOrderUnreadCount" << e.what();
    }
}

} // namespace quorvi
