/*
 * Keeps a small draggable window over the app for a voice call: two avatars while calling, a phone
 * icon and a text while waiting. VoiceCallFloatView creates and removes the MoveView and remembers
 * the corner it was left at for the next one. MoveView takes its size and content from the
 * manager's room state and subscribes afresh whenever that state is replaced. A drag moves it
 * freely, and the release snaps it to a side edge with the arithmetic in float_placement.
 */
#include "features/voice_room/float_window/voice_call_float_view.h"

#include "base/base_controller.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "storage/login_user_data.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "utils/screen_metrics.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcFloat, "quorvi.voice.float")

constexpr int kFloatAvatar = 46;
constexpr int kFloatRadius = 18;
} // namespace

namespace float_placement {

// The width used for placing, which need not be the body's: while calling with at most one listed
// user the body is narrow, yet it is placed as if 176 wide.
int placementWidth(bool isCalling) { return isCalling ? 176 : 62; }

// Near the bottom right corner: a window of 1000 by 800 gives (929, 638).
QPoint initialPosition(QSize window) { return QPoint(window.width() - 71, window.height() - 162); }

QPoint place(QPoint position, QSize window, bool isCalling)
{
    const int w = placementWidth(isCalling);
    // std::clamp needs an upper bound not below the lower one, so in a window too narrow for the
    // body both become kEdge.
    const int right = std::max(kEdge, window.width() - w - kEdge);
    return QPoint(std::clamp(position.x(), kEdge, right), position.y());
}

// Picks the side by the body's middle and keeps the height where it was dropped, within the
// insets.
QPoint snap(QPoint dropped, QSize window, bool isCalling, int topInset, int bottomInset)
{
    const int w = placementWidth(isCalling);
    // Twice both sides: the middle exactly counts as the right half.
    const int x = 2 * dropped.x() + w >= window.width() ? window.width() - w - kEdge : kEdge;
    // In a very short window the top inset wins, which also keeps the clamp's bounds in order.
    const int bottom = std::max(topInset, window.height() - kSnapHeight - bottomInset);
    return QPoint(x, std::clamp(dropped.y(), topInset, bottom));
}

} // namespace float_placement

// ---- MoveView ----

MoveView::MoveView(VoiceCallManager &manager, QPoint startOffset, std::function<void(QPoint)> onPosition,
                   std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_manager(&manager), m_avatars(new AvatarPainter(this)), m_onPosition(std::move(onPosition)),
      m_onTap(std::move(onTap)), m_position(startOffset)
{
    setObjectName(QStringLiteral("VoiceCallFloatView"));
    setCursor(Qt::PointingHandCursor);
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    connect(&manager, &VoiceCallManager::stateReplaced, this, &MoveView::bindState);
    manager.window().translations().onChange(this, [this] { relayout(); });
    if (parent)
        parent->installEventFilter(this);
    bindState();
}

void MoveView::bindState()
{
    if (!m_manager)
        return;
    // The subscriptions of the previous state go with their context.
    delete m_subscriptions;
    // A fresh context object for this state's subscriptions; deleting it is all it takes to drop
    // them at the next replacement.
    m_subscriptions = new QObject(this);
    m_state = m_manager->roomStatePtr();
    m_state->isCalling.subscribe(m_subscriptions, [this](bool) { relayout(); });
    m_state->userList.subscribe(m_subscriptions, [this](const auto &) { relayout(); });
    // The speaker changes what is painted but not the size, so a repaint is enough here.
    m_state->speakingUser.subscribe(m_subscriptions, [this](const auto &) { update(); });
    relayout();
}

// True implies that m_state is set, and the methods below rely on that when they use it after this
// test.
bool MoveView::isCalling() const { return m_state && m_state->isCalling(); }

void MoveView::relayout()
{
    const bool calling = isCalling();
    const bool wide = calling && m_state->userList.size() > 1;
    resize(wide ? kWideWidth : kNarrowWidth, calling ? kCallingHeight : kWaitingHeight);
    // Skipped during a drag, or a user joining would pull the body from under the pointer. The
    // place is worked out from m_position, which is not overwritten with the clamped value, so a
    // window made narrow and then wide again puts the body back where it was.
    if (!m_dragging && parentWidget())
        move(float_placement::place(m_position, parentWidget()->size(), calling));
    raise();
    update();
}

QString MoveView::badgeText() const
{
    if (!isCalling() || m_state->userList.size() < 3)
        return QString();
    // Two avatars are already drawn, so five users give "+3"; below three there is no badge.
    return QStringLiteral("+") + QString::number(m_state->userList.size() - 2);
}

QList<QRectF> MoveView::avatarRects() const
{
    if (!isCalling())
        return {};
    // Two half cells whatever the width: with one listed user the body is narrow and its avatars
    // shrink to fit their halves.
    const qreal cell = width() / 2.0;
    // A half cell of 31 shrinks the avatar to 25, while one of 60 leaves it at 46.
    const qreal side = std::min<qreal>(kFloatAvatar, cell - 6);
    // Measured from the bottom with the full avatar size, so shrunken avatars stay centred on the
    // same line.
    const qreal centreY = height() - 14 - kFloatAvatar / 2.0;
    return {QRectF((cell - side) / 2, centreY - side / 2, side, side),
            QRectF(cell + (cell - side) / 2, centreY - side / 2, side, side)};
}

bool MoveView::showsDefaultSpeaker() const { return !m_state || !m_state->speakingUser().has_value(); }

QString MoveView::waitingText() const
{
    return m_manager ? trIn(m_manager->window(), QStringLiteral("await_accept")) : QString();
}

void MoveView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(AppColors::white(0.35), 1));
    p.setBrush(QColor(0x22, 0x26, 0x33, 225));
    p.drawRoundedRect(panel, kFloatRadius, kFloatRadius);

    if (isCalling()) {
        // Without the manager or its account data the own avatar's path is empty, and the cell is
        // painted all the same.
        fendal::Fendal *main = m_manager ? m_manager->fendal() : nullptr;
        const QString own = main ? main->loginUserData().avatar() : QString();
        const auto &speaker = m_state->speakingUser();
        // Nobody speaking and a speaker without an avatar both give an empty path.
        const QString other = speaker ? speaker->avatar.value_or(QString()) : QString();
        const QList<QRectF> cells = avatarRects();
        m_avatars->paint(p, cells.at(0), own, cells.at(0).width() / 2, false, devicePixelRatioF());
        m_avatars->paint(p, cells.at(1), other, cells.at(1).width() / 2, false, devicePixelRatioF());
        const QRectF second = cells.at(1);
        const QString badge = badgeText();
        if (!badge.isEmpty()) {
            QFont font = AppTheme::font(this->font());
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            const int bw = QFontMetrics(font).horizontalAdvance(badge) + 10;
            // The pill reaches 6 past the avatar's right edge and 6 below its bottom, whatever the
            // width of its text.
            const QRectF pill(second.right() - bw + 6, second.bottom() - 12, bw, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x2F, 0x7C, 0xF6));
            p.drawRoundedRect(pill, 9, 9);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, badge);
        }
        return;
    }
    // Waiting: the phone above "await_accept".
    QSvgRenderer phone(QStringLiteral(":/") + IconUtils::sfIconResStr(QStringLiteral("icon_phone")));
    const QRectF icon((width() - 20) / 2.0, 10, 20, 20);
    if (phone.isValid()) {
        // Rendered at 48 and drawn at 20, so the icon keeps detail on high density screens.
        QImage tinted(QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        QPainter t(&tinted);
        phone.render(&t);
        // SourceIn keeps the fill only where the icon has already left pixels, which recolours it.
        // It needs an image of its own, since on the widget it would fill the panel behind the
        // icon too.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), QColor(0x4C, 0xD9, 0x64));
        t.end();
        p.drawImage(icon, tinted);
    }
    QFont font = AppTheme::font(this->font());
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(3, icon.bottom() + 3, width() - 6, height() - icon.bottom() - 5),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, waitingText());
}

