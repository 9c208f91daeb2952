/*
 * Runs a chat video's download and its cancel against the account's file service, logging each
 * request with a stripped address. The download is a coroutine that waits for the service, sorts
 * the end into finished, cancelled or failed, and raises a toast only for a failure. Nothing about
 * a running download is held here, so a cancel reaches it through the service, by way of the
 * message.
 */
#include "features/chat/download/chat_video_download_controller.h"

#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "file/file_service.h"
#include "i18n/translations.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcVideoDownload, "quorvi.chat.download")

// A download cancelled while its body arrives, and one cancelled before its first byte (the
// request itself was cancelled).
constexpr qint64 kCancelledDownload = 9998;
constexpr qint64 kCancelledRequest = 5;
} // namespace

ChatVideoDownloadController::ChatVideoDownloadController(WindowContext &window) : m_window(window) {}

QString ChatVideoDownloadController::loggedUrl(const QString &url)
{
    const QUrl parsed(url);
    // Text that QUrl rejects has no parts to drop, so it is cut by hand at the first `?` and then
    // at the first `#`: `a.mp4?sig=1#t` becomes `a.mp4`.
    if (!parsed.isValid())
        return url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    // A user name or password in the address is dropped along with the query and fragment.
    return parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void ChatVideoDownloadController::log(fendal::Fendal &fendal, const QString &line)
{
    // Detached, so neither the download nor the cancel waits for the log file.
    fendal::runDetached(fendal.logFile().writeToLogFile(line), &fendal, QStringLiteral("ChatVideoDownloadController log"));
}

QCoro::Task<> ChatVideoDownloadController::downLoad(fendal::MessageModelPtr message, fendal::Fendal &fendal)
{
    if (!message)
        co_return;
    const QString url = message->url.value_or(QString());
    log(fendal, QStringLiteral("ChatVideoDownloadController 开始下载 url: ") + loggedUrl(url));
    if (url.isEmpty())
        co_return;
    // The window can go away during the wait below. After it the coroutine uses this guarded
    // pointer and its own locals, not `m_window`.
    const QPointer<WindowContext> window(&m_window);
    bool failed = false;
    try {
        auto downloading = fendal.file().downloadMessageFile(message, [](double fraction) {
            qCDebug(lcVideoDownload) << "video download" << fraction;
        });
        co_await downloading;
    } catch (const fendal::IMError &error) {
        // A cancel is the user's own doing.
        failed = error.code != kCancelledDownload && error.code != kCancelledRequest;
    } catch (...) {
        // Whatever is not an IMError has no code to tell a cancel by, so it counts as a failure.
        fendal::dropFailure("ChatVideoDownloadController::downLoad");
        failed = true;
    }
    if (!failed || !window)
        co_return;
    const Translations &t = window->translations();
    showToastTextCenter(window->overlay(), t.joinWords({t.tr(QStringLiteral("video")), t.tr(QStringLiteral("Download_failed"))}));
}

void ChatVideoDownloadController::cancelDownload(fendal::MessageModelPtr message, fendal::Fendal &fendal)
{
    if (!message)
        return;
    log(fendal, QStringLiteral("ChatVideoDownloadController 取消下载 url: ") + loggedUrl(message->url.value_or(QString())));
    fendal.file().cancelDownloadMessageFile(message);
}

} // namespace quorvi
