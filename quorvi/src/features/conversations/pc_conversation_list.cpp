#include "features/conversations/pc_conversation_list.h"

#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>

namespace quorvi {

namespace {

constexpr int kSideMargin = 12;
constexpr int kTextGap = 10;

bool isGroup(const QString &channel) { return channel.startsWith(QLatin1Char('g')); }

QString leftTrimmed(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

PcConversationList::PcConversationList(const Translations &translations, PreviewText preview, QWidget *parent)
    : RowListArea(kRowHeight / 2, parent), m_translations(translations), m_preview(std::move(preview)),
      m_avatars(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("PcConversationList"));
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
}

void PcConversationList::setRows(const QList<fendal::ConversationModel> &rows)
{
    QList<fendal::ConversationModel> previous = std::exchange(m_rows, rows);
    // The rows of the last load are often the last copy of thousands: they go on a worker, not
    // between this reload and its frame.
    if (previous.size() >= kReleaseAsideRows && previous.isDetached())
        QThreadPool::globalInstance()->start([gone = std::move(previous)]() mutable { gone = {}; });
    // Kept texts are checked against a row's stored texts when the row is drawn; only when rows
    // that left have piled up are they dropped, so a reload costs no pass over thousands of rows.
    if (m_previews.size() > 2 * m_rows.size() + 64) {
        QHash<QString, Cached> kept;
        for (const fendal::ConversationModel &row : std::as_const(m_rows)) {
            const auto found = m_previews.constFind(row.channel);
            if (found != m_previews.constEnd())
                kept.insert(row.channel, *found);
        }
        m_previews = std::move(kept);
    }
    // The scroll bar keeps its value (clamped to the new range).
    updateScrollRange();
    viewport()->update();
}

void PcConversationList::setSelectedChannel(const QString &channel)
{
    if (m_selected == channel)
        return;
    m_selected = channel;
    viewport()->update();
}

void PcConversationList::setMarkedChannel(const QString &channel)
{
    if (m_marked == channel)
        return;
    m_marked = channel;
    viewport()->update();
}

QString PcConversationList::hoveredChannel() const
{
    const int index = hoveredRow();
    return index < 0 ? QString() : m_rows.at(index).channel;
}

void PcConversationList::clearPreviews()
{
    m_previews.clear();
    viewport()->update();
}

int PcConversationList::contentHeight() const
{
    return m_rows.isEmpty() ? 0 : kTopGap + int(m_rows.size()) * kRowHeight + kBottomGap;
}

QRect PcConversationList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    return {0, kTopGap + index * kRowHeight - verticalScrollBar()->value(), viewport()->width(), kRowHeight};
}

int PcConversationList::rowAt(QPoint pos) const
{
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= viewport()->width())
        return -1;
    const int y = pos.y() + verticalScrollBar()->value() - kTopGap;
    if (y < 0)
        return -1;
    const int index = y / kRowHeight;
    return index < m_rows.size() ? index : -1;
}

QString PcConversationList::unreadText(qint64 count)
{
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("...");
}

PcConversationList::Cached &PcConversationList::cachedOf(int index)
{
    const fendal::ConversationModel &row = m_rows.at(index);
    auto found = m_previews.find(row.channel);
    if (found == m_previews.end() || found->content != row.content || found->lastMessage != row.lastMessage
        || found->nameSource != row.name) {
        Cached cached;
        cached.content = row.content;
        cached.lastMessage = row.lastMessage;
        cached.nameSource = row.name;
        cached.preview = m_preview ? m_preview(row) : row.content.value_or(QString());
        found = m_previews.insert(row.channel, std::move(cached));
    }
    return *found;
}

QString PcConversationList::previewOf(int index)
{
    return cachedOf(index).preview;
}

QString PcConversationList::elided(Elided &slot, const QString &text, const QFont &font, int width)
{
    if (slot.width != width || slot.source != text || slot.font != font)
        slot = {text, width, font, QFontMetrics(font).elidedText(text, Qt::ElideRight, width)};
    return slot.text;
}

