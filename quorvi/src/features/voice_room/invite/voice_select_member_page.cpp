/*
 * Draws the page for picking whom to invite: a bar with the pick count, a strip of picked avatars
 * beside the search field, and a list with letter bands. The widgets keep no picks of their own;
 * they read the controller's state and refresh through subscriptions to it. Taps, typing and the
 * select button go to the controller, whose changes then come back as repaints and new sizes.
 * m_showingSearch records which of the two lists the rows stand for, so refreshList must set it
 * before a row index is used by painting or tapping.
 */
#include "features/voice_room/invite/voice_select_member_page.h"

#include "engine/window_context.h"
#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/az_list_view.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quorvi {

namespace {

constexpr int kRowAvatar = 42;
constexpr int kBox = 22;

QList<AzListItem> azItems(const QList<fendal::UserModel> &users)
{
    QList<AzListItem> items;
    items.reserve(users.size());
    for (const fendal::UserModel &u : users)
        items.append(AzListItem{u.getSuspensionTag(), u.isShowSuspension});
    return items;
}

// The check boxes, drawn once.
const QImage &boxImage(bool selected)
{
    static const auto render = [](const QString &name) {
        // Rendered at twice the drawn size, 44 by 44 pixels for a box of 22, so it stays sharp on
        // high-density screens.
        QImage image(QSize(kBox * 2, kBox * 2), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer svg(QStringLiteral(":/") + IconUtils::sfIconResStr(name));
        QPainter p(&image);
        svg.render(&p);
        return image;
    };
    static const QImage on = render(QStringLiteral("icon_selected_box"));
    static const QImage off = render(QStringLiteral("icon_unselected_box"));
    return selected ? on : off;
}

} // namespace

// ---- SelectedAvatarStrip ----

SelectedAvatarStrip::SelectedAvatarStrip(VoiceInviteUserListController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_avatars(new AvatarPainter(this)),
      m_scroll(new AnimationController(VoiceInviteUserListController::kScrollMs, this))
{
    setObjectName(QStringLiteral("SelectedAvatarStrip"));
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    connect(m_scroll, &AnimationController::valueChanged, this, [this](double t) {
        // Moves in a straight line between the two ends: from 0 to 100, a t of 0.25 gives an
        // offset of 25.
        m_offset = int(std::lround(m_from + (m_to - m_from) * t));
        update();
    });
    connect(&controller, &VoiceInviteUserListController::scrollToMaxRequested, this,
            [this] { animateToEnd(VoiceInviteUserListController::kScrollMs); });
}

// The result is in unscaled units, so callers pass it through ScreenUtil::w. Three picks take
// three avatars' width; five or more take 4.5, where the half avatar at the edge hints that the
// strip scrolls.
qreal SelectedAvatarStrip::widthFor(qsizetype count)
{
    if (count <= 0)
        return 0;
    return count <= 4 ? count * kAvatar : 4.5 * kAvatar;
}

int SelectedAvatarStrip::maxOffset() const
{
    const qsizetype count = m_controller ? m_controller->state().selectedList.size() : 0;
    const int full = int(std::lround(count * ScreenUtil::w(this, kAvatar)));
    // Six picks in cells of 50 pixels need 300, so a strip 225 wide can scroll by 75. When
    // everything fits the difference is zero or negative and the offset stays 0.
    return std::max(0, full - width());
}

void SelectedAvatarStrip::animateToEnd(int)
{
    // Unpicking shortens the strip, so the old offset may lie past the new end and is capped
    // first. Starting from the current offset lets a pick made during a running scroll carry on
    // from where the strip stands.
    m_from = std::min(m_offset, maxOffset());
    m_to = maxOffset();
    m_scroll->setValue(0);
    m_scroll->forward();
}

void SelectedAvatarStrip::wheelEvent(QWheelEvent *event)
{
    // A sideways movement takes precedence, but an ordinary vertical wheel also scrolls the strip.
    // One usual notch of 120 moves it by 30 pixels, and turning the wheel up moves back toward the
    // start.
    const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    m_offset = std::clamp(m_offset - delta / 4, 0, maxOffset());
    update();
    event->accept();
}

void SelectedAvatarStrip::paintEvent(QPaintEvent *)
{
    if (!m_controller)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cell = ScreenUtil::w(this, kAvatar);
    // Leaves 4 pixels free on each side of an avatar, which is why the box below starts at left +
    // 4.
    const qreal avatar = cell - 8;
    const QList<fendal::UserModel> &picked = m_controller->state().selectedList.value();
    for (qsizetype i = 0; i < picked.size(); ++i) {
        const qreal left = i * cell - m_offset;
        // Cells wholly outside the strip are skipped, so no avatar is painted for them.
        if (left + cell < 0 || left > width())
            continue;
        const QRectF box(left + 4, (height() - avatar) / 2, avatar, avatar);
        m_avatars->paint(p, box, picked.at(i).avatar.value_or(QString()), avatar / 2, false, devicePixelRatioF());
    }
}

// ---- SelectFriendPage ----

SelectFriendPage::SelectFriendPage(VoiceInviteUserListController &controller, const QString &hint, QWidget *parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("SelectFriendPage"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(10);
    m_strip = new SelectedAvatarStrip(controller, this);
    row->addWidget(m_strip);
    auto *field = new QWidget;
    field->setObjectName(QStringLiteral("inviteSearchBox"));
    field->setStyleSheet(QStringLiteral("#inviteSearchBox{background:rgba(255,255,255,36);border-radius:18px;}"));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(12, 0, 12, 0);
    fieldRow->setSpacing(8);
    fieldRow->addWidget(IconUtils::assetsSFIcon(QStringLiteral("ic_search"), {.color = AppColors::white(0.8), .height = 18, .width = 18}));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("inviteSearch"));
    m_search->setPlaceholderText(hint);
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:white;font-size:14px;}"));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::white(0.55));
    m_search->setPalette(palette);
    fieldRow->addWidget(m_search, 1);
    field->setFixedHeight(36);
    row->addWidget(field, 1);

    // The field and searchText follow each other: typing writes the text here, and the
    // subscription below brings back changes made elsewhere, such as the clearing after a pick.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_controller)
            m_controller->state().searchText.set(text);
    });
    controller.state().searchText.subscribe(this, [this](const QString &text) {
        // Setting the text moves the cursor to the end, so it is done only when the text differs.
        // Otherwise typing in the middle of a word would throw the cursor out of place.
        if (m_search->text() != text)
            m_search->setText(text);
    });
    controller.state().selectedList.subscribe(this, [this](const auto &) { applySizes(); });
    ScaledSizes::follow(this, [this] { applySizes(); });
}

