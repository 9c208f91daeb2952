#pragma once

#include "model/message_model.h"

#include <QObject>
#include <QString>
#include <functional>

namespace quorvi {

class ControllerRegistry;
class SoundService;

// What a voice cell hears of its playback; each may be empty.
struct VoicePlayCallbacks {
    std::function<void()> onCompleted;
    std::function<void()> onNotReady;
    std::function<void()> onPaused;
    std::function<void(qint64 positionMs)> onPosition;
    std::function<void()> onPlaying;
    std::function<void()> onStopped;
};

// Voice messages on the window's shared player, one at a time. The message that plays is the
// registered chat controller's `playingVoiceMessageId`: set when the player reports playing,
// cleared by every end of playback. One per window, made by the window's owner.
class PcVoiceMsgPlayManager : public QObject {
    Q_OBJECT
public:
    // `sounds`: the window's shared player; none: nothing plays (every start is refused).
    PcVoiceMsgPlayManager(SoundService *sounds, ControllerRegistry &registry, QObject *parent = nullptr);

    // Plays the voice file of `message`; refused (on-not-ready) while the player cannot play or
    // when there is no file at `path`.
    void startPlayAudio(const QString &path, const fendal::MessageModelPtr &message, VoicePlayCallbacks callbacks);
    // Stops the voice message that plays, if any.
    void stopAudio();

    SoundService *sounds() const { return m_sounds; }

private:
    void setPlaying(const QString &id);

    SoundService *m_sounds;
    ControllerRegistry &m_registry;
};

} // namespace quorvi
