/*
 * Builds the side panel of a group chat and the two large dialogs it opens, one for the managers
 * and one for the description. PcGroupManagerView creates the controller and registers it with the
 * window; the widgets hold guarded pointers to it and redraw themselves in rebuild() or follow()
 * when its observable values change. User actions go the other way: a tap calls a controller
 * method, with coroutines started through runDetached, and the screen changes when the observables
 * do. Widgets are therefore built first and subscribed last. After every co_await the guarded
 * pointers are tested again, as the panel may have gone in the meantime.
 */
#include "features/groups/manager/pc_group_manager_view.h"

#include "base/chat_pane_controller.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/picker_widgets.h"
#include "im_widgets/side_panel_rows.h"
#include "im_widgets/throttle_button.h"
#include "manager/chat_navigation.h"
#include "storage/login_user_data.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/grapheme_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace quorvi {

// Every value other than add reads as "reduce", so a new enum value would need a branch of its own
// here.
QString toString(PcGroupSelectMemberType type)
{
    return QStringLiteral("PcGroupSelectMemberType.") + (type == PcGroupSelectMemberType::add ? QStringLiteral("add")
                                                                                              : QStringLiteral("reduce"));
}

namespace {

// A tile's size in the wrap: its hint, held to its own limits.
QSize tileSize(const QWidget *tile)
{
    // The upper limit is applied last, so a fixed width wins over the hint: a tile fixed at 40
    // whose hint is 52 wide stays 52 after expandedTo and becomes 40 after boundedTo. Measuring
    // and placing in CentredWrap both go through this function, which keeps the computed height in
    // step with the rows actually laid out.
    return tile->sizeHint().expandedTo(tile->minimumSize()).boundedTo(tile->maximumSize());
}

// Enough characters for any number of lines the panel shows; the rest is never measured.
constexpr qsizetype kMeasuredChars = 4000;

// A tile of the grid made of one picture (the add and remove tiles).
ThrottleButton *pictureTile(const QString &icon, std::function<void()> onTap, const QString &name)
{
    // The box has no layout, so the picture is placed by hand: a picture of 30 in a height of 40
    // leaves 10, which is 5 on either side.
    auto *box = new QWidget;
    box->setFixedSize(PcGroupMemberTile::kWidth, 40);
    auto *picture = IconUtils::assetsSFIcon(icon, {.height = 30, .width = 30}, box);
    picture->setGeometry(5, 5, 30, 30);
    auto *button = new ThrottleButton(box, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(PcGroupMemberTile::kWidth, 40);
    return button;
}

// Gives the logged-in user's id for comparing with member ids. An exception while reading the
// login data must not stop a grid rebuild, so it goes to dropFailure and the result is an empty
// id, which matches no member that has one.
QString myUuid(PcGroupManagerController &controller)
{
    try {
        return controller.fendal().loginUserData().uuid();
    } catch (...) {
        fendal::dropFailure("PcGroupManagerView myUuid");
        return {};
    }
}

// Builds a dialog's title row: a wrapping title that takes the free width and a close button held
// at the top, so it stays level with the first line when the title wraps. `close` and `label` are
// optional outputs; a null pointer means the caller doesn't need that widget. The returned row has
// no parent until the caller adds it to a layout.
QWidget *dialogHead(const QString &title, std::function<void()> onClose, ThrottleButton **close, QLabel **label)
{
    auto *head = new QWidget;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    // As wide as the close button on the other side, so the title's area is centred in the row.
    row->addSpacing(24);
    auto *text = plainLabel(title, IMTextStyle::textStyle(Qt::white, 16, IMFontWeight::semiBold), head);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *closing = new ThrottleButton(IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.height = 24, .width = 24}),
                                       std::move(onClose));
    closing->setObjectName(QStringLiteral("dialogClose"));
    closing->setCursor(Qt::PointingHandCursor);
    closing->setFixedSize(24, 24);
    row->addWidget(closing, 0, Qt::AlignTop);
    if (close)
        *close = closing;
    if (label)
        *label = text;
    return head;
}

// Closes the large dialog holding `view`.
void closeDialogOf(QWidget *view)
{
    // The walk starts at the view itself and stops at the nearest OverlayDialog, so an outer
    // dialog stays open. A view outside any dialog reaches the null parent and nothing happens.
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<OverlayDialog *>(w)) {
            dialog->close();
            return;
        }
}

} // namespace

// ---- ClampedText ----

ClampedText::ClampedText(int maxLines, int fontSize, QColor color, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_maxLines(maxLines), m_font(IMTextStyle::textStyle(color, fontSize).font(font())), m_color(color),
      m_alignment(alignment)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Lines are computed here and kept for paintEvent. A new text may need another number of lines, so
// the layout is told about the changed height as well as the widget being repainted.
void ClampedText::setText(const QString &text)
{
    m_text = text;
    m_lines = layoutLines(width());
    updateGeometry();
    update();
}

// Breaks the text into at most m_maxLines lines for the given width and marks the last one with an
// ellipsis if text remains. It changes no state, so heightForWidth can try out widths while
// m_lines keeps what is on screen. An empty text or a width of zero or less gives no lines.
QStringList ClampedText::layoutLines(int width) const
{
    if (width <= 0 || m_text.isEmpty())
        return {};
    // Line breaks of the text end lines (QTextLayout only breaks at the Unicode separator).
    QString measured = m_text.left(kMeasuredChars);
    // One character replaces one character, so positions in `measured` equal positions in m_text.
    // The comparison of `used` with m_text.size() below depends on that.
    measured.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(measured, m_font);
    QTextOption option;
    // A long run without spaces, such as a link, is broken inside the word when it has no boundary
    // to break at, instead of running out of the widget.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    int used = 0;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The separator that ended the line counts in its textLength, so it is taken out of the
        // string to be drawn. `used` still includes it, otherwise a text ending in a line break
        // would seem to have something left over.
        lines << measured.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        used = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text remains if the line limit stopped the loop or if the text was longer than
    // kMeasuredChars. With 5000 characters, `used` can reach 4000 at most, so the ellipsis appears
    // even if the measured part fitted into the allowed lines.
    if (!lines.isEmpty() && (used < m_text.size())) {
        const QFontMetrics metrics(m_font);
        // The last line may have room to spare, in which case elidedText would add nothing by
        // itself. Appending the ellipsis first covers that; a line that becomes too wide is then
        // shortened. The fallback below cuts the line to the width less one ellipsis and adds the
        // mark by hand.
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, width);
        if (!lines.last().endsWith(QStringLiteral("…")))
            lines.last() = metrics.elidedText(lines.last(), Qt::ElideRight, width - metrics.horizontalAdvance(QStringLiteral("…")))
                           + QStringLiteral("…");
    }
    return lines;
}