PcConversationList::RowTexts PcConversationList::textsOf(int index)
{
    RowTexts texts;
    if (index < 0 || index >= m_rows.size())
        return texts;
    const fendal::ConversationModel &row = m_rows.at(index);
    texts.name = row.name.value_or(QString());
    texts.time = row.timeString();
    if (row.haveDraft()) {
        texts.draftLabel = QLatin1Char('[') + m_translations.tr(QStringLiteral("Draft")) + QStringLiteral("] ");
        texts.secondLine = row.draftText.value_or(QString());
    } else {
        texts.secondLine = leftTrimmed(previewOf(index));
    }
    texts.unread = unreadText(row.unreadCount.value_or(0));
    texts.mute = row.isMute.value_or(0) == 1;
    texts.atMe = row.isAtMe.value_or(0) == 1;
    texts.pinned = row.isTop.value_or(0) == 1;
    return texts;
}

QPixmap PcConversationList::icon(const QString &name, int size, QColor color)
{
    return m_icons.icon(name, size, color, devicePixelRatioF());
}

void PcConversationList::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int first = std::max(0, (verticalScrollBar()->value() - kTopGap) / kRowHeight);
    int painted = 0;
    for (int i = first; i < m_rows.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() >= viewport()->height())
            break;
        paintRow(p, i, r);
        ++painted;
    }
    m_paintedRows = painted;
}

