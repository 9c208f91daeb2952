/*
 * Shows who reacted to a message and with what, and lets the user add, change or take back their
 * own reaction. The dialog works on two views of the same reactions, a sorted flat list and groups
 * by emoji, and rebuild() turns them into the header, the chips and the rows. A tap on the user's
 * own emoji or a choice in the picker goes out through the chat controller; after that the dialog
 * updates its data and rebuilds, or closes. The row view and the chip flow only show what they are
 * handed. Row i of the view stands for entry i of the flat list, so any sorting has to come before
 * rebuild().
 */
#include "features/chat/menu/pc_emoji_reply_detail_dialog.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/chat_send_controller.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "manager/user_info_manager.h"
#include "storage/login_user_data.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/time_format.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// The add button's face: the "add_emoji" icon in a round glass button.
class AddEmojiFace : public QWidget {
public:
    explicit AddEmojiFace(int side, QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(side, side);
        auto *icon = IconUtils::assetsSFIcon(QStringLiteral("add_emoji"), {.height = 18, .width = 18}, this);
        // Centred by hand, as there is no layout: a side of 30 puts the icon at 6, 6.
        icon->setGeometry((side - 18) / 2, (side - 18) / 2, 18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the smoothed edge of the circle from being cut off at the
        // widget's border.
        BoxDecorationExtension::circleButtonGlassStyle(AppColors::white(0.12)).paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// ---- the list ----

ReactionListView::ReactionListView(QWidget *parent) : QAbstractScrollArea(parent), m_avatars(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("reactionList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the view nor its viewport fills its background, so the card behind shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 4px; background: transparent; } "
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; } "
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    viewport()->setMouseTracking(true);
    // Rows are painted, not made of widgets, so an avatar that changes after a paint appears only
    // through this repaint.
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
}

void ReactionListView::setRows(QList<Row> rows)
{
    m_rows = std::move(rows);
    // Sets the range for the new row count before the repaint. The scroll bar pulls its value into
    // the new range, so a shorter list is not left scrolled past its end.
    updateScroll();
    viewport()->update();
}

void ReactionListView::updateScroll()
{
    const int total = int(m_rows.size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Ten rows are 640 high; in a viewport of 400 the bar runs from 0 to 240. When all rows fit,
    // the range is 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void ReactionListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range depends on the viewport's height, so it is worked out again with each resize.
    updateScroll();
}

QRect ReactionListView::emojiRect(int index) const
{
    // Painting and hit testing both take the box from here, so they cannot drift apart. Row 2
    // scrolled by 30 has its top at 98 and its emoji box at 110.
    const int top = index * kRowHeight - verticalScrollBar()->value();
    return {viewport()->width() - kEmojiBox - 4, top + (kRowHeight - kEmojiBox) / 2, kEmojiBox, kEmojiBox};
}

int ReactionListView::emojiAt(QPoint point) const
{
    // Turns the viewport point into a content row: y 100 scrolled by 30 is 130, row 2. A point
    // slightly above the viewport can still divide to row 0, as integer division rounds towards
    // zero; the box test below refuses it.
    const int index = (point.y() + verticalScrollBar()->value()) / kRowHeight;
    if (index < 0 || index >= m_rows.size())
        return -1;
    return emojiRect(index).contains(point) ? index : -1;
}

void ReactionListView::mousePressEvent(QMouseEvent *event)
{
    // Remembers the row under a left press. A press beside an emoji or with another button stores
    // -1, which no release can match.
    m_pressed = event->button() == Qt::LeftButton ? emojiAt(event->position().toPoint()) : -1;
    event->accept();
}

void ReactionListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = emojiAt(event->position().toPoint());
    // The press is cleared before the callback runs, since the callback may lead to a new set of
    // rows. A tap counts only when press and release hit the same row's emoji.
    const int pressed = std::exchange(m_pressed, -1);
    event->accept();
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed && onEmojiTap)
        onEmojiTap(index);
}

void ReactionListView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const QRect exposed = event->rect();
    const int first = std::max(0, (exposed.top() + offset) / kRowHeight);
    // Both ends are inclusive. Scrolled by 100 with 0 to 199 exposed, rows 1 to 4 are drawn; with
    // no rows `last` is -1 and the loop does not run.
    const int last = std::min(int(m_rows.size()) - 1, (exposed.bottom() + offset) / kRowHeight);
    QFont nameFont = font();
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::Medium);
    QFont timeFont = font();
    timeFont.setPixelSize(12);
    QFont emojiFont = font();
    emojiFont.setPixelSize(28);
    const qreal dpr = devicePixelRatioF();
    for (int i = first; i <= last; ++i) {
        const Row &row = m_rows.at(i);
        const int top = i * kRowHeight - offset;
        const QRectF avatar(0, top + (kRowHeight - kAvatar) / 2.0, kAvatar, kAvatar);
        m_avatars->paint(p, avatar, row.avatar, kAvatar / 2.0, false, dpr);
        const QRect emoji = emojiRect(i);
        const int textLeft = kAvatar + 12;
        // Text runs from 12 after the avatar to 8 before the emoji box, 188 in a viewport of 300.
        // A very narrow view gives 0 instead of a negative width.
        const int textWidth = std::max(0, emoji.left() - 8 - textLeft);
        p.setFont(nameFont);
        p.setPen(Qt::white);
        const QRect nameBox(textLeft, top + 11, textWidth, 22);
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, textWidth));
        p.setFont(timeFont);
        p.setPen(AppColors::white(0.5));
        p.drawText(QRect(textLeft, top + 35, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
        p.setFont(emojiFont);
        p.setPen(Qt::white);
        p.drawText(emoji, Qt::AlignCenter, row.emoji);
    }
}

