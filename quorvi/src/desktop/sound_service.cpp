/*
 * Plays message sounds, voice-message files and call tones on players obtained from an
 * AudioOutput. Message sounds and files share one lazily made player, so whichever starts last
 * takes it over, and a file's callbacks stay connected until that player reports a stop or
 * completion. Call tones use a separate looping player or a short-lived player per tone, kept in a
 * list until it completes. The message-sound functions at the end first consult the main account's
 * settings and the call state, then hand the sound to the shared player.
 */
#include "desktop/sound_service.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "exception/im_error.h"
#include "manager/fendal_manager.h"
#include "storage/login_user_data.h"

#include <QDebug>
#include <QLoggingCategory>
#include <exception>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcSound, "quorvi.desktop")
}

SoundService::SoundService(AudioOutput &output, QObject *parent) : QObject(parent), m_output(output) {}

SoundService::~SoundService()
{
    // The destructor body runs before the members go, so the handlers are disconnected while the
    // player still exists and cannot run against a half-destroyed service.
    cancelSubscriptions();
}

AudioPlayer &SoundService::player()
{
    if (!m_player)
        m_player = m_output.createPlayer();
    return *m_player;
}

void SoundService::playAssetsAudio(const QString &assetPath)
{
    AudioPlayer &shared = player();
    shared.setVolume(kMessageVolume);
    shared.setMode(AudioPlayer::Mode::lowLatency);
    shared.playAsset(assetPath);
}

void SoundService::playAudioWithCallback(const QString &filePath, PlaybackCallbacks callbacks)
{
    AudioPlayer &shared = player();
    // The new listeners are in place before the file starts, so they hear its first report; the
    // earlier playback's are dropped.
    cancelSubscriptions();
    // Both handlers hold the same set of callbacks, which is freed once neither connection refers
    // to it. Each callback is tested before use because calling an empty std::function throws.
    auto shared_callbacks = std::make_shared<PlaybackCallbacks>(std::move(callbacks));
    m_positionSubscription = connect(&shared, &AudioPlayer::positionChanged, this, [shared_callbacks](qint64 ms) {
        if (shared_callbacks->onPosition)
            shared_callbacks->onPosition(ms);
    });
    m_stateSubscription =
        connect(&shared, &AudioPlayer::stateChanged, this, [this, shared_callbacks](AudioPlayer::State state) {
            switch (state) {
            case AudioPlayer::State::playing:
                if (shared_callbacks->onPlaying)
                    shared_callbacks->onPlaying();
                break;
            // A pause is not an end: the subscriptions stay, so resuming reports through the same
            // callbacks.
            case AudioPlayer::State::paused:
                if (shared_callbacks->onPaused)
                    shared_callbacks->onPaused();
                break;
            case AudioPlayer::State::stopped:
                if (shared_callbacks->onStopped)
                    shared_callbacks->onStopped();
                // With both connections dropped here, a message sound played later on the same
                // player does not report to this file's callbacks.
                cancelSubscriptions();
                break;
            case AudioPlayer::State::completed:
                if (shared_callbacks->onCompleted)
                    shared_callbacks->onCompleted();
                cancelSubscriptions();
                break;
            }
        });
    shared.playFile(filePath);
}

// The subscriptions are left alone here, so the player's stopped report can still reach onStopped
// and then drop them. Without an earlier playback this call makes the player.
void SoundService::stopPlayAudio()
{
    player().stop();
}

void SoundService::cancelSubscriptions()
{
    // Disconnecting an empty connection does nothing, so this may run before the first playback or
    // twice in a row.
    disconnect(m_stateSubscription);
    disconnect(m_positionSubscription);
    m_stateSubscription = {};
    m_positionSubscription = {};
}

VoiceCallRingUtil::VoiceCallRingUtil(AudioOutput &output, QObject *parent) : QObject(parent), m_output(output) {}

VoiceCallRingUtil::~VoiceCallRingUtil() = default;

AudioPlayer &VoiceCallRingUtil::ringPlayer()
{
    if (!m_ring) {
        m_ring = m_output.createPlayer();
        m_ring->setMode(AudioPlayer::Mode::mediaPlayer);
    }
    return *m_ring;
}

void VoiceCallRingUtil::startAudioPlay(const QString &assetPath, bool isLoop, double volume)
{
    try {
        if (isLoop) {
            AudioPlayer &ring = ringPlayer();
            // A ring still sounding is ended before the new volume and loop mode are set, so they
            // apply to the new tone only.
            ring.stop();
            ring.setVolume(volume);
            ring.setReleaseMode(AudioPlayer::ReleaseMode::loop);
            ring.playAsset(assetPath);
            return;
        }
        // The list owns the player while the tone sounds; a local owner would destroy it on
        // return. Overlapping tones each get their own entry.
        m_oneShots.push_back(m_output.createPlayer());
        AudioPlayer *player = m_oneShots.back().get();
        player->setMode(AudioPlayer::Mode::lowLatency);
        player->setReleaseMode(AudioPlayer::ReleaseMode::stop);
        // Disposed once it has played, on a later turn (it is still inside its own signal).
        connect(player, &AudioPlayer::stateChanged, this, [this, player](AudioPlayer::State state) {
            if (state != AudioPlayer::State::completed)
                return;
            // With this object as the context, the queued removal is discarded if the object is
            // destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this, player] {
                    m_oneShots.remove_if([player](const std::unique_ptr<AudioPlayer> &p) { return p.get() == player; });
                },
                Qt::QueuedConnection);
        });
        player->playAsset(assetPath);
    } catch (const std::exception &e) {
        qCWarning(lcSound) << "VoiceCallRingUtil startAudioPlay" << e.what();
    }
}

void VoiceCallRingUtil::stopAudioPlay()
{
    try {
        // Tests the member instead of calling ringPlayer(), so a stop never makes a player.
        // One-shot tones play on to their end.
        if (m_ring)
            m_ring->stop();
    } catch (const std::exception &e) {
        qCWarning(lcSound) << "VoiceCallRingUtil stopAudioPlay" << e.what();
    }
}

namespace {

fendal::LoginUserData &mainAccountSettings(FendalManager &instances)
{
    if (!instances.main())
        throw fendal::Exception(QStringLiteral("UserService is not initialized"));
    return instances.main()->loginUserData();
}

bool inCall(ControllerRegistry &registry)
{
    // No registered controller counts as no call. The lookup makes a controller that was put
    // lazily.
    const auto *call = registry.find<CallController>();
    return call && call->isCalling();
}

} // namespace

void MessageRingUtil::playerSend(FendalManager &instances, ControllerRegistry &registry, SoundService &sounds)
{
    const fendal::LoginUserData &settings = mainAccountSettings(instances);
    if (settings.sendSound() && !inCall(registry))
        sounds.playAssetsAudio(kSendSound);
}

void MessageRingUtil::playerReceiver(FendalManager &instances, ControllerRegistry &registry, SoundService &sounds,
                                     AudioOutput &output)
{
    const fendal::LoginUserData &settings = mainAccountSettings(instances);
    if (settings.floatingSound() && !inCall(registry))
        sounds.playAssetsAudio(kReceiveSound);
    // Vibration does not depend on the call state: during a call with both settings on, the sound
    // is skipped but a capable device still vibrates.
    if (settings.floatingShock() && output.canVibrate())
        output.vibrate();
}

} // namespace quorvi
