/*
 * Shows an incoming call over the window and turns clicks into the invite's callbacks.
 * VoiceCallNotificationView wraps the three callbacks so that each ends in handleClose(), then
 * builds the layer on the next event loop turn, using a generation count to drop a show that was
 * closed meanwhile. VoiceCallBannerLayer paints the panel by hand and has just the two buttons as
 * placed children; painting, button positions and hit tests all start from panelRect(). One flag
 * shared by the buttons, the tap and the upward drag lets a layer run a single action.
 */
#include "features/voice_room/call_banner/voice_call_notification_view.h"

#include "base/base_controller.h"
#include "base/overlay/overlay_host.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/styles.h"
#include "utils/image_utils.h"
#include "utils/image_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace quorvi {

namespace {

constexpr int kPanelMargin = 12;
constexpr int kRowHeight = 88;
constexpr int kGroupHeight = 84;
constexpr int kAvatar = 52;
constexpr int kButton = 44;
constexpr int kRadius = 20;

// Picture and button are both fixed at kButton, the size place() counts with when it positions
// them.
QWidget *bannerButton(const QString &image, std::function<void()> onTap, QWidget *parent)
{
    auto *picture = new AssetImageView(ImageUtils::imagePngResStr(image), {.fit = BoxFit::contain, .width = kButton, .height = kButton});
    picture->setFixedSize(kButton, kButton);
    auto *button = new ThrottleButton(picture, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque, false, parent);
    button->setFixedSize(kButton, kButton);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ---- VoiceCallBannerLayer ----

VoiceCallBannerLayer::VoiceCallBannerLayer(VoiceCallInvite invite, VoiceRoomStatePtr state, VoiceCallManager &manager,
                                           QWidget *parent)
    : QWidget(parent), m_invite(std::move(invite)), m_state(std::move(state)), m_manager(&manager),
      m_nick(VoiceCallManager::toastName(m_invite.nickName)), m_avatars(new AvatarPainter(this)),
      m_slide(new AnimationController(kSlideMs, this))
{
    setObjectName(QStringLiteral("VoiceCallNotificationView"));
    // The avatars are painted by this widget and not by children, so a change in the painter needs
    // a repaint here.
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    m_reject = bannerButton(QStringLiteral("call_refuse"), [this] {
        if (m_acted)
            return;
        // Set before the callback runs, so that a further click on either button or on the panel
        // finds the call already acted on.
        m_acted = true;
        if (m_invite.onReject)
            m_invite.onReject();
    }, this);
    m_reject->setObjectName(QStringLiteral("bannerReject"));
    m_answer = bannerButton(QStringLiteral("call_answer"), [this] {
        if (m_acted)
            return;
        m_acted = true;
        if (m_invite.onAnswer)
            m_invite.onAnswer();
    }, this);
    m_answer->setObjectName(QStringLiteral("bannerAnswer"));
    // Only a group panel shows the people already in the call, so other calls need no repaint when
    // the list changes.
    if (m_invite.isGroup && m_state)
        m_state->userList.subscribe(this, [this](const auto &) { update(); });
    // Hint and count are looked up at every paint, so a repaint is enough to change their
    // language.
    if (m_manager)
        m_manager->window().translations().onChange(this, [this] { update(); });
    connect(m_slide, &AnimationController::valueChanged, this, [this](double) { place(); });
    // Done before place(), which works from this widget's width and height.
    if (parent)
        setGeometry(parent->rect());
    place();
    m_slide->forward();
}

// Includes the slide's offset, so clicks are tested against where the panel is now. In a window
// 1000 wide the panel starts at 1000 - 410 + 12 = 602 and is 386 wide, leaving 12 at the right;
// its height is 88, or 172 for a group.
QRect VoiceCallBannerLayer::panelRect() const
{
    const int panelWidth = kColumnWidth - 2 * kPanelMargin;
    const int height = kRowHeight + (m_invite.isGroup ? kGroupHeight : 0);
    return QRect(width() - kColumnWidth + kPanelMargin, kPanelTop + m_offset, panelWidth, height);
}

void VoiceCallBannerLayer::place()
{
    // From one window height above its place down to it, easing out.
    const double eased = cubicCurve(0.0, 0.0, 0.58, 1.0, m_slide->value());
    // In a window 800 high the offset runs from -800 to 0, passing -400 when the eased value is
    // one half. It must be set before panelRect() is read below.
    m_offset = -int(std::lround(height() * (1.0 - eased)));
    const QRect panel = panelRect();
    const int y = panel.top() + (kRowHeight - kButton) / 2;
    // The answer button goes first because the reject button is measured from it. With the panel's
    // last pixel at 987 they land at x 927 and 869, and the text's width is later cut to end
    // before the reject button.
    m_answer->move(panel.right() - 16 - kButton, y);
    m_reject->move(m_answer->x() - 14 - kButton, y);
    update();
}

void VoiceCallBannerLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The right-aligned x depends on the width and the slide's offset on the height, so both are
    // worked out again.
    place();
}

QString VoiceCallBannerLayer::hintText() const
{
    if (!m_manager)
        return QString();
    return trIn(m_manager->window(), m_invite.isGroup ? QStringLiteral("multi_voice_tips") : QStringLiteral("voice_tips"));
}

QList<QString> VoiceCallBannerLayer::joinedAvatars() const
{
    QList<QString> avatars;
    // With a room state its live list counts, even when empty; the invite's own list is used only
    // when there is no state.
    const QList<fendal::VoiceRoomUserModel> users = m_state ? m_state->userList.value() : m_invite.userList;
    for (const fendal::VoiceRoomUserModel &u : users)
        if (u.status == 5)
            avatars << u.avatar.value_or(QString());
    return avatars;
}

int VoiceCallBannerLayer::joinedCount() const { return int(joinedAvatars().size()); }

QString VoiceCallBannerLayer::countText() const
{
    if (!m_invite.isGroup || !m_manager)
        return QString();
    // The pieces are joined without spaces, so any gap has to come from the translations.
    return trIn(m_manager->window(), QStringLiteral("left")) + QString::number(joinedCount()) + trIn(m_manager->window(), QStringLiteral("chat_with_people"));
}

void VoiceCallBannerLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect panel = panelRect();
    p.setPen(QPen(AppColors::white(0.22), 1));
    p.setBrush(QColor(0x1C, 0x1F, 0x2A, 238));
    // Moved in by half a pixel so that the one-pixel outline covers whole pixels instead of
    // blurring over two.
    p.drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);

    const QRectF avatar(panel.left() + 16, panel.top() + (kRowHeight - kAvatar) / 2.0, kAvatar, kAvatar);
    m_avatars->paint(p, avatar, m_invite.avatar, kAvatar / 2.0, false, devicePixelRatioF());

    const qreal textLeft = avatar.right() + 12;
    // With the panel at 602 the avatar ends at 670, the text starts at 682 and the reject button
    // stands at 869, which leaves 869 - 12 - 682 = 175.
    const qreal textWidth = m_reject->x() - 12 - textLeft;
    QFont nameFont = AppTheme::font(font());
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    QFont hintFont = AppTheme::font(font());
    hintFont.setPixelSize(13);
    p.setPen(Qt::white);
    p.setFont(nameFont);
    p.drawText(QRectF(textLeft, panel.top() + 14, textWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(m_nick, Qt::ElideRight, int(textWidth)));
    // The hint may take two lines.
    QFont smallHint = hintFont;
    smallHint.setPixelSize(12);
    p.setFont(smallHint);
    p.setPen(AppColors::white(0.7));
    p.drawText(QRectF(textLeft, panel.top() + 40, textWidth, 36), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, hintText());

    if (!m_invite.isGroup)
        return;
    const int top = panel.top() + kRowHeight;
    p.setPen(QPen(AppColors::white(0.12), 1));
    p.drawLine(QPointF(panel.left() + 16, top), QPointF(panel.right() - 16, top));
    p.setFont(hintFont);
    p.setPen(AppColors::white(0.85));
    p.drawText(QRectF(panel.left() + 16, top + 8, panel.width() - 32, 20), Qt::AlignLeft | Qt::AlignVCenter, countText());
    // The strip of who is talking, scrolled sideways by the wheel.
    const QRect strip(panel.left() + 16, top + 34, panel.width() - 32, kStripAvatar + 4);
    p.save();
    // Cuts avatars that are scrolled partly out; the save and restore around it keep the clip from
    // outlasting the strip.
    p.setClipRect(strip);
    const QList<QString> avatars = joinedAvatars();
    for (int i = 0; i < avatars.size(); ++i) {
        // Avatars are 40 apart. With a scroll of 50 the first spans -50 to -18 and is skipped, and
        // the second spans -10 to 22 and is cut at the edge.
        const QRectF box(strip.left() + i * (kStripAvatar + 8) - m_stripScroll, strip.top() + 2, kStripAvatar, kStripAvatar);
        if (box.right() < strip.left() || box.left() > strip.right())
            continue;
        m_avatars->paint(p, box, avatars.at(i), kStripAvatar / 2.0, false, devicePixelRatioF());
    }
    p.restore();
}

