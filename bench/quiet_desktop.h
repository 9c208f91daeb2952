#pragma once

// A desktop integration that shows, plays and opens nothing, so a benchmark times only the
// window's own work; the counts it is given are kept for the views that read them.
#include "manager/desktop_integration.h"

namespace bench {

class QuietDesktop : public quorvi::DesktopIntegration {
public:
    void playerReceiver() override {}
    void playerSend() override {}
    void showNotification(QString, QString, qint64, std::optional<fendal::ConversationModel>, fendal::MessageModelPtr) override {}
    qint64 totalUnread() const override { return 0; }
    void setupMainAccountTotalUnReadCount(qint64 count) override { unread.set(count); }
    void setupChildAccountTotalUnReadCount(qint64) override {}
    void setNewFriendApplyCount(qint64 count) override { requests.set(count); }
    QCoro::Task<> requestWalletOrderUnreadCount() override { co_return; }
    void logoutHandle() override {}
    QCoro::Task<> hideCurrentWindow() override { co_return; }
    void switchToLoginWindow() override {}
    void startAudioPlay(QString, bool, double) override {}
    void stopAudioPlay() override {}
    void showMainWindow() override {}
    quorvi::Rx<qint64> &mainUnread() override { return unread; }
    quorvi::Rx<qint64> &newFriendApplyCount() override { return requests; }
    quorvi::Rx<qint64> &walletUnreadCount() override { return wallet; }
    quorvi::Rx<qint64> unread{0};
    quorvi::Rx<qint64> requests{0};
    quorvi::Rx<qint64> wallet{0};
};

} // namespace bench
