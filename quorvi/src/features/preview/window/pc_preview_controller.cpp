/*
 * Runs the preview window's side: it holds the item shown, plays or downloads its video, and sends
 * the user's actions to the main window. Stepping asks the main window for a neighbouring item,
 * replaces the data and sets the item up afresh, releasing the old player first. A remote video is
 * only marked for download; once its file has arrived, the item is turned into a local one and
 * goes through the video setup again. Work that resumes after a wait checks that the controller
 * still exists before touching it.
 */
#include "features/preview/window/pc_preview_controller.h"

#include "channel/method_call.h"
#include "features/preview/window/preview_widgets.h"
#include "file/download_manager.h"
#include "file/network_image_cache.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/safe_path.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcPreviewWindow, "quorvi.preview.window")

bool insideImageCache(const QString &path)
{
    // The canonical path resolves links and "..", so a link inside the cache is judged by its
    // target. It is empty for a file that does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return false;
    // The name "x" serves only to learn the cache folder; no such file has to exist. The folder is
    // made canonical too, or the comparison could fail on a linked path.
    const QString cache = QFileInfo(QFileInfo(fendal::NetworkImageCache::cachePathFor(QStringLiteral("x"))).absolutePath())
                              .canonicalFilePath();
    // Only files directly in the cache folder match, not those in subfolders.
    return !cache.isEmpty() && QFileInfo(canonical).absolutePath() == cache;
}
} // namespace

// Only reads the map; no player is made and the page is not refreshed until settingData runs.
PcPreviewController::PcPreviewController(QVariantMap map, std::function<void()> refresh, MultiWindow multiWindow, QObject *parent)
    : QObject(parent), data(PreviewData::forMap(map)), refresh(std::move(refresh)), m_multiWindow(std::move(multiWindow))
{
}

PcPreviewController::~PcPreviewController() { dispose(); }

bool PcPreviewController::isOpenable(const QString &url, bool isLocal)
{
    if (url.isEmpty())
        return false;
    if (isLocal)
        return fendal::isTrustedLocalFile(url) || insideImageCache(url);
    return fendal::DownloadManager::isDownloadAddress(url);
}

void PcPreviewController::releaseVideo()
{
    // A failure to stop must not skip the deletions below.
    try {
        if (videoPlayer)
            videoPlayer->stop();
    } catch (...) {
        fendal::dropFailure("PcPreviewController::releaseVideo");
    }
    // The controls were built on the player, so they go first. The audio output is the player's
    // child and dies with it, which clears m_audio and makes the last delete a no-op. All three
    // pointers end up null, so calling this again does no harm.
    delete videoControls.data();
    delete videoPlayer.data();
    delete m_audio.data();
}

void PcPreviewController::settingData()
{
    releaseVideo();
    videoDoesNotPlay = false;
    // Each item starts undownloaded: the previous video's finished download says nothing of it.
    downloadProgress.set(0.0);
    // Every type other than picture is set up as a video, including the default 0 of a description
    // without a type.
    if (data.type == PreviewData::picture)
        settingImage();
    else
        settingVideo();
}

void PcPreviewController::settingImage()
{
    scale.set(1.0);
    if (refresh)
        refresh();
}

void PcPreviewController::settingVideo()
{
    // A remote video is not streamed: the page is refreshed with needDownload set, and
    // downloadVideoFile comes back here with a local path.
    if (!data.isLocal) {
        needDownload = true;
        if (refresh)
            refresh();
        return;
    }
    needDownload = false;
    // Checked right before playing, so a path that a download has just returned is covered too.
    if (!isOpenable(data.url, true)) {
        qCWarning(lcPreviewWindow) << "a video outside the application's folders is not played";
        videoDoesNotPlay = true;
        if (refresh)
            refresh();
        Q_EMIT videoFailed();
        return;
    }
    auto *player = new QMediaPlayer(this);
    auto *audio = new QAudioOutput(player);
    player->setAudioOutput(audio);
    // Set before the source is loaded, because the handlers below ignore signals from any player
    // that is not the current one.
    videoPlayer = player;
    m_audio = audio;
    QPointer<PcPreviewController> self(this);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [self, player](QMediaPlayer::MediaStatus status) {
        if (!self || self->videoPlayer != player)
            return;
        // The loaded status can be reported more than once; testing for existing controls makes
        // playback start a single time. It starts muted and plays through once.
        if (status == QMediaPlayer::LoadedMedia && !self->videoControls && !self->videoDoesNotPlay) {
            if (self->m_audio)
                self->m_audio->setVolume(0);
            self->videoControls = new PreviewVideoControls(player);
            player->setLoops(1);
            player->play();
            if (self->refresh)
                self->refresh();
        } else if (status == QMediaPlayer::InvalidMedia) {
            self->videoDoesNotPlay = true;
            Q_EMIT self->videoFailed();
        }
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [self, player](QMediaPlayer::Error error, const QString &text) {
        if (!self || self->videoPlayer != player || error == QMediaPlayer::NoError)
            return;
        qCWarning(lcPreviewWindow) << "the video does not play:" << text;
        // Set before the controls are deleted, so that a later loaded status does not build them
        // again.
        self->videoDoesNotPlay = true;
        // Back to the thumbnail.
        delete self->videoControls.data();
        Q_EMIT self->videoFailed();
    });
    // The source comes last, when both handlers are connected and no early status can be missed.
    player->setSource(QUrl::fromLocalFile(data.url));
    if (refresh)
        refresh();
}