// Uses the same line spacing as paintEvent, so the height fits what is drawn: three lines at a
// spacing of 18 need 54. Without lines the result is 0, and sizeHint supplies the minimum of one
// line.
int ClampedText::heightForWidth(int width) const
{
    return int(layoutLines(width).size()) * QFontMetrics(m_font).lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    // Measures at 200 or wider, because a widget not yet laid out can be very narrow and would ask
    // for the height of many short lines. One line's height is kept even for an empty text.
    return {200, std::max(QFontMetrics(m_font).lineSpacing(), heightForWidth(std::max(width(), 200)))};
}

// A new width can move the line breaks. The layout is notified just when the lines differ, so a
// resize that the layout itself caused doesn't keep setting off further passes.
void ClampedText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QStringList lines = layoutLines(width());
    if (lines != m_lines) {
        m_lines = lines;
        updateGeometry();
    }
}

// Draws the lines stored by setText or resizeEvent, one line spacing apart, and measures nothing
// itself.
void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_color);
    const int step = QFontMetrics(m_font).lineSpacing();
    int y = 0;
    for (const QString &line : std::as_const(m_lines)) {
        p.drawText(QRect(0, y, width(), step), int(m_alignment | Qt::AlignVCenter), line);
        y += step;
    }
}

// ---- tiles ----