int SelectFriendPage::leftInset() const
{
    const qsizetype count = m_controller ? m_controller->state().selectedList.size() : 0;
    // From five picks on, the strip is at its full width and starts at the page's edge, where its
    // avatars scroll out of sight.
    return count >= 5 ? 0 : int(std::lround(ScreenUtil::w(this, kLeftInset)));
}

void SelectFriendPage::applySizes()
{
    const qsizetype count = m_controller ? m_controller->state().selectedList.size() : 0;
    const int width = int(std::lround(ScreenUtil::w(this, SelectedAvatarStrip::widthFor(count))));
    m_strip->setFixedSize(width, int(std::lround(ScreenUtil::w(this, SelectedAvatarStrip::kAvatar))));
    // A hidden widget takes no part in the layout, so with no picks the row's spacing before the
    // search field goes away too.
    m_strip->setVisible(width > 0);
    layout()->setContentsMargins(leftInset(), 8, int(std::lround(ScreenUtil::w(this, 24))), 8);
    // Going from five picks to six leaves the size the same, so the resize alone would not repaint
    // the strip.
    m_strip->update();
}

namespace {

// A translucent fill over what lies behind, drawn in bands so a repaint never waits for the
// raster engine's worker threads.
class Veil : public QWidget {
public:
    explicit Veil(QColor color) : m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        fillBanded(p, rect(), m_color);
    }

private:
    QColor m_color;
};

} // namespace

// ---- VoiceSelectMemberPage ----

