#pragma once

#include "../shell/shell_fixture.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/manager/voice_call_message_handle.h"
#include "network/api/user_api.h"
#include "network/api/voice_call_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "testkit/log_lines.h"
#include "testkit/recording_rtc_engine.h"
#include "util/clock.h"
#include "voice_call/voice_call_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace voicetest {

using namespace shelltest;
using fendal::VoiceCallApi;
using fendal::VoiceRoomUserModel;
using testkit::ApiReply;

inline constexpr qint64 kPeerId = 2002;
// The token reply, the signed-in account and the own row in joinedRoom carry this same number, so
// the sources agree on who the local user is.
inline constexpr qint64 kOwnRandomUid = 55500001;
inline const QString kOwnChannel = QStringLiteral("chsf-me");
inline const QString kRoom = QStringLiteral("c-room");
// The own account's connection as the engine's events name it.
inline const fendal::VoiceRoomConnection kVoice{kMainUserId};

// Records the banner and floating window as the journal's "invite <nick>", "closeInvite",
// "float", "hideFloat"; the last actions are kept to be tapped.
class RecordingViews : public VoiceCallViews {
public:
    // The journal is held by reference and must outlive this object.
    explicit RecordingViews(Journal &journal) : journal(journal) {}
    void showInvite(VoiceCallInvite i) override
    {
        // The nickname is read before the move below, which would leave it unspecified.
        journal.add(QStringLiteral("invite ") + i.nickName);
        invite = std::move(i);
    }
    void closeInvite() override
    {
        // The stored invite is not reset here, so its actions can still be run after closing. A
        // set value means that a banner was shown, not that one is open.
        journal.add(QStringLiteral("closeInvite"));
        // Optional hook, tested first because calling an empty std::function throws. It runs after
        // the entry is added, so it already finds "closeInvite" in the journal.
        if (onCloseInvite)
            onCloseInvite();
    }
    void showFloat(std::function<void()> onTap) override
    {
        journal.add(QStringLiteral("float"));
        floatTap = std::move(onTap);
    }
    void hideFloat() override { journal.add(QStringLiteral("hideFloat")); }

    Journal &journal;
    std::optional<VoiceCallInvite> invite;
    std::function<void()> floatTap;
    std::function<void()> onCloseInvite;
};

// Answers the group picker with what the test scripted (nothing: cancelled).
class ScriptedPicker : public VoiceCallMemberPicker {
public:
    // Nothing is awaited, so the answer is ready at once. picked is copied, not consumed: repeated
    // calls give the same answer until the test changes it. An empty list is a different answer
    // from no list.
    QCoro::Task<std::optional<QList<fendal::UserModel>>> show() override
    {
        ++shown;
        co_return picked;
    }
    std::optional<QList<fendal::UserModel>> picked;
    int shown = 0;
};

// A room user as the server lists one.
inline QJsonObject roomUser(qint64 userId, qint64 status, const QString &nick = QStringLiteral("peer"),
                            std::optional<qint64> randomUid = std::nullopt, qint64 voiceStatus = 1,
                            const QString &uuid = QString())
{
    QJsonObject u{{"user_id", userId}, {"status", status}, {"user_nickname", nick}, {"voice_status", voiceStatus}};
    // Absent values leave their key out instead of sending null. roomUser(1001, 1) yields nickname
    // "peer" and voice_status 1, with neither user_random_uid nor user_uuid, while an explicit
    // random uid of 0 is still sent.
    if (randomUid)
        u.insert(QStringLiteral("user_random_uid"), *randomUid);
    if (!uuid.isEmpty())
        u.insert(QStringLiteral("user_uuid"), uuid);
    return u;
}

inline QJsonObject userList(const QJsonArray &users) { return QJsonObject{{"list", users}}; }

