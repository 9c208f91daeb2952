/*
 * Builds one row of the chat list from nested widgets and keeps it in step with shared state.
 * PcChatItemWarp chooses a shape for the message, reuses or rebuilds its children, and subscribes
 * to the controller, the message and the user data; RowBody arranges avatar, bubble column and
 * badges; HeardImg shows the picture and opens AvatarMenu in the window's overlay. Messages travel
 * down through setMessage, while clicks go out to the controller or the pop-ups. The widgets hold
 * the ChatRowContext by reference, so it must outlive them, and a row's subscriptions have to be
 * dropped before its children are replaced.
 */
#include "features/chat/rows/pc_chat_item_warp.h"

#include "overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/chat/cells/notification_cells.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/message_info_container.h"
#include "features/chat/rows/row_pieces.h"
#include "im_widgets/image_load.h"
#include "manager/user_info_manager.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {

// The pop-up's frame: a pill with a light border around its entry.
class AvatarMenuFrame : public QWidget {
public:
    // fromRgba reads alpha first: the border is opaque (FF), the fill slightly see-through (F0,
    // 240 of 255).
    static inline const QColor kBorder = QColor::fromRgba(0xFFD9D6E5);
    static inline const QColor kFill = QColor::fromRgba(0xF0312B3E);
    static constexpr int kRadius = 63;
    explicit AvatarMenuFrame(QWidget *content)
    {
        setObjectName(QStringLiteral("AvatarMenuFrame"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(content);
        // The content needs its final size before it is passed in, as the frame is fixed around it
        // with 1 pixel a side: the 100 by 30 menu gives a frame of 102 by 32.
        setFixedSize(content->width() + 2, content->height() + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-wide pen is centred on its path. The half-pixel inset puts the border on whole
        // pixels and keeps its outer half from being cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Capped at half the height, which makes the ends half circles: a frame 32 high leaves a
        // box of 31, so the radius is 15.5 and not 63.
        const qreal r = std::min<qreal>(kRadius, box.height() / 2);
        p.setPen(QPen(kBorder, 1));
        p.setBrush(kFill);
        p.drawRoundedRect(box, r, r);
    }
};

} // namespace

// ---- the avatar's pop-up ----

AvatarMenu::AvatarMenu(const ChatRowContext &context, MessageModelPtr message, std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_context(context), m_message(std::move(message)), m_close(std::move(close))
{
    setObjectName(QStringLiteral("AvatarMenu"));
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    m_label = new ElidedText(this);
    m_label->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 14});
    QString name;
    if (m_message) {
        const QString uuid = m_message->userUUID.value_or(QString());
        const auto &users = m_context.users.users.value();
        // The stored nickname wins when the user is known and has one; otherwise the name carried
        // by the message is used, and that may be empty.
        if (auto it = users.constFind(uuid); !uuid.isEmpty() && it != users.constEnd() && !it->nickName.isEmpty())
            name = it->nickName;
        else
            name = m_message->userNickName.value_or(QString());
    }
    m_label->setText(oneLineText(QStringLiteral("@ ") + name));
    layout->addWidget(m_label);
}

QString AvatarMenu::text() const
{
    return m_label->text();
}

// Without a controller the mention is skipped but the pop-up still closes. Closing comes last
// because it takes down the overlay entry that holds this widget, so no member should be used
// after it.
void AvatarMenu::tap()
{
    if (PcChatController *chat = m_context.cells.chat())
        fendal::runDetached(chat->onAtMessageUser(m_message), chat, QStringLiteral("onAtMessageUser"));
    if (m_close)
        m_close();
}

// QWidget ignores a press by default and lets the parent have it. Accepting it makes this widget
// receive the matching release, where the tap is decided.
void AvatarMenu::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AvatarMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the entry cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- the avatar ----

HeardImg::HeardImg(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("HeardImg"));
    // The left gap is part of the widget (52 by 40 in all), so a click in those 12 pixels counts
    // as one on the avatar.
    setFixedSize(kLeft + kSide, kSide);
    setCursor(Qt::PointingHandCursor);
}

