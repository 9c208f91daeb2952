#include "file/video_thumbnail_maker.h"

#include "util/settings.h"
#include "util/clock_timer.h"

#include <QCoroSignal>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QSaveFile>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcVideoThumbnail, "fendal.file")

// Plays a video silently until its first frame arrives, then reports it (or the failure) once.
class FirstFrameGrabber : public QObject {
    Q_OBJECT
public:
    explicit FirstFrameGrabber(const QString &videoPath)
    {
        m_player.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            const QImage image = frame.toImage();
            if (!image.isNull())
                finish(image, {});
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &text) { finish({}, text); });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::InvalidMedia)
                finish({}, QStringLiteral("invalid media"));
            else if (status == QMediaPlayer::EndOfMedia)
                finish({}, QStringLiteral("no video frame"));
        });
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &ClockTimer::timeout, this, [this] { finish({}, QStringLiteral("timed out")); });
        m_timeout.start(Timings::current().videoThumbnailTimeoutMs);
        m_player.setSource(QUrl::fromLocalFile(videoPath));
        m_player.play();
    }

    bool isDone() const { return m_done; }
    QImage image;
    QString error;

Q_SIGNALS:
    void done();

private:
    void finish(const QImage &frame, const QString &why)
    {
        if (m_done)
            return;
        m_done = true;
        image = frame;
        error = why;
        m_timeout.stop();
        Q_EMIT done();
    }

    QMediaPlayer m_player;
    QVideoSink m_sink;
    ClockTimer m_timeout;
    bool m_done = false;
};

} // namespace

QCoro::Task<bool> makeVideoThumbnail(QString videoPath, QString targetPath)
{
    // Resumed from inside the player's own signal: the player may only go later.
    std::unique_ptr<FirstFrameGrabber, void (*)(FirstFrameGrabber *)> grabber(
        new FirstFrameGrabber(videoPath), [](FirstFrameGrabber *g) { g->deleteLater(); });
    if (!grabber->isDone())
        co_await qCoro(grabber.get(), &FirstFrameGrabber::done);
    if (grabber->image.isNull()) {
        qCInfo(lcVideoThumbnail).noquote() << QStringLiteral("videoThumbnail: ") + grabber->error;
        co_return false;
    }
    QImage image = grabber->image;
    grabber.reset();
    if (image.width() > 300 || image.height() > 300)
        image = image.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly))
        co_return false;
    QImageWriter writer(&file, "png");
    writer.setQuality(90);
    co_return writer.write(image) && file.commit();
}

} // namespace fendal

#include "video_thumbnail_maker.moc"
