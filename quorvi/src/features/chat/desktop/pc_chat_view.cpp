/*
 * Builds the desktop chat pane and keeps it in step with its controller. PcChatView finds or
 * registers a PcChatController, puts PcChatBody in a content area under the header, and stacks the
 * pinned bar, banners, hints and panels over it. State flows one way: the controller's observable
 * values trigger the follow methods, which reread the controller and then show, fill or move
 * widgets, while clicks, scrolls and drops call controller methods. Geometry and stacking come
 * from place(), which depends on whether the chat has pins. The widgets must exist before the
 * first follow call, and the body must go before the controller.
 */
#include "features/chat/desktop/pc_chat_view.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/rows/pc_chat_row_factory.h"
#include "i18n/translations.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/net_status_widgets.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "manager/user_info_manager.h"
#include "theme/glass.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// A round glass face with an icon inside (the header's settings button).
class CircleIconFace : public QWidget {
public:
    // The icon fills what the inset leaves on each side: a side of 29 with an inset of 8 gives a
    // 13 pixel icon at (8, 8).
    CircleIconFace(const QString &icon, int side, int inset, QColor fill, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill)
    {
        setFixedSize(side, side);
        auto *view = IconUtils::assetsSFIcon(icon, {.height = qreal(side - 2 * inset), .width = qreal(side - 2 * inset)}, this);
        view->setGeometry(inset, inset, side - 2 * inset, side - 2 * inset);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge of the circle inside the widget, where
        // it would otherwise be cut off.
        BoxDecorationExtension::circleButtonGlassStyle(m_fill).paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QColor m_fill;
};

// An icon of a fixed size centred in a box (the multi-select bar's buttons).
QWidget *iconBox(const QString &icon, int iconSide, int box, std::optional<QColor> color)
{
    // The holder is made without a parent, so the caller must hand it to an owner. A 20 pixel icon
    // in a box of 34 sits at offset 7; in a box of 20 it fills the box.
    auto *holder = new QWidget;
    holder->setFixedSize(box, box);
    auto *view = IconUtils::assetsSFIcon(icon, {.color = color, .height = qreal(iconSide), .width = qreal(iconSide)}, holder);
    view->setGeometry((box - iconSide) / 2, (box - iconSide) / 2, iconSide, iconSide);
    return holder;
}

// The full-width band of the date bubble: a rounded box with the day.
class DateBubble : public QWidget {
public:
    static constexpr QSize kBox{100, 30};
    static inline const QColor kTextColor = QColor::fromRgba(0xFF918F99);
    explicit DateBubble(QWidget *parent) : QWidget(parent)
    {
        // The band spans the pane's whole width, so without this it would swallow clicks and wheel
        // turns meant for the rows beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
    }
    void setText(const QString &text)
    {
        m_text = text;
        // The text is painted by hand rather than held by a label, so a change has to ask for the
        // repaint itself.
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only this box is painted, centred in the band: in a band 68 high it starts at y = 19.
        // The rest of the widget stays see-through.
        const QRect box((width() - kBox.width()) / 2, (height() - kBox.height()) / 2, kBox.width(), kBox.height());
        fillRoundedBox(p, box, 15, AppColors::white(0.9));
        p.setPen(kTextColor);
        // The text is cut to 92 pixels, the box less 4 on each side, so a long day text ends in an
        // ellipsis inside the rounded ends.
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(m_text, Qt::ElideRight, kBox.width() - 8));
    }

private:
    QString m_text;
};

// White at half opacity over the pane with the hint in the middle, on a card of its own: the
// rows under the veil would print through a bare text.
class DragHint : public QWidget {
public:
    static constexpr int kCardRadius = 16;
    explicit DragHint(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setCard(QRect card)
    {
        m_card = card;
        update();
    }
    QRect card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::white(0.5));
        // The card is empty until placeDragText() has measured the text; until then only the veil
        // is painted.
        if (!m_card.isEmpty())
            fillRoundedBox(p, m_card, kCardRadius, AppColors::overMessages);
    }