PcGroupMemberTile::PcGroupMemberTile(const fendal::GroupMemberModel &member, const QString &roleText,
                                     std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_name(member.name()), m_role(roleText)
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // A member without an avatar passes an empty path along with the default asset.
    auto *avatar = new AvatarView(member.avatar.value_or(QString()), CommonAvatarWidget::kDefaultAsset, 20);
    avatar->setFixedSize(40, 40);
    // `onTap` may be empty, as it is for the tiles of the managers dialog.
    auto *face = new ThrottleButton(avatar, std::move(onTap));
    face->setFixedSize(40, 40);
    face->setCursor(Qt::PointingHandCursor);
    column->addWidget(face);
    auto *name = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 11), this);
    name->setObjectName(QStringLiteral("memberName"));
    // The label is created empty because eliding needs the font it ends up with. The label holds
    // the shortened name, while m_name keeps the full one.
    name->setText(QFontMetrics(name->font()).elidedText(m_name, Qt::ElideRight, kWidth));
    name->setFixedWidth(kWidth);
    column->addWidget(name);
    if (member.isCancelAccount) {
        auto *closed = plainLabel(QStringLiteral("(已注销)"), IMTextStyle::textStyle(AppColors::warning, 10), this);
        closed->setObjectName(QStringLiteral("cancelledMark"));
        column->addWidget(closed);
    }
    if (!roleText.isEmpty()) {
        // The role may take two short lines ("Group / owner") rather than be cut.
        auto *role = plainLabel(roleText, IMTextStyle::textStyle(AppColors::accent, 9), this, Qt::AlignHCenter | Qt::AlignTop);
        role->setObjectName(QStringLiteral("memberRole"));
        role->setWordWrap(true);
        role->setFixedWidth(kWidth);
        column->addWidget(role, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

CentredWrap::CentredWrap(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// Replaces the whole grid. The wrap becomes the parent of the new tiles and so their owner;
// callers must not keep pointers to the old ones, which are already scheduled for deletion.
void CentredWrap::setTiles(const QList<QWidget *> &tiles)
{
    // A tile's own tap may be what rebuilt the grid: old tiles go once it returns.
    for (QWidget *old : std::as_const(m_tiles)) {
        old->hide();
        old->deleteLater();
    }
    m_tiles = tiles;
    for (QWidget *tile : m_tiles) {
        // Changing the parent hides a widget, so show() has to come after it.
        tile->setParent(this);
        tile->adjustSize();
        tile->show();
    }
    updateGeometry();
    // The tiles are placed at once, because a grid whose own size stays the same gets no resize
    // event that would do it.
    place();
}

// Runs the same wrapping as place() without moving anything; a change to the gaps or the wrap
// condition has to be made in both. Gaps are 8 across and 10 down, with none after the last row:
// rows 60 and 40 high give 60 + 10 + 40 = 110.
int CentredWrap::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    int x = 0, rowHeight = 0, height = 0;
    for (QWidget *tile : m_tiles) {
        const QSize size = tileSize(tile);
        // Testing x > 0 keeps a tile wider than the grid in a row of its own instead of leaving an
        // empty row before it. With tiles of 40 in a width of 376, the eighth starts at 336 and
        // ends exactly at 376, so it stays; the ninth would start at 384 and wraps.
        if (x > 0 && x + size.width() > width) {
            height += rowHeight + 10;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + 8;
        rowHeight = std::max(rowHeight, size.height());
    }
    return height + rowHeight;
}

QSize CentredWrap::sizeHint() const
{
    return {360, heightForWidth(width() > 0 ? width() : 360)};
}

void CentredWrap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Works in two passes, since a row can be centred once its full width is known: the first divides
// the tiles into rows, the second sets their geometry. Without tiles there is a single empty row
// and nothing is moved.
void CentredWrap::place()
{
    // Rows of tiles, each centred.
    QList<QList<QWidget *>> rows{{}};
    int x = 0;
    for (QWidget *tile : std::as_const(m_tiles)) {
        const int w = tileSize(tile).width();
        if (x > 0 && x + w > width()) {
            rows.append(QList<QWidget *>());
            x = 0;
        }
        rows.last() << tile;
        x += w + 8;
    }
    int y = 0;
    for (const QList<QWidget *> &row : std::as_const(rows)) {
        // Starting at -8 cancels the gap counted after the last tile: three tiles of 40 give -8 +
        // 3 × 48 = 136, which is 3 × 40 plus two gaps.
        int rowWidth = -8, rowHeight = 0;
        for (QWidget *tile : row) {
            const QSize size = tileSize(tile);
            rowWidth += size.width() + 8;
            rowHeight = std::max(rowHeight, size.height());
        }
        // In a width of 400, a row of 136 starts at (400 - 136) / 2 = 132 and its tiles stand at
        // 132, 180 and 228. A row wider than the grid starts at 0, so its first tile stays
        // visible.
        int left = std::max(0, (width() - rowWidth) / 2);
        for (QWidget *tile : row) {
            const QSize size = tileSize(tile);
            tile->setGeometry(left, y, size.width(), size.height());
            left += size.width() + 8;
        }
        y += rowHeight + 10;
    }
}

// ---- member grid ----

PcGroupMemberWidget::PcGroupMemberWidget(WindowContext &window, PcGroupManagerController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcGroupMemberWidget"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_grid = new CentredWrap(this);
    column->addWidget(m_grid);
    auto *expandBox = new QWidget;
    expandBox->setFixedSize(40, 20);
    // The tap just flips the flag in the controller; the grid changes through the isExpandMembers
    // subscription below. The guard covers a controller that was removed before this widget.
    m_expand = new ThrottleButton(expandBox, [this] {
        if (m_controller)
            m_controller->isExpandMembers.set(!m_controller->isExpandMembers.value());
    });
    m_expand->setObjectName(QStringLiteral("expandMembers"));
    m_expand->setCursor(Qt::PointingHandCursor);
    m_expand->setFixedSize(40, 20);
    column->addWidget(m_expand, 0, Qt::AlignHCenter);
    // rebuild() reads the members, the user's rights, the expanded state and the translated role
    // names, so a change in any of these sources starts it again. Passing `this` ties the
    // subscriptions to the widget.
    controller.memberList.subscribe(this, [this](const auto &) { rebuild(); });
    controller.groupModel.subscribe(this, [this](const auto &) { rebuild(); });
    controller.isExpandMembers.subscribe(this, [this](const bool &) { rebuild(); });
    controller.refreshFlag.subscribe(this, [this](const bool &) { rebuild(); });
    window.translations().follow(this, [this] { rebuild(); });
}

// Picks the member tiles out of the grid; the add and remove tiles are of another type and are
// left out.
QList<PcGroupMemberTile *> PcGroupMemberWidget::memberTiles() const
{
    QList<PcGroupMemberTile *> tiles;
    for (QWidget *tile : m_grid->tiles())
        if (auto *member = qobject_cast<PcGroupMemberTile *>(tile))
            tiles << member;
    return tiles;
}

// Makes the grid anew from the controller's current state rather than updating tiles in place. A
// member list that hasn't been loaded counts as empty.
void PcGroupMemberWidget::rebuild()
{
    if (!m_controller)
        return;
    PcGroupManagerController &c = *m_controller;
    const Translations &t = m_window.translations();
    const bool invite = c.isGroupManager() && c.allowInvite();
    const QList<fendal::GroupMemberModel> members = c.memberList.value().value_or(QList<fendal::GroupMemberModel>());
    // Collapsed, the grid is one row of eight: six members plus the add and remove tiles for a
    // manager who may invite, or eight members for others. With 20 members that is 6 + 2 or 8
    // tiles, and 20 + 2 or 20 when expanded.
    const qsizetype shown = c.isExpandMembers.value() ? members.size() : std::min<qsizetype>(members.size(), invite ? 6 : 8);
    const QString me = myUuid(c);
    QList<QWidget *> tiles;
    for (qsizetype i = 0; i < shown; ++i) {
        const fendal::GroupMemberModel &member = members[i];
        // Type 1 is labelled as the owner and type 3 as a manager. Other values, and a missing
        // type read as 0, get no role line.
        const qint64 type = member.memberType.value_or(0);
        const QString role = type == 1 ? t.tr(QStringLiteral("group_owner"))
                             : type == 3 ? t.tr(QStringLiteral("group_manage"))
                                         : QString();
        // The tap handler outlives this function and its local member list, so it takes the id by
        // value.
        const QString uuid = member.userUUid.value_or(QString());
        WindowContext *window = &m_window;
        tiles << new PcGroupMemberTile(member, role, [window, uuid, me] {
            // A tap on one's own tile does nothing.
            if (uuid == me)
                return;
            if (auto *popup = window->registry().find<UserInfoPopupController>())
                popup->showUserInfo(uuid, true);
        });
    }
    // setTiles is about to discard the previous pair, so the pointers are cleared first. They stay
    // null if the user may not invite.
    m_add = m_remove = nullptr;
    if (invite) {
        // The tap handlers hold a guarded pointer, so a tap that arrives after the grid widget is
        // gone does nothing.
        const QPointer<PcGroupMemberWidget> self(this);
        auto pick = [self](PcGroupSelectMemberType type) {
            if (self)
                fendal::runDetached(self->_showPcSelectMember(type), self.data(),
                                    QStringLiteral("PcGroupMemberWidget::_showPcSelectMember"));
        };
        m_add = pictureTile(QStringLiteral("icon_add_group_member"), [pick] { pick(PcGroupSelectMemberType::add); },
                            QStringLiteral("addMemberTile"));
        m_remove = pictureTile(QStringLiteral("icon_remove_group_member"), [pick] { pick(PcGroupSelectMemberType::reduce); },
                               QStringLiteral("removeMemberTile"));
        tiles << m_add << m_remove;
    }
    m_grid->setTiles(tiles);
    // The picture depends on the expanded state and is created again on each rebuild, inside the
    // button's child, while the button and its tap handler stay.
    delete m_expandIcon;
    m_expandIcon = IconUtils::assetsSFIcon(c.isExpandMembers.value() ? QStringLiteral("group_member_pc_up")
                                                                     : QStringLiteral("group_member_pc_down"),
                                           {.height = 20, .width = 20}, m_expand->child());
    m_expandIcon->setObjectName(c.isExpandMembers.value() ? QStringLiteral("group_member_pc_up") : QStringLiteral("group_member_pc_down"));
    m_expandIcon->setGeometry(10, 0, 20, 20);
    m_expandIcon->show();
    m_expand->setVisible(c.isShowMore());
    // Reserves the wrapped height explicitly so the scrolled column doesn't squeeze the rows. The
    // lower bound on the width prevents a measurement at the tiny width the grid may have before
    // its first layout, which would give far too many rows.
    m_grid->setMinimumHeight(m_grid->heightForWidth(std::max(m_grid->width(), PcGroupManagerView::kWidth - 40)));
}

// Lets the user pick members and then adds or removes them. It ends without a change if no picker
// is registered, if the controller or its chat is gone, or if the picker returns no value.
QCoro::Task<> PcGroupMemberWidget::_showPcSelectMember(PcGroupSelectMemberType type)
{
    const QPointer<PcGroupMemberWidget> self(this);
    auto *picker = m_window.registry().find<MemberPickerController>();
    if (!picker || !m_controller || !m_controller->chatController)
        co_return;
    // The group's number comes from the open chat's target id and is read before the wait.
    const qint64 group = m_controller->chatController->chatTargetId().toLongLong();
    auto picking = picker->show(type == PcGroupSelectMemberType::add ? PcSelectMemberType::addGroupMember
                                                                     : PcSelectMemberType::removeGroupMember,
                                group);
    const std::optional<QList<fendal::UserModel>> picked = co_await std::move(picking);
    // The picker can stay open for a long time, and the panel may be destroyed meanwhile. `self`
    // is tested first, because reading m_controller through a deleted widget would be invalid.
    if (!self || !m_controller || !picked)
        co_return;
    if (type == PcGroupSelectMemberType::add) {
        auto adding = m_controller->addMemberToGroup(*picked);
        co_await std::move(adding);
    } else {
        auto removing = m_controller->deleteMemberFromGroup(*picked);
        co_await std::move(removing);
    }
}

// ---- the panel ----

PcGroupManagerView::PcGroupManagerView(WindowContext &window, ChatPaneController &chat, GroupPanelServices services,
                                       std::function<void(QString, QStringList, QString)> openHistory, QWidget *parent)
    : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("PcGroupManagerView"));
    // The history callback is set while this function still owns the controller; the move into the
    // registry then hands ownership over, and m_controller is what the panel keeps for access.
    auto made = std::make_unique<PcGroupManagerController>(chat.pageContext(), chat, services);
    made->openHistory = std::move(openHistory);
    m_controller = window.registry().put<PcGroupManagerController>(std::move(made));

    // The order of the build calls is the order of the parts from top to bottom. followSources has
    // to come last, because it ends in follow(), which writes to the description, the mute switch,
    // the managers row and the leave text.
    QVBoxLayout *column = buildScrolledColumn();
    QWidget *content = column->parentWidget();
    m_members = new PcGroupMemberWidget(window, *m_controller, content);
    column->addWidget(m_members);
    buildNameField(column, content);
    buildDescription(column, content);
    buildMuteRow(column, content);
    buildActionRows(column, content);
    buildLeaveButton(column);
    followSources(services);
}

// The glass frame with the scrolled column that holds every part of the panel.
QVBoxLayout *PcGroupManagerView::buildScrolledColumn()
{
    m_frame = new PickerCard(this, 24);
    m_frame->setObjectName(QStringLiteral("groupPanelFrame"));
    auto *scroll = new QScrollArea(m_frame);
    scroll->setObjectName(QStringLiteral("groupPanelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the column wraps and grows downwards, matching
    // the horizontal scroll bar being switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(kPickerScrollBarStyle);
    auto *frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 12, 0, 12);
    frameLayout->addWidget(scroll);
    auto *content = new QWidget;
    // setWidget turns on background filling for the widget it receives, so turning it off has to
    // come after this call.
    scroll->setWidget(content);
    // The scroll area fills the widget it is given; the rows sit on the glass.
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    // Eight member tiles (40 wide, 8 apart) fit in a row beside the scroll bar.
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    return column;
}

// The group's name: edited in place, cut to its longest, saved on Enter.
void PcGroupManagerView::buildNameField(QVBoxLayout *column, QWidget *content)
{
    const Translations &t = m_window.translations();
    PcGroupManagerController &c = *m_controller;
    column->addWidget(translatedLabel(t, QStringLiteral("group_chat_name"), IMTextStyle::textStyle(AppColors::white(0.7), 13),
                                 content, Qt::AlignLeft | Qt::AlignVCenter));
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("groupNameField"));
    t.followPlaceholder(m_name, QStringLiteral("group_chat_modify_notify_in_group"));
    m_name->setFixedHeight(36);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.2);"
                                         " border-radius: 8px; color: white; padding: 0 10px; font-size: 14px; }"));
    // Shows a name the controller already holds; later changes arrive through the textChanged
    // connection below.
    m_name->setText(c.nameController.text());
    c.textFieldFocusNode.attach(m_name);
    // textEdited reports typing but not setText, so writing the cut name back into the field
    // doesn't call this handler again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_controller)
            return;
        // Fifty UTF-16 units at most, never half a character.
        const QString cut = fendal::GroupChatService::cutName(text);
        // The field is rewritten just when something was cut, since setText moves the cursor to
        // the end and would disturb typing in the middle of the name.
        if (cut != text)
            m_name->setText(cut);
        m_controller->nameController.setText(cut);
    });
    // Carries names set by the controller into the field. The comparison skips the echo of the
    // user's own typing, which would otherwise move the cursor.
    connect(&c.nameController, &TextEditingController::textChanged, this, [this](const QString &text) {
        if (m_name->text() != text)
            m_name->setText(text);
    });
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (m_controller)
            fendal::runDetached(m_controller->modifyName(), m_controller.data(), QStringLiteral("PcGroupManagerController::modifyName"));
    });
    column->addWidget(m_name);
}

