#pragma once

#include "model/conversation_model.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quorvi {

class ImNotificationManager;
class MethodChannel;
class WindowContext;

// System notifications through the host's notification channel, and the in-app banner that
// repeats them on the voice-room page.
class NotificationUtil {
public:
    static inline const QString kChannel = QStringLiteral("IM/Macos/local_notifications");
    static constexpr int kIdLimit = 100000000;

    // `window`: the main window (its current route).
    NotificationUtil(WindowContext &window, MethodChannel &notifications, ImNotificationManager &banner);

    // Asks for the permission without waiting (the first step of the start-up).
    void initAppNotification();
    // "initialize"; when it answers false, "requestPermissions" (whose answer is not used).
    // A failing call ends it.
    QCoro::Task<> macRequestPermissions();
    // "show" with a new id, the title, the body and the badge number (not awaited); on the
    // voice-room page also the banner. Title and body are plain text, cut to their limits.
    void showNotification(QString title, QString body, qint64 badgeNumber,
                          const std::optional<fendal::ConversationModel> &row, const fendal::MessageModelPtr &message);

    // A random notification id below 100000000 (ids may repeat by chance).
    static int newNotificationId();
    // The banner's avatars: the sender's without a row, the members' for a row that has them,
    // else the row's own.
    static QStringList bannerAvatars(const std::optional<fendal::ConversationModel> &row,
                                     const fendal::MessageModelPtr &message);

private:
    WindowContext &m_window;
    MethodChannel &m_notifications;
    ImNotificationManager &m_banner;
};

} // namespace quorvi
