#pragma once

#include "desktop/audio_output.h"

#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>

namespace quorvi {

class ControllerRegistry;
class FendalManager;

// The callbacks of one file playback; each may be empty.
struct PlaybackCallbacks {
    std::function<void()> onPlaying;
    std::function<void()> onPaused;
    std::function<void()> onStopped;
    std::function<void()> onCompleted;
    std::function<void(qint64 positionMs)> onPosition;
};

// The shared player of message sounds and voice messages. It keeps the volume and mode set last:
// a voice message after a message sound plays at 0.3 in the low-latency mode.
class SoundService : public QObject {
    Q_OBJECT
public:
    static constexpr double kMessageVolume = 0.3;

    explicit SoundService(AudioOutput &output, QObject *parent = nullptr);
    ~SoundService() override;

    // Volume 0.3, the low-latency mode, then the sound; a sound already playing is replaced.
    void playAssetsAudio(const QString &assetPath);
    // Plays a local file; the previous playback's callbacks are dropped, and this one's end at
    // its stop or completion.
    void playAudioWithCallback(const QString &filePath, PlaybackCallbacks callbacks);
    // The desktop never records: always ready.
    bool getPlaybackStatusReady() const { return true; }
    void stopPlayAudio();

    // Made at first use.
    AudioPlayer &player();

private:
    void cancelSubscriptions();

    AudioOutput &m_output;
    std::unique_ptr<AudioPlayer> m_player;
    QMetaObject::Connection m_stateSubscription;
    QMetaObject::Connection m_positionSubscription;
};

// The ring tones of voice calls: one looping ring player, and one-shot players that go when they
// have played.
class VoiceCallRingUtil : public QObject {
    Q_OBJECT
public:
    explicit VoiceCallRingUtil(AudioOutput &output, QObject *parent = nullptr);
    ~VoiceCallRingUtil() override;

    // Looped on the ring player at `volume`; otherwise once on a player of its own (the volume is
    // not applied to one-shots). Failures are swallowed.
    void startAudioPlay(const QString &assetPath, bool isLoop = false, double volume = 1.0);
    // Stops the ring player; failures are swallowed.
    void stopAudioPlay();

    // One-shot players still playing.
    qsizetype oneShotCount() const { return qsizetype(m_oneShots.size()); }

private:
    AudioPlayer &ringPlayer();

    AudioOutput &m_output;
    std::unique_ptr<AudioPlayer> m_ring;
    std::list<std::unique_ptr<AudioPlayer>> m_oneShots;
};

// The message sounds, gated by the main account's preferences and a running voice call, whatever
// account received the message.
class MessageRingUtil {
public:
    static inline const QString kSendSound = QStringLiteral("sounds/send_message.mp3");
    static inline const QString kReceiveSound = QStringLiteral("sounds/receive_message.mp3");

    // `registry`: the main window's controllers (a running call). Throws fendal::Exception
    // "UserService is not initialized" without a main instance.
    static void playerSend(FendalManager &instances, ControllerRegistry &registry, SoundService &sounds);
    static void playerReceiver(FendalManager &instances, ControllerRegistry &registry, SoundService &sounds,
                               AudioOutput &output);
};

} // namespace quorvi
