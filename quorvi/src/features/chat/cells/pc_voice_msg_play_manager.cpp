/*
 * Plays a voice message on the shared player and mirrors its state into the registered chat
 * controller. A start is checked first, and a refusal clears the playing id before the caller
 * hears of it. Otherwise the caller's callbacks are wrapped, so that the player's reports update
 * the id and then reach the caller. Stopping relies on that id: while it is empty, the player is
 * left alone.
 */
#include "features/chat/cells/pc_voice_msg_play_manager.h"

#include "desktop/sound_service.h"
#include "features/chat/desktop/pc_chat_controller.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcVoice, "quorvi.chat.voice")
}

PcVoiceMsgPlayManager::PcVoiceMsgPlayManager(SoundService *sounds, ControllerRegistry &registry, QObject *parent)
    : QObject(parent), m_sounds(sounds), m_registry(registry)
{
}

void PcVoiceMsgPlayManager::setPlaying(const QString &id)
{
    // Looked up on each call; with no controller registered the id is dropped, but playback and
    // the callbacks go on.
    if (PcChatController *chat = PcChatController::find(m_registry))
        chat->playingVoiceMessageId.set(id);
}

void PcVoiceMsgPlayManager::startPlayAudio(const QString &path, const fendal::MessageModelPtr &message,
                                           VoicePlayCallbacks callbacks)
{
    if (!message)
        return;
    // An empty path or a file that is not there never reaches the player: there is nothing to play.
    if (!m_sounds || !m_sounds->getPlaybackStatusReady() || path.isEmpty() || !QFileInfo(path).isFile()) {
        if (m_sounds && !path.isEmpty())
            qCInfo(lcVoice) << "voice message not played: no file";
        setPlaying(QString());
        if (callbacks.onNotReady)
            callbacks.onNotReady();
        return;
    }
    const QString id = message->id;
    // The player keeps these callbacks, so they may run after this object is gone: the id is then
    // left as it is, but the caller is still told.
    const QPointer<PcVoiceMsgPlayManager> self(this);
    auto ended = [self](const std::function<void()> &then) {
        if (self)
            self->setPlaying(QString());
        if (then)
            then();
    };
    PlaybackCallbacks playback;
    playback.onPlaying = [self, id, then = callbacks.onPlaying] {
        if (self)
            self->setPlaying(id);
        if (then)
            then();
    };
    // A pause clears the id as well; the next playing report sets it again.
    playback.onPaused = [ended, then = callbacks.onPaused] { ended(then); };
    playback.onCompleted = [ended, then = callbacks.onCompleted] { ended(then); };
    playback.onStopped = [ended, then = callbacks.onStopped] { ended(then); };
    // Passed on unwrapped, since a position does not change which message plays.
    playback.onPosition = std::move(callbacks.onPosition);
    m_sounds->playAudioWithCallback(path, std::move(playback));
}

void PcVoiceMsgPlayManager::stopAudio()
{
    PcChatController *chat = PcChatController::find(m_registry);
    if (!chat || chat->playingVoiceMessageId.value().isEmpty())
        return;
    chat->playingVoiceMessageId.set(QString());
    if (m_sounds)
        m_sounds->stopPlayAudio();
}

} // namespace quorvi