void MoveView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    // Kept in global coordinates because the body moves under the pointer, which would shift local
    // ones during the drag.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressPos = pos();
}

void MoveView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    // Small movements stay a tap. Once the threshold is passed m_dragging holds, so coming back
    // near the start does not turn the drag into a tap.
    if (!m_dragging && delta.manhattanLength() < kDragThreshold)
        return;
    // The body follows the pointer, held where it was grabbed.
    m_dragging = true;
    move(m_pressPos + delta);
}

void MoveView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    // Cleared before the tap callback, which may hide this very window.
    m_pressed = false;
    if (!m_dragging) {
        if (m_onTap)
            m_onTap();
        return;
    }
    // Must be cleared before relayout(), which does not move the body while a drag is on.
    m_dragging = false;
    const QWidget *area = parentWidget();
    if (!area)
        return;
    const QPoint snapped = float_placement::snap(pos(), area->size(), isCalling(), statusBarHeight(this), bottomBarHeight(this));
    // The owner is told the snapped corner so that its next window opens there; m_position keeps
    // it for this one.
    if (m_onPosition)
        m_onPosition(snapped);
    m_position = snapped;
    relayout();
}

bool MoveView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    // The event is only observed; the base class's answer lets the parent handle its own resize.
    return QWidget::eventFilter(watched, event);
}

// ---- VoiceCallFloatView ----

VoiceCallFloatView::VoiceCallFloatView(VoiceCallManager &manager, std::function<QWidget *()> overlayParent, QObject *parent)
    : QObject(parent), m_manager(&manager), m_overlayParent(std::move(overlayParent))
{
}

VoiceCallFloatView::~VoiceCallFloatView() { delete m_entry.data(); }

void VoiceCallFloatView::show(std::function<void()> onTap)
{
    if (m_shown || !m_manager)
        return;
    QWidget *area = m_overlayParent ? m_overlayParent() : nullptr;
    if (!area) {
        qCWarning(lcFloat) << "VoiceCallFloatView.show: no overlay to show the floating window in";
        return;
    }
    // Only the first show uses the default corner. A remembered one may stem from a wider window,
    // and MoveView's own layout pulls its x back inside.
    if (!m_lastPosition)
        m_lastPosition = float_placement::initialPosition(area->size());
    const QPointer<VoiceCallFloatView> self(this);
    auto *view = new MoveView(
        *m_manager, *m_lastPosition,
        [self](QPoint corner) {
            // Guarded because the window may outlive this object for as long as its deferred
            // delete is pending.
            if (self)
                self->m_lastPosition = corner;
        },
        std::move(onTap), area);
    view->show();
    view->raise();
    m_entry = view;
    // Set last, so a show() that found no overlay can be tried again.
    m_shown = true;
}

void VoiceCallFloatView::hide()
{
    if (!m_shown)
        return;
    if (m_manager)
        m_manager->log(QStringLiteral("VoiceCallFloatView.hide"));
    // The overlay may have destroyed the window already; the flag is still cleared below so that a
    // later show() works.
    if (MoveView *view = m_entry.data()) {
        // Its own tap may be what hides it.
        view->hide();
        view->deleteLater();
    }
    m_entry = nullptr;
    m_shown = false;
}

} // namespace quorvi
