/*
 * Builds the main window's side menu and keeps it in step with the values it subscribes to. Clicks
 * travel outwards: an avatar or tab button passes its throttle, then runs a callback, which for
 * tab buttons and child avatars calls the controller. State comes back through subscriptions: a
 * change of tab or of the current child account reaches follow(), which sets the selected looks,
 * and account changes make rebuildChildren() recreate the child avatars. A click therefore does
 * not set a selected look by itself. The glass panel under the buttons caches the blurred picture
 * of what lies behind it.
 */
#include "features/main/pc_main_side_menu.h"

#include "config/fendal.h"
#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_person_info_dialog.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "storage/login_user_data.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHash>
#include <cmath>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// Serves both the count badge and the disc of a selected tab, so a change here alters both.
const QColor kBlue(0x2A, 0x7B, 0xF6);
const QColor kPink(0xFF, 0x4F, 0x8B);

// Keeps the text short enough for a 16 pixel badge: 99 gives "99", 100 gives "...".
QString countText(qint64 count) { return count < 100 ? QString::number(count) : QStringLiteral("..."); }

// The 16 by 16 count badge: a rounded blue label with a white border, white bold text of size 8.
void paintCountBadge(QPainter &p, const QRectF &box, qint64 count)
{
    // Pen, brush and font stay changed on the painter afterwards, so callers paint the badge last.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(kBlue);
    // The half pixel inset keeps the 1 pixel border wholly inside the box; without it the outer
    // half of the line would fall outside and be cut at the widget's edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
    QFont font = p.font();
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, countText(count));
}

// True when a tap with this key must be dropped; otherwise the tap is recorded and may run. Each
// widget draws its own key, so one button does not block another. A refused tap returns before
// enter(), so fast clicking does not prolong the wait: with 300 ms, taps at 0, 200 and 350 ms run
// the first and the third.
bool throttled(QWidget *view, quint64 key)
{
    ThrottleTable &taps = ThrottleTable::forView(view);
    if (taps.contains(key))
        return true;
    taps.enter(key, ThrottleButton::kDefaultDurationMs);
    return false;
}

} // namespace

// ---- avatars ----

SideAvatar::SideAvatar(int size, std::function<void(QPoint)> onTap, QWidget *parent)
    : QWidget(parent), m_size(size), m_onTap(std::move(onTap)), m_tapKey(ThrottleTable::nextKey()),
      m_avatars(new AvatarPainter(this))
{
    setCursor(Qt::PointingHandCursor);
    setAvatarSize(size);
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
}

void SideAvatar::setSource(const QString &source)
{
    m_source = source;
    update();
}

// Resizes the widget along with the circle, since the badge needs room beyond it. For size 35 the
// margin is ceil(5.25) + 2 = 8, so the widget is 51 high; the badge reaches 5.25 above the circle
// and still fits.
void SideAvatar::setAvatarSize(int size)
{
    m_size = size;
    // The menu's width, with room above for the badge over the top right corner.
    const int margin = int(std::ceil(size * 0.15)) + 2;
    setFixedSize(PcMainSideMenu::kPanelWidth, size + 2 * margin);
    update();
}

void SideAvatar::tap(QPoint globalTap)
{
    if (throttled(this, m_tapKey))
        return;
    if (m_onTap)
        m_onTap(globalTap);
}

void SideAvatar::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so that click is
    // cancelled. Accepting the event keeps the press from going on to the parent widget.
    m_down = event->button() == Qt::LeftButton;
    event->accept();
}

void SideAvatar::mouseReleaseEvent(QMouseEvent *event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (m_down && event->button() == Qt::LeftButton && inside)
        tap(event->globalPosition().toPoint());
    m_down = false;
}

void SideAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred in the widget, so the margins from setAvatarSize() fall evenly above and below the
    // circle.
    const QRectF circle((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    m_avatars->paint(p, circle, m_source, m_size / 2.0, false, devicePixelRatioF());
    if (m_ring) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the ring's outer edge meets the circle's edge instead
        // of spilling over it.
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (m_badge > 0) {
        // 15 % of the avatar's size outside its top right corner.
        const qreal out = m_size * 0.15;
        // The badge's right edge lies `out` beyond the circle. For size 35 in the 60 wide widget
        // the circle spans 12.5 to 47.5 and starts at y 8, so the badge starts at x 47.5 + 5.25 -
        // 16 = 36.75 and y 2.75.
        const QRectF badge(circle.right() + out - 16, circle.top() - out, 16, 16);
        paintCountBadge(p, badge, m_badge);
    }
}

// ---- tab buttons ----

SideButton::SideButton(QString icon, QString selectedIcon, Frame frame, Badge badge, std::function<void()> onTap,
                       QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_selectedIcon(std::move(selectedIcon)), m_frame(frame), m_badge(badge),
      m_animation(new AnimationController(kSwitchMs, this)), m_onTap(std::move(onTap)), m_tapKey(ThrottleTable::nextKey())
{
    setFixedSize(kWidth, kSize);
    setCursor(Qt::PointingHandCursor);
    // The animation's value is what paintEvent() draws from; m_selected holds just the target
    // look, so the two differ while a switch is running.
    connect(m_animation, &AnimationController::valueChanged, this, [this](double value) {
        m_progress = value;
        update();
    });
}

// The tooltip keeps the full word even when shownLabel() has to cut it.
void SideButton::setLabel(const QString &label)
{
    m_label = label;
    setToolTip(label);
    update();
}

// Computed afresh from the current label and width, so there is no cached font to renew after
// setLabel(). The size goes 10, 9, 8 and stops there without measuring at 8; a label still too
// wide is left to shownLabel() to cut.
QFont SideButton::labelFont() const
{
    QFont f = font();
    qreal size = kLabelSize;
    f.setPixelSize(int(size));
    // Long words of some languages ("Сообщения") fit a smaller size whole rather than cut.
    while (size > kSmallestLabelSize && QFontMetrics(f).horizontalAdvance(m_label) > width()) {
        size -= 1;
        f.setPixelSize(int(size));
    }
    return f;
}

QString SideButton::shownLabel() const
{
    return QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, width());
}

// Returning early on an unchanged value lets PcMainSideMenu::follow() call this for all four
// buttons at every change without restarting their animations.
void SideButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (selected)
        m_animation->forward();
    else
        m_animation->reverse();
}

void SideButton::setCount(qint64 count)
{
    m_count = count;
    update();
}

// Follows the same conditions as the end of paintEvent(), so change both together. A count of 120
// gives "..." on a count button, "•" on a dot button and an empty string on one without a badge.
QString SideButton::badgeText() const
{
    if (m_count <= 0 || m_badge == Badge::none)
        return {};
    return m_badge == Badge::dot ? QStringLiteral("•") : countText(m_count);
}

void SideButton::tap()
{
    if (throttled(this, m_tapKey))
        return;
    if (m_onTap)
        m_onTap();
}

void SideButton::mousePressEvent(QMouseEvent *event)
{
    m_down = event->button() == Qt::LeftButton;
    event->accept();
}

void SideButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_down && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    m_down = false;
}

// Draws one moment of the switch between the two looks, where t = 0 is normal and t = 1 selected.
// Disc and ring fade gradually, while icon and text colours flip at the halfway point. The badge
// comes last, so it lies over the icon.
void SideButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_progress;
    const QPointF centre(width() / 2.0, 18);
    // The selected look: a blue disc behind the icon.
    if (t > 0) {
        QColor disc = kBlue;
        disc.setAlphaF(float(t));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(centre, 15, 15);
    }
    // The ring fades out as the disc fades in: at t = 0.5 its opacity is 0.3 while the disc's is
    // 0.5.
    if (m_frame == Frame::ring && t < 1) {
        p.setPen(QPen(AppColors::white(0.6 * (1 - t)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 12.5, 12.5);
    }
    // A button given no selected icon keeps its normal one in both looks and changes just the
    // colour.
    const bool useSelectedIcon = t >= 0.5 && !m_selectedIcon.isEmpty();
    // A framed icon is smaller so that it fits within the ring, which is 25 across.
    const int iconSize = m_frame == Frame::ring ? 14 : 20;
    const QColor iconColor = t >= 0.5 ? QColor(Qt::white) : AppColors::white(0.75);
    // Drawn once per look: the button repaints on every step of its animation.
    p.drawPixmap(QPointF(centre.x() - iconSize / 2.0, centre.y() - iconSize / 2.0),
                 m_icons.icon(useSelectedIcon ? m_selectedIcon : m_icon, iconSize, iconColor));
    p.setFont(labelFont());
    p.setPen(t >= 0.5 ? QColor(Qt::white) : AppColors::white(0.7));
    const QRect labelRect(0, 36, width(), 13);
    p.drawText(labelRect, Qt::AlignCenter, shownLabel());

    // Both badges are measured from the right edge of the 58 wide button: the count box spans x 42
    // to 58, the dot 44 to 52. A count of zero or less draws neither.
    if (m_count > 0 && m_badge == Badge::count)
        paintCountBadge(p, QRectF(width() - 16, 0, 16, 16), m_count);
    else if (m_count > 0 && m_badge == Badge::dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPink);
        p.drawEllipse(QRectF(width() - 6 - 8, 6, 8, 8));
    }
}