private:
    QRect m_card;
};

// Only local files are dropped onto the pane; folders, devices and addresses among them are left out.
QStringList droppedFiles(const QMimeData *mime)
{
    // Returns absolute paths in the order of the drop, or an empty list when there is no mime
    // data, no URL or no regular file among them. Callers take an empty list as a refusal.
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // Being a local URL is not enough: isFile() asks the file system, so a folder or a path
        // that does not exist is dropped here.
        const QFileInfo info(url.toLocalFile());
        if (info.isFile())
            files << info.absoluteFilePath();
    }
    return files;
}

} // namespace

// ---- body ----

PcChatBody::PcChatBody(PcChatController &chat, const PcChatViewParts &parts, const Translations &translations,
                       QWidget *parent)
    : QWidget(parent), m_chat(chat), m_alive(&chat)
{
    setObjectName(QStringLiteral("PcChatBody"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PcPubnubNetStatusWidget(parts.network, translations, this));

    // The factory comes before the list, which is built on a reference to it. The destructor has
    // to undo the two in the reverse order.
    m_rows = std::make_unique<PcChatRowFactory>(chat.window(), parts.pages.instances, chat, parts.services.userInfo,
                                                parts.files, parts.popups);
    m_list = new ChatMessageListView(*m_rows, this);
    column->addWidget(m_list, 1);
    // Adds a panel at the next place in the column, so the order of the calls below is the order
    // on screen. A missing view, or one that returns null, yields null and takes no room; follow()
    // checks for that.
    auto made = [&](const PcChatPanels::View &view) -> QWidget * {
        QWidget *w = view ? view(chat, this) : nullptr;
        if (w)
            column->addWidget(w);
        return w;
    };
    m_reply = made(parts.panels.replyBanner);
    m_edit = made(parts.panels.editBanner);
    m_input = made(parts.panels.input);

    // The multi-select bar in place of the input.
    m_multiRow = new QWidget(this);
    // The margins belong to the row around the bar, so hiding the row gives back the whole 65
    // pixels: 55 for the bar and 10 below it.
    auto *outer = new QHBoxLayout(m_multiRow);
    outer->setContentsMargins(kBarSide, 0, kBarSide, kBarBottom);
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(30, 0, 20, 0);
    row->setSpacing(0);
    m_close = new ThrottleButton(iconBox(QStringLiteral("icon_close"), 20, 20, std::nullopt),
                                 [this] { m_chat.cancelMultipleSelect(); });
    m_delete = new ThrottleButton(iconBox(QStringLiteral("icon_delete2"), 20, 20, AppColors::warning),
                                  [this] { m_chat.onTapDeleteChecked(); });
    m_forward = new ThrottleButton(iconBox(QStringLiteral("icon_forward"), 20, 34, QColor(Qt::white)),
                                   [this] { m_chat.transmitMoreMessage(); });
    m_close->setObjectName(QStringLiteral("multiSelectClose"));
    m_delete->setObjectName(QStringLiteral("multiSelectDelete"));
    m_forward->setObjectName(QStringLiteral("multiSelectForward"));
    row->addWidget(m_close);
    row->addSpacing(14);
    row->addWidget(m_delete);
    row->addStretch(1);
    row->addWidget(m_forward);
    m_multiBar = new Glassmorphism(26, bar, AppColors::white(0.25));
    m_multiBar->setObjectName(QStringLiteral("multiSelectBar"));
    m_multiBar->setFixedHeight(kBarHeight);
    outer->addWidget(m_multiBar);
    column->addWidget(m_multiRow);

    // One handler serves all three flags: it ignores the value it is given and lets follow()
    // reread the controller, so the order in which the flags change does not matter.
    auto refresh = [this](const auto &) { follow(); };
    chat.isMultiSelect.subscribe(this, refresh);
    chat.isReplyMode.subscribe(this, refresh);
    chat.isEditMode.subscribe(this, refresh);
    chat.messageList.subscribe(this, [this](const QList<MessageModelPtr> &list) { m_list->setMessages(list); });
    // A highlight change leaves the messages as they are, so the visible rows are bound again
    // instead of the list being set anew.
    chat.highlightIndex.subscribe(this, [this](const int &) { m_list->rebindVisible(); });
    // The rows are made anew in the new language.
    translations.onChange(m_list, [list = m_list] { list->remakeRows(); });
    connect(m_list, &ChatMessageListView::scrollUpdated, this, [this] { m_chat.pcStartScroll(); });
    // The controller gets a pointer into the list, not a copy, so the destructor must take it back
    // before the list is deleted.
    chat.setListPositions(&m_list->listPositions());
    // A controller found in the registry may already hold messages and modes, so the current state
    // is applied once here besides the subscriptions.
    m_list->setMessages(chat.messageList.value());
    follow();
}

// Left to Qt, the list would be deleted as a child by the base class, after the members and so
// after m_rows. Deleting it here reverses that. The list positions are cleared only if they are
// still this list's, so those set by another body stay.
PcChatBody::~PcChatBody()
{
    // The window's end may have removed the controller first.
    if (m_alive && m_chat.listPositions() == &m_list->listPositions())
        m_chat.setListPositions(nullptr);
    // The rows read the factory's context: they go before it.
    delete m_list;
    m_list = nullptr;
}

// Input and multi-select bar exclude each other, so exactly one of the two places is in use. The
// reply and edit banners follow their own flags and are not hidden by multi-select here.
void PcChatBody::follow()
{
    const bool multi = m_chat.isMultiSelect.value();
    if (m_reply)
        m_reply->setVisible(m_chat.isReplyMode.value());
    if (m_edit)
        m_edit->setVisible(m_chat.isEditMode.value());
    if (m_input)
        m_input->setVisible(!multi);
    m_multiRow->setVisible(multi);
}

// ---- the pane ----

PcChatView::PcChatView(WindowContext &window, PcChatViewParts parts, QWidget *parent)
    : QWidget(parent), m_window(window), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("PcChatView"));
    // Qt sends the drag and drop events handled below only to a widget that accepts drops.
    setAcceptDrops(true);
    ControllerRegistry &registry = window.registry();
    m_chat = PcChatController::find(registry);
    if (!m_chat) {
        // The registry takes ownership and m_chat only watches. The controller is registered under
        // the type ChatPaneController, so the destructor's remove() has to name that same type.
        m_chat = registry.put<ChatPaneController>(std::make_unique<PcChatController>(m_parts.pages, m_parts.services));
        m_registered = true;
    }
    PcChatController &chat = *m_chat;
    const Translations &translations = window.translations();

    // The content first, the layers over it after, in their order from back to front.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("PcChatContent"));
    // Presses on the content are watched from here, so a press that a child widget does not accept
    // also reaches eventFilter() on its way up.
    m_content->installEventFilter(this);
    // The body is given m_parts because the constructor's own parameter has already been moved
    // from.
    m_body = new PcChatBody(chat, m_parts, translations, m_content);
    if (m_parts.panels.atList) {
        m_atList = m_parts.panels.atList(chat, m_content);
        if (m_atList)
            chat.isShowAtList.subscribe(m_atList, [this](const bool &shown) { m_atList->setVisible(shown); });
    }

    m_top = new QWidget(this);
    auto *titleFace = new ChatTitle(chat, m_parts.network, translations,
                                    TextStyle{.color = QColor(Qt::white), .fontSize = 18, .fontWeight = 500});
    m_title = titleFace;
    auto *titleButton = new ThrottleButton(titleFace, [] {}, ThrottleButton::kDefaultDurationMs,
                                           ThrottleButton::HitTestBehavior::translucent, false, m_top);
    // place() looks the button up by this name, since no member holds it. If the two names differ,
    // the title never gets its geometry.
    titleButton->setObjectName(QStringLiteral("chatTitleButton"));
    m_setting = new ThrottleButton(
        new CircleIconFace(QStringLiteral("icon_three_dots"), kSettingButton, 8, AppColors::white(0.9)),
        [this] { m_chat->onTapChatSettingButton(); }, ThrottleButton::kDefaultDurationMs,
        ThrottleButton::HitTestBehavior::translucent, false, m_top);
    m_setting->setObjectName(QStringLiteral("chatSettingButton"));
    m_setting->setFixedSize(kSettingButton, kSettingButton);

    m_bubble = new DateBubble(this);
    m_bubble->setObjectName(QStringLiteral("dateBubble"));
    // Bubble and hint are held as plain QWidget pointers and cast back with static_cast in
    // followBubble(), placeDragText() and dragHintCard(), so the objects made here must stay of
    // these classes.
    m_dragHint = new DragHint(this);
    m_dragHint->setObjectName(QStringLiteral("dragHint"));
    m_dragText = new ElidedText(m_dragHint);
    m_dragText->setStyle(TextStyle{.color = AppColors::white(0.55), .fontSize = 16});

    if (m_parts.panels.pinnedBar)
        m_pinnedBar = m_parts.panels.pinnedBar(chat, this);

    // The voice-room banner.
    auto *voiceRow = new QWidget;
    auto *row = new QHBoxLayout(voiceRow);
    row->setContentsMargins(30, 0, 30, 0);
    row->setSpacing(0);
    row->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_phone"), {.height = 25, .width = 25}));
    row->addSpacing(12);
    m_voiceText = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 400},
                             nullptr, Qt::AlignVCenter | Qt::AlignLeft);
    m_voiceText->setObjectName(QStringLiteral("voiceCount"));
    row->addWidget(m_voiceText);
    row->addStretch(1);
    auto *pill = new QWidget;
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(0);
    m_voiceAvatars = new QWidget;
    // followVoice() adds the avatars through this layout, so the container needs it before the
    // first call.
    auto *avatars = new QHBoxLayout(m_voiceAvatars);
    avatars->setContentsMargins(0, 0, 0, 0);
    avatars->setSpacing(2);
    pillRow->addWidget(m_voiceAvatars);
    pillRow->addSpacing(6);
    auto *join = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 12, .fontWeight = 500}, nullptr);
    join->setObjectName(QStringLiteral("joinText"));
    translations.followText(join, QStringLiteral("join_in"));
    pillRow->addWidget(join);
    auto *pillBox = new CustomContainer(pill, {.color = AppColors::white(0.2), .radius = 25, .padding = QMargins(8, 6, 8, 6)});
    auto *joinButton = new ThrottleButton(pillBox, [this] { m_chat->onTapJoinVoiceRoom(); },
                                          ThrottleButton::kJoinRoomDurationMs);
    joinButton->setObjectName(QStringLiteral("joinVoiceButton"));
    row->addWidget(joinButton, 0, Qt::AlignVCenter);
    // Over the messages: opaque, so the count never prints over a message.
    m_voice = new Glassmorphism(25, voiceRow, AppColors::overMessages, AppColors::white(0.3), this);
    m_voice->setObjectName(QStringLiteral("voiceBanner"));

    auto panel = [&](const PcChatPanels::View &view) -> QWidget * { return view ? view(chat, this) : nullptr; };
    // The pane only places and stacks this panel; none of the follow methods shows or hides it.
    m_phrase = panel(m_parts.panels.phrasePanel);
    if (m_parts.panels.pinnedOverlay) {
        m_overlay = m_parts.panels.pinnedOverlay(chat, this);
        if (m_overlay)
            chat.pinnedListShown.subscribe(m_overlay, [this](const bool &shown) { m_overlay->setVisible(shown); });
    }

    chat.isShowSettingPanel.subscribe(this, [this](const bool &) { followSidePanel(); });
    // Opening another chat empties the list first: the side panel follows the kind of chat.
    chat.messageList.subscribe(this, [this](const auto &) { followKind(); });
    // The first call builds the side panel, as m_kind starts at none. It also runs
    // followSidePanel() and place(), so the header, the hints and the voice banner must all have
    // been made above.
    followKind();
    chat.voiceUserList.subscribe(this, [this](const auto &) { followVoice(); });
    chat.pinList.subscribe(this, [this](const auto &) { followPins(); });
    chat.dragHoverState.subscribe(this, [this](const int &) { followDrag(); });
    chat.title.subscribe(this, [this](const QString &) { followDrag(); });
    chat.dateBubbleVisible.subscribe(this, [this](const int &) { followBubble(); });
    chat.floatingDayText.subscribe(this, [this](const QString &) { followBubble(); });
    translations.onChange(this, [this] { followDrag(); });
    // The subscriptions cover later changes; these calls bring the widgets in line with what the
    // controller holds now.
    followVoice();
    followPins();
    followDrag();
    followBubble();
    followSidePanel();
    if (m_overlay)
        m_overlay->setVisible(chat.pinnedListShown.value());
    if (m_atList)
        m_atList->setVisible(chat.isShowAtList.value());
}

