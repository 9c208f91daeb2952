#pragma once

#include "engine/observable.h"
#include "model/wallet_models.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

namespace quorvi {

class FendalManager;
class MethodChannel;
class WindowConfig;

// The unread counters of the main window, the launcher badge and the tray's count.
class BadgeManager : public QObject {
    Q_OBJECT
public:
    // `windows`: the main window's tray; `instances`: the main instance's wallet; `notifications`:
    // the host's notification channel, which also sets the badge.
    BadgeManager(WindowConfig &windows, FendalManager &instances, MethodChannel &notifications, QObject *parent = nullptr);

    // The main account's total; shown on the message tab.
    Rx<qint64> mainUnread{0};
    // The child accounts' total.
    qint64 childUnread = 0;
    // mainUnread + childUnread: the badge, the tray's count and the notifications' badge number.
    Rx<qint64> totalUnread{0};
    // Pending friend requests; shown on the contacts tab.
    Rx<qint64> newFriendApplyCount{0};
    // The last wallet unread-count answer, and its count (never below 0), which the
    // information page's wallet row shows.
    std::optional<fendal::WalletUnreadModel> walletUnread;
    Rx<qint64> walletUnreadCount{0};

    // Each recomputes the total and pushes it to the badge and the tray, changed or not.
    void setupMainAccountTotalUnReadCount(qint64 count);
    void setupChildAccountTotalUnReadCount(qint64 count);
    // "show" with a new id and {"badgeNumber": count} only, then the tray's count.
    void updateAppBadgeNumber(qint64 count);
    // The tray's count: the decimal text, "" for 0.
    void updateTrayUnreadMessageCount(qint64 count);
    // The main account's counters and the friend requests go to 0; the children's total and the
    // wallet answer stay until their next refresh.
    void logoutHandle();
    // Asks the main instance's payment service; a failure leaves the answer as it was.
    QCoro::Task<> requestWalletOrderUnreadCount();

private:
    WindowConfig &m_windows;
    FendalManager &m_instances;
    MethodChannel &m_notifications;
};

} // namespace quorvi