// ---- the menu ----

namespace {

// The glass column of the menu: what lies behind it blurred, under a light translucent fill.
class GlassPanel : public QWidget {
public:
    static constexpr qreal kRadius = 30;

    GlassPanel(PcMainSideMenu::Backdrop backdrop, QWidget *menu) : QWidget(menu), m_backdrop(std::move(backdrop))
    {
        // The column has a fixed width and repeats along its height (any tall one has the same
        // picture): the picture is made beside the page's building, before the first paint.
        glass().prepare(QSizeF(PcMainSideMenu::kPanelWidth, 800), devicePixelRatioF());
    }

protected:
    static BoxDecoration glass()
    {
        return BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.1), .radius = kRadius});
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The local variable hides the static function of the same name, so the call has to be
        // qualified.
        const BoxDecoration glass = GlassPanel::glass();
        const QImage &behind = backdrop();
        if (!behind.isNull()) {
            p.save();
            // Clips the picture to the glass shape, as the square image would otherwise show at
            // the rounded corners. The clip is lifted again before the glass itself is painted.
            p.setClipPath(glass.shape(QRectF(rect())));
            // The target uses the image's size in logical pixels and the source its size in device
            // pixels, so a high resolution picture is not drawn enlarged.
            drawImageBanded(p, QRect(QPoint(), behind.deviceIndependentSize().toSize()), behind, QRectF(behind.rect()));
            p.restore();
        }
        glass.paint(p, QRectF(rect()));
    }

private:
    // Asked again only when the panel moves or grows, or the window's size changes.
    const QImage &backdrop()
    {
        // The panel's parent is the menu and the menu's parent is the page, the widget whose
        // coordinates Backdrop expects. A layer inserted between them would change which widget
        // this finds.
        QWidget *page = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        // Without a backdrop function or a page the cache stays as it is, at first a null image,
        // and paintEvent() then draws the glass alone.
        if (!m_backdrop || !page)
            return m_cache;
        const QRect area(mapTo(page, QPoint()), size());
        // The cached page size starts out invalid, so the first call with a page fetches a
        // picture.
        if (area != m_cachedArea || page->size() != m_cachedPage) {
            m_cachedArea = area;
            m_cachedPage = page->size();
            m_cache = m_backdrop(area);
        }
        return m_cache;
    }

    PcMainSideMenu::Backdrop m_backdrop;
    QImage m_cache;
    QRect m_cachedArea;
    QSize m_cachedPage;
};

} // namespace

