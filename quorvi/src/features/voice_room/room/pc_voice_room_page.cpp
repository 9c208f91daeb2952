/*
 * Shows a call as a title pill, a column of round user tiles, an optional shared screen and a row
 * of buttons over a blurred backdrop. The widgets subscribe to the fields of the call's
 * VoiceRoomState and renew the part that a change touches, while taps go back through the
 * controller or the manager. The tile area turns the user list into tile records, then into
 * rectangles, and paints from those two parallel lists. A shared stream gets two views, one beside
 * the tiles and one full screen, and only their visibility is switched. Children of the main
 * column are placed by hand in layoutBody, so changes of size, menu, share or user list end there.
 */
#include "features/voice_room/room/pc_voice_room_page.h"

#include "config/fendal.h"
#include "i18n/translations.h"
#include "util/detached.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/voice_room_controller.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/buttons.h"
#include "im_widgets/throttle_button.h"
#include "manager/user_info_manager.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "utils/image_utils.h"
#include "utils/image_views.h"
#include "utils/time_format.h"
#include "voice_call/voice_call_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcRoom, "quorvi.voice.room")

constexpr int kAppBarHeight = 64;
// These distances are added up in layoutBody: the app bar ends at 24 + 64 = 88 px, and the body
// starts 20 px below it, at 108.
constexpr int kAppBarTop = 24;
constexpr int kMenuBottom = 36;
constexpr int kSideInset = 24;
constexpr int kShareRadius = 12;
const QColor kShareBox(0x10, 0x12, 0x18);
const QString kBackground = QStringLiteral("assets/common/images/login_avatar.png");

QString pngPath(const QString &name) { return ImageUtils::imagePngResStr(name); }

// A tap target of a picture; `throttled` puts it behind the 300 ms throttle.
QWidget *pictureButton(const QString &path, int size, std::function<void()> onTap, bool throttled)
{
    auto *picture = new AssetImageView(path, {.fit = BoxFit::contain, .width = qreal(size), .height = qreal(size)});
    picture->setFixedSize(size, size);
    QWidget *button;
    if (throttled) {
        button = new ThrottleButton(picture, std::move(onTap));
    } else {
        auto *box = new TapBox;
        box->row()->setContentsMargins(0, 0, 0, 0);
        box->row()->addWidget(picture);
        box->setOnTap(std::move(onTap));
        button = box;
    }
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A pill that labels the sharer: the device picture and the name.
QWidget *sharerPill(QLabel *&name, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    auto *icon = new AssetImageView(pngPath(QStringLiteral("voice_call_equipment")), {.width = 16, .height = 16});
    icon->setFixedSize(16, 16);
    row->addWidget(icon);
    name = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 13), content, Qt::AlignLeft | Qt::AlignVCenter);
    name->setObjectName(QStringLiteral("sharerName"));
    row->addWidget(name);
    auto *pill = new Glassmorphism(14, content, AppColors::black(0.45), AppColors::white(0.2), parent);
    pill->setFixedHeight(28);
    return pill;
}

// A picture whose asset is asked for at every paint (the enlarge button follows the full-screen flag).
class LivePicture : public QWidget {
public:
    LivePicture(std::function<QString()> path, QWidget *parent = nullptr) : QWidget(parent), m_path(std::move(path)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Since the path is asked for here, a plain update() is enough to change the picture. An
        // image that can't be loaded leaves the area unpainted.
        const QImage image = AssetImageView::load(m_path());
        if (image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), image);
    }

private:
    std::function<QString()> m_path;
};

// Old buttons go on a later turn: one of them may be running its own tap.
void retire(QWidget *widget)
{
    // Null is accepted, so rebuildShare can retire views that were never made.
    if (!widget)
        return;
    // deleteLater keeps the widget alive until control is back in the event loop; without hiding,
    // it would show together with its replacement until then.
    widget->hide();
    widget->deleteLater();
}

} // namespace

// ---- AgoraVideoUI ----

AgoraVideoUI::AgoraVideoUI(qint64 uid, VoiceCallManager &manager, QWidget *parent) : QWidget(parent), m_uid(uid)
{
    setObjectName(QStringLiteral("AgoraVideoUI"));
    try {
        // A missing instance is thrown into the same handler as a failing service, so either way
        // m_view stays null and paintEvent copes with it.
        fendal::Fendal *main = manager.fendal();
        if (!main)
            throw fendal::Exception(QStringLiteral("VoiceCallService is not initialized"));
        m_view = main->voiceCall().createScreenShareVideoView(uid);
    } catch (...) {
        // No call (it ended as the page rebuilt): the box stays dark.
        fendal::dropFailure("AgoraVideoUI::AgoraVideoUI");
    }
    if (m_view)
        connect(m_view.get(), &fendal::rtc::RtcVideoView::frameChanged, this, qOverload<>(&QWidget::update));
}

