/*
 * Provides the set-up shared by the voice-call tests: a service wired to a fake API server and to
 * an engine that records the calls made on it. Requests go from the service to the server, whose
 * token answer supplies the ids and tokens of the voice and screen-sharing connections. Events
 * emitted by the engine come back through the service into a callback log, which keeps them as
 * text lines that tests compare in order. The service must be destroyed before the instance it was
 * built on.
 */
#pragma once

#include "../api/api_fixture.h"

#include "testkit/recording_rtc_engine.h"
#include "voice_call/voice_call_service.h"
#include "voice_call/voice_call_service_core.h"

namespace voicetest {

using namespace apitest;
using fendal::rtc::RtcConnection;
using testkit::RecordingRtcEngine;

inline const QString kChannel = QStringLiteral("ch-room");
inline const QString kAppId = QStringLiteral("0123456789abcdef0123456789abcdef");
inline const QString kVoiceToken = QStringLiteral("voice-secret-token");
inline const QString kShareToken = QStringLiteral("share-secret-token");
// The screen-sharing connection's id as the token answer gives it: not the account's random id.
inline constexpr qint64 kShareUid = 77000001;

// What the caller's ten callbacks received, one line each.
struct CallbackLog {
    QStringList lines;
    // The full speaker lists, kept apart because the text line records just the speaker count and
    // the total volume.
    QList<QList<VoiceRoomAudioVolumeInfo>> volumes;
    QList<IMError> errors;
    int joined = 0;

    // An absent id is written as null, so it cannot be mistaken for an id of 0.
    static QString uid(const VoiceRoomConnection &c) { return c.localUid ? QString::number(*c.localUid) : QStringLiteral("null"); }
    static QString count(const VoiceRoomStats &s) { return s.userCount ? QString::number(*s.userCount) : QStringLiteral("null"); }

    // The lambdas capture this log by address, so it must stay in place and outlive the service
    // that calls them.
    VoiceRoomEventHandler handler()
    {
        VoiceRoomEventHandler h;
        h.onJoinChannelSuccess = [this](VoiceRoomConnection c) { lines << QStringLiteral("onJoinChannelSuccess ") + uid(c); };
        h.onError = [this](QString m) { lines << QStringLiteral("onError ") + m; };
        h.onLeaveChannel = [this](VoiceRoomConnection c, VoiceRoomStats s) {
            lines << QStringLiteral("onLeaveChannel %1 %2").arg(uid(c), count(s));
        };
        h.onUserJoined = [this](VoiceRoomConnection c, qint64 r) { lines << QStringLiteral("onUserJoined %1 %2").arg(uid(c)).arg(r); };
        h.onUserOffline = [this](VoiceRoomConnection c, qint64 r, VoiceRoomUserOfflineReasonType why) {
            lines << QStringLiteral("onUserOffline %1 %2 %3").arg(uid(c)).arg(r).arg(toString(why));
        };
        h.onUserMuteAudio = [this](VoiceRoomConnection c, qint64 r, bool m) {
            // A bool is formatted as a number, so a muted user 2003 gives "onUserMuteAudio 1001
            // 2003 1".
            lines << QStringLiteral("onUserMuteAudio %1 %2 %3").arg(uid(c)).arg(r).arg(m);
        };
        h.onRtcStats = [this](VoiceRoomConnection c, VoiceRoomStats s) { lines << QStringLiteral("onRtcStats %1 %2").arg(uid(c), count(s)); };
        h.onLocalVideoStateChanged = [this](bool screen, VoiceRoomLocalVideoStreamState st, VoiceRoomLocalVideoStreamReason r) {
            lines << QStringLiteral("onLocalVideoStateChanged %1 %2 %3").arg(screen).arg(toString(st), toString(r));
        };
        h.onAudioVolumeIndication = [this](VoiceRoomConnection c, QList<VoiceRoomAudioVolumeInfo> s, int n, int total) {
            lines << QStringLiteral("onAudioVolumeIndication %1 %2 %3").arg(uid(c)).arg(n).arg(total);
            volumes << s;
        };
        h.onAudioRoutingChanged = [this](int r) { lines << QStringLiteral("onAudioRoutingChanged %1").arg(r); };
        return h;
    }
};

// A signed-in instance against the fake API server, with a voice-call service on the recording engine.
class VoiceCallTest : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // Needs the base set-up to have run, which provides the catalogue. The answer pairs two
        // ids with two tokens: voice joins under kUserId, screen sharing under kShareUid.
        catalogue->setData(VoiceCallApi::agoraTokenPath,
                           QJsonObject{{QStringLiteral("token"), kVoiceToken},
                                       {QStringLiteral("share_token"), kShareToken},
                                       {QStringLiteral("user_id"), kUserId},
                                       {QStringLiteral("user_random_id"), kShareUid}});
        service = std::make_unique<VoiceCallService>(*fendal, fendal->voiceCallApi(), engine, fendal->loginUserData(),
                                                     fendal->stores());
        service->setVoiceCallAppId(kAppId);
    }

    void TearDown() override
    {
        // Goes first because the service works on the instance and its stores, which the base then
        // tears down.
        service.reset();
        ApiTest::TearDown();
    }

    // Gives no room when the join fails; the reason is then in callbacks.errors, so failures have
    // to be arranged before calling this.
    std::optional<VoiceRoomModel> join(bool invited = false)
    {
        return run(service->joinVoiceRoom(kChannel, invited, callbacks.handler(),
                                          [this](const IMError &e) { callbacks.errors << e; },
                                          [this] { ++callbacks.joined; }));
    }

    // The two connections share one channel and differ by uid alone, which is how the engine calls
    // tell voice from sharing.
    static RtcConnection voice() { return RtcConnection{kChannel, kUserId}; }
    static RtcConnection share() { return RtcConnection{kChannel, kShareUid}; }

    RecordingRtcEngine engine;
    CallbackLog callbacks;
    std::unique_ptr<VoiceCallService> service;
};

} // namespace voicetest