// The description, at most five lines; a tap opens it whole.
void PcGroupManagerView::buildDescription(QVBoxLayout *column, QWidget *content)
{
    const Translations &t = m_window.translations();
    column->addWidget(translatedLabel(t, QStringLiteral("group_introduction"), IMTextStyle::textStyle(AppColors::white(0.7), 13),
                                 content, Qt::AlignLeft | Qt::AlignVCenter));
    auto *descriptionInner = new QWidget;
    auto *descriptionLayout = new QVBoxLayout(descriptionInner);
    descriptionLayout->setContentsMargins(10, 8, 10, 8);
    // Created without a text; follow() fills it and falls back to a translated notice when the
    // group has no description.
    m_description = new ClampedText(5, 13, AppColors::white(0.85));
    m_description->setObjectName(QStringLiteral("groupDescription"));
    descriptionLayout->addWidget(m_description);
    descriptionInner->setObjectName(QStringLiteral("descriptionInner"));
    // The selector matches the object name set just above, which limits the background to this box
    // instead of passing it on to the child widgets. Renaming one means renaming the other.
    descriptionInner->setStyleSheet(QStringLiteral("#descriptionInner { background: rgba(255,255,255,0.06); border-radius: 8px; }"));
    m_descriptionBox = new ThrottleButton(descriptionInner, [this] { openDescription(); });
    m_descriptionBox->setObjectName(QStringLiteral("descriptionBox"));
    m_descriptionBox->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_descriptionBox);
}