void PcConversationList::paintRow(QPainter &p, int index, const QRect &rect)
{
    const fendal::ConversationModel &row = m_rows.at(index);
    const RowTexts texts = textsOf(index);
    paintRowBackground(p, row, rect, hoveredRow() == index);

    const QRectF avatar(rect.left() + kSideMargin + 4, rect.top() + (kRowHeight - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    m_avatars->paint(p, avatar, row.avatar.value_or(QString()), kAvatarSize / 2.0, isGroup(row.channel), devicePixelRatioF());

    const int textLeft = int(avatar.right()) + kTextGap;
    const int right = rect.right() - kSideMargin - 4;
    // The cut texts are kept with the row: a reload or a scroll draws them without measuring again.
    Cached &cached = cachedOf(index);
    paintNameLine(p, cached, texts, textLeft, right, rect.top() + 12);
    const int lineTop = rect.top() + 35;
    const int markRight = paintMarks(p, texts, right, lineTop + 9);
    paintMessageLine(p, cached, texts, textLeft, markRight - 4, lineTop);
}

// The selected row's fill, else the hovered row's; the marked row's outline over either.
void PcConversationList::paintRowBackground(QPainter &p, const fendal::ConversationModel &row, const QRect &rect, bool hovered)
{
    const QRectF card = QRectF(rect).adjusted(6, 1, -6, -1);
    if (row.channel == m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(kSelectedColor);
        p.drawRoundedRect(card, 12, 12);
    } else if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.08));
        p.drawRoundedRect(card, 12, 12);
    }
    if (row.channel == m_marked) {
        p.setPen(QPen(kMarkColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
}

// First line: the name and, at the right, the time.
void PcConversationList::paintNameLine(QPainter &p, Cached &cached, const RowTexts &texts, int textLeft, int right, int top)
{
    QFont nameFont = font();
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    QFont smallFont = font();
    smallFont.setPixelSize(12);
    const QFontMetrics smallMetrics(smallFont);
    const int timeWidth = texts.time.isEmpty() ? 0 : smallMetrics.horizontalAdvance(texts.time);
    p.setFont(smallFont);
    p.setPen(AppColors::white(0.6));
    p.drawText(QRect(right - timeWidth, top, timeWidth, 20), Qt::AlignRight | Qt::AlignVCenter, texts.time);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    const int nameWidth = std::max(0, right - timeWidth - 8 - textLeft);
    p.drawText(QRect(textLeft, top, nameWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               elided(cached.name, texts.name, nameFont, nameWidth));
}

// The second line's marks from `right` leftwards, in this order: unread, pin, "@", mute. Returns
// where the last one starts.
int PcConversationList::paintMarks(QPainter &p, const RowTexts &texts, int right, int lineCentre)
{
    int markRight = right;
    if (!texts.unread.isEmpty()) {
        const QRectF disc(markRight - kUnreadSize, lineCentre - kUnreadSize / 2.0, kUnreadSize, kUnreadSize);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(kUnreadColor);
        p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
        QFont badge = font();
        badge.setPixelSize(texts.unread.size() > 2 ? 9 : 10);
        badge.setBold(true);
        p.setFont(badge);
        p.setPen(Qt::white);
        p.drawText(disc, Qt::AlignCenter, texts.unread);
        markRight -= kUnreadSize + 4;
    }
    if (texts.pinned) {
        p.drawPixmap(QPointF(markRight - kSmallIconSize, lineCentre - kSmallIconSize / 2.0),
                     icon(QStringLiteral("icon_pin"), kSmallIconSize, AppColors::white(0.7)));
        markRight -= kSmallIconSize + 4;
    }
    if (texts.atMe) {
        const QRectF badge(markRight - kAtSize, lineCentre - kAtSize / 2.0, kAtSize, kAtSize);
        p.setPen(Qt::NoPen);
        p.setBrush(kAtColor);
        p.drawRoundedRect(badge, 5, 5);
        QFont at = font();
        at.setPixelSize(11);
        at.setBold(true);
        p.setFont(at);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("@"));
        markRight -= kAtSize + 4;
    }
    if (texts.mute) {
        p.drawPixmap(QPointF(markRight - kSmallIconSize, lineCentre - kSmallIconSize / 2.0),
                     icon(QStringLiteral("icon_mute"), kSmallIconSize, AppColors::white(0.7)));
        markRight -= kSmallIconSize + 4;
    }
    return markRight;
}

// Second line: the message icon, the draft label and the last message, up to `lineRight`.
void PcConversationList::paintMessageLine(QPainter &p, Cached &cached, const RowTexts &texts, int textLeft, int lineRight,
                                          int lineTop)
{
    const int lineCentre = lineTop + 9;
    QFont lineFont = font();
    lineFont.setPixelSize(13);
    p.drawPixmap(QPointF(textLeft, lineCentre - kMessageIconSize / 2.0),
                 icon(QStringLiteral("icon_message"), kMessageIconSize, AppColors::white(0.6)));
    int x = textLeft + kMessageIconSize + 4;
    p.setFont(lineFont);
    const QFontMetrics lineMetrics(lineFont);
    const QRect lineRect(x, lineTop, std::max(0, lineRight - x), 18);
    if (!texts.draftLabel.isEmpty()) {
        const int labelWidth = std::min(lineRect.width(), lineMetrics.horizontalAdvance(texts.draftLabel));
        p.setPen(kDraftColor);
        p.drawText(QRect(x, lineTop, labelWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(texts.draftLabel, Qt::ElideRight, labelWidth));
        x += labelWidth;
        p.setPen(Qt::white);
    } else {
        p.setPen(AppColors::white(0.7));
    }
    // One line: line breaks of a message show as blanks.
    QString line = texts.secondLine;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = std::max(0, lineRight - x);
    p.drawText(QRect(x, lineTop, width, 18), Qt::AlignLeft | Qt::AlignVCenter, elided(cached.line, line, lineFont, width));
}

void PcConversationList::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    if (index < 0)
        return QAbstractScrollArea::mousePressEvent(event);
    const fendal::ConversationModel row = m_rows.at(index);
    if (event->button() == Qt::LeftButton && onOpen)
        onOpen(row);
    else if (event->button() == Qt::RightButton && onMenu)
        onMenu(row, event->globalPosition().toPoint());
    event->accept();
}

} // namespace quorvi
