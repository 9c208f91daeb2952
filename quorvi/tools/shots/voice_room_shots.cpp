// The voice room: its page in each call state, the floating call window, the incoming-call
// banner, the invitation page and the screen-source picker, with the stand-in world's big group
// (two people talk in its room) and Echo.
#include "shots.h"

#include "engine/controller_registry.h"
#include "features/voice_room/call_banner/voice_call_notification_view.h"
#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "features/voice_room/invite/voice_select_member_page.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/pc_voice_room_page.h"
#include "features/voice_room/screen_share/screen_share_lise_view.h"
#include "features/voice_room/screen_share/screen_sharing_logic.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "routing/router.h"
#include "testkit/world/world.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <stdexcept>

namespace shots {

namespace {

using quorvi::RoutePages;
using testkit::World;

// Worked out by the world's own function, so the channel joined here matches the one the world
// uses for this group.
const QString kGroupChannel = World::groupChannel(World::communityGroupId);
const QString kGroupTitle = QStringLiteral("Big Community 大社区");

// Starts signed in and checks both the page and the call manager, because the helpers below
// dereference the manager without a test of their own.
quorvi::MainWindowApp &voiceRoomWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    app.engine().root()->resize(stage.size());
    if (app.engine().router()->currentRoute() != RoutePages::pcMain || !app.voiceCallManager())
        throw std::runtime_error("the main window is not shown");
    return app;
}

// Use it only after voiceRoomWindow() has succeeded on the same stage, since neither the
// application nor the manager is checked here.
quorvi::VoiceCallManager &callOf(Stage &stage) { return *stage.app()->voiceCallManager(); }

// Takes the page the router shows now, so it throws if the room is not the current page, even when
// a call is running.
quorvi::PcVoiceRoomPage &roomPage(Stage &stage)
{
    auto *page = qobject_cast<quorvi::PcVoiceRoomPage *>(stage.app()->engine().router()->currentPage());
    if (!page)
        throw std::runtime_error("the voice room page is not shown");
    return *page;
}

// Joined from the big group's banner: the user with the two who talk.
quorvi::MainWindowApp &inRoom(Stage &stage)
{
    quorvi::MainWindowApp &app = voiceRoomWindow(stage);
    quorvi::VoiceCallManager &call = *app.voiceCallManager();
    call.joinFromChat(kGroupChannel, kGroupTitle, World::communityGroupId, true, std::nullopt);
    // The route alone is not enough, as the page can open before its users arrive. Three users are
    // the signed-in one and the two who talk. Only real time passes during this wait.
    if (!stage.waitUntil([&] {
            return app.engine().router()->currentRoute() == RoutePages::voiceRoom && call.roomState().userList.size() >= 3;
        }))
        throw std::runtime_error("the room did not open");
    stage.settle();
    return app;
}

// An invitation from the group's first talker, as the server sends it.
fendal::MessageModelPtr invitation(Stage &stage, const QString &channel, qint64 from, bool isGroup)
{
    auto m = fendal::MessageModel::create(QStringLiteral("0123456789abcdef01230001"));
    m->type = 12;
    m->subType = 1;
    m->channel = channel;
    m->text = channel;
    m->userID = from;
    m->userNickName = stage.world().nickOf(from);
    m->userAvatar = stage.world().avatarOf(from);
    // Stamped with the program's own clock and not with a fixed time, so the invitation is new at
    // the moment it is handled.
    m->pubTimeServer = fendal::Timetoken::fromMillis(fendal::Clock::nowMs()).value();
    // The details travel as compact JSON text inside a string field. A group's invitation has
    // engineChannel, isGroup and groupId; a call between two people leaves groupId out.
    QJsonObject extra{{"engineChannel", channel}, {"isGroup", isGroup}};
    if (isGroup)
        extra.insert(QStringLiteral("groupId"), World::communityGroupId);
    m->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
    return m;
}

// The big group rings: the banner shows.
quorvi::MainWindowApp &ringing(Stage &stage)
{
    quorvi::MainWindowApp &app = voiceRoomWindow(stage);
    quorvi::VoiceCallManager &call = *app.voiceCallManager();
    // The message goes straight into the call manager, past the realtime server, so no delivery
    // has to be waited for.
    call.handleMessage(invitation(stage, kGroupChannel, 3013, true), true);
    // Two users suffice here, where inRoom() asks for three, because the signed-in user has not
    // joined yet. The running call timer shows that the ring has begun.
    if (!stage.waitUntil([&] { return call.roomState().callTimer != nullptr && call.roomState().userList.size() >= 2; }))
        throw std::runtime_error("the invitation did not ring");
    stage.settle();
    return app;
}

// A picture that stands for a shared screen: a slide with a chart.
QImage sharedScreen()
{
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xF4, 0xF6, 0xFA));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 1280, 90), QColor(0x2F, 0x7C, 0xF6));
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(48, 0, 1200, 90), Qt::AlignVCenter, QStringLiteral("Quarterly plan"));
    // Heights in pixels, measured up from the base line at y = 660. The first bar, 220 high,
    // starts at y = 440; the tallest, 520 high, starts at y = 140 and so stays clear of the title
    // band, which ends at 90.
    const int bars[] = {220, 340, 280, 460, 390, 520};
    for (int i = 0; i < 6; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i % 2 ? QColor(0x4C, 0xD9, 0x64) : QColor(0x2F, 0x7C, 0xF6));
        p.drawRoundedRect(QRect(120 + i * 170, 660 - bars[i], 110, bars[i]), 8, 8);
    }
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 3));
    p.drawLine(100, 660, 1180, 660);
    return image;
}

