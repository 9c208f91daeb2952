#include "desktop/audio_output.h"

#include <QAudioOutput>
#include <QAudioDevice>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace quorvi {

namespace {

Q_LOGGING_CATEGORY(lcAudio, "quorvi.desktop.audio")

// Application sounds through QSoundEffect (WAV, low latency, loops without a gap); files through
// QMediaPlayer. Both made when first needed.
class QtAudioPlayer : public AudioPlayer {
public:
    explicit QtAudioPlayer(QtAudioOutput &owner) : m_owner(owner) {}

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
        // Nowhere to play it: the sound is over before it began.
        if (!m_owner.hasDevice()) {
            stopEffect();
            emit stateChanged(State::completed);
            return;
        }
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

    QtAudioOutput &m_owner;
    double m_volume = 1.0;
    Mode m_mode = Mode::mediaPlayer;
    ReleaseMode m_release = ReleaseMode::stop;
    bool m_stopping = false;
    QSoundEffect *m_effect = nullptr;
    QMediaPlayer *m_media = nullptr;
    QAudioOutput *m_output = nullptr;
};

} // namespace

QtAudioOutput::QtAudioOutput(DeviceProbe probe) : m_probe(std::move(probe))
{
    if (!m_probe)
        m_probe = [] { return !QMediaDevices::defaultAudioOutput().isNull(); };
}

std::unique_ptr<AudioPlayer> QtAudioOutput::createPlayer()
{
    return std::make_unique<QtAudioPlayer>(*this);
}

bool QtAudioOutput::hasDevice()
{
    const bool present = m_probe();
    if (m_hadDevice == present)
        return present;
    if (!present)
        qCWarning(lcAudio) << "no audio output device: sounds are not played (not said again until a device is found)";
    else if (m_hadDevice.has_value())
        qCInfo(lcAudio) << "an audio output device is back: sounds are played again";
    m_hadDevice = present;
    return present;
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