void VoiceCallBannerLayer::wheelEvent(QWheelEvent *event)
{
    const int count = joinedCount();
    // The last avatar has no gap after it. Twelve take 472, and with 354 visible the scroll ends
    // at 118. With nobody joined this is -8, which the max below turns into no scroll.
    const int full = count * (kStripAvatar + 8) - 8;
    const int visible = panelRect().width() - 32;
    // A sideways delta wins over a vertical one. A usual wheel notch of 120 moves the strip by 30.
    const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    m_stripScroll = std::clamp(m_stripScroll - delta / 4, 0, std::max(0, full - visible));
    update();
    event->accept();
}

void VoiceCallBannerLayer::open()
{
    if (m_acted)
        return;
    m_acted = true;
    if (m_invite.onOpen)
        m_invite.onOpen();
}

void VoiceCallBannerLayer::mousePressEvent(QMouseEvent *event)
{
    // Every click is taken; only the panel reacts.
    event->accept();
    m_pressedOnPanel = panelRect().contains(event->position().toPoint());
    m_dragged = false;
    m_lastPos = event->position().toPoint();
}

void VoiceCallBannerLayer::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressedOnPanel)
        return;
    const QPoint now = event->position().toPoint();
    // Any upward movement opens the room page; a drag another way is no tap.
    if (now.y() < m_lastPos.y()) {
        // Cleared first, so that the release that follows is not also taken as a tap.
        m_pressedOnPanel = false;
        open();
        return;
    }
    // Stays set until the next press, so going back to the starting point does not make a tap of
    // it.
    if (now != m_lastPos)
        m_dragged = true;
    m_lastPos = now;
}

void VoiceCallBannerLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool tap = m_pressedOnPanel && !m_dragged && panelRect().contains(event->position().toPoint());
    m_pressedOnPanel = false;
    if (tap)
        open();
}

// ---- VoiceCallNotificationView ----

VoiceCallNotificationView::VoiceCallNotificationView(WindowContext &window, VoiceCallManager &manager, QObject *parent)
    : QObject(parent), m_window(window), m_manager(&manager)
{
}

// The guarded pointer is null if the overlay has already destroyed the layer, and deleting null
// does nothing.
VoiceCallNotificationView::~VoiceCallNotificationView() { delete m_entry.data(); }

void VoiceCallNotificationView::show(VoiceCallInvite invite)
{
    if (m_shown || !m_manager)
        return;
    // Set now although the layer comes a turn later, so a second show() in between is ignored.
    m_shown = true;
    const quint64 generation = ++m_generation;
    // Each action runs its callback and then closes the banner.
    const QPointer<VoiceCallNotificationView> self(this);
    // The action runs first and may destroy this view, hence the check before closing. A missing
    // action still yields a callable, so the click closes the banner all the same.
    const auto wrap = [self](std::function<void()> action) {
        return [self, action = std::move(action)] {
            if (action)
                action();
            if (self)
                self->handleClose();
        };
    };
    invite.onAnswer = wrap(std::move(invite.onAnswer));
    invite.onOpen = wrap(std::move(invite.onOpen));
    invite.onReject = wrap(std::move(invite.onReject));
    const VoiceRoomStatePtr state = m_manager->roomStatePtr();
    // Shown on the next turn, unless closed before.
    QTimer::singleShot(0, this, [this, generation, invite = std::move(invite), state]() mutable {
        // m_shown alone is not enough. After show, close and show again the count is 3 and the
        // flag is true, yet the first timer still holds 1 and must build nothing.
        if (!m_shown || generation != m_generation || !m_manager)
            return;
        OverlayHost &overlay = m_window.overlay();
        auto *layer = new VoiceCallBannerLayer(std::move(invite), state, *m_manager, &overlay);
        layer->show();
        layer->raise();
        overlay.updateInput();
        m_entry = layer;
    });
}

void VoiceCallNotificationView::handleClose()
{
    if (m_manager)
        m_manager->log(QStringLiteral("VoiceCallNotificationView.handleClose"));
    if (!m_shown)
        return;
    m_shown = false;
    // Makes a show still waiting for its turn out of date.
    ++m_generation;
    if (VoiceCallBannerLayer *layer = m_entry.data()) {
        // Gone at once; deleted later since this may run inside its own click.
        layer->hide();
        layer->deleteLater();
        m_window.overlay().updateInput();
    }
    // Forgets the layer at once, so layer() gives null while the deferred delete is still pending.
    m_entry = nullptr;
}

} // namespace quorvi
