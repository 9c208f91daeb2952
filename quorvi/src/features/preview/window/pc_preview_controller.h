#pragma once

#include "channel/multi_window.h"
#include "engine/observable.h"
#include "features/preview/preview_data.h"
#include "features/preview/window/preview_widgets.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

namespace quorvi {

enum class ImageScaleType { increase, decrease };
enum class ImageDirection { previous, next };

// The preview window's state: the item shown, its zoom, the video and its download, and the
// calls to the main window (window 0) of the preview protocol.
class PcPreviewController : public QObject {
    Q_OBJECT
public:
    static constexpr double minScale = 1.0;
    static constexpr double maxScale = 3.0;
    static constexpr double kScaleStep = 0.4;

    // `refresh` rebuilds the page.
    PcPreviewController(QVariantMap map, std::function<void()> refresh, MultiWindow multiWindow, QObject *parent = nullptr);
    ~PcPreviewController() override;

    PreviewData data;
    std::function<void()> refresh;
    Rx<bool> isHoverLRIcon{false};
    Rx<double> scale{1.0};
    Rx<double> downloadProgress{0.0};
    bool needDownload = false;
    QPointer<QMediaPlayer> videoPlayer;
    QPointer<PreviewVideoControls> videoControls;
    // The current video cannot be played (its thumbnail stays).
    bool videoDoesNotPlay = false;

    void settingData();
    void settingImage();
    void settingVideo();
    void onPCSetScale(ImageScaleType type);
    void setIsHoverLRIcon(bool hover);
    void switchImage(ImageDirection direction);
    QCoro::Task<> getPrevious();
    QCoro::Task<> getNext();
    QCoro::Task<> downloadVideoFile();
    QCoro::Task<> onClickForwardContent();
    QCoro::Task<> onClickDownloadImage();
    QCoro::Task<> onCopied();
    QCoro::Task<> onLocationMessaged();
    QCoro::Task<> onClickDeleted();
    // Tells the main window without waiting.
    void sendClose();
    void dispose();

    // Whether `url` of the current data may be opened: a local file only inside our own folders
    // (the file folder, the private temporary folder, the picture cache), an address only http(s).
    static bool isOpenable(const QString &url, bool isLocal);

Q_SIGNALS:
    // The video could not be played: its thumbnail stays.
    void videoFailed();

private:
    QCoro::Task<> step(QString method);
    QCoro::Task<> callMain(QString method);
    void releaseVideo();

    MultiWindow m_multiWindow;
    QPointer<QAudioOutput> m_audio;
};

} // namespace quorvi