void PcGroupManagerView::buildMuteRow(QVBoxLayout *column, QWidget *content)
{
    const Translations &t = m_window.translations();
    auto *muteRow = new QWidget(content);
    muteRow->setFixedHeight(44);
    auto *muteLayout = new QHBoxLayout(muteRow);
    muteLayout->setContentsMargins(0, 0, 0, 0);
    muteLayout->setSpacing(10);
    // This hidden label is never shown to the user; it remembers which mute icon is drawn, so
    // follow() can tell whether a new one is needed.
    m_muteIconName = new QLabel(muteRow);
    m_muteIconName->setObjectName(QStringLiteral("muteIconName"));
    m_muteIconName->hide();
    m_muteIcon = new QWidget(muteRow);
    m_muteIcon->setFixedSize(20, 20);
    muteLayout->addWidget(m_muteIcon);
    muteLayout->addWidget(translatedLabel(t, QStringLiteral("mute"), IMTextStyle::textStyle(Qt::white, 14), muteRow,
                                     Qt::AlignLeft | Qt::AlignVCenter), 1);
    // The switch sends the wanted state to the controller, and follow() sets its position again
    // from the conversation model.
    m_mute = new PanelSwitch([this](bool on) {
        if (m_controller)
            fendal::runDetached(m_controller->modifyFriendVoice(on), m_controller.data(),
                                QStringLiteral("PcGroupManagerController::modifyFriendVoice"));
    }, muteRow);
    m_mute->setObjectName(QStringLiteral("muteSwitch"));
    muteLayout->addWidget(m_mute);
    column->addWidget(muteRow);
}

// The rows of actions: the avatar, the managers, the history and clearing it.
void PcGroupManagerView::buildActionRows(QVBoxLayout *column, QWidget *content)
{
    const Translations &t = m_window.translations();
    column->addWidget(sidePanelSeparator(content));
    // The row is created with an empty text and returns its label through this pointer, so that
    // followText can fill it and keep it in the current language. The other rows below do the
    // same.
    QLabel *avatarLabel = nullptr;
    m_avatarRow = sidePanelRow(QStringLiteral("icon_picture"), QString(), [this] { onAvatarRow(); }, &avatarLabel);
    t.followText(avatarLabel, QStringLiteral("group_chat_avatar"));
    m_avatarRow->setObjectName(QStringLiteral("avatarRow"));
    column->addWidget(m_avatarRow);
    column->addWidget(sidePanelSeparator(content));
    QLabel *managersLabel = nullptr;
    m_managersRow = sidePanelRow(QStringLiteral("icon_group_admin"), QString(), [this] { openManagers(); }, &managersLabel);
    t.followText(managersLabel, QStringLiteral("group_chat_manage"));
    m_managersRow->setObjectName(QStringLiteral("managersRow"));
    column->addWidget(m_managersRow);
    // This separator is kept in a member because follow() hides it together with the managers row;
    // left alone, it would stand directly against the separator above.
    m_managersLine = sidePanelSeparator(content);
    column->addWidget(m_managersLine);
    QLabel *historyLabel = nullptr;
    m_historyRow = sidePanelRow(QStringLiteral("icon_chat_history"), QString(), [this] {
        if (m_controller)
            m_controller->showChatHistoryDialog();
    }, &historyLabel);
    t.followText(historyLabel, QStringLiteral("search_chat_record"));
    m_historyRow->setObjectName(QStringLiteral("historyRow"));
    column->addWidget(m_historyRow);
    column->addWidget(sidePanelSeparator(content));
    QLabel *clearLabel = nullptr;
    m_clearRow = sidePanelRow(QStringLiteral("icon_delete2"), QString(), [this] {
        if (m_controller)
            m_controller->clearChatHistory();
    }, &clearLabel);
    t.followText(clearLabel, QStringLiteral("clear_chat_record"));
    m_clearRow->setObjectName(QStringLiteral("clearRow"));
    column->addWidget(m_clearRow);
}

// Leaving (or dissolving) the group, at the foot of the column.
void PcGroupManagerView::buildLeaveButton(QVBoxLayout *column)
{
    auto *leaveInner = new QWidget;
    leaveInner->setFixedHeight(44);
    auto *leaveLayout = new QHBoxLayout(leaveInner);
    leaveLayout->setContentsMargins(0, 0, 0, 0);
    leaveLayout->setSpacing(8);
    leaveLayout->addStretch(1);
    leaveLayout->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.color = AppColors::warning, .height = 20, .width = 20}));
    // Empty until follow() chooses between dissolving the group, for its creator, and leaving it.
    m_leaveText = plainLabel(QString(), IMTextStyle::textStyle(AppColors::warning, 14, 500), leaveInner);
    m_leaveText->setObjectName(QStringLiteral("leaveText"));
    leaveLayout->addWidget(m_leaveText);
    leaveLayout->addStretch(1);
    leaveInner->setObjectName(QStringLiteral("leaveInner"));
    leaveInner->setStyleSheet(QStringLiteral("#leaveInner { background: rgba(255,95,130,0.12); border-radius: 10px; }"));
    m_leave = new ThrottleButton(leaveInner, [this] {
        if (m_controller)
            m_controller->deleteGroupAction();
    });
    m_leave->setObjectName(QStringLiteral("leaveButton"));
    m_leave->setCursor(Qt::PointingHandCursor);
    column->addSpacing(8);
    column->addWidget(m_leave);
    column->addStretch(1);
}