VoiceSelectMemberPage::VoiceSelectMemberPage(WindowContext &context, QWidget *parent) : Page(context, parent)
{
    setObjectName(QStringLiteral("VoiceSelectMemberPage"));
    m_controller = context.registry().find<VoiceInviteUserListController>();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A dark veil over the page background keeps the white texts readable.
    auto *content = new Veil(QColor(0x12, 0x16, 0x24, 150));
    outer->addWidget(new BackgroundWidget(content));
    // Without a controller the page stays a bare background. The members set below are then never
    // filled, so methods that can run in that state test m_controller or m_stack first.
    if (!m_controller)
        return;
    VoiceInviteUserListController &controller = *m_controller;
    m_avatars = new AvatarPainter(this);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *selectText = new QWidget;
    auto *selectRow = new QHBoxLayout(selectText);
    selectRow->setContentsMargins(12, 0, 12, 0);
    m_selectLabel = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 15, 600), selectText);
    selectRow->addWidget(m_selectLabel);
    // The button's callback holds a guarded pointer, so a tap after the controller has gone does
    // nothing.
    const QPointer<VoiceInviteUserListController> guard(&controller);
    m_selectButton = new ThrottleButton(selectText, [guard] {
        if (guard)
            guard->inviteFriend();
    });
    m_selectButton->setObjectName(QStringLiteral("inviteSelect"));
    m_selectButton->setCursor(Qt::PointingHandCursor);
    auto *bar = new IMAppBar(IMAppBar::Options{.title = translate(QStringLiteral("invitation")).trimmed(),
                                               .actions = {m_selectButton},
                                               .backgroundColor = QColor(Qt::transparent),
                                               .titleColor = Qt::white},
                             nullptr);
    column->addWidget(bar);

    m_topBar = new SelectFriendPage(controller, translate(QStringLiteral("search")));
    column->addWidget(m_topBar);

    m_stack = new QStackedWidget;
    m_list = new AzListView([this](QPainter &p, const QRect &rect, int item) { paintRow(p, rect, item); });
    m_list->setColors(AppColors::white(0.10), AppColors::white(0.8), AppColors::white(0.85));
    m_list->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:6px;background:transparent;margin:0;}"
        "QScrollBar::handle:vertical{background:rgba(255,255,255,80);border-radius:3px;min-height:32px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    // The rows are painted on the list's viewport, so that is what must be repainted when an
    // avatar changes; updating the list widget itself would not redraw them.
    connect(m_avatars, &AvatarPainter::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    m_list->setOnTap([this](int item) {
        if (!m_controller)
            return;
        const auto &rows = m_showingSearch ? m_controller->state().searchList.value() : m_controller->state().userList.value();
        // The index comes from the items last given to the list, while the rows are read from the
        // state now, so the range is checked again before use.
        if (item >= 0 && item < rows.size())
            m_controller->selectFriend(rows.at(item));
    });
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("inviteNoResult"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    m_emptyLabel = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.75), 15), m_empty);
    // The stretches of 1 above and 2 below put the label a third of the way down the free space.
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(m_emptyLabel);
    emptyColumn->addStretch(2);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    controller.state().userList.subscribe(this, [this](const auto &) { refreshList(); });
    controller.state().searchList.subscribe(this, [this](const auto &) { refreshList(); });
    controller.state().searchText.subscribe(this, [this](const auto &) { refreshList(); });
    controller.state().selectedList.subscribe(this, [this](const auto &) { refreshSelectButton(); });
    // Fills in the texts and the rows from the current state, so the page doesn't depend on a
    // later change to show what is already loaded.
    retranslate();
    refreshList();
}

void VoiceSelectMemberPage::retranslate()
{
    if (!m_controller)
        return;
    m_emptyLabel->setText(translate(QStringLiteral("no_search_result")));
    m_topBar->searchField()->setPlaceholderText(translate(QStringLiteral("search")));
    refreshSelectButton();
}

void VoiceSelectMemberPage::refreshSelectButton()
{
    // Literal English, as the bar has always read.
    const qsizetype count = m_controller->state().selectedList.size();
    m_selectLabel->setText(count > 0 ? QStringLiteral("Select(%1)").arg(count) : QStringLiteral("Select"));
    // The extra 24 are the row's side margins, 12 on each side. The width is set again with each
    // new text, since "Select(10)" needs more room than "Select".
    m_selectButton->setFixedWidth(m_selectLabel->sizeHint().width() + 24);
}