PcChatView::~PcChatView()
{
    // The list goes with the body; the controller goes with the pane that registered it.
    delete m_content;
    // With the pointer cleared, place() returns at once should a resize still come during
    // destruction.
    m_content = nullptr;
    // The body is gone by now and has taken its list positions back. A controller that has already
    // been removed, or replaced by another in the registry, is left alone.
    if (m_chat && PcChatController::find(m_window.registry()) == m_chat)
        m_window.registry().remove<ChatPaneController>();
}

QString PcChatView::dragHintText() const
{
    return m_dragText->text();
}

QString PcChatView::voiceBannerText() const
{
    return m_voiceText->text();
}

int PcChatView::voiceAvatarCount() const
{
    // Counts direct children only, the same set that followVoice() deletes and refills, so widgets
    // inside an avatar do not count.
    return int(m_voiceAvatars->findChildren<AvatarView *>(Qt::FindDirectChildrenOnly).size());
}

void PcChatView::followKind()
{
    // The service test comes first and wins if a chat should also count as a group; whatever is
    // neither is treated as one-to-one.
    const ChatKind kind = m_chat->isServiceChat() ? ChatKind::service : m_chat->isGroupChat() ? ChatKind::group : ChatKind::single;
    // The message list changes far more often than the kind of chat. Without this return each
    // change would rebuild the side panel and lose its state.
    if (kind == m_kind)
        return;
    m_kind = kind;
    // The old panel is deleted at once, so two panels never lie over each other at the right edge.
    // For a service chat m_side then stays null.
    delete m_side.data();
    m_side = nullptr;
    // A service account's chat has no panel.
    const PcChatPanels::View &view = kind == ChatKind::group ? m_parts.panels.groupPanel : m_parts.panels.userPanel;
    if (kind != ChatKind::service && view)
        m_side = view(*m_chat, this);
    followSidePanel();
    place();
}