PcMainSideMenu::PcMainSideMenu(WindowContext &window, PcMainController &controller, FendalManager &instances,
                               DesktopIntegration &desktop, Backdrop backdrop, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_instances(instances), m_desktop(desktop)
{
    setObjectName(QStringLiteral("PcMainSideMenu"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(14);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("appLogo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/common/liquid/images/app_logo.png"))
                        .scaled(65, 65, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(65, 65);
    column->addWidget(logo, 0, Qt::AlignHCenter);

    // Receives the menu as parent, which backdrop() relies on to find the page.
    m_panel = new GlassPanel(std::move(backdrop), this);
    m_panel->setObjectName(QStringLiteral("sidePanel"));
    m_panel->setFixedWidth(kPanelWidth);
    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 6, 0, 12);
    panel->setSpacing(kButtonGap);

    m_own = new SideAvatar(kOwnAvatarSize, [this](QPoint tap) { openOwnCard(tap); }, m_panel);
    m_own->setObjectName(QStringLiteral("ownAvatar"));
    panel->addWidget(m_own, 0, Qt::AlignHCenter);
    panel->addSpacing(6);

    PcMainController *c = &controller;
    m_buttons[int(PcMainTabIndex::chat)] =
        new SideButton(QStringLiteral("ic_chat"), QStringLiteral("ic_chat_sel"), SideButton::Frame::plain,
                       SideButton::Badge::count, [c] { c->onChatTab(); }, m_panel);
    m_buttons[int(PcMainTabIndex::contacts)] =
        new SideButton(QStringLiteral("ic_cont"), QStringLiteral("ic_profile"), SideButton::Frame::plain,
                       SideButton::Badge::dot, [c] { c->onContactsTab(); }, m_panel);
    m_buttons[int(PcMainTabIndex::settings)] =
        new SideButton(QStringLiteral("ic_setting"), QStringLiteral("ic_setting_sel"), SideButton::Frame::ring,
                       SideButton::Badge::none, [c] { c->onSettingsTab(); }, m_panel);
    m_buttons[int(PcMainTabIndex::meetings)] =
        new SideButton(QStringLiteral("ic_meeting_note"), QStringLiteral("ic_meeting_note"), SideButton::Frame::ring,
                       SideButton::Badge::none, [c] { c->onMeetingsTab(); }, m_panel);
    // Assigned by array index, so this list has to follow the numeric order of PcMainTabIndex, not
    // the order shown in the menu.
    const char *names[] = {"chatButton", "contactsButton", "meetingsButton", "settingsButton"};
    for (int i = 0; i < 4; ++i)
        m_buttons[i]->setObjectName(QString::fromLatin1(names[i]));
    // In the menu's order: chat, contacts, settings, meetings.
    for (PcMainTabIndex tab : {PcMainTabIndex::chat, PcMainTabIndex::contacts, PcMainTabIndex::settings, PcMainTabIndex::meetings})
        panel->addWidget(m_buttons[int(tab)], 0, Qt::AlignHCenter);
    panel->addSpacing(6);

    auto *scroll = new QScrollArea(m_panel);
    scroll->setObjectName(QStringLiteral("childAccounts"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stretches the child box to the viewport's width, which lets its layout centre the avatars.
    // Both scroll bars are hidden, but the wheel still scrolls a long list.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // Viewport and child box must both stay unfilled, or they would cover the glass behind them.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    m_childBox = new QWidget;
    m_childBox->setObjectName(QStringLiteral("childBox"));
    m_childBox->setAutoFillBackground(false);
    m_childBox->setStyleSheet(QStringLiteral("QWidget#childBox { background: transparent; }"));
    m_childLayout = new QVBoxLayout(m_childBox);
    m_childLayout->setContentsMargins(0, 0, 0, 0);
    m_childLayout->setSpacing(2);
    // The stretch remains the last item and pushes the avatars to the top; rebuildChildren()
    // inserts in front of it.
    m_childLayout->addStretch(1);
    // The scroll area takes ownership of the box, which is why it was created without a parent.
    scroll->setWidget(m_childBox);
    panel->addWidget(scroll, 1);
    column->addWidget(m_panel, 1, Qt::AlignHCenter);

    // Subscribed once the widgets exist, because the callbacks use the avatars, buttons and child
    // layout without null checks.
    controller.currentTab.subscribe(this, [this](const PcMainTabIndex &) { follow(); });
    controller.myAvatar.subscribe(this, [this](const QString &avatar) { m_own->setSource(avatar); });
    // Needs both calls: the current child decides which avatar is the large one and also whether
    // the chat button looks selected.
    instances.currentChildUserId.subscribe(this, [this](const qint64 &) { rebuildChildren(); follow(); });
    instances.childAccountList.subscribe(this, [this](const QList<fendal::ChildAccountModel> &) { rebuildChildren(); });
    desktop.mainUnread().subscribe(this, [this](const qint64 &count) { m_buttons[int(PcMainTabIndex::chat)]->setCount(count); });
    desktop.newFriendApplyCount().subscribe(
        this, [this](const qint64 &count) { m_buttons[int(PcMainTabIndex::contacts)]->setCount(count); });
    // Applies the present values directly, so the menu is filled without waiting for a first
    // change.
    m_own->setSource(controller.myAvatar.value());
    m_buttons[int(PcMainTabIndex::chat)]->setCount(desktop.mainUnread().value());
    m_buttons[int(PcMainTabIndex::contacts)]->setCount(desktop.newFriendApplyCount().value());
    rebuildChildren();
    follow();
    retranslate();
}

SideButton *PcMainSideMenu::button(PcMainTabIndex tab) const { return m_buttons[int(tab)]; }

void PcMainSideMenu::retranslate()
{
    const Translations &t = m_window.translations();
    m_buttons[int(PcMainTabIndex::chat)]->setLabel(t.tr(QStringLiteral("message")));
    m_buttons[int(PcMainTabIndex::contacts)]->setLabel(t.tr(QStringLiteral("Mail list")));
    m_buttons[int(PcMainTabIndex::settings)]->setLabel(t.tr(QStringLiteral("My")));
    m_buttons[int(PcMainTabIndex::meetings)]->setLabel(t.tr(QStringLiteral("meeting")));
}

// Derives all four selected looks from the current tab and account. An id of 0 means that no child
// account is current, and the chat button is selected just in that case. With the chat tab open
// and child 7 current, no tab button is lit and child 7's avatar is the large one.
void PcMainSideMenu::follow()
{
    if (!m_controller)
        return;
    const PcMainTabIndex tab = m_controller->currentTab.value();
    const bool mainSelected = m_instances.currentChildUserId.value() == 0;
    m_buttons[int(PcMainTabIndex::chat)]->setSelected(tab == PcMainTabIndex::chat && mainSelected);
    m_buttons[int(PcMainTabIndex::contacts)]->setSelected(tab == PcMainTabIndex::contacts);
    m_buttons[int(PcMainTabIndex::settings)]->setSelected(tab == PcMainTabIndex::settings);
    m_buttons[int(PcMainTabIndex::meetings)]->setSelected(tab == PcMainTabIndex::meetings);
}

// Recreates the avatars in list order, as size, picture, badge and callback all come from the list
// entry.
void PcMainSideMenu::rebuildChildren()
{
    for (SideAvatar *avatar : std::as_const(m_children))
        delete avatar;
    m_children.clear();
    const qint64 selected = m_instances.currentChildUserId.value();
    int at = 0;
    for (const fendal::ChildAccountModel &child : m_instances.childAccountList.value()) {
        // A child without an id, or with id 0, is never marked: 0 stands for no current child, so
        // it would otherwise look selected whenever the main account is.
        const bool isSelected = child.userId && *child.userId != 0 && *child.userId == selected;
        QPointer<PcMainController> controller(m_controller);
        // The callback holds its own copy of the child's data, so it does not depend on the list
        // entry staying in place.
        auto *avatar = new SideAvatar(isSelected ? kSelectedChildSize : kChildSize,
                                      [controller, child](QPoint) {
                                          if (controller)
                                              controller->onChildAccount(child);
                                      },
                                      m_childBox);
        avatar->setObjectName(QStringLiteral("childAvatar"));
        avatar->setSource(child.avatar.value_or(QString()));
        avatar->setRing(true);
        avatar->setBadge(child.unreadCount.value_or(0));
        avatar->setToolTip(child.nickName.value_or(QString()));
        // The rising index keeps the list's order and leaves the trailing stretch last.
        m_childLayout->insertWidget(at++, avatar, 0, Qt::AlignHCenter);
        m_children << avatar;
    }
}

// Starts a refresh of the user's data and opens the card without waiting for it. The card gets a
// copy of the login data as it stands now, so a result that arrives later does not alter a card
// already open. With no main instance the refresh still starts, but no card opens.
void PcMainSideMenu::openOwnCard(QPoint globalTap)
{
    if (!m_controller)
        return;
    fendal::runDetached(m_controller->loadMyInfo(), m_controller, QStringLiteral("loadMyInfo"));
    fendal::Fendal *main = m_instances.main();
    if (!main)
        return;
    const fendal::LoginUserData &account = main->loginUserData();
    PcPersonInfoDialog::show(m_window.overlay(),
                             PcPersonInfo{account.nickName(), account.randomNo(), account.userId(), account.uuid(), account.avatar()},
                             globalTap);
}

} // namespace quorvi