// The test of m_stack covers a page built without a controller, where the stack was never made.
bool VoiceSelectMemberPage::showsEmpty() const { return m_stack && m_stack->currentWidget() == m_empty; }

// Picks one of three views: the notice when a search has no match, the results when there are
// some, and otherwise the full candidate list. It runs on changes of the text and of both lists,
// so the view settles whichever of them changes last.
void VoiceSelectMemberPage::refreshList()
{
    if (!m_controller)
        return;
    UserListState &state = m_controller->state();
    // Trimmed in the same way as in searchFriend, so a text of blanks counts as no search and
    // doesn't bring up the notice.
    const bool searching = !state.searchText().trimmed().isEmpty();
    if (searching && state.searchList.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    m_showingSearch = !state.searchList.isEmpty();
    const QList<fendal::UserModel> &rows = m_showingSearch ? state.searchList.value() : state.userList.value();
    QList<AzListItem> items = azItems(rows);
    // The copied flags fit the full list only. If Adam opens band A there and the search finds
    // just Alan, his flag is false, so the headers are worked out again from the results.
    if (m_showingSearch) {
        // The results keep the candidates' order; each letter's first result opens its band.
        QString last;
        for (qsizetype i = 0; i < items.size(); ++i) {
            items[i].showHeader = i == 0 || items.at(i).tag != last;
            last = items.at(i).tag;
        }
    }
    m_list->setItems(std::move(items));
    // The index bar offers the letters of every candidate.
    m_list->setIndexLetters(m_controller->indexLetters());
}

// Paints one row from left to right: check box, avatar, name, and a thin line along the bottom.
// The index refers to the list chosen by refreshList.
void VoiceSelectMemberPage::paintRow(QPainter &p, const QRect &rect, int item)
{
    if (!m_controller)
        return;
    const auto &rows = m_showingSearch ? m_controller->state().searchList.value() : m_controller->state().userList.value();
    // The state can change before the list gets its new items, so an index beyond the current rows
    // paints nothing.
    if (item < 0 || item >= rows.size())
        return;
    const fendal::UserModel &user = rows.at(item);
    // A search result shows its candidate's current pick.
    bool selected = user.isSelected;
    if (m_showingSearch) {
        // A pick flips the entry in userList and not the copy in searchList, so the tick is looked
        // up there by key. If no entry matches, the copy's own tick stands.
        const QString key = VoiceInviteUserListController::keyOf(user);
        for (const fendal::UserModel &u : m_controller->state().userList.value())
            if (VoiceInviteUserListController::keyOf(u) == key) {
                selected = u.isSelected;
                break;
            }
    }
    // Saving and restoring keeps the reduced opacity to the check box; the avatar and name of
    // someone already in the room are drawn at full strength.
    p.save();
    p.setOpacity(m_controller->getOpacity(user));
    p.drawImage(QRectF(rect.left() + 20, rect.center().y() - kBox / 2.0, kBox, kBox), boxImage(selected));
    p.restore();
    const QRectF avatar(rect.left() + 56, rect.center().y() - kRowAvatar / 2.0, kRowAvatar, kRowAvatar);
    m_avatars->paint(p, avatar, user.avatar.value_or(QString()), kRowAvatar / 2.0, false, devicePixelRatioF());
    QFont font = AppTheme::font(this->font());
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    // The 28 taken off are the gap of 12 after the avatar and 16 left free at the right. In a row
    // from 0 to 359 the avatar ends at 98, so the name runs from 110 for 233 pixels, to 343.
    const QRectF name(avatar.right() + 12, rect.top(), rect.right() - avatar.right() - 28, rect.height());
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(user.nickName, Qt::ElideRight, int(name.width())));
    p.setPen(QPen(AppColors::white(0.10), 1));
    // QRect's bottom is the last pixel row inside the rectangle, so adding 0.5 centres the
    // one-pixel line on it: a row 60 high from 0 has bottom 59 and a line at 59.5. The line starts
    // under the name, not under the avatar.
    p.drawLine(QPointF(name.left(), rect.bottom() + 0.5), QPointF(rect.right() - 8, rect.bottom() + 0.5));
}

} // namespace quorvi