void PcChatView::followSidePanel()
{
    if (m_side)
        m_side->setVisible(m_chat && m_chat->isShowSettingPanel.value());
    // A service account's chat has no panel to open.
    m_setting->setVisible(m_chat && !m_chat->isServiceChat());
}

void PcChatView::followVoice()
{
    const QList<fendal::VoiceRoomUserModel> &users = m_chat->voiceUserList.value();
    // One person alone is not shown as a call: the banner needs at least two users.
    m_voice->setVisible(users.size() > 1);
    m_voiceText->setText(QString::number(users.size()) + QStringLiteral("个人在语音通话"));
    // The search is for widgets only, so the layout, also a child of the container, survives.
    // Deleting an avatar takes it out of the layout as well.
    for (QWidget *old : m_voiceAvatars->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete old;
    // At most the first two users get an avatar, while the text counts all: with five users it
    // says 5 beside two pictures.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, users.size()); ++i) {
        auto *avatar = new AvatarView(users.at(i).avatar.value_or(QString()), CommonAvatarWidget::kDefaultAsset, 8,
                                      m_voiceAvatars);
        avatar->setFixedSize(20, 20);
        m_voiceAvatars->layout()->addWidget(avatar);
    }
}

void PcChatView::followPins()
{
    if (m_pinnedBar)
        m_pinnedBar->setVisible(!m_chat->pinList.isEmpty());
    // Pins move more than their own bar: the body, the date bubble and the voice banner all shift
    // down, so everything is placed again.
    place();
}