// Adds a share by user 3013 to the room's state and then puts the drawn slide into the page's
// video views. The room page must be the current one, or roomPage() throws.
void showShare(Stage &stage)
{
    quorvi::VoiceCallManager &call = callOf(stage);
    call.roomState().screenShareList.append(quorvi::ScreenShareModel{77703013, stage.world().nickOf(3013), stage.world().avatarOf(3013)});
    // The page needs this pass of the event loop to react to the new share; the video views
    // searched for below come from that reaction.
    stage.settle();
    quorvi::PcVoiceRoomPage &page = roomPage(stage);
    for (quorvi::AgoraVideoUI *video : page.findChildren<quorvi::AgoraVideoUI *>())
        if (video->videoView())
            video->videoView()->setFrame(sharedScreen());
}

QWidget *incoming(Stage &stage)
{
    quorvi::MainWindowApp &app = ringing(stage);
    // The banner's tap: the room page with its answer and reject buttons.
    callOf(stage).closeInvite();
    callOf(stage).toVoiceRoomPage();
    stage.settle();
    return app.engine().root();
}

// Pictures a call between two people from the caller's side. The call starts through
// joinFromChat() with group id 0, and then the room's state is edited by hand. The manager's own
// fetch of the users has to end before the edit, since a late result could replace the edited
// list.
QWidget *waiting(Stage &stage)
{
    quorvi::MainWindowApp &app = voiceRoomWindow(stage);
    quorvi::VoiceCallManager &call = *app.voiceCallManager();
    const QString channel = World::directChannel(World::mainUserId, World::echoUserId);
    call.joinFromChat(channel, stage.world().nickOf(World::echoUserId), 0, false, std::nullopt);
    if (!stage.waitUntil([&] { return app.engine().router()->currentRoute() == RoutePages::voiceRoom && call.roomState().isCalling(); }))
        throw std::runtime_error("the call did not start");
    // The join's own refresh of the users ends first.
    stage.waitUntil([&] { return !call.isFetchingUsers(); });
    stage.settle();
    // As a caller waits: Echo is listed as invited, not yet in the room.
    call.roomState().isWaitingAnswer = true;
    // The list is copied, extended and put back with a single assign(), so the page receives the
    // finished list and not a half-made one.
    QList<fendal::VoiceRoomUserModel> users = call.roomState().userList.value();
    users.append(fendal::VoiceRoomUserModel{.nickName = stage.world().nickOf(World::echoUserId),
                                            .avatar = stage.world().avatarOf(World::echoUserId), .userId = World::echoUserId,
                                            .userUuid = stage.world().uuidOf(World::echoUserId), .status = 1, .voiceStatus = 1});
    call.roomState().userList.assign(users);
    stage.settle();
    return app.engine().root();
}