// The group, its conversation and the language, followed from here on; the open chat too.
void PcGroupManagerView::followSources(const GroupPanelServices &services)
{
    const Translations &t = m_window.translations();
    PcGroupManagerController &c = *m_controller;
    // These sources all lead to the same follow(), which reads the whole state again, so the order
    // in which they change doesn't matter.
    c.groupModel.subscribe(this, [this](const auto &) { follow(); });
    c.conversationModel.subscribe(this, [this](const auto &) { follow(); });
    c.refreshFlag.subscribe(this, [this](const bool &) { follow(); });
    t.onChange(this, [this] { follow(); });
    m_slide.attach(c.aniCtrl, m_frame);
    // The chat re-targeted while the panel stayed: the panel follows the open chat.
    if (services.chats)
        services.chats->currentChatChannel.subscribe(this, [this](const QString &channel) {
            // An empty channel gives no chat to load, so the panel keeps the data it has.
            if (channel.isEmpty())
                return;
            // On the next turn: the chat takes its new target after the channel changed.
            QTimer::singleShot(0, this, [this] {
                // The controller is tested when the timer fires, as it may have been removed since
                // the channel changed.
                if (m_controller)
                    fendal::runDetached(m_controller->loadData(), m_controller.data(),
                                        QStringLiteral("PcGroupManagerController::loadData"));
            });
        });
    // Fills the widgets with the present state without waiting for a first change.
    follow();
}

PcGroupManagerView::~PcGroupManagerView()
{
    // The registry finds controllers by type, so a newer panel may have put its own in this place.
    // Comparing the pointers keeps this destructor from removing a controller that belongs to
    // another panel.
    if (m_controller && m_window.registry().find<PcGroupManagerController>() == m_controller.data())
        m_window.registry().remove<PcGroupManagerController>();
}

// Starts loading and returns at once. The results reach the widgets through the controller's
// observables.
void PcGroupManagerView::load()
{
    if (m_controller)
        fendal::runDetached(m_controller->loadData(), m_controller.data(), QStringLiteral("PcGroupManagerController::loadData"));
}

// QWidget's setVisible is virtual, so show() and hide() arrive here too and are handed to the
// slide instead of going straight to the base class.
void PcGroupManagerView::setVisible(bool visible)
{
    m_slide.setVisible(visible);
}

void PcGroupManagerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The frame isn't in a layout of this widget, so its place has to be renewed after a change of
    // size.
    m_slide.placeFrame();
}

// Brings the description, mute state, managers row and leave text in line with the controller. It
// can run at any time after the build calls, including before a group or a conversation is loaded.
void PcGroupManagerView::follow()
{
    if (!m_controller)
        return;
    PcGroupManagerController &c = *m_controller;
    const Translations &t = m_window.translations();
    const std::optional<fendal::GroupModel> &group = c.groupModel.value();
    const QString description = group ? group->description.value_or(QString()) : QString();
    m_description->setText(description.isEmpty() ? t.tr(QStringLiteral("group_chat_owner_not_set")) : description);
    const std::optional<fendal::ConversationModel> &row = c.conversationModel.value();
    // Just the value 1 counts as muted; a missing conversation or a missing field reads as not
    // muted.
    const bool muted = row && row->isMute.value_or(0) == 1;
    // The cast holds because buildMuteRow creates m_mute as a PanelSwitch.
    static_cast<PanelSwitch *>(m_mute)->setOn(muted);
    const QString iconName = muted ? QStringLiteral("icon_unmute") : QStringLiteral("icon_mute");
    // follow() also runs for changes that have nothing to do with muting, so the icon is replaced
    // just when its name differs. The stored name starts out empty, which makes the first call
    // create the icon.
    if (m_muteIconName->text() != iconName) {
        m_muteIconName->setText(iconName);
        qDeleteAll(m_muteIcon->children());
        auto *icon = IconUtils::assetsSFIcon(iconName, {.color = QColor(Qt::white), .height = 20, .width = 20}, m_muteIcon);
        icon->setGeometry(0, 0, 20, 20);
        icon->show();
    }
    const bool managers = c.isCreator() || c.isGroupManager();
    m_managersRow->setVisible(managers);
    m_managersLine->setVisible(managers);
    m_leaveText->setText(t.tr(c.isCreator() ? QStringLiteral("delete_and_dismiss") : QStringLiteral("delete_and_exit")));
}

// A group manager goes on to change the avatar, while other users get an alert with a single
// button.
void PcGroupManagerView::onAvatarRow()
{
    if (!m_controller)
        return;
    if (m_controller->isGroupManager()) {
        fendal::runDetached(m_controller->modifyGroupAvatar(), m_controller.data(),
                            QStringLiteral("PcGroupManagerController::modifyGroupAvatar"));
        return;
    }
    const Translations &t = m_window.translations();
    // The button's handler has to close a dialog that doesn't exist when the handler is written.
    // Both share this holder, which is filled by the assignment below; the QPointer inside turns
    // null if the dialog is destroyed first.
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    PcAlterDialogOptions options;
    options.msg = t.tr(QStringLiteral("group_chat_only_owner_edit_group_name"));
    options.sureBtnText = t.tr(QStringLiteral("chat_know"));
    options.hiddenCancelBtn = true;
    *alert = showPcAlterDialog(m_window.overlay(), t.tr(QStringLiteral("prompt")), [alert] {
        if (*alert)
            (*alert)->close();
    }, options);
}

void PcGroupManagerView::openDescription()
{
    if (m_controller)
        showPCLargeDialog(m_window.overlay(), new PcGroupDescriptionView(m_window, *m_controller));
}

void PcGroupManagerView::openManagers()
{
    if (m_controller)
        showPCLargeDialog(m_window.overlay(), new PcGroupManagersView(m_window, *m_controller));
}

// ---- managers dialog ----

