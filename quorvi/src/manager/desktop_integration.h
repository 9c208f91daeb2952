#pragma once

#include "engine/observable.h"
#include "model/conversation_model.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quorvi {

// What the shell asks of the desktop: system notifications, message and call sounds, the unread
// badges and the main window's showing and switch to the login window. The main window's engine holds one; tests
// give it a recording fake.
class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;

    // --- sounds (each gated by the main account's preferences and a running call) ---
    virtual void playerReceiver() = 0;
    virtual void playerSend() = 0;

    // --- system notification of a received message (plain text) ---
    virtual void showNotification(QString title, QString body, qint64 badgeNumber,
                                  std::optional<fendal::ConversationModel> row, fendal::MessageModelPtr message) = 0;

    // --- badges ---
    virtual qint64 totalUnread() const = 0;
    virtual void setupMainAccountTotalUnReadCount(qint64 count) = 0;
    virtual void setupChildAccountTotalUnReadCount(qint64 count) = 0;
    virtual void setNewFriendApplyCount(qint64 count) = 0;
    virtual QCoro::Task<> requestWalletOrderUnreadCount() = 0;
    // The unread counters of the main account and the friend requests return to 0.
    virtual void logoutHandle() = 0;
    // What the main window's side menu shows: the main account's unread total and the pending
    // friend requests, as the setters above leave them.
    virtual Rx<qint64> &mainUnread() = 0;
    virtual Rx<qint64> &newFriendApplyCount() = 0;
    // The unread wallet orders, as the last wallet request left them.
    virtual Rx<qint64> &walletUnreadCount() = 0;

    // --- call sounds: one looping ring, and one-shot sounds that go when they have played ---
    virtual void startAudioPlay(QString assetPath, bool isLoop = false, double volume = 1.0) = 0;
    // Stops the ring.
    virtual void stopAudioPlay() = 0;

    // --- windows ---
    virtual QCoro::Task<> hideCurrentWindow() = 0;
    virtual void switchToLoginWindow() = 0;
    // Shows the main window and gives it the focus.
    virtual void showMainWindow() = 0;
};

} // namespace quorvi