void PcPreviewController::onPCSetScale(ImageScaleType type)
{
    // From 1.0 the steps give 1.4, 1.8, 2.2, 2.6 and 3.0. The limits below also absorb rounding in
    // the sums, and a decrease at 1.0 would give 0.6 but stays at 1.0.
    double next = scale.value() + (type == ImageScaleType::increase ? kScaleStep : -kScaleStep);
    if (next < minScale)
        next = minScale;
    if (next > maxScale)
        next = maxScale;
    scale.set(next);
}

void PcPreviewController::setIsHoverLRIcon(bool hover) { isHoverLRIcon.set(hover); }

void PcPreviewController::switchImage(ImageDirection direction)
{
    if (direction == ImageDirection::previous)
        fendal::runDetached(getPrevious(), this, QStringLiteral("preview previous"));
    else
        fendal::runDetached(getNext(), this, QStringLiteral("preview next"));
}

QCoro::Task<> PcPreviewController::getPrevious()
{
    try {
        auto stepping = step(QStringLiteral("getPrevious"));
        co_await stepping;
    } catch (...) {
        // Only told: the window stays as it was.
        fendal::dropFailure("PcPreviewController::getPrevious");
    }
}

// Unlike getPrevious, this lets a failure through to whoever awaits it.
QCoro::Task<> PcPreviewController::getNext()
{
    auto stepping = step(QStringLiteral("getNext"));
    co_await stepping;
}

QCoro::Task<> PcPreviewController::step(QString method)
{
    const QPointer<PcPreviewController> self(this);
    auto asking = m_multiWindow.invokeMethod(MultiWindowChannel::kMainWindowId, method);
    const QVariant answer = co_await asking;
    // An answer that is not a map, such as plain text, leaves the current item and its player
    // untouched.
    if (!self || answer.typeId() != QMetaType::QVariantMap)
        co_return;
    data = PreviewData::forMap(answer.toMap());
    settingData();
}

QCoro::Task<> PcPreviewController::downloadVideoFile()
{
    if (data.url.isEmpty())
        co_return;
    const QPointer<PcPreviewController> self(this);
    // Copied because a step may replace the data while the download runs; comparing it with the
    // current address tells whether the result still belongs to the item shown.
    const QString url = data.url;
    auto downloading = fendal::DownloadManager::downloadFile(url, [self, url](double fraction) {
        // A download of an item the window has stepped away from no longer shows.
        if (self && self->data.url == url)
            self->downloadProgress.set(std::clamp(fraction, 0.0, 1.0));
    });
    const QString path = co_await downloading;
    // On an empty path needDownload stays set and the item remains remote.
    if (!self || path.isEmpty() || data.url != url)
        co_return;
    downloadProgress.set(1.0);
    // Both fields change before settingVideo, which then takes its local branch. Calling
    // settingData instead would put the progress back to 0.
    data.isLocal = true;
    data.url = path;
    settingVideo();
}

// The answer is dropped, but a failure still reaches the awaiting caller. Nothing of the
// controller is used after the wait, so no check for its existence is needed.
QCoro::Task<> PcPreviewController::callMain(QString method)
{
    auto calling = m_multiWindow.invokeMethod(MultiWindowChannel::kMainWindowId, method);
    co_await calling;
}

// These calls send only a method name, no index, so the main window applies the action to the item
// it holds as current.
QCoro::Task<> PcPreviewController::onClickForwardContent() { return callMain(QStringLiteral("onClickForwardContent")); }
QCoro::Task<> PcPreviewController::onClickDownloadImage() { return callMain(QStringLiteral("onClickDownloadImage")); }
QCoro::Task<> PcPreviewController::onCopied() { return callMain(QStringLiteral("onCopied")); }
QCoro::Task<> PcPreviewController::onLocationMessaged() { return callMain(QStringLiteral("onLocationMessaged")); }
QCoro::Task<> PcPreviewController::onClickDeleted() { return callMain(QStringLiteral("onClickDeleted")); }

void PcPreviewController::sendClose()
{
    fendal::runDetached(callMain(QStringLiteral("onClose")), this, QStringLiteral("preview onClose"));
}

void PcPreviewController::dispose()
{
    // May run before the destructor, which calls it again; by then the pointers are null and
    // nothing is left to do.
    if (videoPlayer)
        videoPlayer->pause();
    releaseVideo();
}

} // namespace quorvi