PCGroupManagersWidget::PCGroupManagersWidget(WindowContext &window, PcGroupManagerController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The tap handlers created below share this guarded pointer, so they do nothing once the
    // widget is gone.
    const QPointer<PCGroupManagersWidget> self(this);
    auto pick = [self](PcSelectMemberType type) {
        if (self)
            fendal::runDetached(self->_showPcSelectMember(type), self.data(), QStringLiteral("PCGroupManagersWidget::_showPcSelectMember"));
    };
    // The creator's right is read once, during construction. Someone who becomes creator while the
    // dialog is open gets the add and remove tiles when it is opened again.
    if (controller.isCreator()) {
        m_remove = pictureTile(QStringLiteral("icon_remove_group_member"), [pick] { pick(PcSelectMemberType::removeGroupManager); },
                               QStringLiteral("removeManagerTile"));
        row->addWidget(m_remove, 0, Qt::AlignTop);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(kPickerScrollBarStyle);
    m_grid = new CentredWrap;
    scroll->setWidget(m_grid);
    // Has to follow setWidget, which switches the filling on.
    m_grid->setAutoFillBackground(false);
    row->addWidget(scroll, 1);
    if (controller.isCreator()) {
        m_add = pictureTile(QStringLiteral("icon_add_group_member"), [pick] { pick(PcSelectMemberType::addGroupManager); },
                            QStringLiteral("addManagerTile"));
        row->addWidget(m_add, 0, Qt::AlignTop);
    }
    controller.managerList.subscribe(this, [this](const auto &) { rebuild(); });
    // Shows the managers already known; the subscription above handles later changes.
    rebuild();
}

void PCGroupManagersWidget::rebuild()
{
    if (!m_controller)
        return;
    QList<QWidget *> tiles;
    // Tiles get neither a role text nor a tap action here.
    for (const fendal::GroupMemberModel &member : m_controller->managerList.value())
        tiles << new PcGroupMemberTile(member, QString(), {});
    m_grid->setTiles(tiles);
}

// Adding managers takes effect as soon as they are picked, whereas removing them first asks for
// confirmation. The coroutine ends once that alert is open; the removal itself is started by the
// alert's button.
QCoro::Task<> PCGroupManagersWidget::_showPcSelectMember(PcSelectMemberType type)
{
    const QPointer<PCGroupManagersWidget> self(this);
    auto *picker = m_window.registry().find<MemberPickerController>();
    if (!picker || !m_controller || !m_controller->chatController)
        co_return;
    auto picking = picker->show(type, m_controller->chatController->chatTargetId().toLongLong());
    const std::optional<QList<fendal::UserModel>> picked = co_await std::move(picking);
    if (!self || !m_controller || !picked)
        co_return;
    if (type == PcSelectMemberType::addGroupManager) {
        auto adding = m_controller->addManagerToGroup(*picked);
        co_await std::move(adding);
        co_return;
    }
    const Translations &t = m_window.translations();
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    PcAlterDialogOptions options;
    options.maxHeight = 260;
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    // The alert outlives this coroutine and perhaps the widget, so its handler holds a guarded
    // controller and its own copy of the picked users, and doesn't touch `this`.
    const QPointer<PcGroupManagerController> controller(m_controller);
    const QList<fendal::UserModel> users = *picked;
    *alert = showPcAlterDialog(m_window.overlay(), t.tr(QStringLiteral("alter_remove_group_manager")), [alert, controller, users] {
        if (*alert)
            (*alert)->close();
        // The alert is closed before the request starts, so it doesn't stay on screen while the
        // request runs.
        if (controller)
            fendal::runDetached(controller->deleteManagersFromGroup(users), controller.data(),
                                QStringLiteral("PcGroupManagerController::deleteManagersFromGroup"));
    }, options);
}

PcGroupManagersView::PcGroupManagersView(WindowContext &window, PcGroupManagerController &controller, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PcGroupManagersView"));
    // Fixing the size also resizes the widget at once, so the card can take rect() below. The
    // order matters, because the card isn't in a layout that would correct it later.
    setFixedSize(560, 400);
    const Translations &t = window.translations();
    auto *card = new PickerCard(this);
    card->setGeometry(rect());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    column->addWidget(dialogHead(t.tr(QStringLiteral("group_chat_manage")), [this] { closeDialogOf(this); }, &m_close, nullptr));
    auto *tip = translatedLabel(t, QStringLiteral("group_chat_manage_permission_tip"), IMTextStyle::textStyle(Qt::white, 14, 500), card,
                           Qt::AlignLeft | Qt::AlignVCenter);
    tip->setWordWrap(true);
    column->addWidget(tip);
    auto *sub = translatedLabel(t, QStringLiteral("group_chat_manage_permission_sub_tip"), IMTextStyle::textStyle(AppColors::white(0.6), 13),
                           card, Qt::AlignLeft | Qt::AlignVCenter);
    sub->setWordWrap(true);
    column->addWidget(sub);
    m_managers = new PCGroupManagersWidget(window, controller, card);
    column->addWidget(m_managers, 1);
}

// ---- description dialog ----

PcGroupDescriptionView::PcGroupDescriptionView(WindowContext &window, PcGroupManagerController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcGroupDescriptionView"));
    setFixedSize(560, 460);
    const Translations &t = window.translations();
    auto *card = new PickerCard(this);
    card->setGeometry(rect());
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    const std::optional<fendal::GroupModel> &group = controller.groupModel.value();
    QString name = group ? group->name.value_or(QString()) : QString();
    // A group without a name is titled with its members' nicknames, joined in the manner of the
    // current language. A member without a nickname adds an empty entry.
    if (name.isEmpty() && group && group->list) {
        QStringList nicks;
        for (const fendal::GroupMemberModel &member : *group->list)
            nicks << member.nickName.value_or(QString());
        name = t.joinList(nicks);
    }
    column->addWidget(dialogHead(QString(), [this] { closeDialogOf(this); }, &m_close, &m_head));
    const QString headText = t.joinWords({name, t.tr(QStringLiteral("group_chat_description"))});
    m_head->setWordWrap(false);
    // The title may fill two lines. Of the dialog's 560, margins take 48 and the head's left space
    // and close button another 48, leaving about 460 a line. Two lines give 920, and 40 are held
    // back for the space lost where the first line breaks. The height limit below is two lines as
    // well.
    m_head->setText(QFontMetrics(m_head->font()).elidedText(headText, Qt::ElideRight, 460 * 2 - 40));
    m_head->setWordWrap(true);
    m_head->setMaximumHeight(QFontMetrics(m_head->font()).lineSpacing() * 2 + 2);

    m_editor = new QPlainTextEdit(card);
    m_editor->setObjectName(QStringLiteral("descriptionEditor"));
    m_editor->setPlaceholderText(t.tr(QStringLiteral("group_desc_tip")));
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.2);"
                                           " border-radius: 8px; color: white; font-size: 14px; padding: 6px; }"));
    // The draft lives in the controller, so a dialog created while isEditDescription is already
    // true comes up with the text held there.
    m_editor->setPlainText(controller.descriptionController.text());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_controller)
            return;
        // limitEdit receives the last accepted text along with the new one, so the controller's
        // copy has to be updated after each edit, as is done at the end of this handler.
        const QString typed = m_editor->toPlainText();
        // The field refuses the 101st character; the counter counts UTF-16 units.
        const QString kept = GraphemeText::limitEdit(m_controller->descriptionController.text(), typed,
                                                     PcGroupManagerController::kMaxDescription);
        if (kept != typed) {
            // setPlainText would emit textChanged and enter this handler again. It also puts the
            // cursor at the start, which is why the cursor is moved to the end afterwards.
            const QSignalBlocker block(m_editor);
            m_editor->setPlainText(kept);
            m_editor->moveCursor(QTextCursor::End);
        }
        m_controller->descriptionController.setText(kept);
        m_controller->descriptionLength.set(int(kept.size()));
    });
    column->addWidget(m_editor, 1);
    m_counter = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.6), 12), card, Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setObjectName(QStringLiteral("descriptionCounter"));
    column->addWidget(m_counter);
    m_body = new ClampedText(30, 14, Qt::white);
    m_body->setObjectName(QStringLiteral("descriptionBody"));
    column->addWidget(m_body, 1);
    m_noData = IconUtils::assetsSFIcon(QStringLiteral("logo_no_data_yet"), {.height = 90, .width = 90});
    m_noData->setObjectName(QStringLiteral("noData"));
    m_noData->setFixedSize(90, 90);
    column->addWidget(m_noData, 0, Qt::AlignCenter);

    m_editFoot = new QWidget(card);
    auto *editRow = new QHBoxLayout(m_editFoot);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->addStretch(1);
    // Inside the lambda the plain name would mean this local button, so the method is called
    // through `this`.
    auto *cancel = new PickerButton(QString(), t.tr(QStringLiteral("cancel")), [this] { this->cancel(); }, false);
    m_cancel = cancel->tapTarget();
    m_cancel->setObjectName(QStringLiteral("descriptionCancel"));
    auto *complete = new PickerButton(QString(), t.tr(QStringLiteral("complete")), [this] {
        if (m_controller)
            fendal::runDetached(m_controller->modifyDescription(), m_controller.data(),
                                QStringLiteral("PcGroupManagerController::modifyDescription"));
    }, true);
    m_complete = complete->tapTarget();
    m_complete->setObjectName(QStringLiteral("descriptionComplete"));
    editRow->addWidget(cancel);
    editRow->addWidget(complete);
    column->addWidget(m_editFoot);

    m_viewFoot = new QWidget(card);
    auto *viewRow = new QHBoxLayout(m_viewFoot);
    viewRow->setContentsMargins(0, 0, 0, 0);
    // The right to edit is read once, so the foot gets either the edit button or the notice for as
    // long as this dialog exists.
    if (controller.isGroupManager()) {
        auto *edit = new PickerButton(QStringLiteral("icon_send_msg"), t.tr(QStringLiteral("edit")), [this] {
            if (!m_controller)
                return;
            // Editing starts from the group's stored description, which replaces whatever draft an
            // abandoned edit left in the controller.
            const std::optional<fendal::GroupModel> &held = m_controller->groupModel.value();
            const QString text = held ? held->description.value_or(QString()) : QString();
            m_controller->descriptionController.setText(text);
            m_controller->descriptionLength.set(int(text.size()));
            {
                // The draft and its length have just been set, so the editor's change handler is
                // kept out. The stored text therefore goes in whole, and the limit applies from
                // the next edit.
                const QSignalBlocker block(m_editor);
                m_editor->setPlainText(text);
            }
            // Comes last, because the change makes follow() show the editor, which by then holds
            // the right text.
            m_controller->isEditDescription.set(true);
        }, true);
        m_edit = edit->tapTarget();
        m_edit->setObjectName(QStringLiteral("descriptionEdit"));
        viewRow->addStretch(1);
        viewRow->addWidget(edit);
        viewRow->addStretch(1);
    } else {
        m_tip = plainLabel(QStringLiteral("—— ") + t.tr(QStringLiteral("group_edit_allow_tip")) + QStringLiteral(" ——"),
                           IMTextStyle::textStyle(AppColors::white(0.5), 12), m_viewFoot);
        m_tip->setObjectName(QStringLiteral("descriptionTip"));
        viewRow->addWidget(m_tip, 1);
    }
    column->addWidget(m_viewFoot);

    // The edit flag switches between reading and editing, the length feeds the counter, and the
    // group model brings a changed description into the open dialog.
    controller.isEditDescription.subscribe(this, [this](const bool &) { follow(); });
    controller.descriptionLength.subscribe(this, [this](const int &) { follow(); });
    controller.groupModel.subscribe(this, [this](const auto &) { follow(); });
    follow();
}