// ---- the chips ----

ReactionChipFlow::ReactionChipFlow(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReactionChipFlow::setChips(QWidget *addButton, QList<QWidget *> chips, int maxWidth)
{
    // Later: the add button may be the one whose tap is rebuilding the chips.
    if (m_add) {
        // Hidden at once, because deleteLater() keeps the old widgets as children here until
        // control is back in the event loop.
        m_add->hide();
        m_add->deleteLater();
    }
    for (QWidget *chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_add = addButton;
    m_chips = std::move(chips);
    m_maxWidth = maxWidth;
    if (m_add) {
        // setParent() passes ownership to the flow and also hides the widget, hence the show()
        // after it.
        m_add->setParent(this);
        m_add->show();
    }
    for (QWidget *chip : std::as_const(m_chips)) {
        chip->setParent(this);
        chip->show();
    }
    // Placed right away, since no resize event comes if the flow's size stays the same.
    // updateGeometry() then has the parent layout ask for the height again.
    arrange(width(), true);
    updateGeometry();
}

int ReactionChipFlow::arrange(int width, bool apply) const
{
    // A maximum of 0 means no limit beyond the given width. Measuring and placing share this one
    // pass, so the height reported to the layout matches where the children end up.
    const int limit = m_maxWidth > 0 ? std::min(width, m_maxWidth) : width;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    QList<QWidget *> all;
    if (m_add)
        all << m_add;
    all << m_chips;
    for (QWidget *w : std::as_const(all)) {
        // The minimum size counts too, so the add button's fixed size holds even if its hint is
        // smaller.
        const QSize s = w->sizeHint().expandedTo(w->minimumSize());
        // With a limit of 200, the add button (30) and chips of 60 start at 0, 38 and 106; the
        // next would end at 234 and wraps to y 38 if the row is 30 high. The x > 0 test lets a
        // chip wider than the limit stand alone instead of leaving an empty row before it.
        if (x > 0 && x + s.width() > limit) {
            x = 0;
            y += rowHeight + kSpacing;
            rowHeight = 0;
        }
        // A child lower than the add button is centred in the button's height: a chip 24 high
        // moves down by 3.
        const int rowMiddle = std::max(kAddButton, s.height());
        if (apply)
            w->setGeometry(x, y + (rowMiddle - s.height()) / 2, s.width(), s.height());
        x += s.width() + kSpacing;
        rowHeight = std::max(rowHeight, rowMiddle);
    }
    return all.isEmpty() ? 0 : y + rowHeight;
}

int ReactionChipFlow::heightForWidth(int width) const { return arrange(width, false); }

// Measured for at least 100, because a width near zero would put each chip in a row of its own and
// ask for far too much height.
QSize ReactionChipFlow::sizeHint() const { return {std::max(width(), 100), arrange(std::max(width(), 100), false)}; }

void ReactionChipFlow::resizeEvent(QResizeEvent *)
{
    arrange(width(), true);
}

// ---- the dialog ----

OverlayDialog *PcEmojiReplyDetailDialog::show(PcChatController &chat, EmojiReplyGroups groups,
                                              std::vector<MessageModelPtr> all, MessageModelPtr own, QString parentToken)
{
    auto *dialog = new PcEmojiReplyDetailDialog(chat, std::move(groups), std::move(all), std::move(own), std::move(parentToken));
    // Opened under the tag that close() dismisses by; the two have to stay the same.
    return dialog->open(chat.window().overlay(), kTag);
}

QList<MessageModelPtr> PcEmojiReplyDetailDialog::sortedEmojiReplyList(QList<MessageModelPtr> list, const QString &myUuid)
{
    // Entries are dereferenced, so the list must hold no null. An own reaction with token 100 goes
    // before others with 300 and 200, and equal tokens keep their order.
    std::stable_sort(list.begin(), list.end(), [&myUuid](const MessageModelPtr &a, const MessageModelPtr &b) {
        const bool ownA = !myUuid.isEmpty() && a->isFromMe(myUuid);
        const bool ownB = !myUuid.isEmpty() && b->isFromMe(myUuid);
        if (ownA != ownB)
            return ownA;
        return a->pubTimeServer.value_or(0) > b->pubTimeServer.value_or(0);
    });
    return list;
}

PcEmojiReplyDetailDialog::PcEmojiReplyDetailDialog(PcChatController &chat, EmojiReplyGroups groups,
                                                   std::vector<MessageModelPtr> all, MessageModelPtr own,
                                                   QString parentToken, QWidget *parent)
    : ReactionDialogCard(parent), m_chat(&chat), m_users(&chat.userInfoManager()), m_uuid(chat.myUuid()),
      m_parentToken(std::move(parentToken))
{
    setObjectName(QStringLiteral("PcEmojiReplyDetailDialog"));
    // The avatar is only decoration: if reading it fails, the dialog opens with an empty one for
    // the user's own row.
    try {
        m_ownAvatar = chat.fendal().loginUserData().avatar();
    } catch (...) {
        fendal::dropFailure("PcEmojiReplyDetailDialog");
    }
    // Copies: what arrives meanwhile, and the chat's own models, stay as they are.
    QHash<const MessageModel *, MessageModelPtr> copies;
    // `copies` maps each of the chat's models to its copy, so the groups below can hold the same
    // objects as the flat list. Nulls are left out here, which the sort and rebuild() rely on.
    for (const MessageModelPtr &m : all) {
        if (!m)
            continue;
        MessageModelPtr copy = MessageModel::create(*m);
        copies.insert(m.get(), copy);
        _emojiReplyList << copy;
        // Matched by id as well as by pointer, as `own` may be another object for the same
        // reaction. m_ownReaction then is the very entry in the list, so a change to its text
        // shows there too.
        if (own && (m == own || m->id == own->id))
            m_ownReaction = copy;
    }
    // An own reaction that is not in `all` still gets a copy, so changing it later leaves the
    // chat's model alone.
    if (own && !m_ownReaction)
        m_ownReaction = MessageModel::create(*own);
    for (const EmojiReplyGroup &group : groups) {
        EmojiReplyGroup mine{group.emoji, {}};
        for (const MessageModelPtr &m : group.replies) {
            if (m)
                mine.replies << copies.value(m.get(), m);
        }
        _replies << mine;
    }
    _emojiReplyList = sortedEmojiReplyList(_emojiReplyList, m_uuid);

    // The stack ignores margins: the card's padding is the outer column's.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding - 6, kPadding);
    auto *pages = new QWidget;
    outer->addWidget(pages);
    m_stack = new QStackedLayout(pages);
    QStackedLayout *stack = m_stack;
    m_detailsPage = new QWidget;
    auto *column = new QVBoxLayout(m_detailsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_header = new QLabel;
    m_header->setObjectName(QStringLiteral("reactionHeader"));
    m_header->setTextFormat(Qt::PlainText);
    TextStyle{.color = QColor(Qt::white), .fontSize = 17, .fontWeight = 600}.applyTo(m_header);
    column->addWidget(m_header);
    m_chips = new ReactionChipFlow;
    column->addWidget(m_chips);
    m_list = new ReactionListView;
    m_list->onEmojiTap = [this](int index) {
        // The index comes from the view's rows, so it is checked against the list before use.
        if (index < 0 || index >= _emojiReplyList.size())
            return;
        const MessageModelPtr &tapped = _emojiReplyList.at(index);
        // Only the user's own reaction answers; another user's emoji does nothing.
        if (m_ownReaction && !m_uuid.isEmpty() && tapped->isFromMe(m_uuid))
            fendal::runDetached(cancelReplyEmoji(), this, QStringLiteral("PcEmojiReplyDetailDialog::cancelReplyEmoji"));
    };
    column->addWidget(m_list, 1);
    stack->addWidget(m_detailsPage);
    // Made after m_ownReaction is set, because the picker is given that reaction's emoji.
    m_picker = makePicker();
    stack->addWidget(m_picker);
    ScaledSizes::follow(this, [this] { rebuild(); });
    // Has to follow the building of the pages, as it writes to the stack, header, chips and list.
    rebuild();
}

void PcEmojiReplyDetailDialog::close()
{
    // Outside an overlay host there is nothing to dismiss and the call does nothing.
    if (OverlayHost *overlay = OverlayHost::of(this))
        overlay->dismiss({.tag = kTag});
}

void PcEmojiReplyDetailDialog::setPickerShown(bool shown)
{
    // Tests the old m_pickerShown, so it must run before the assignment below: only the change
    // from hidden to shown makes a new picker.
    if (shown && !m_pickerShown && m_chat) {
        // A fresh picker marks the own reaction as it stands now.
        m_stack->removeWidget(m_picker);
        m_picker->deleteLater();
        m_picker = makePicker();
        m_stack->addWidget(m_picker);
    }
    m_pickerShown = shown;
    // Runs even when the state is unchanged, so setPickerShown(false) also serves as a refresh
    // after the reactions have changed.
    rebuild();
}

EmojiPickerWidget *PcEmojiReplyDetailDialog::makePicker()
{
    // Uses m_chat unchecked: the constructor has just set it, and setPickerShown() tests it first.
    // With no own reaction the picker gets an empty string.
    return new EmojiPickerWidget([this](const QString &emoji) { onPickerEmoji(emoji); },
                                 m_ownReaction ? m_ownReaction->text.value_or(QString()) : QString(),
                                 m_chat->window().translations());
}

void PcEmojiReplyDetailDialog::rebuild()
{
    // m_chat turns null when the controller is destroyed; the dialog then keeps what it last
    // showed.
    if (!m_chat)
        return;
    m_stack->setCurrentWidget(m_pickerShown ? static_cast<QWidget *>(m_picker) : m_detailsPage);
    const Translations &t = m_chat->window().translations();
    // Counts reactions, not groups: three reactions with two different emoji show 3.
    m_header->setText(QString::number(_emojiReplyList.size()) + QLatin1Char(' ') + t.tr(QStringLiteral("reaction")));

    ThrottleButton *add = nullptr;
    QList<QWidget *> chips;
    if (!_replies.isEmpty()) {
        add = new ThrottleButton(new AddEmojiFace(ReactionChipFlow::kAddButton), [this] { setPickerShown(!m_pickerShown); });
        add->setObjectName(QStringLiteral("addReaction"));
        add->setFixedSize(ReactionChipFlow::kAddButton, ReactionChipFlow::kAddButton);
        for (const EmojiReplyGroup &group : std::as_const(_replies)) {
            // cancelReplyEmoji() can empty a group without removing it from _replies, so such a
            // group gets no chip here.
            if (group.replies.isEmpty())
                continue;
            const bool own = !m_uuid.isEmpty() && std::any_of(group.replies.cbegin(), group.replies.cend(),
                                                              [&](const MessageModelPtr &m) { return m->isFromMe(m_uuid); });
            chips << new EmojiItem(group, own);
        }
    }
    // Replaced before setChips() runs, which schedules the previous button for deletion;
    // addButton() so never returns a button that is on its way out.
    m_add = add;
    const QWidget *top = window();
    // A card that is its own window has no outer width to go by and passes 0, no limit. A window
    // 1000 wide allows rows of 900.
    const int maxWidth = top && top != this ? int(top->width() * 0.9) : 0;
    m_chips->setChips(add, chips, maxWidth);

    QList<ReactionListView::Row> rows;
    rows.reserve(_emojiReplyList.size());
    for (const MessageModelPtr &m : std::as_const(_emojiReplyList)) {
        ReactionListView::Row row;
        row.own = !m_uuid.isEmpty() && m->isFromMe(m_uuid);
        const QString uuid = m->userUUID.value_or(QString());
        if (row.own) {
            row.avatar = m_ownAvatar;
            row.name = t.tr(QStringLiteral("self_name"));
        } else {
            // The user manager's avatar comes first; the one carried by the message fills in when
            // the user is unknown there or has none. The name comes from the message alone.
            if (m_users) {
                const auto &known = m_users->users.value();
                if (const auto user = known.constFind(uuid); user != known.constEnd())
                    row.avatar = user->avatar.value_or(QString());
            }
            if (row.avatar.isEmpty())
                row.avatar = m->userAvatar.value_or(QString());
            const QString nick = m->userNickName.value_or(QString());
            row.name = nick.isEmpty() ? t.tr(QStringLiteral("unknown_user")) : nick;
        }
        row.time = getMessageTimeHM(m->showTime());
        row.emoji = m->text.value_or(QString());
        rows << row;
    }
    m_list->setRows(std::move(rows));
}

void PcEmojiReplyDetailDialog::rebuildGroupsFromList()
{
    _replies.clear();
    // Groups arise in the order their emoji first appear in the list: A, B, A gives A with two
    // replies, then B with one. A reaction without text stays in the list but gets no chip.
    for (const MessageModelPtr &m : std::as_const(_emojiReplyList)) {
        const QString emoji = m->text.value_or(QString());
        if (emoji.isEmpty())
            continue;
        auto it = std::find_if(_replies.begin(), _replies.end(), [&](const EmojiReplyGroup &g) { return g.emoji == emoji; });
        if (it == _replies.end())
            _replies << EmojiReplyGroup{emoji, {m}};
        else
            it->replies << m;
    }
}

void PcEmojiReplyDetailDialog::onPickerEmoji(const QString &emoji)
{
    if (!m_chat || emoji.isEmpty())
        return;
    // Choosing the emoji already in use takes the reaction back instead of sending it again.
    if (m_ownReaction && m_ownReaction->text.value_or(QString()) == emoji) {
        fendal::runDetached(cancelReplyEmoji(), this, QStringLiteral("PcEmojiReplyDetailDialog::cancelReplyEmoji"));
        return;
    }
    if (!m_ownReaction) {
        if (m_parentToken.isEmpty()) {
            // A message the server has not numbered cannot take a reaction: nothing is sent.
            showToastTextCenter(m_chat->window().overlay(), QStringLiteral("请选择正确的消息"));
            return;
        }
        // The new reaction is not added to the dialog's copies, so the dialog closes instead of
        // showing a list without it.
        m_chat->sendController().sendMsg(emoji, {}, m_parentToken);
        close();
        return;
    }
    // Called while the model still carries the old emoji; its text changes only afterwards.
    m_chat->sendController().sendMsg(emoji, m_ownReaction);
    if (!_emojiReplyList.isEmpty()) {
        m_ownReaction->text = emoji;
        // The changed text already shows in the flat list, which shares the object, but groups are
        // keyed by emoji and have to be formed anew.
        rebuildGroupsFromList();
        _emojiReplyList = sortedEmojiReplyList(_emojiReplyList, m_uuid);
    }
    // Brings the list back in place of the picker and redraws the chips and rows from the changed
    // data.
    setPickerShown(false);
}

QCoro::Task<> PcEmojiReplyDetailDialog::cancelReplyEmoji()
{
    if (!m_chat || !m_ownReaction)
        co_return;
    // The dialog may be gone by the time the deletion finishes, so `self` is tested before any
    // member is touched again.
    const QPointer<PcEmojiReplyDetailDialog> self(this);
    // Holds the reaction across the wait, so the removal below concerns the one that was deleted
    // even if m_ownReaction has changed since.
    const MessageModelPtr own = m_ownReaction;
    auto deleting = m_chat->handleMsgDelete({own});
    const bool deleted = co_await deleting;
    // If the deletion did not go through, the dialog stays as it is, own reaction included.
    if (!self || !deleted)
        co_return;
    m_ownReaction.reset();
    // Removes by pointer, which works because the list and m_ownReaction share one copy.
    _emojiReplyList.removeAll(own);
    if (_emojiReplyList.isEmpty()) {
        close();
        co_return;
    }
    const qint64 token = own->pubTimeServer.value_or(0);
    for (EmojiReplyGroup &group : _replies)
        group.replies.removeIf([&](const MessageModelPtr &m) { return m == own || m->pubTimeServer.value_or(0) == token; });
    _emojiReplyList = sortedEmojiReplyList(_emojiReplyList, m_uuid);
    // Needed even when the list is already showing, since it is what redraws the count, chips and
    // rows.
    setPickerShown(false);
}

} // namespace quorvi