// Marks a user as the current speaker by hand, so the picture does not depend on real sound.
QWidget *speaking(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    quorvi::VoiceRoomState &state = callOf(stage).roomState();
    // The first who talks with an open microphone.
    for (const fendal::VoiceRoomUserModel &u : state.userList.value())
        if (u.voiceStatus == 2) {
            // The first user with voiceStatus 2 wins and the loop stops there. If nobody has it,
            // speakingUser keeps its value.
            state.speakingUser.set(u);
            break;
        }
    return app.engine().root();
}

QWidget *sharing(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    showShare(stage);
    return app.engine().root();
}

QWidget *fullScreen(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    showShare(stage);
    // Switched on after showShare() has found the views and filled them; the settle() that follows
    // lets the page lay itself out again.
    callOf(stage).roomState().isFullScreen.set(true);
    stage.settle();
    return app.engine().root();
}

// Fills the room up to twelve users, to show how the page arranges a crowd in the narrow window.
QWidget *manyUsers(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    quorvi::VoiceRoomState &state = callOf(stage).roomState();
    QList<fendal::VoiceRoomUserModel> users = state.userList.value();
    // The list's size ends the loop, not the id. Starting from three users it adds ids 3002 to
    // 3010. Those divisible by four (3004 and 3008) get status 1 and the others 5; those divisible
    // by three (3003, 3006 and 3009) get voiceStatus 1 and the others 2, so the cells differ.
    for (qint64 id = 3002; users.size() < 12; ++id)
        users.append(fendal::VoiceRoomUserModel{.nickName = stage.world().nickOf(id), .avatar = stage.world().avatarOf(id),
                                                .userId = id, .userUuid = stage.world().uuidOf(id),
                                                .status = id % 4 ? 5 : 1, .voiceStatus = id % 3 ? 2 : 1});
    state.userList.assign(users);
    return app.engine().root();
}

// The call is still unanswered when it moves into the floating window. The banner is closed first,
// so that it does not lie over the picture.
QWidget *floatWaiting(Stage &stage)
{
    quorvi::MainWindowApp &app = ringing(stage);
    callOf(stage).closeInvite();
    callOf(stage).changeToMiniFloat();
    return app.engine().root();
}

// Picks the speaker in the same way as speaking(), but before the window shrinks, so the floating
// window opens with a speaker already set.
QWidget *floatInCall(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    quorvi::VoiceRoomState &state = callOf(stage).roomState();
    for (const fendal::VoiceRoomUserModel &u : state.userList.value())
        if (u.voiceStatus == 2) {
            state.speakingUser.set(u);
            break;
        }
    callOf(stage).changeToMiniFloat();
    stage.settle();
    return app.engine().root();
}

// Only one user listed: the narrow body, its two half cells.
QWidget *floatAlone(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    quorvi::VoiceRoomState &state = callOf(stage).roomState();
    // A copy, because the assign() below replaces the list it comes from. first() needs a list
    // that is not empty, and inRoom() has already waited for three users.
    const fendal::VoiceRoomUserModel first = state.userList.value().first();
    state.userList.assign({first});
    callOf(stage).changeToMiniFloat();
    stage.settle();
    return app.engine().root();
}