// The signed-in main account ("Me", 1001) with the call manager over the recording engine, the
// recording desktop, views and picker, on the manual clock.
class VoiceTest : public ShellTest {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        // A failure here leaves SetUp early and skips the test body, but TearDown still runs, with
        // call still null.
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        catalogue->setData(VoiceCallApi::agoraTokenPath, QJsonObject{{"token", "voice-token"},
                                                                     {"share_token", "share-token"},
                                                                     {"user_id", kMainUserId},
                                                                     {"user_random_id", kOwnRandomUid}});
        // The main page looks up users it does not know; the one it finds is a stranger, so the
        // friend list stays the one each test stores.
        QJsonObject stranger = testkit::FakeApiCatalogue::user(3001, QStringLiteral("Found"));
        stranger.insert(QStringLiteral("friend_type"), 0);
        catalogue->setData(fendal::UserApi::accountFindPath, QJsonObject{{"friend", stranger}});
        // The raw pointer is taken before ownership moves into the app; afterwards desktop only
        // observes. The recording engine below is handled the same way through rtc.
        auto fake = std::make_unique<FakeDesktop>(journal);
        desktop = fake.get();
        owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.desktop = std::move(fake)});
        engine = &owner->engine();
        // A fixed locale keeps translated texts the same on any machine.
        engine->translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        auto recording = std::make_unique<testkit::RecordingRtcEngine>();
        rtc = recording.get();
        // Must come before the uses of main() below, which need a main account. The server is
        // already running, so baseUrl can be handed over.
        manager()->setMain(testkit::signedInInstance({.userId = kMainUserId,
                                                      .uuid = kMainUuid,
                                                      .token = QStringLiteral("main-token"),
                                                      .channel = kOwnChannel,
                                                      .randomUid = kOwnRandomUid,
                                                      .nickName = QStringLiteral("Me")},
                                                     {.apiBaseUrl = server.baseUrl()}, std::move(recording)));
        main().loginUserData().setVoiceCallOn(1);
        main().voiceCall().setVoiceCallAppId(QStringLiteral("test-app"));
        // A page below the room page, as the main window has.
        engine->router()->offAllNamed(RoutePages::pcMain);
        // The registry takes ownership under the CallController type, while call keeps the
        // concrete type for the members that tests need.
        call = engine->registry().put<CallController>(std::make_unique<VoiceCallManager>(*engine, *manager(), *desktop));
        call->setViews(&views);
        call->setMemberPicker(&picker);
    }

    void TearDown() override
    {
        // The registry owns the manager, so the pointer is dropped, not deleted.
        call = nullptr;
        ShellTest::TearDown();
    }

    VoiceRoomState &state() const { return call->roomState(); }
    Router &router() const { return *engine->router(); }
    QString route() const { return router().currentRoute(); }
    QString tr(const QString &key) const { return engine->translations().tr(key); }
    QStringList toasts() const
    {
        QStringList texts;
        // The search is recursive and does not check visibility, so hidden toasts count too.
        for (TextToast *toast : engine->root()->findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }
    // The journal's entries that start with `prefix`.
    QStringList events(const QString &prefix) const
    {
        QStringList found;
        for (const QString &e : journal.events)
            if (e.startsWith(prefix))
                found << e;
        return found;
    }
    // Matches by prefix: played("a") also counts an entry "play ab".
    int played(const QString &sound) const
    {
        int n = 0;
        for (const QString &e : journal.events)
            n += e.startsWith(QStringLiteral("play ") + sound) ? 1 : 0;
        return n;
    }
    bool logged(const QString &prefix) const
    {
        // Polls because a line may arrive late; expecting false therefore costs the full wait.
        return testkit::waitUntil(
            [&] {
                // One local copy, so that both iterators belong to the same list.
                const QStringList lines = testkit::logLines();
                return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); });
            },
            2000);
    }

    // A voice-call message from the peer about kRoom, `secondsAgo` old on the manual clock.
    fendal::MessageModelPtr message(qint64 subType, QJsonObject extra = {}, qint64 secondsAgo = 0)
    {
        // The counter rises first and is padded to four digits: the first message ends in 0001,
        // the second in 0002, keeping them distinct within a test.
        auto m = fendal::MessageModel::create(QStringLiteral("0123456789abcdef0123%1").arg(++messageCount, 4, 10, QLatin1Char('0')));
        m->type = 12;
        m->subType = subType;
        m->channel = kRoom;
        m->text = kRoom;
        m->userID = kPeerId;
        m->userNickName = QStringLiteral("Peer");
        m->userAvatar = QStringLiteral("https://files.invalid/peer.png");
        // An age of 30 gives now minus 30000 ms; a negative age lies in the future.
        m->pubTimeServer = fendal::Timetoken::fromMillis(fendal::Clock::nowMs() - secondsAgo * 1000).value();
        // A caller's own engineChannel wins over the default.
        if (!extra.contains(QStringLiteral("engineChannel")))
            extra.insert(QStringLiteral("engineChannel"), kRoom);
        m->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        return m;
    }

    // An invitation that rings: the room holds the peer, joined.
    void ring(const QString &room = kRoom)
    {
        // Scripted before the message is handled, so the list is ready when the manager asks for
        // it.
        catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5), roomUser(kMainUserId, 1)}));
        auto invite = message(1, {{"engineChannel", room}});
        // Another room changes the text and engineChannel only; the message's channel stays kRoom.
        invite->text = room;
        call->handleMessage(invite, true);
        // A failed assertion returns from this helper only, so the calling test goes on unless it
        // checks for fatal failures.
        ASSERT_TRUE(testkit::waitUntil([&] { return views.invite.has_value(); })) << journal.events.join(' ').toStdString();
    }

    // Joined from a chat with the peer, the engine's voice connection in the channel.
    void joinedRoom(const QJsonArray &users = {roomUser(kMainUserId, 5, QStringLiteral("Me"), kOwnRandomUid, 1, kMainUuid),
                                               roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)})
    {
        catalogue->setData(VoiceCallApi::roomUserListPath, userList(users));
        call->joinFromChat(kRoom, QStringLiteral("Chat"), 0, false, std::nullopt);
        // The route alone is not enough: the list must also have arrived, with as many users as
        // were scripted, two by default.
        ASSERT_TRUE(testkit::waitUntil([&] { return route() == RoutePages::voiceRoom && state().userList.size() == users.size(); }))
            << journal.events.join(' ').toStdString();
        settle(20);
    }

    const fendal::VoiceRoomEventHandler &handler() const { return call->rtcEngineEventHandler(); }

    // Constructed with the fixture, so it exists before SetUp runs.
    fendal::ManualClock clock;
    int messageCount = 0;
    testkit::RecordingRtcEngine *rtc = nullptr;
    RecordingViews views{journal};
    ScriptedPicker picker;
    VoiceCallManager *call = nullptr;
};

} // namespace voicetest
