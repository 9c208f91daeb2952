#pragma once

#include "channel/method_channel.h"
#include "desktop/app_memory_manager.h"
#include "desktop/audio_output.h"
#include "desktop/badge_manager.h"
#include "desktop/im_notification_manager.h"
#include "desktop/notification_util.h"
#include "desktop/sound_service.h"
#include "manager/desktop_integration.h"

#include <memory>

namespace quorvi {

class ChannelMessenger;
class FendalManager;
class WindowConfig;
class WindowContext;

// The desktop integration of the main window: notifications and the badge through the host's
// channels, the message and call sounds, the in-app banner, the memory watchdog and the window
// switch. The main window's owner makes it after the parts it uses and starts it:
//
//   d.notifications().initAppNotification();    // first step of the start-up; not awaited
//   d.memory().start();                          // after the main instance is set
class AppDesktop : public QObject, public DesktopIntegration {
    Q_OBJECT
public:
    static inline const QString kAppChannel = QStringLiteral("com.quorvi.channel");
    // The host's call on the app channel when the program is started again: the main window is
    // shown, restored and raised as a click on the tray icon does.
    static inline const QString kShowMainWindow = QStringLiteral("showMainWindow");
    // The host's call when the desktop entry's "Quit" action runs: the application quits as the
    // tray's item makes it.
    static inline const QString kQuitApplication = QStringLiteral("quitApplication");

    // `window`: the main window, with its roles and tray in `windows`; `instances`: the library
    // instances. All of them and `messenger` outlive the desktop; `audio` defaults to Qt Multimedia.
    AppDesktop(WindowContext &window, WindowConfig &windows, FendalManager &instances, ChannelMessenger &messenger,
               std::unique_ptr<AudioOutput> audio = nullptr);
    ~AppDesktop() override;

    BadgeManager &badges() { return *m_badges; }
    NotificationUtil &notifications() { return *m_notifications; }
    ImNotificationManager &banner() { return *m_banner; }
    SoundService &sounds() { return *m_sounds; }
    VoiceCallRingUtil &callRing() { return *m_callRing; }
    AppMemoryManager &memory() { return *m_memory; }
    MethodChannel &appChannel() { return m_appChannel; }
    MethodChannel &notificationChannel() { return m_notificationChannel; }

    // DesktopIntegration
    void playerReceiver() override;
    void playerSend() override;
    void showNotification(QString title, QString body, qint64 badgeNumber, std::optional<fendal::ConversationModel> row,
                          fendal::MessageModelPtr message) override;
    qint64 totalUnread() const override;
    void setupMainAccountTotalUnReadCount(qint64 count) override;
    void setupChildAccountTotalUnReadCount(qint64 count) override;
    void setNewFriendApplyCount(qint64 count) override;
    QCoro::Task<> requestWalletOrderUnreadCount() override;
    void logoutHandle() override;
    void startAudioPlay(QString assetPath, bool isLoop, double volume) override;
    void stopAudioPlay() override;
    Rx<qint64> &mainUnread() override { return m_badges->mainUnread; }
    Rx<qint64> &newFriendApplyCount() override { return m_badges->newFriendApplyCount; }
    Rx<qint64> &walletUnreadCount() override { return m_badges->walletUnreadCount; }
    QCoro::Task<> hideCurrentWindow() override;
    void switchToLoginWindow() override;
    void showMainWindow() override;

private:
    WindowContext &m_window;
    WindowConfig &m_windows;
    FendalManager &m_instances;
    MethodChannel m_appChannel;
    MethodChannel m_notificationChannel;
    std::unique_ptr<AudioOutput> m_audio;
    std::unique_ptr<SoundService> m_sounds;
    std::unique_ptr<VoiceCallRingUtil> m_callRing;
    std::unique_ptr<ImNotificationManager> m_banner;
    std::unique_ptr<BadgeManager> m_badges;
    std::unique_ptr<NotificationUtil> m_notifications;
    std::unique_ptr<AppMemoryManager> m_memory;
};

} // namespace quorvi