QString HeardImg::avatarOf(const UserInfoManager &users, const MessageModel &message)
{
    const QString uuid = message.userUUID.value_or(QString());
    if (!uuid.isEmpty()) {
        const auto &map = users.users.value();
        // A known user without a picture does not end the search: the message's own avatar is
        // tried next.
        if (auto it = map.constFind(uuid); it != map.constEnd() && it->avatar && !it->avatar->isEmpty())
            return safeImageSource(it->avatar);
    }
    return safeImageSource(message.userAvatar);
}

void HeardImg::setMessage(const MessageModelPtr &message)
{
    m_message = message;
    refreshUser();
}

void HeardImg::refreshUser()
{
    const QString source = m_message ? avatarOf(m_context.users, *m_message) : QString();
    // The user data may change for somebody else, so an unchanged source keeps the loaded picture.
    // The test of m_image matters on the first call: m_source starts empty, and an empty source
    // would otherwise look already shown and leave no image at all.
    if (m_image && source == m_source)
        return;
    m_source = source;
    delete m_image;
    m_image = new ImageLoad(source, kSide / 2.0, kSide, kSide, ImageLoad::Options{}, this);
    // Lets clicks through to this widget, which handles them.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->move(kLeft, 0);
    // Qt keeps a child hidden when it is created after its parent became visible, so it has to be
    // shown explicitly.
    m_image->show();
}

// In a window 700 high, a pointer at y 650 is 50 from the bottom and moves to 600, while one at
// 610 is exactly 90 away and stays. Only y is ever changed.
QPoint HeardImg::menuPoint(QPoint point, int height)
{
    if (height - point.y() < kBottomZone)
        point.setY(height - kMenuLift);
    return point;
}

void HeardImg::showPopMenu(QPoint globalPosition)
{
    if (!m_message || m_message->userUUID.value_or(QString()).isEmpty() || m_message->userNickName.value_or(QString()).isEmpty())
        return;
    OverlayHost &overlay = m_context.cells.window().overlay();
    // The tag allows one avatar menu at a time in the window, whichever row opened it.
    if (overlay.isShowing(kMenuTag))
        return;
    const QPoint at = menuPoint(overlay.mapFromGlobal(globalPosition), overlay.height());
    // The menu keeps the closing callback, so the overlay is captured as a QPointer: if it has
    // been destroyed by then, the callback does nothing.
    QPointer<OverlayHost> host(&overlay);
    auto *menu = new AvatarMenu(m_context, m_message, [host] {
        if (host)
            host->dismiss({.tag = kMenuTag});
    });
    auto *frame = new AvatarMenuFrame(menu);
    DialogOptions options;
    options.alignment = Qt::AlignLeft | Qt::AlignTop;
    // The margins are the frame's top-left corner, so its height is taken off to put the
    // bottom-left corner at the point. Near the top the result is held at 0: y 20 less a frame of
    // 32 would give -12.
    options.margins = QMargins(std::max(0, at.x()), std::max(0, at.y() - frame->height()), 0, 0);
    options.maskColor = QColor(Qt::transparent);
    options.animation = DialogAnimation::none;
    options.tag = kMenuTag;
    overlay.showDialog(frame, options);
}

// The right button acts on the press, the left one on the release. Both presses are accepted, so
// they do not go on to the row behind and the left release comes back here.
void HeardImg::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        showPopMenu(event->globalPosition().toPoint());
        return;
    }
    event->accept();
}

void HeardImg::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !m_message)
        return;
    const QString uuid = m_message->userUUID.value_or(QString());
    // The callback may be unset, and then a click does nothing. Its second argument is true when
    // the channel begins with a lower-case g.
    const auto &open = m_context.cells.popups().userInfo;
    if (!uuid.isEmpty() && open)
        open(uuid, m_context.chat.channel.startsWith(QLatin1Char('g')));
}

// ---- avatar and bubble column ----

