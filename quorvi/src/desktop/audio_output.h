#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quorvi {

// One audio player: an application sound (by its asset name, "sounds/hang_up.mp3") or a local
// file. The desktop's players are Qt Multimedia's; tests give recording fakes.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, playing, paused, completed };
    // Low latency: short sounds played at once; media player: longer ones, streamed.
    enum class Mode { lowLatency, mediaPlayer };
    // What the player does at the end: stop there, or start again.
    enum class ReleaseMode { stop, loop };

    using QObject::QObject;

    virtual void setVolume(double volume) = 0;
    virtual void setMode(Mode mode) = 0;
    virtual void setReleaseMode(ReleaseMode mode) = 0;
    virtual void playAsset(const QString &assetPath) = 0;
    virtual void playFile(const QString &filePath) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void stateChanged(quorvi::AudioPlayer::State state);
    void positionChanged(qint64 positionMs);
};

// Makes the players.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
    // A computer has no vibration motor unless the platform says so.
    virtual bool canVibrate() const { return false; }
    virtual void vibrate() {}
};

// The desktop's audio: application sounds are the generated WAV files among the resources
// (":/assets/sounds/<name>.wav" for "sounds/<name>.mp3"), played with low latency; files and the
// media-player mode go through the media player. Without an output device a sound is skipped (it
// completes at once); the console says so once, and again only after a device came and went.
class QtAudioOutput : public AudioOutput {
public:
    // Whether the machine has an audio output device now.
    using DeviceProbe = std::function<bool()>;

    // `probe` defaults to the media devices the platform lists.
    explicit QtAudioOutput(DeviceProbe probe = {});
    std::unique_ptr<AudioPlayer> createPlayer() override;

    // Whether a sound can be played now; logs the change when it is one.
    bool hasDevice();

    // The resource that plays the sound named `assetPath`.
    static QString resourceFor(const QString &assetPath);

private:
    DeviceProbe m_probe;
    // Unknown until the first sound.
    std::optional<bool> m_hadDevice;
};

} // namespace quorvi
