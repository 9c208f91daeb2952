#include "desktop/audio_output.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace quorvi {

namespace {

// Application sounds through QSoundEffect (WAV, low latency, loops without a gap); files through
// QMediaPlayer. Both made when first needed.
class QtAudioPlayer : public AudioPlayer {
public:
    void setVolume(double volume) override
    {
        m_volume = volume;
        if (m_effect)
            m_effect->setVolume(float(volume));
        if (m_output)
            m_output->setVolume(float(volume));
    }
    // Our sounds are short WAV files: both modes play them the same way.
    void setMode(Mode mode) override { m_mode = mode; }
    void setReleaseMode(ReleaseMode mode) override { m_release = mode; }

    void playAsset(const QString &assetPath) override
    {
        // A sound replaces a file playing on this player: that playback has stopped.
        if (stopMedia())
            emit stateChanged(State::stopped);
        if (!m_effect) {
            m_effect = new QSoundEffect(this);
            connect(m_effect, &QSoundEffect::playingChanged, this, [this] {
                if (m_effect->isPlaying())
                    emit stateChanged(State::playing);
                else if (!m_stopping)
                    emit stateChanged(State::completed);
            });
        }
        stopEffect();
        m_effect->setVolume(float(m_volume));
        m_effect->setLoopCount(m_release == ReleaseMode::loop ? int(QSoundEffect::Infinite) : 1);
        const QUrl source = QUrl(QStringLiteral("qrc") + QtAudioOutput::resourceFor(assetPath));
        if (m_effect->source() != source)
            m_effect->setSource(source);
        m_effect->play();
    }

    void playFile(const QString &filePath) override
    {
        stopEffect();
        // A file playing is replaced without a report: its listeners went with it.
        stopMedia();
        if (!m_media) {
            m_media = new QMediaPlayer(this);
            m_output = new QAudioOutput(this);
            m_media->setAudioOutput(m_output);
            connect(m_media, &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
            // A file that cannot be played ends as stopped, whether it had started or not.
            connect(m_media, &QMediaPlayer::errorOccurred, this, [this] {
                if (!m_stopping)
                    emit stateChanged(State::stopped);
            });
            connect(m_media, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::PlayingState)
                    emit stateChanged(State::playing);
                else if (state == QMediaPlayer::PausedState)
                    emit stateChanged(State::paused);
                else if (m_media->mediaStatus() == QMediaPlayer::EndOfMedia && m_release == ReleaseMode::loop)
                    m_media->play();
                else if (m_media->mediaStatus() == QMediaPlayer::EndOfMedia)
                    emit stateChanged(State::completed);
                else if (!m_stopping)
                    emit stateChanged(State::stopped);
            });
        }
        m_output->setVolume(float(m_volume));
        m_media->setSource(QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()));
        m_media->play();
    }

    void stop() override
    {
        const bool effectStopped = stopEffect();
        const bool mediaStopped = stopMedia();
        if (effectStopped || mediaStopped)
            emit stateChanged(State::stopped);
    }

private:
    // Each stops without reporting it (the caller decides); true when something was playing.
    bool stopEffect()
    {
        if (!m_effect || !m_effect->isPlaying())
            return false;
        m_stopping = true;
        m_effect->stop();
        m_stopping = false;
        return true;
    }
    bool stopMedia()
    {
        if (!m_media || m_media->playbackState() == QMediaPlayer::StoppedState)
            return false;
        m_stopping = true;
        m_media->stop();
        m_stopping = false;
        return true;
    }

    double m_volume = 1.0;
    Mode m_mode = Mode::mediaPlayer;
    ReleaseMode m_release = ReleaseMode::stop;
    bool m_stopping = false;
    QSoundEffect *m_effect = nullptr;
    QMediaPlayer *m_media = nullptr;
    QAudioOutput *m_output = nullptr;
};

} // namespace

std::unique_ptr<AudioPlayer> QtAudioOutput::createPlayer()
{
    return std::make_unique<QtAudioPlayer>();
}

QString QtAudioOutput::resourceFor(const QString &assetPath)
{
    QString name = assetPath;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > name.lastIndexOf(QLatin1Char('/')))
        name.truncate(dot);
    return QStringLiteral(":/assets/") + name + QStringLiteral(".wav");
}

} // namespace quorvi