// Unlike ringing(), this does not send the invitation through handleMessage(). It sets the state
// by hand and calls showInvite() directly, so the two settings below have to come first.
QWidget *bannerSingle(Stage &stage)
{
    quorvi::MainWindowApp &app = voiceRoomWindow(stage);
    quorvi::VoiceCallManager &call = *app.voiceCallManager();
    // Echo calls: the ring and the banner, as after the room check.
    call.roomState().channel = World::directChannel(World::mainUserId, World::echoUserId);
    // Set together with the channel above, which the invitation then reads back from the state, so
    // the message and the room name the same call.
    call.roomState().isWaitingAnswer = true;
    call.showInvite(invitation(stage, call.roomState().channel, World::echoUserId, false));
    stage.settle();
    return app.engine().root();
}

// ringing() already ends with the banner on screen, so nothing more has to be done.
QWidget *bannerGroup(Stage &stage) { return ringing(stage).engine().root(); }

// Opens the invitation page from inside the room and returns it once its candidates have loaded.
quorvi::VoiceSelectMemberPage &invitePage(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    app.engine().router()->toNamed(RoutePages::voiceInitUser);
    auto *page = qobject_cast<quorvi::VoiceSelectMemberPage *>(app.engine().router()->currentPage());
    // A page of another type is caught first, as the wait would use its null pointer. More than
    // five candidates are asked for because invitePicked() selects five of them.
    if (!page || !stage.waitUntil([&] { return page->controller()->state().userList.size() > 5; }))
        throw std::runtime_error("the invitation page has no candidates");
    stage.settle();
    return *page;
}

QWidget *invitePicked(Stage &stage)
{
    quorvi::VoiceSelectMemberPage &page = invitePage(stage);
    quorvi::VoiceInviteUserListController &controller = *page.controller();
    int picked = 0;
    // Goes over a copy of the list, so the loop does not depend on what selectFriend() changes in
    // the controller's state.
    for (const fendal::UserModel &u : QList<fendal::UserModel>(controller.state().userList.value())) {
        if (picked == 5)
            break;
        // Someone already in the room is passed over without counting, so the five picked are
        // people who can still be invited. With fewer such people, fewer are picked.
        if (controller.isInRoom(u))
            continue;
        controller.selectFriend(u);
        ++picked;
    }
    stage.advance(300);
    return page.window();
}

QWidget *inviteNoResult(Stage &stage)
{
    quorvi::VoiceSelectMemberPage &page = invitePage(stage);
    // invitePage() has already seen candidates, so an empty list in the picture comes from this
    // text and not from a page that had not loaded.
    page.topBar()->searchField()->setText(QStringLiteral("nobody by this name"));
    stage.settle();
    return page.window();
}

// A capture source with a thumbnail drawn by `paint` (`w` x `h`; 0 wide: none).
fendal::rtc::ScreenCaptureSourceInfo source(const QString &name, int w, int h, bool window,
                                            const std::function<void(QPainter &, QRect)> &paint)
{
    fendal::rtc::ScreenCaptureSourceInfo s;
    s.type = window ? fendal::rtc::ScreenCaptureSourceType::screenCaptureSourceTypeWindow
                    : fendal::rtc::ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    s.sourceId = 1;
    s.sourceName = name;
    // With a width or height of 0 the thumbnail stays unset and `paint` is not called, which is
    // why such a caller may pass an empty function.
    if (w > 0 && h > 0) {
        // This format has four bytes a pixel and so no padding at the end of a row. A picture of
        // 640 x 360 makes 921600 bytes, just what the width and height handed over below describe.
        QImage image(w, h, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, image.rect());
        // The painter has to finish before the pixels are read.
        p.end();
        // QByteArray copies the bytes, so the thumbnail outlives the local image.
        s.thumbImage = {QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()), w, h};
    }
    // Only windows get an icon: 32 x 32 pixels of four bytes, all 0xFF, which is opaque white.
    if (window)
        s.iconImage = {QByteArray(32 * 32 * 4, char(0xFF)), 32, 32};
    return s;
}