// Chooses one of three displays. Editing shows the editor, the counter and the cancel and complete
// buttons; reading shows the text if there is one and the "no data" picture otherwise, with the
// other foot below.
void PcGroupDescriptionView::follow()
{
    if (!m_controller)
        return;
    const bool editing = m_controller->isEditDescription.value();
    const std::optional<fendal::GroupModel> &group = m_controller->groupModel.value();
    const QString description = group ? group->description.value_or(QString()) : QString();
    m_editor->setVisible(editing);
    m_counter->setVisible(editing);
    // The 100 repeats PcGroupManagerController::kMaxDescription, so the two have to change
    // together.
    m_counter->setText(QString::number(m_controller->descriptionLength.value()) + QStringLiteral("/100"));
    m_body->setVisible(!editing && !description.isEmpty());
    m_body->setText(description);
    m_noData->setVisible(!editing && description.isEmpty());
    m_editFoot->setVisible(editing);
    m_viewFoot->setVisible(!editing);
}

// Asks before leaving edit mode. Dismissing the alert closes it and editing goes on. Confirming
// clears isEditDescription, and follow() then returns to the stored description; the draft itself
// isn't erased here but is overwritten the next time editing starts.
void PcGroupDescriptionView::cancel()
{
    const Translations &t = m_window.translations();
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    PcAlterDialogOptions options;
    options.msg = t.tr(QStringLiteral("exit_edit_tip"));
    options.cancelBtnText = t.tr(QStringLiteral("continue_edit"));
    options.sureBtnText = t.tr(QStringLiteral("sure"));
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    // The alert belongs to the window's overlay and may outlast this view, so its handler holds a
    // guarded controller instead of `this`.
    const QPointer<PcGroupManagerController> controller(m_controller);
    *alert = showPcAlterDialog(m_window.overlay(), t.tr(QStringLiteral("exit_edit")), [alert, controller] {
        if (controller)
            controller->isEditDescription.set(false);
        if (*alert)
            (*alert)->close();
    }, options);
}

} // namespace quorvi
