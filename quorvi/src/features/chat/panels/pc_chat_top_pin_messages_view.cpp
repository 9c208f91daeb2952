#include "features/chat/panels/pc_chat_top_pin_messages_view.h"

#include "engine/window_context.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "features/chat/rows/pc_chat_row_factory.h"
#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/glass.h"
#include "theme/styles.h"
#include "utils/image_utils.h"

#include <QEvent>
#include <QPainter>
#include <QSet>
#include <utility>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// The small rounded label of the day over the list.
class PinnedDateBubble : public QWidget {
public:
    explicit PinnedDateBubble(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
    }
    void setText(const QString &text)
    {
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        fillRoundedBox(p, rect(), height() / 2, AppColors::white(0.9));
        p.setPen(QColor::fromRgba(0xFF918F99));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 8));
    }

private:
    QString m_text;
};

} // namespace

// The chat's own rows for the pins, and an empty row for a pin whose message is absent. A row
// here is never the chat list's highlighted one (that index belongs to the chat's list).
class PcChatTopPinMessagesView::Rows : public ChatRowFactory {
public:
    Rows(PcChatController &chat, const PinnedRowsParts &parts)
        : m_inner(chat.window(), parts.instances, chat, parts.users, parts.files, parts.popups)
    {
    }

    // One row per pin, in list order (index 0, the first pin, at the bottom).
    QList<MessageModelPtr> rowsOf(const QList<fendal::PinMessageModel> &pins)
    {
        m_empty.clear();
        QList<MessageModelPtr> rows;
        rows.reserve(pins.size());
        for (qsizetype i = 0; i < pins.size(); ++i) {
            MessageModelPtr message = pins.at(i).message;
            if (!message) {
                message = MessageModel::create(QStringLiteral("pin-without-message:") + QString::number(i));
                m_empty.insert(message.get());
            }
            rows << message;
        }
        return rows;
    }

    int kindOf(const MessageModel &message) const override
    {
        return m_empty.contains(&message) ? PcChatRowFactory::empty : m_inner.kindOf(message);
    }
    QWidget *create(int kind, QWidget *parent) override { return m_inner.create(kind, parent); }
    void bind(QWidget *row, const MessageModelPtr &message, int index) override
    {
        if (!message || m_empty.contains(message.get()))
            return;
        m_inner.bind(row, message, index);
        if (auto *item = qobject_cast<PcChatItemWarp *>(row))
            item->setHighlighted(false);
    }

private:
    PcChatRowFactory m_inner;
    QSet<const MessageModel *> m_empty;
};

PcChatTopPinMessagesView::PcChatTopPinMessagesView(PcChatController &controller, PinnedRowsParts parts, QWidget *parent)
    : QWidget(parent), m_chat(&controller), m_rows(std::make_unique<Rows>(controller, parts))
{
    setObjectName(QStringLiteral("PcChatTopPinMessagesView"));
    // Nothing under the overlay takes a click.
    setAttribute(Qt::WA_NoMousePropagation);

    // Light on the dark overlay: the asset's own dark arrow would hardly show, and it is the
    // overlay's only way back.
    auto *backFace = ImageUtils::assetsImageWebp(QStringLiteral("nav_back"),
                                                 {.color = kBackColor, .height = kBackSide, .width = kBackSide});
    m_back = new ThrottleButton(backFace, [this] {
        if (m_chat)
            m_chat->pinnedListShown.set(false);
    }, ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, false, this);
    m_back->setObjectName(QStringLiteral("pinnedListBack"));
    m_back->setFixedSize(kBackSide, kBackSide);
    m_back->setCursor(Qt::PointingHandCursor);

    m_title = new ElidedText(this);
    m_title->setObjectName(QStringLiteral("pinnedListTitle"));
    m_title->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 18, .fontWeight = 500});

    m_list = new ChatMessageListView(*m_rows, this);
    m_list->setObjectName(QStringLiteral("pinnedList"));
    m_list->setStartsAtBottom(true);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &ChatMessageListView::scrollUpdated, this, [this] {
        if (m_chat)
            m_chat->pcStartScroll();
    });

    auto *bubble = new PinnedDateBubble(this);
    bubble->setObjectName(QStringLiteral("pinnedDateBubble"));
    m_bubble = bubble;

    controller.pinList.subscribe(this, [this](const auto &) { followPins(); });
    controller.window().translations().onChange(this, [this] {
        m_list->remakeRows();
        followPins();
    });
    controller.dateBubbleVisible.subscribe(this, [this](const int &) { followBubble(); });
    controller.floatingDayText.subscribe(this, [this](const QString &) { followBubble(); });
    followPins();
    followBubble();
}

PcChatTopPinMessagesView::~PcChatTopPinMessagesView()
{
    // The rows read the factory: they go before it. The list is taken out first: its viewport's
    // events reach our filter while the list is being destroyed.
    ChatMessageListView *list = std::exchange(m_list, nullptr);
    list->viewport()->removeEventFilter(this);
    delete list;
}

QString PcChatTopPinMessagesView::titleText() const
{
    return m_title->text();
}

void PcChatTopPinMessagesView::followPins()
{
    if (!m_chat)
        return;
    const QList<fendal::PinMessageModel> &pins = m_chat->pinList.value();
    m_title->setText(m_chat->window().translations().tr(QStringLiteral("chat_top_messages")) + QLatin1Char('(')
                     + QString::number(pins.size()) + QLatin1Char(')'));
    m_list->setMessages(m_rows->rowsOf(pins));
    place();
}

void PcChatTopPinMessagesView::followBubble()
{
    if (!m_chat)
        return;
    m_bubbleText = m_chat->floatingDayText.value();
    static_cast<PinnedDateBubble *>(m_bubble)->setText(m_bubbleText);
    m_bubble->setVisible(m_chat->dateBubbleVisible.value() == 1);
}

void PcChatTopPinMessagesView::place()
{
    const int w = width();
    const int listTop = kHeaderTop + kHeaderHeight;
    m_back->move(kSideMargin, kHeaderTop + (kHeaderHeight - kBackSide) / 2);
    const int titleSide = kSideMargin + kBackSide + 16;
    m_title->setGeometry(titleSide, kHeaderTop, std::max(0, w - 2 * titleSide), kHeaderHeight);
    m_list->setGeometry(0, listTop, w, std::max(0, height() - listTop));
    const bool pinned = m_chat && !m_chat->pinList.isEmpty();
    m_bubble->setGeometry((w - kBubble.width()) / 2, listTop + (pinned ? kBubbleTopWithPins : kBubbleTop), kBubble.width(),
                          kBubble.height());
    m_bubble->raise();
}

void PcChatTopPinMessagesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PcChatTopPinMessagesView::setVisible(bool visible)
{
    // The backdrop is what the window shows under the pane at the moment the list opens.
    const bool opening = visible && !isVisible();
    if (opening)
        captureBackdrop();
    QWidget::setVisible(visible);
    if (!opening)
        return;
    // Rows made while the list was hidden may have been laid out inside another widget's
    // rendering (it sends the hidden list its pending resize), which leaves them with updates
    // off: they would never paint.
    for (QWidget *row : m_list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!row->updatesEnabled())
            row->setUpdatesEnabled(true);
}

void PcChatTopPinMessagesView::captureBackdrop()
{
    QWidget *top = window();
    if (!top || size().isEmpty() || isVisible())
        return;
    m_backdrop = blurredWindowArea(top, QRect(mapTo(top, QPoint(0, 0)), size()), kBackdropBlur, kTint);
    update();
}

void PcChatTopPinMessagesView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_backdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), m_backdrop);
    }
    fillBanded(p, rect(), kTint);
}

bool PcChatTopPinMessagesView::eventFilter(QObject *watched, QEvent *event)
{
    // A click in the list that no row takes closes the chat's side panels.
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress && m_chat) {
        m_chat->isShowSettingPanel.set(false);
        m_chat->hideUsefulExpression();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvi
