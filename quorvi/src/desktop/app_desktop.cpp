/*
 * Joins the main window's desktop services and exposes them through one interface, mostly by
 * handing each call to the service that does the work. Two host channels feed it: the app channel
 * brings the host's show and quit calls, and the notification channel is shared by the badges and
 * the notifications. The sounds and the call ring share one audio output.
 */
#include "desktop/app_desktop.h"

#include "desktop/window_config.h"
#include "engine/window_context.h"

namespace quorvi {

// Members are initialised in the order the class declares them, not in the order written here. The
// audio output must stay declared before the sounds and the call ring, and the banner before the
// notifications, because the later ones take references to the earlier ones.
AppDesktop::AppDesktop(WindowContext &window, WindowConfig &windows, FendalManager &instances,
                       ChannelMessenger &messenger, std::unique_ptr<AudioOutput> audio)
    : m_window(window), m_windows(windows), m_instances(instances), m_appChannel(messenger, kAppChannel),
      m_notificationChannel(messenger, NotificationUtil::kChannel),
      m_audio(audio ? std::move(audio) : std::make_unique<QtAudioOutput>()),
      m_sounds(std::make_unique<SoundService>(*m_audio)), m_callRing(std::make_unique<VoiceCallRingUtil>(*m_audio)),
      m_banner(std::make_unique<ImNotificationManager>(window)),
      m_badges(std::make_unique<BadgeManager>(windows, instances, m_notificationChannel)),
      m_notifications(std::make_unique<NotificationUtil>(window, m_notificationChannel, *m_banner)),
      m_memory(std::make_unique<AppMemoryManager>(window, instances, m_appChannel))
{
    m_appChannel.setMethodCallHandler([this](const QString &method, const QVariant &, MethodReply reply) {
        if (method == kQuitApplication) {
            // Answered before quitting, so the reply does not depend on what the shutdown tears
            // down.
            reply(MethodResult::success());
            m_windows.quit();
            return;
        }
        if (method != kShowMainWindow) {
            reply(MethodResult::notImplemented());
            return;
        }
        // Until the start-up gives the window its role it is not shown; it shows itself then.
        if (m_windows.role() != WindowConfig::Role::none)
            m_windows.onTrayIconMouseDown();
        // Success is answered even when the window has no role yet and nothing was shown.
        reply(MethodResult::success());
    });
}

AppDesktop::~AppDesktop()
{
    // The handler captures this object and the messenger outlives it, so the handler must go
    // first.
    m_appChannel.setMethodCallHandler({});
}

void AppDesktop::playerReceiver()
{
    MessageRingUtil::playerReceiver(m_instances, m_window.registry(), *m_sounds, *m_audio);
}

void AppDesktop::playerSend()
{
    MessageRingUtil::playerSend(m_instances, m_window.registry(), *m_sounds);
}

void AppDesktop::showNotification(QString title, QString body, qint64 badgeNumber,
                                  std::optional<fendal::ConversationModel> row, fendal::MessageModelPtr message)
{
    m_notifications->showNotification(std::move(title), std::move(body), badgeNumber, row, message);
}

qint64 AppDesktop::totalUnread() const
{
    return m_badges->totalUnread();
}

void AppDesktop::setupMainAccountTotalUnReadCount(qint64 count)
{
    m_badges->setupMainAccountTotalUnReadCount(count);
}

void AppDesktop::setupChildAccountTotalUnReadCount(qint64 count)
{
    m_badges->setupChildAccountTotalUnReadCount(count);
}

void AppDesktop::setNewFriendApplyCount(qint64 count)
{
    // Sets the same observable that newFriendApplyCount() hands out, so holders of that reference
    // see the new value.
    m_badges->newFriendApplyCount.set(count);
}

QCoro::Task<> AppDesktop::requestWalletOrderUnreadCount()
{
    return m_badges->requestWalletOrderUnreadCount();
}

void AppDesktop::logoutHandle()
{
    m_badges->logoutHandle();
}

QCoro::Task<> AppDesktop::hideCurrentWindow()
{
    // QCoro tasks start at once, so the window is hidden before the task is returned, whether or
    // not the caller awaits it.
    m_windows.hide();
    co_return;
}

void AppDesktop::switchToLoginWindow()
{
    m_windows.switchToLoginWindow();
}

void AppDesktop::showMainWindow()
{
    // Unlike the host's call on the app channel, this does not check the window's role.
    m_windows.show();
}

void AppDesktop::startAudioPlay(QString assetPath, bool isLoop, double volume)
{
    m_callRing->startAudioPlay(assetPath, isLoop, volume);
}

void AppDesktop::stopAudioPlay()
{
    m_callRing->stopAudioPlay();
}

} // namespace quorvi