void PcChatView::followDrag()
{
    m_dragHint->setVisible(m_chat->dragHoverState.value() == 1);
    // Runs on a change of title or language too, so the hint names the current chat. The card is
    // measured from the text and must be placed again after it.
    m_dragText->setText(m_window.translations().tr(QStringLiteral("drag_drop_to_tip")) + QLatin1Char(' ') +
                        m_chat->title.value());
    placeDragText();
    // Lifts the hint over the header and side panels, which place() stacks above it.
    m_dragHint->raise();
}

void PcChatView::placeDragText()
{
    // The text's card: the text with room around it, never wider than the pane allows.
    constexpr int padX = 24, padY = 14, side = 20;
    const QSize text = m_dragText->sizeHint();
    // In a pane 800 wide, a text of 200 by 20 gets a card of 248 by 48 at x = 276. A pane narrower
    // than 40 gives a width of 0, not a negative one.
    const int cardWidth = std::min(text.width() + 2 * padX, std::max(0, width() - 2 * side));
    const int cardHeight = text.height() + 2 * padY;
    const QRect card((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
    // The padding shrinks with the card: at a card width of 20 it is 10 on each side, leaving the
    // text a width of 0 rather than an inverted rectangle.
    m_dragText->setGeometry(card.adjusted(std::min(padX, cardWidth / 2), 0, -std::min(padX, cardWidth / 2), 0));
    static_cast<DragHint *>(m_dragHint)->setCard(card);
}

QRect PcChatView::dragHintCard() const
{
    return static_cast<DragHint *>(m_dragHint)->card();
}

void PcChatView::followBubble()
{
    m_bubble->setVisible(m_chat->dateBubbleVisible.value() == 1);
    static_cast<DateBubble *>(m_bubble)->setText(m_chat->floatingDayText.value());
}

void PcChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PcChatView::place()
{
    // Resizes can arrive while there is no content, and the code below uses it without checking.
    if (!m_content)
        return;
    const int w = width();
    const int h = height();
    m_top->setGeometry(0, 0, w, kTopBarHeight);
    // The header is the lower 60 of the 90 pixel top bar, so it starts at y = 30.
    const int headerTop = kTopBarHeight - kHeaderHeight;
    // The room of the settings button, 25 + 29 + 16 = 70, is kept free on both sides so that the
    // title stays centred in the pane. At a width of 800 the title gets 660.
    const int titleSide = kSettingRight + kSettingButton + 16;
    if (auto *titleButton = m_top->findChild<ThrottleButton *>(QStringLiteral("chatTitleButton")))
        titleButton->setGeometry(titleSide, headerTop, std::max(0, w - 2 * titleSide), kHeaderHeight);
    m_setting->move(w - kSettingRight - kSettingButton, headerTop + (kHeaderHeight - kSettingButton) / 2);

    const QRect content(0, kTopBarHeight, w, std::max(0, h - kTopBarHeight));
    m_content->setGeometry(content);
    // The pinned bar holds the content's top: the body starts below it, so no row shows in the
    // gaps around the bar and the network banner is not hidden under it.
    const bool pinned = !m_chat->pinList.isEmpty();
    // The offset is capped at the content's height, so a very low pane gives the body a height of
    // 0 instead of a negative one.
    const int bodyTop = std::min(pinned && m_pinnedBar ? kPinnedOffset : 0, content.height());
    m_body->setGeometry(0, bodyTop, content.width(), content.height() - bodyTop);
    if (m_atList)
        m_atList->setGeometry(0, 0, content.width(), content.height());

    // With pins the band starts at y = 150, just below the pinned bar, otherwise at y = 95.
    m_bubble->setGeometry(0, content.top() + (pinned ? kPinnedOffset : 5), w, kBubbleBand);
    m_dragHint->setGeometry(rect());
    placeDragText();
    if (m_pinnedBar)
        m_pinnedBar->setGeometry(0, content.top(), w, kPinnedOffset);
    // The voice banner also gives way to the pinned bar: its top is at y = 165 with pins and at y
    // = 105 without.
    const int bannerTop = content.top() + (pinned ? kPinnedOffset : 0);
    m_voice->setGeometry(kBannerMargin, bannerTop + kBannerMargin, std::max(0, w - 2 * kBannerMargin), kBannerHeight);
    auto anchorRight = [&](QWidget *panel) {
        if (!panel)
            return;
        // A panel is at least 300 wide but never wider than the pane: a hint of 260 becomes 300,
        // and in a pane of 280 it becomes 280.
        const int pw = std::min(w, std::max(panel->sizeHint().width(), 300));
        panel->setGeometry(w - pw, content.top(), pw, content.height());
    };
    anchorRight(m_side);
    anchorRight(m_phrase);
    if (m_overlay)
        m_overlay->setGeometry(rect());
    // Back to front.
    m_content->raise();
    m_bubble->raise();
    m_dragHint->raise();
    if (m_pinnedBar)
        m_pinnedBar->raise();
    m_voice->raise();
    if (m_side)
        m_side->raise();
    if (m_phrase)
        m_phrase->raise();
    // The header goes above the side panels, so the settings button that toggles them stays within
    // reach.
    m_top->raise();
    // The pin list covers the whole pane, its header included.
    if (m_overlay)
        m_overlay->raise();
}

bool PcChatView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::MouseButtonPress && m_chat) {
        // A tap in the content closes the side panels.
        m_chat->isShowSettingPanel.set(false);
        m_chat->hideUsefulExpression();
    }
    // The press is not consumed: after closing the panels it goes on to the content as usual.
    return QWidget::eventFilter(watched, event);
}

void PcChatView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refusing here keeps the hint hidden for a drag that holds no usable file, such as text or a
    // folder.
    if (droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_chat->onDragEntered();
}

void PcChatView::dragMoveEvent(QDragMoveEvent *event)
{
    // The hover state set on entry stands for the check already made, so the file system is not
    // asked again on every move.
    if (m_chat->dragHoverState.value() == 1)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PcChatView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_chat->onDragExit();
}

void PcChatView::dropEvent(QDropEvent *event)
{
    // The input logs what it leaves out.
    PcChatInputController *input = m_chat->inputController();
    // The input controller may be missing. Then, or when the drop holds no URLs, droppedFiles()
    // makes the choice instead of the input.
    const QMimeData *mime = event->mimeData();
    const QStringList files = input && mime && mime->hasUrls() ? input->localFilesOf(mime->urls()) : droppedFiles(mime);
    if (files.isEmpty()) {
        // Qt sends no leave event after a drop, so a refused drop has to take the hint away
        // itself.
        m_chat->onDragExit();
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_chat->onDragDone(files);
}

std::function<QWidget *(WindowContext &window, QWidget *parent)> pcChatPane(PcChatViewParts parts)
{
    // The parts are captured by value and copied for each pane, so the function can be called
    // again. The network source inside is a reference and the file opener a plain pointer, so both
    // must outlive the panes made here.
    return [parts](WindowContext &window, QWidget *parent) -> QWidget * { return new PcChatView(window, parts, parent); };
}

} // namespace quorvi