// Shows the picker with three made-up sources, of which the last has no thumbnail, so nothing is
// captured from the real machine.
QWidget *sharePicker(Stage &stage)
{
    quorvi::MainWindowApp &app = inRoom(stage);
    quorvi::ControllerRegistry &registry = app.engine().registry();
    auto *logic = registry.find<quorvi::ScreenSharingLogic>();
    // The logic may not be registered yet. The one made here is handed to the registry, which owns
    // it from then on, and the plain pointer is used below.
    if (!logic)
        logic = registry.put<quorvi::ScreenSharingLogic>(std::make_unique<quorvi::ScreenSharingLogic>());
    // Drawn once and captured by reference. That holds because source() calls the paint function
    // before it returns.
    const QImage slide = sharedScreen();
    logic->setSources({
        source(QStringLiteral("Built-in display"), 640, 360, false, [&](QPainter &p, QRect r) { p.drawImage(r, slide); }),
        source(QStringLiteral("Tessbon"), 480, 300, true,
               [](QPainter &p, QRect r) {
                   p.fillRect(r, QColor(0x1E, 0x22, 0x2C));
                   p.fillRect(QRect(0, 0, 120, r.height()), QColor(0x2A, 0x30, 0x3E));
                   // Six rows, 44 pixels apart, with widths of 200, 240 and 280 in turn. The last
                   // one ends at y = 274, inside the height of 300.
                   for (int i = 0; i < 6; ++i)
                       p.fillRect(QRect(140, 30 + i * 44, 200 + (i % 3) * 40, 24), QColor(0x3D, 0x7B, 0xFF, 120 + i * 20));
               }),
        source(QStringLiteral("Second display"), 0, 0, false, {}),
    });
    // Started without waiting for its end, since the picture needs the picker open and the code
    // has to go on meanwhile. The settle() below gives it the event loop passes to appear.
    fendal::runDetached(quorvi::ScreenShareLiseView::showPicker(app.engine().overlay(), app.engine().translations(), *logic),
                        &app.engine(), QStringLiteral("shots picker"));
    stage.settle();
    return app.engine().root();
}

} // namespace

// The fields are name, state, function, locale and window sizes, and the last two may be left out.
// "many_users_narrow" writes its locale only because the sizes come after it; it asks for the
// single size of 980 x 800.
QList<Shot> voiceRoomShots()
{
    const QString room = QStringLiteral("voice_room");
    return {
        {room, QStringLiteral("incoming"), incoming},
        {room, QStringLiteral("waiting"), waiting},
        {room, QStringLiteral("in_room_speaker"), speaking},
        {room, QStringLiteral("in_room_speaker_zh"), speaking, QStringLiteral("zh_TW")},
        {room, QStringLiteral("sharing"), sharing},
        {room, QStringLiteral("full_screen"), fullScreen},
        {room, QStringLiteral("many_users_narrow"), manyUsers, QStringLiteral("en_US"), {QSize(980, 800)}},
        {QStringLiteral("voice_float"), QStringLiteral("waiting"), floatWaiting},
        {QStringLiteral("voice_float"), QStringLiteral("in_call"), floatInCall},
        {QStringLiteral("voice_float"), QStringLiteral("in_call_alone"), floatAlone},
        {QStringLiteral("voice_banner"), QStringLiteral("single"), bannerSingle},
        {QStringLiteral("voice_banner"), QStringLiteral("group"), bannerGroup},
        {QStringLiteral("voice_invite"), QStringLiteral("five_picked"), invitePicked},
        {QStringLiteral("voice_invite"), QStringLiteral("no_result"), inviteNoResult},
        {QStringLiteral("share_picker"), QStringLiteral("empty_thumbnail"), sharePicker},
    };
}

} // namespace shots