RowBody::RowBody(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("RowBody"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_avatar = new HeardImg(context, this);
    m_info = new MessageInfoContainer(context, this);
    MessageBubble *bubble = m_info->bubble();
    const IconUtils::Options badge{.color = std::nullopt, .height = qreal(kBadge), .width = qreal(kBadge)};
    // The badges are children of the bubble, so they move with it and their positions are in its
    // coordinates.
    m_lock = IconUtils::assetsSFIcon(QStringLiteral("icon_lock_red"), badge, bubble);
    m_unlock = IconUtils::assetsSFIcon(QStringLiteral("icon_unlock_red"), badge, bubble);
    m_countdown = new CountdownBadge(bubble);
    for (QWidget *w : {static_cast<QWidget *>(m_lock), static_cast<QWidget *>(m_unlock), static_cast<QWidget *>(m_countdown)}) {
        w->setFixedSize(kBadge, kBadge);
        // A click on a badge goes to the bubble beneath it.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->hide();
    }
    // The bubble can change width without this widget being resized, and the right-hand corner
    // moves with it; eventFilter then places the badges again.
    bubble->installEventFilter(this);
}

void RowBody::setMessage(const MessageModelPtr &message, bool own)
{
    m_message = message;
    // The layout is redone only when the side changes. m_own starts false, so without m_arranged a
    // first received message would look already arranged and nothing would be laid out.
    if (!m_arranged || own != m_own) {
        m_arranged = true;
        m_own = own;
        // takeAt hands over the layout item, not the widget: deleting it removes old stretches and
        // gaps while the avatar and the column live on.
        while (m_row->count() > 0)
            delete m_row->takeAt(0);
        // The leading stretch pushes an own bubble to the right. The avatar is left out of the
        // layout, so it has to be hidden or it would stay where it last was.
        if (own) {
            m_avatar->hide();
            m_row->addStretch(1);
            m_row->addWidget(m_info, 0, Qt::AlignTop);
            m_row->addSpacing(kOwnRight);
        } else {
            m_avatar->show();
            m_row->addWidget(m_avatar, 0, Qt::AlignTop);
            m_row->addSpacing(kAvatarGap);
            m_row->addWidget(m_info, 0, Qt::AlignTop);
            m_row->addStretch(1);
        }
    }
    // While hidden, the avatar keeps the last received message; it catches up here when the row
    // shows a received one again.
    if (!own)
        m_avatar->setMessage(message);
    m_info->setMessage(message, own);
    // Comes last, since it needs the new m_message and m_own and the bubble as the column has just
    // set it.
    refreshBurn();
}

void RowBody::setWindowWidth(int windowWidth)
{
    m_info->setWindowWidth(windowWidth);
}

void RowBody::refreshUser()
{
    if (!m_own)
        m_avatar->refreshUser();
    m_info->refreshUser();
}

// At most one badge shows. A burn message that is not counting has the lock when received and the
// unlock when own; once counting, a received one has the countdown and an own one nothing. The
// countdown does not depend on the burn flag.
void RowBody::refreshBurn()
{
    const bool burn = m_message && m_message->isBurn == 1;
    const bool counting = m_message && m_message->isBurnCounting().value();
    m_lock->setVisible(burn && !counting && !m_own);
    m_unlock->setVisible(burn && !counting && m_own);
    // The user's own message never counts down here.
    m_countdown->setVisible(counting && !m_own);
    if (counting && !m_own)
        m_countdown->setSeconds(m_message->burnSecondsLeft().value());
    // The side may have changed without the bubble being resized, so the badges are placed here as
    // well as in eventFilter.
    placeBadges();
}

QString RowBody::lockIcon() const
{
    // isHidden reports the widget's own flag. isVisible would also be false while the row or its
    // window is not on screen, and the answer would be wrong then.
    if (!m_lock->isHidden())
        return QStringLiteral("icon_lock_red");
    if (!m_unlock->isHidden())
        return QStringLiteral("icon_unlock_red");
    return {};
}

bool RowBody::showsCountdown() const
{
    return !m_countdown->isHidden();
}

void RowBody::placeBadges()
{
    const QWidget *bubble = m_info->bubble();
    // On a received bubble 200 wide the badge starts at x 182 and ends flush with the right edge.
    const QPoint corner = m_own ? QPoint(0, 0) : QPoint(bubble->width() - kBadge, 0);
    for (QWidget *w : {static_cast<QWidget *>(m_lock), static_cast<QWidget *>(m_unlock), static_cast<QWidget *>(m_countdown)}) {
        w->move(corner);
        // Children the bubble has gained since would otherwise lie over the badges.
        w->raise();
    }
}

bool RowBody::eventFilter(QObject *watched, QEvent *event)
{
    // The bubble already has its new width when the resize event is sent, so placing the badges
    // before it handles the event is sound. The event is not consumed.
    if (watched == m_info->bubble() && event->type() == QEvent::Resize)
        placeBadges();
    return QWidget::eventFilter(watched, event);
}

// ---- the row ----

PcChatItemWarp::Shape PcChatItemWarp::shapeOf(const ChatRowContext &context, const MessageModel &message, bool groupChat)
{
    // Uses the message's own type, not a reply's content type, so a reply stays an entry whatever
    // it carries.
    switch (message.messageType()) {
    case MessageType::system: return Shape::notice;
    case MessageType::voiceCall: {
        if (fendal::enumAt<fendal::VoiceCallSubType>(message.subType) == fendal::VoiceCallSubType::invite)
            return Shape::notice;
        if (!groupChat) {
            // A call between others (another device's or a relayed one) is told, not shown as said.
            const QString sender = message.userUUID.value_or(QString());
            if (sender != context.cells.myUuid() && sender != context.chat.targetId)
                return Shape::notice;
        }
        return Shape::entry;
    }
    case MessageType::serviceNo:
        // Drawn without sender and bubble, an order notice could pass for the platform's: only
        // in a service account's chat.
        if (message.subType == 3 && context.chat.isServiceChat())
            return Shape::serviceNotice;
        return Shape::entry;
    default: return Shape::entry;
    }
}

PcChatItemWarp::PcChatItemWarp(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("PcChatItemWarp"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    m_layout->setSpacing(0);
    // Can be registered before there is a body, because syncWidths returns at once without one.
    ScaledSizes::follow(this, [this] { syncWidths(); });
}

// A null message ends the subscriptions but leaves the old widgets in place. The highlight is not
// reset for a new message; only setHighlighted changes it.
void PcChatItemWarp::setMessage(const MessageModelPtr &message, bool groupChat)
{
    // What the row followed belongs to the message it showed.
    m_subscriptions.drop();
    m_message = message;
    if (!message)
        return;
    m_own = m_context.cells.isFromMe(*message);
    const Shape shape = shapeOf(m_context, *message, groupChat);
    // m_shape starts as entry, so the shape alone would make a first entry look already built. The
    // second test forces the first build.
    if (shape != m_shape || (!m_notice && !m_service && !m_body)) {
        m_shape = shape;
        while (m_layout->count() > 0)
            delete m_layout->takeAt(0);
        for (QWidget *old : {static_cast<QWidget *>(m_notice), static_cast<QWidget *>(m_service), m_checkHolder,
                             static_cast<QWidget *>(m_body)})
            delete old;
        // The tick box is a child of the holder and was destroyed with it, so its pointer is only
        // cleared. Other methods test these pointers to learn which shape is up.
        m_notice = nullptr;
        m_service = nullptr;
        m_checkHolder = nullptr;
        m_check = nullptr;
        m_body = nullptr;
        switch (shape) {
        case Shape::notice:
            m_notice = new NotificationBody(m_context.cells, message, &m_context.chat, this);
            m_layout->addWidget(m_notice);
            break;
        case Shape::serviceNotice:
            m_service = new ServiceNotificationBody(m_context.cells, message, this);
            m_layout->setContentsMargins(12, kVerticalPadding, 12, kVerticalPadding);
            m_layout->addWidget(m_service);
            break;
        case Shape::entry:
            m_checkHolder = new QWidget(this);
            m_checkHolder->setObjectName(QStringLiteral("checkHolder"));
            m_checkHolder->setFixedWidth(kCheckLeft + RowCheckBox::kSide + kCheckGap);
            // The holder's height can change without a resize of the row, for instance when it is
            // first shown, and the box has to be placed again.
            m_checkHolder->installEventFilter(this);
            m_check = new RowCheckBox(m_checkHolder);
            // m_message is read at the time of the tick instead of being captured, as the same box
            // serves the later entries this row shows.
            m_check->setOnToggle([this] {
                if (!m_message)
                    return;
                // The controller refuses a tenth message: the box shows what it holds.
                m_context.chat.addMessageCheckItem(m_message);
                followChecks();
            });
            m_body = new RowBody(m_context, this);
            m_body->info()->bubbleRow()->installEventFilter(this);
            m_layout->addWidget(m_checkHolder);
            m_layout->addWidget(m_body, 1);
            break;
        }
        if (shape != Shape::serviceNotice)
            m_layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    } else if (m_notice) {
        // An entry has no branch in this chain: new or reused, it receives the message further
        // down.
        m_notice->setMessage(message);
    } else if (m_service) {
        m_service->setMessage(message);
    }
    // The subscriptions were dropped at the top, so setting the same message twice does not double
    // them.
    PcChatController &chat = m_context.chat;
    // The tint of the open menu, for notices and entries alike.
    m_subscriptions.add(chat.menuMessageTimeToken.subscribe(this, [this](const qint64 &) { update(); }));
    if (m_body) {
        m_body->setMessage(message, m_own);
        // After the cell is chosen: a fixed-width card widens its bubble.
        syncWidths();
        followChecks();
        // These callbacks use m_body without a test. That holds because the drop at the top comes
        // before the body can be deleted.
        m_subscriptions.add(chat.isMultiSelect.subscribe(this, [this](const bool &) { followChecks(); }));
        m_subscriptions.add(chat.checkedMessageMap.subscribe(this, [this](const auto &) { followChecks(); }));
        m_subscriptions.add(message->isBurnCounting().subscribe(this, [this](const bool &) { m_body->refreshBurn(); }));
        m_subscriptions.add(message->burnSecondsLeft().subscribe(this, [this](const qint64 &) { m_body->refreshBurn(); }));
        // Runs on a change to any user; HeardImg keeps its picture when the source is the same.
        m_subscriptions.add(m_context.users.users.subscribe(this, [this](const auto &) { m_body->refreshUser(); }));
    }
    update();
}

// Both states are read from the controller and not toggled locally, so a refused tick springs
// back. The box is placed again because the side may differ from the last message's.
void PcChatItemWarp::followChecks()
{
    if (!m_check || !m_message)
        return;
    const bool multi = m_context.chat.isMultiSelect.value();
    m_checkHolder->setVisible(multi);
    m_check->setChecked(m_context.chat.getMessageCheckStatus(*m_message));
    placeCheck();
}

void PcChatItemWarp::placeCheck()
{
    if (!m_check)
        return;
    // Own entries have the box centred in the holder, received ones at a fixed 12 from its top. A
    // holder lower than the box would give a negative y, which is held at 0.
    const int y = m_own ? (m_checkHolder->height() - RowCheckBox::kSide) / 2 : kCheckTop;
    m_check->move(kCheckLeft, std::max(0, y));
}

void PcChatItemWarp::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

bool PcChatItemWarp::isTinted() const
{
    const qint64 token = m_context.chat.menuMessageTimeToken.value();
    // The menu's message is recognised by its show time, not by its object. A token of 0 never
    // matches, so a message whose time is 0 is not tinted.
    return m_message && token != 0 && token == m_message->showTime();
}

// The open menu's tint goes before the highlight, so the two are never painted over each other.
QColor PcChatItemWarp::background() const
{
    if (isTinted())
        return kMenuTint;
    if (m_highlighted)
        return kHighlight;
    return QColor(Qt::transparent);
}

void PcChatItemWarp::paintEvent(QPaintEvent *)
{
    const QColor fill = background();
    if (fill.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), fill);
}

void PcChatItemWarp::syncWidths()
{
    if (!m_body)
        return;
    // The width passed on is the top-level window's, not the row's. resizeEvent does not call
    // this; it runs from setMessage and the callback registered in the constructor.
    const QWidget *top = window();
    m_body->setWindowWidth(top ? top->width() : width());
}

void PcChatItemWarp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCheck();
}

bool PcChatItemWarp::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed and still reaches the holder.
    if (m_checkHolder && watched == m_checkHolder && event->type() == QEvent::Resize) {
        placeCheck();
    } else if (m_body && watched == m_body->info()->bubbleRow() && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton && m_message) {
            // The controller ignores it in multi-select mode and while a menu is open.
            m_context.chat.onSecondaryTapMessage(m_message, this, press->globalPosition().toPoint());
            // Consumes the right press, so the bubble row does not handle it as well. Other
            // buttons go on as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvi
