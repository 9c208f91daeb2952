/*
 * Shows the emoji replies of a message as a row of small chips, one for each different emoji with
 * its count. setMessage() leads to rebuild(), which groups the replies with groupsOf() and makes
 * new chips for the first kMaxGroups groups. The chips let the mouse through, so the row handles
 * clicks itself and opens the details popup. openDetails() groups the replies again, so the popup
 * also receives the groups that had no room in the row.
 */
#include "features/chat/cells/emoji_reply_widget.h"

#include "features/chat/desktop/pc_chat_controller.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

// The emoji and the count are copied here and do not follow later replies; a change needs new
// chips from rebuild().
EmojiItem::EmojiItem(const EmojiReplyGroup &group, bool own, QWidget *parent)
    : QWidget(parent), m_emoji(group.emoji), m_count(int(group.replies.size())), m_own(own)
{
    setFixedSize(kSize);
    // Without this the chip would be the target of the mouse instead of the row that opens the
    // details.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString EmojiItem::text() const
{
    return m_emoji + QLatin1Char(' ') + QString::number(m_count);
}

void EmojiItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side keeps the one-pixel outline within the widget, where it
    // would otherwise be cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(kFill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    QFont emojiFont = AppTheme::font(font());
    emojiFont.setPixelSize(13);
    QFont countFont = AppTheme::font(font());
    countFont.setPixelSize(11);
    const QString count = QString::number(m_count);
    const qreal emojiWidth = QFontMetricsF(emojiFont).horizontalAdvance(m_emoji);
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    const qreal gap = 2;
    // Centers emoji, gap and count as one group. In a chip 40 wide with an emoji of 13 and a count
    // of 7, x is (40 - 13 - 2 - 7) / 2 = 9 and the count starts at 9 + 13 + 2 = 24.
    qreal x = (width() - emojiWidth - gap - countWidth) / 2;
    p.setPen(Qt::white);
    p.setFont(emojiFont);
    // The extra pixel of width keeps a fractional advance from clipping the last glyph.
    p.drawText(QRectF(x, 0, emojiWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_emoji);
    x += emojiWidth + gap;
    p.setFont(countFont);
    p.drawText(QRectF(x, 0, countWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
}

EmojiReplyWidget::EmojiReplyWidget(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(5);
    m_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    setCursor(Qt::PointingHandCursor);
    // The limit is a share of the window's width and not of the bubble's, so it is worked out
    // again whenever ScaledSizes runs the callback.
    ScaledSizes::follow(this, [this] {
        if (const QWidget *top = window())
            setMaximumWidth(std::max(0, int(top->width() * kMaxWindowShare)));
    });
    setMessage(std::move(message));
}

// Groups stand in the order in which their emoji first appears: replies A, B, A give A with two
// replies and B with one. Null replies and those without text are left out, so the groups hold no
// null pointers. Repeated replies are not merged, whoever sent them.
EmojiReplyGroups EmojiReplyWidget::groupsOf(const MessageModel &message)
{
    EmojiReplyGroups groups;
    if (!message.emojiReplies)
        return groups;
    for (const MessageModelPtr &reply : *message.emojiReplies) {
        if (!reply)
            continue;
        const QString emoji = reply->text.value_or(QString());
        if (emoji.isEmpty())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const EmojiReplyGroup &g) { return g.emoji == emoji; });
        if (it == groups.end())
            groups << EmojiReplyGroup{emoji, {reply}};
        else
            it->replies << reply;
    }
    return groups;
}

void EmojiReplyWidget::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

void EmojiReplyWidget::rebuild()
{
    // Deleting a child widget also removes it from the layout, so m_layout needs no clearing. The
    // list is emptied right after, as its pointers are no longer valid.
    qDeleteAll(m_chips);
    m_chips.clear();
    delete m_more;
    m_more = nullptr;
    // Without a chat controller openDetails() could do nothing, so the row is not shown at all.
    const bool shown = m_message && m_message->emojiReplies && !m_message->emojiReplies->empty() && m_context.chat();
    if (shown) {
        const EmojiReplyGroups groups = groupsOf(*m_message);
        const QString me = m_context.myUuid();
        for (qsizetype i = 0; i < groups.size() && i < kMaxGroups; ++i) {
            // An empty id means the user is not known, and then no chip is marked as own. The
            // replies can be used without a null check because groupsOf() has dropped null ones.
            const bool own = !me.isEmpty() && std::any_of(groups.at(i).replies.cbegin(), groups.at(i).replies.cend(),
                                                          [&](const MessageModelPtr &r) { return r->isFromMe(me); });
            auto *chip = new EmojiItem(groups.at(i), own, this);
            m_layout->addWidget(chip);
            m_chips << chip;
        }
        // However many groups are left over, a single "..." stands for them.
        if (groups.size() > kMaxGroups) {
            m_more = new QLabel(QStringLiteral("..."), this);
            m_more->setTextFormat(Qt::PlainText);
            TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 700}.applyTo(m_more);
            m_more->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_layout->addWidget(m_more);
        }
    }
    // Goes by the chips made and not by the reply list: if all replies lack a text, the row stays
    // hidden.
    setVisible(!m_chips.isEmpty());
    updateGeometry();
}

// An empty row asks for no room, whatever its layout would report.
QSize EmojiReplyWidget::sizeHint() const
{
    if (m_chips.isEmpty())
        return {0, 0};
    return QWidget::sizeHint();
}

void EmojiReplyWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_chips.isEmpty())
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

// Releasing outside the row cancels the click, since the position has to lie within rect().
void EmojiReplyWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_chips.isEmpty()) {
        openDetails();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void EmojiReplyWidget::openDetails()
{
    PcChatController *chat = m_context.chat();
    if (!chat || !m_message || !m_context.popups().emojiReplyDetail)
        return;
    // A missing server time counts as 0, and values below 1 are passed to the popup as an empty
    // string.
    const qint64 token = m_message->pubTimeServer.value_or(0);
    const QString me = m_context.myUuid();
    // The popup gets the groups and also the plain reply list, which still contains the replies
    // groupsOf() leaves out. The user's own reply is looked up only with a known id, else null is
    // passed.
    m_context.popups().emojiReplyDetail(*chat, groupsOf(*m_message), m_message->emojiReplies.value_or(std::vector<MessageModelPtr>{}),
                                        me.isEmpty() ? nullptr : m_message->getSelfReplyEmoji(me),
                                        token >= 1 ? QString::number(token) : QString());
}

} // namespace quorvi