AgoraVideoUI::~AgoraVideoUI() = default;

void AgoraVideoUI::setRounded(bool rounded)
{
    m_rounded = rounded;
    update();
}

void AgoraVideoUI::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    if (m_rounded)
        clip.addRoundedRect(QRectF(rect()), kShareRadius, kShareRadius);
    else
        clip.addRect(QRectF(rect()));
    // The clip is set before the black fill, so in the rounded form the corners outside it stay
    // unpainted and show what lies behind.
    p.setClipPath(clip);
    p.fillRect(rect(), Qt::black);
    const QImage frame = m_view ? m_view->frame() : QImage();
    if (frame.isNull())
        return;
    // The frame is fitted whole and centred, with black bars left over: 1920 x 1080 in a box of
    // 800 x 600 becomes 800 x 450, drawn 75 px from the top.
    const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()),
                frame);
}

// ---- VoiceRoomTileArea ----

VoiceRoomTileArea::VoiceRoomTileArea(VoiceRoomController &controller, UserInfoManager *users, QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_users(users), m_avatars(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("VoiceRoomTileArea"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Repaints the tiles when the painter reports a change in its avatars.
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    VoiceRoomState &state = controller.state();
    state.userList.subscribe(this, [this](const auto &) { reloadUsers(); });
    state.speakingUser.subscribe(this, [this](const auto &) { updateSpeaker(); });
    // Without a user cache the names come from the room's list alone.
    if (m_users)
        m_users->users.subscribe(this, [this](const auto &) {
            // Only the names can change.
            const QList<fendal::VoiceRoomUserModel> &listed = m_controller->state().userList.value();
            // Tile i belongs to listed user i. The shorter length is the bound, so a moment when
            // the list and the tiles differ can't run past either.
            for (qsizetype i = 0; i < std::min(m_tiles.size(), listed.size()); ++i)
                m_tiles[i].name = displayName(listed.at(i));
            update();
        });
    reloadUsers();
}

// The own user is recognised by uuid and gets the translated "you", which reloadUsers has to set
// before it builds tiles. Others get the cached nickname, or the list's when the cache has no
// entry or an empty name. A user without a uuid skips both lookups, so an empty own uuid can't
// match.
QString VoiceRoomTileArea::displayName(const fendal::VoiceRoomUserModel &user) const
{
    const QString uuid = user.userUuid.value_or(QString());
    if (!uuid.isEmpty() && m_controller && uuid == m_controller->ownUuid())
        return m_you;
    QString name;
    if (m_users && !uuid.isEmpty()) {
        const auto cached = m_users->users.value().constFind(uuid);
        if (cached != m_users->users.value().constEnd())
            name = cached->nickName;
    }
    if (name.isEmpty())
        name = user.nickName.value_or(QString());
    return ellipsis(name, kNameChars);
}

// Builds all tiles anew from the list, both when the list changes and when the language does,
// because the translated "you" is stored in the tiles.
void VoiceRoomTileArea::reloadUsers()
{
    if (!m_controller)
        return;
    VoiceRoomController &controller = *m_controller;
    const QList<fendal::VoiceRoomUserModel> &users = controller.state().userList.value();
    fendal::Fendal *main = controller.manager() ? controller.manager()->fendal() : nullptr;
    m_you = controller.window().translations().tr(QStringLiteral("you"));
    m_tiles.clear();
    m_tiles.reserve(users.size());
    for (qsizetype i = 0; i < users.size(); ++i) {
        const fendal::VoiceRoomUserModel &user = users.at(i);
        const QString uuid = user.userUuid.value_or(QString());
        // Missing display data is fetched once per user; the names follow the cache.
        if (m_users && main && !m_checked.contains(uuid)) {
            // The set outlives a reload, so a refreshed list doesn't ask again. Users met while
            // there is no main instance are not entered, and get their check on a later reload.
            m_checked.insert(uuid);
            m_users->checkUserInfo(uuid, *main);
        }
        // The values follow the field order of Tile. Only voiceStatus 2 counts as not muted, and
        // the waiting flag is worked out here by list position, so it changes only with a reload.
        m_tiles.append(Tile{displayName(user), user.avatar.value_or(QString()), uuid, user.userId.value_or(0),
                            user.voiceStatus != 2, controller.isShowInvite(i)});
    }
    // The rectangles must be renewed before updateSpeaker, which uses them to mark areas for
    // repainting. The full update is still needed, as updateSpeaker does nothing when the
    // speaker's index stays the same.
    relayout();
    updateSpeaker();
    update();
}

void VoiceRoomTileArea::updateSpeaker()
{
    // -1 stands for nobody, also when the speaking user has no tile.
    qsizetype speaker = -1;
    if (m_controller) {
        const auto &speaking = m_controller->state().speakingUser.value();
        if (speaking) {
            const qint64 id = speaking->userId.value_or(0);
            for (qsizetype i = 0; i < m_tiles.size(); ++i)
                if (m_tiles.at(i).userId == id) {
                    speaker = i;
                    break;
                }
        }
    }
    if (speaker == m_speaker)
        return;
    // Only the two tiles whose frame changes are painted again.
    const int pad = kSpeakerBorder;
    // The old index may lie beyond the rectangles after the list got shorter, hence the bound. The
    // area is widened by the border because the ring is drawn outside the tile.
    if (m_speaker >= 0 && m_speaker < m_rects.size())
        update(m_rects.at(m_speaker).adjusted(-pad, -pad, pad, pad));
    m_speaker = speaker;
    if (m_speaker >= 0 && m_speaker < m_rects.size())
        update(m_rects.at(m_speaker).adjusted(-pad, -pad, pad, pad));
}

void VoiceRoomTileArea::setSmall(bool small)
{
    // An unchanged value costs nothing, so rebuildShare can set it on every pass.
    if (m_small == small)
        return;
    m_small = small;
    relayout();
    update();
}

void VoiceRoomTileArea::setAvailableWidth(int width)
{
    if (m_width == width)
        return;
    m_width = width;
    relayout();
}

void VoiceRoomTileArea::relayout()
{
    const int tile = tileSize(), g = gap();
    // Before the first layout the width may be too small for anything; using at least one tile
    // keeps the sums below valid.
    const int available = std::max(tile, m_width);
    // n tiles need n - 1 gaps, so one gap is added to the width before dividing. With tiles of
    // 100, gaps of 10 and a width of 320, 330 / 110 gives 3 tiles; 320 / 110 would give only 2.
    const int perLine = std::max(1, (available + g) / (tile + g));
    const int count = int(m_tiles.size());
    // Rounds up: 7 users at 3 per line make (7 + 2) / 3 = 3 lines, which with the sizes above are
    // 3 * 100 + 2 * 10 = 320 px high.
    const int lines = (count + perLine - 1) / perLine;
    m_contentHeight = lines > 0 ? lines * tile + (lines - 1) * g : 0;
    // Centred in the height the widget is given (the scroll area's, or the content's when larger).
    const int top = std::max(0, (height() - m_contentHeight) / 2);
    // Filled line by line in tile order, so that rectangle i always belongs to tile i; painting
    // and the speaker ring rely on this.
    m_rects.clear();
    m_rects.reserve(count);
    for (int line = 0; line < lines; ++line) {
        const int inLine = std::min(perLine, count - line * perLine);
        const int lineWidth = inLine * tile + (inLine - 1) * g;
        // Each line is centred by itself: the seventh user alone on the last line starts at (320 -
        // 100) / 2 = 110.
        const int left = (available - lineWidth) / 2;
        for (int k = 0; k < inLine; ++k)
            m_rects.append(QRect(left + k * (tile + g), top + line * (tile + g), tile, tile));
    }
}

// This and the three accessors below take any index; outside the list they give an empty
// rectangle, an empty string or false.
QRect VoiceRoomTileArea::tileRect(qsizetype index) const
{
    return index >= 0 && index < m_rects.size() ? m_rects.at(index) : QRect();
}

QString VoiceRoomTileArea::nameText(qsizetype index) const
{
    return index >= 0 && index < m_tiles.size() ? m_tiles.at(index).name : QString();
}

bool VoiceRoomTileArea::showsMuteIcon(qsizetype index) const
{
    return index >= 0 && index < m_tiles.size() && m_tiles.at(index).muted;
}

bool VoiceRoomTileArea::showsWaiting(qsizetype index) const
{
    return index >= 0 && index < m_tiles.size() && m_tiles.at(index).waiting;
}

void VoiceRoomTileArea::paintEvent(QPaintEvent *event)
{
    if (height() != 0 && m_rects.size() == m_tiles.size()) {
        // A new height moves the centred tiles.
        const int top = std::max(0, (height() - m_contentHeight) / 2);
        // All lines move together when the height changes, so comparing the first tile's top is
        // enough. relayout only recomputes geometry and asks for no repaint, which lets it run
        // inside a paint event.
        if (!m_rects.isEmpty() && m_rects.first().top() != top)
            relayout();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect dirty = event->rect();
    for (qsizetype i = 0; i < m_rects.size(); ++i) {
        const int pad = kSpeakerBorder;
        // Uses the same widened box as updateSpeaker, so a change of speaker repaints the tiles it
        // touches and leaves distant ones alone.
        if (m_rects.at(i).adjusted(-pad, -pad, pad, pad).intersects(dirty))
            paintTile(p, i);
    }
}

// The layers go from back to front: avatar, waiting veil with its hint, name pill, speaker ring. A
// later layer covers an earlier one where they overlap.
void VoiceRoomTileArea::paintTile(QPainter &p, qsizetype index)
{
    const Tile &tile = m_tiles.at(index);
    const QRectF box = m_rects.at(index);
    const qreal radius = box.width() / 2;
    m_avatars->paint(p, box, tile.avatar, radius, false, devicePixelRatioF());

    if (tile.waiting) {
        // From kept quarter discs: a plain antialiased disc this large waits for worker threads.
        fillRoundedBox(p, box.toAlignedRect(), int(box.width() / 2), kWaitingVeil);
        const qreal icon = box.width() * 0.3;
        const QImage wait = AssetImageView::load(ImageUtils::liquidPngResStr(QStringLiteral("waitjoin")));
        // Sits a little above the centre to leave room for the text. In a tile of 100 px the icon
        // is 30 px, from 25.5 px above the centre to 4.5 px below it.
        const QRectF iconRect(box.center().x() - icon / 2, box.center().y() - icon * 0.85, icon, icon);
        if (!wait.isNull())
            p.drawImage(iconRect, wait);
        QFont font = AppTheme::font(this->font());
        font.setPixelSize(m_small ? 10 : 12);
        p.setFont(font);
        p.setPen(Qt::white);
        // High enough for two wrapped lines, and 12 px in from each side of the box.
        const QRectF text(box.left() + 12, iconRect.bottom() + 4, box.width() - 24, QFontMetrics(font).height() * 2 + 2);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_controller ? m_controller->window().translations().tr(QStringLiteral("room_invite")) : QString());
    }

    // The name pill at the bottom, with the mute mark before the name.
    QFont font = AppTheme::font(this->font());
    font.setPixelSize(m_small ? 11 : 13);
    const QFontMetrics metrics(font);
    const int iconSize = m_small ? 12 : 14;
    const int pillHeight = m_small ? 20 : 24;
    const int maxWidth = int(box.width()) - 12;
    // The mark's room is its own size plus a 4 px gap, and is taken off the name's width below.
    const int iconPart = tile.muted ? iconSize + 4 : 0;
    // The 16 px are the pill's inner margins of 8 px on each side. A muted small tile of 120 px
    // has 108 px for the pill, of which 108 - 16 - 16 = 76 px are left for the name.
    const QString name = metrics.elidedText(tile.name, Qt::ElideRight, maxWidth - 16 - iconPart);
    // Shrinks around short names: a name of 30 px in that same tile gives a pill of 30 + 16 + 16 =
    // 62 px.
    const int pillWidth = std::min(maxWidth, metrics.horizontalAdvance(name) + 16 + iconPart);
    const QRectF pill(box.center().x() - pillWidth / 2.0, box.bottom() - pillHeight - (m_small ? 4 : 8), pillWidth, pillHeight);
    p.setPen(QPen(AppColors::white(0.25), 1));
    p.setBrush(AppColors::black(0.45));
    p.drawRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
    qreal x = pill.left() + 8;
    if (tile.muted) {
        const QImage mute = AssetImageView::load(pngPath(QStringLiteral("voice_call_mute")));
        if (!mute.isNull())
            p.drawImage(QRectF(x, pill.center().y() - iconSize / 2.0, iconSize, iconSize), mute);
        // Moves on even if the picture could not be loaded, because the pill's width already
        // counts the mark.
        x += iconSize + 4;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, pill.top(), pill.right() - 8 - x, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, name);

    if (index == m_speaker) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kSpeakerColor, kSpeakerBorder));
        // A pen draws half its width to either side of the line. Growing the ellipse by half the
        // border puts the ring's inner edge on the tile's edge and its outer edge one full border
        // outside, as the repaint areas assume.
        p.drawEllipse(box.adjusted(-kSpeakerBorder / 2.0, -kSpeakerBorder / 2.0, kSpeakerBorder / 2.0, kSpeakerBorder / 2.0));
    }
}

// ---- PcVoiceRoomPage ----

PcVoiceRoomPage::PcVoiceRoomPage(WindowContext &context, UserInfoManager *users,
                                 std::function<QWidget *(QWidget *)> meetingPanel, QWidget *parent)
    : Page(context, parent), m_users(users), m_meetingFactory(std::move(meetingPanel))
{
    setObjectName(QStringLiteral("PcVoiceRoomPage"));
    // The controller has to be registered before the page is made. Without it build is skipped and
    // no child exists, which is why retranslate, updateTitle and layoutBody check m_controller
    // first.
    m_controller = context.registry().find<VoiceRoomController>();
    if (!m_controller) {
        qCWarning(lcRoom) << "the voice room page opened without its controller";
        return;
    }
    m_manager = m_controller->manager();
    // Taken once: the subscriptions in build belong to this object, so the page keeps following
    // the call it was opened for, not a state the manager makes later.
    m_state = m_controller->statePtr();
    build();
    // Comes after build because it writes to the title labels and the tile area made there.
    retranslate();
}

PcVoiceRoomPage::~PcVoiceRoomPage() = default;

void PcVoiceRoomPage::build()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_main = new QWidget;
    m_main->setObjectName(QStringLiteral("voiceRoomMain"));
    // The column also changes its width when the meeting panel comes or goes, while the page keeps
    // its size, so its own resize events are needed.
    m_main->installEventFilter(this);
    row->addWidget(m_main, 1);

    // App bar: the whole glass pill brings the floating window.
    auto *barContent = new QWidget;
    auto *barRow = new QHBoxLayout(barContent);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(12);
    auto *callPicture = ImageUtils::assetsLiquidPng(QStringLiteral("call_avatar"), {.height = 44, .width = 44});
    callPicture->setFixedSize(44, 44);
    barRow->addWidget(callPicture);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 16, 600), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("roomTitle"));
    m_subtitle = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.75), 13), nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    m_subtitle->setObjectName(QStringLiteral("roomSubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    barRow->addLayout(titles, 1);
    barRow->addWidget(IconUtils::assetsSFIcon(QStringLiteral("ic_calling"), {.color = QColor(0x4C, 0xD9, 0x64), .height = 24, .width = 24}));
    auto *pill = new Glassmorphism(kAppBarHeight / 2.0, barContent, AppColors::white(0.14), AppColors::white(0.3));
    // The guarded pointer turns a tap into nothing once the manager is gone.
    const QPointer<VoiceCallManager> manager = m_manager;
    m_appBar = new ThrottleButton(pill, [manager] {
        if (manager)
            manager->changeToMiniFloat();
    });
    m_appBar->setObjectName(QStringLiteral("voiceRoomAppBar"));
    m_appBar->setParent(m_main);
    m_appBar->setCursor(Qt::PointingHandCursor);

    // Body: the shared screen at the left while one is shown, the tiles in a scrolling column.
    m_body = new QWidget(m_main);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutBody sizes the tile area itself; it has to be at least as high as the body for the
    // tiles to be centred.
    m_scroll->setWidgetResizable(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_tiles = new VoiceRoomTileArea(*m_controller, m_users);
    // setWidget takes ownership and switches the widget's autoFillBackground on, so the line that
    // switches it off must stay after it.
    m_scroll->setWidget(m_tiles);
    // The page's backdrop shows through the tiles' column.
    m_tiles->setAutoFillBackground(false);

    m_menu = new QWidget(m_main);
    m_menu->setObjectName(QStringLiteral("voiceRoomMenu"));
    // The layout installs itself on m_menu. rebuildMenu gets it back through layout() and casts
    // it, so it has to remain a QHBoxLayout.
    new QHBoxLayout(m_menu);

    VoiceRoomState &state = *m_state;
    state.isCalling.subscribe(this, [this](bool) { rebuildMenu(); });
    state.isMicrophoneOn.subscribe(this, [this](bool) { rebuildMenu(); });
    state.isScreenSharing.subscribe(this, [this](bool) { rebuildMenu(); });
    state.tipText.subscribe(this, [this](const QString &) { updateTitle(); });
    state.roomName.subscribe(this, [this](const QString &) { updateTitle(); });
    // The number of users decides how high the tiles stand, so the body is laid out again along
    // with the subtitle.
    state.userList.subscribe(this, [this](const auto &) {
        updateTitle();
        layoutBody();
    });
    state.screenShareList.subscribe(this, [this](const auto &) { rebuildShare(); });
    state.isFullScreen.subscribe(this, [this](bool) { updateFullScreen(); });
    // Both calls end in layoutBody, which uses the app bar, menu, body, scroll area and tiles, so
    // they can only run after all of these exist.
    rebuildMenu();
    rebuildShare();
}

void PcVoiceRoomPage::retranslate()
{
    if (!m_controller)
        return;
    updateTitle();
    m_tiles->reloadUsers();
}

void PcVoiceRoomPage::updateTitle()
{
    if (!m_controller)
        return;
    m_title->setText(ellipsis(m_state->roomName.value(), kTitleChars));
    m_subtitle->setText(m_controller->getSubTitle());
}

// Null for a button the present menu lacks: "answer" exists only before the room is entered,
// "hangup" only afterwards.
QWidget *PcVoiceRoomPage::menuButton(const QString &name) const { return m_menuButtons.value(name); }

QString PcVoiceRoomPage::menuIcon(const QString &name) const { return m_menuIcons.value(name); }

void PcVoiceRoomPage::toggleMeetingPanel()
{
    m_meetingShown = !m_meetingShown;
    // The panel is made when shown and deleted when hidden, so nothing inside the widget survives
    // from one showing to the next.
    if (m_meetingShown && m_meetingFactory && !m_meetingPanel) {
        m_meetingPanel = m_meetingFactory(this);
        if (m_meetingPanel) {
            m_meetingPanel->setFixedWidth(kMeetingPanelWidth);
            // Appended after the main column and thus at its right. The column has the stretch and
            // gives up the panel's fixed width.
            static_cast<QHBoxLayout *>(layout())->addWidget(m_meetingPanel);
        }
    } else if (!m_meetingShown && m_meetingPanel) {
        delete m_meetingPanel;
        m_meetingPanel = nullptr;
    }
    rebuildMenu();
}

void PcVoiceRoomPage::rebuildMenu()
{
    QLayout *row = m_menu->layout();
    // takeAt hands over the layout item but not its widget: the item is deleted at once, and the
    // button is retired separately.
    while (QLayoutItem *item = row->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
    m_menuButtons.clear();
    m_menuIcons.clear();
    row->setContentsMargins(0, 0, 0, 0);
    static_cast<QHBoxLayout *>(row)->setSpacing(28);
    const QPointer<VoiceRoomController> controller = m_controller;
    const auto add = [&](const QString &name, const QString &icon, std::function<void()> tap, bool throttled) {
        QWidget *button = pictureButton(pngPath(icon), kMenuButton, std::move(tap), throttled);
        button->setObjectName(name);
        row->addWidget(button);
        m_menuButtons.insert(name, button);
        m_menuIcons.insert(name, icon);
    };
    const VoiceRoomState &state = *m_state;
    // Five buttons once the own side has entered the room, otherwise just reject and answer. Only
    // the five are throttled.
    if (state.isCalling()) {
        add(QStringLiteral("microphone"),
            state.isMicrophoneOn() ? QStringLiteral("voice_call_microphone_on") : QStringLiteral("voice_call_microphone_off"),
            [controller] { if (controller) controller->onMicrophoneTap(); }, true);
        add(QStringLiteral("share"),
            state.isScreenSharing() ? QStringLiteral("voice_call_projection_on") : QStringLiteral("voice_call_projection_off"),
            [controller] { if (controller) controller->onScreenShareTap(); }, true);
        add(QStringLiteral("invite"), QStringLiteral("voice_call_invite"), [controller] {
            if (controller)
                fendal::runDetached(controller->onInviteTap(), controller.data(), QStringLiteral("VoiceRoomController onInviteTap"));
        }, true);
        const QPointer<PcVoiceRoomPage> self(this);
        add(QStringLiteral("record"), m_meetingShown ? QStringLiteral("voice_call_record_on") : QStringLiteral("voice_call_record"),
            [self] {
                // Rebuilding the menu deletes this button: on the next turn.
                QMetaObject::invokeMethod(self.data(), [self] { if (self) self->toggleMeetingPanel(); }, Qt::QueuedConnection);
            }, true);
        add(QStringLiteral("hangup"), QStringLiteral("voice_call_hangup"), [controller] { if (controller) controller->onHangupTap(); }, true);
    } else {
        add(QStringLiteral("reject"), QStringLiteral("voice_call_hangup"), [controller] { if (controller) controller->onRejectTap(); }, false);
        add(QStringLiteral("answer"), QStringLiteral("voice_call_answer"), [controller] { if (controller) controller->onAnswerTap(); }, false);
    }
    const int count = int(m_menuButtons.size());
    // The 28 must equal the spacing set above: five buttons need 4 * 28 = 112 px between them, two
    // need 28. layoutBody centres the menu by this width, so it is set first.
    m_menu->setFixedSize(count * kMenuButton + (count - 1) * 28, kMenuButton);
    layoutBody();
}

void PcVoiceRoomPage::rebuildShare()
{
    const QList<ScreenShareModel> &shares = m_state->screenShareList.value();
    const std::optional<ScreenShareModel> first = shares.isEmpty() ? std::nullopt : std::optional(shares.first());
    // -1 means no share. The views are made again only when the uid changes, so a list update for
    // the same stream doesn't disturb the running picture.
    const qint64 uid = first ? first->uid : -1;
    if (uid != m_shownShareUid) {
        retire(m_shareView);
        retire(m_fullScreen);
        // These all point into the two widgets just retired, so they are cleared together;
        // layoutBody and updateFullScreen test some of them for null.
        m_shareView = nullptr;
        m_shareVideo = nullptr;
        m_enlarge = nullptr;
        m_sharerName = nullptr;
        m_sharerPill = nullptr;
        m_fullSharerPill = nullptr;
        m_fullScreen = nullptr;
        m_fullVideo = nullptr;
        m_shrink = nullptr;
        m_fullSharerName = nullptr;
        m_shownShareUid = uid;
        if (first && m_manager) {
            VoiceCallManager &manager = *m_manager;
            const QPointer<VoiceRoomController> controller = m_controller;
            // Only flips the flag; the subscription made in build then calls updateFullScreen. The
            // enlarge and shrink buttons share it.
            const auto toggle = [controller] {
                if (controller)
                    controller->state().isFullScreen.set(!controller->state().isFullScreen());
            };
            // Beside the tiles.
            m_shareView = new QWidget(m_body);
            m_shareView->setObjectName(QStringLiteral("voiceRoomShareView"));
            m_shareView->setAutoFillBackground(false);
            m_shareVideo = new AgoraVideoUI(uid, manager, m_shareView);
            m_sharerPill = sharerPill(m_sharerName, m_shareView);
            m_sharerPill->setObjectName(QStringLiteral("sharerPill"));
            // Not on the user's own stream: it cannot be enlarged.
            if (uid != m_controller->ownShareUid()) {
                auto *picture = new LivePicture([controller] { return controller ? controller->imagePath() : QString(); });
                picture->setFixedSize(36, 36);
                m_enlarge = new ThrottleButton(picture, toggle);
                m_enlarge->setFixedSize(36, 36);
                m_enlarge->setObjectName(QStringLiteral("shareEnlarge"));
                m_enlarge->setParent(m_shareView);
            }
            // A child added to a parent that is already visible stays hidden until shown. The
            // full-screen form gets no such call here, since updateFullScreen decides about it.
            m_shareView->show();
            // The full-screen form over the whole main column.
            m_fullScreen = new QWidget(m_main);
            m_fullScreen->setObjectName(QStringLiteral("voiceRoomFullScreen"));
            m_fullScreen->setAutoFillBackground(true);
            QPalette palette = m_fullScreen->palette();
            palette.setColor(QPalette::Window, Qt::black);
            m_fullScreen->setPalette(palette);
            m_fullVideo = new AgoraVideoUI(uid, manager, m_fullScreen);
            m_fullVideo->setRounded(false);
            m_fullSharerPill = sharerPill(m_fullSharerName, m_fullScreen);
            m_fullSharerPill->setObjectName(QStringLiteral("sharerPill"));
            m_shrink = pictureButton(VoiceRoomController::kLessenImage, 36, toggle, true);
            m_shrink->setObjectName(QStringLiteral("fullScreenShrink"));
            m_shrink->setParent(m_fullScreen);
        }
    }
    // Also runs for an unchanged uid, so a nickname that arrives later still reaches both pills.
    // Their content needs 10 + 16 + 6 + 12 = 44 px besides the name; with 48, a name of 100 px
    // gives 148 px, and the width stops at 420.
    if (first) {
        const QString name = ellipsis(first->nickName, kShareNameChars);
        m_sharerName->setText(name);
        m_fullSharerName->setText(name);
        // The device picture, the gaps and the name.
        for (QWidget *pill : {m_sharerPill, m_fullSharerPill})
            pill->setFixedWidth(std::min(420, 48 + m_sharerName->fontMetrics().horizontalAdvance(name)));
    }
    // The tiles shrink while a screen is shown, as they then have about an eighth of the body.
    // This goes before the layout below, which reads their height.
    m_tiles->setSmall(first.has_value());
    updateFullScreen();
}

void PcVoiceRoomPage::updateFullScreen()
{
    // The flag alone isn't enough: if it is still set when the share has gone, the normal view
    // comes back.
    const bool full = m_state->isFullScreen() && m_fullScreen;
    m_appBar->setVisible(!full);
    m_menu->setVisible(!full);
    m_body->setVisible(!full);
    if (m_fullScreen)
        m_fullScreen->setVisible(full);
    // Repainting makes its LivePicture ask for the path that fits the new flag. The button doesn't
    // exist for the user's own stream.
    if (m_enlarge)
        m_enlarge->update();
    layoutBody();
}

void PcVoiceRoomPage::layoutBody()
{
    if (!m_main || !m_controller)
        return;
    const int w = m_main->width(), h = m_main->height();
    // Kept between 200 and 440 px: a column of 1000 px gives 440, one of 400 gives 400 - 48 = 352.
    const int barWidth = std::min(440, std::max(200, w - 2 * kSideInset));
    m_appBar->setGeometry((w - barWidth) / 2, kAppBarTop, barWidth, kAppBarHeight);
    m_menu->move((w - m_menu->width()) / 2, h - kMenuBottom - m_menu->height());
    const int top = kAppBarTop + kAppBarHeight + 20;
    const int bottom = h - kMenuBottom - m_menu->height() - 20;
    // The clamps keep the size from going negative when the window is too small for the bars and
    // margins.
    m_body->setGeometry(kSideInset, top, std::max(0, w - 2 * kSideInset), std::max(0, bottom - top));

    const int bw = m_body->width(), bh = m_body->height();
    int tilesLeft = 0;
    if (m_shareView) {
        // With a body of 1600 px the share takes 1400, of which 12 are the gap, and the tiles get
        // the last 200.
        const int shareWidth = bw * 7 / 8;
        const int shareHeight = std::min(kShareHeight, bh);
        m_shareView->setGeometry(0, (bh - shareHeight) / 2, shareWidth - 12, shareHeight);
        m_shareVideo->setGeometry(m_shareView->rect());
        m_sharerPill->move(12, 12);
        if (m_enlarge)
            m_enlarge->move(m_shareView->width() - 36 - 12, m_shareView->height() - 36 - 12);
        tilesLeft = shareWidth;
    }
    m_scroll->setGeometry(tilesLeft, 0, bw - tilesLeft, bh);
    // Leaves room for the vertical scroll bar when the tiles stand higher than the body.
    const int viewportWidth = m_scroll->width() - (m_tiles->contentHeight() > bh ? m_scroll->verticalScrollBar()->sizeHint().width() : 0);
    // The width goes first because it decides the tiles per line, and so the content height that
    // the resize below needs. The new height itself is noticed in paintEvent, which then centres
    // the tiles again.
    m_tiles->setAvailableWidth(viewportWidth);
    m_tiles->resize(viewportWidth, std::max(bh, m_tiles->contentHeight()));
    m_tiles->setAvailableWidth(viewportWidth);

    if (m_fullScreen) {
        m_fullScreen->setGeometry(m_main->rect());
        m_fullVideo->setGeometry(m_fullScreen->rect());
        m_fullSharerPill->move(20, 20);
        m_shrink->move(m_fullScreen->width() - 36 - 24, m_fullScreen->height() - 36 - 24);
        m_fullScreen->raise();
    }
}

void PcVoiceRoomPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    // Dropping the image makes the next paint build one for the new size.
    m_backdrop = QImage();
    layoutBody();
}

bool PcVoiceRoomPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches the event; the base class decides the result, so the column still handles its
    // own resize.
    if (watched == m_main && event->type() == QEvent::Resize)
        layoutBody();
    return Page::eventFilter(watched, event);
}

void PcVoiceRoomPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An empty page is left out because no painter can work on an image without pixels.
    if (m_backdrop.size() != size() && !size().isEmpty()) {
        // The picture behind frosted glass, made once per size.
        QImage picture = AssetImageView::load(kBackground);
        // The canvas has the page's full size, but is reduced 16 times before the blur and
        // enlarged again after it: a page of 1600 x 900 is blurred as 100 x 56, which costs far
        // less.
        QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
        // This colour is what remains when the picture can't be loaded.
        canvas.fill(QColor(0x20, 0x24, 0x30));
        if (!picture.isNull()) {
            QPainter c(&canvas);
            c.setRenderHint(QPainter::SmoothPixmapTransform);
            // Covers the whole page and lets the excess fall outside: a square picture on 1600 x
            // 900 becomes 1600 x 1600 and starts at -350.
            const QSizeF cover = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            c.drawImage(QRectF((width() - cover.width()) / 2, (height() - cover.height()) / 2, cover.width(), cover.height()), picture);
        }
        // Heavily frosted: only the picture's colours come through.
        m_backdrop = blurred(canvas.scaled(canvas.size() / 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 8)
                         .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The shade is painted into the kept image, so later paints at this size need just one
        // drawImage.
        QPainter tint(&m_backdrop);
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, AppColors::black(0.45));
        shade.setColorAt(1, AppColors::black(0.65));
        tint.fillRect(m_backdrop.rect(), shade);
    }
    p.drawImage(0, 0, m_backdrop);
}

} // namespace quorvi
