/*
 * Shows the results of a chat search as one painted list and opens the chat behind a pressed
 * result. A change of the search text leads to rebuild(), which hands the controller's result
 * lists to SearchResultList::setSections(), where they become a flat run of title and result rows
 * with precomputed tops. Painting and hit testing both find their row by binary search in those
 * tops. A press travels back through onPress to open(), which jumps inside the open chat or goes
 * to another one. Rows hold pointers into the kept sections, so the two must be replaced together.
 */
#include "features/conversations/search/search_content_widget.h"

#include "base/chat_pane_controller.h"
#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/light_text.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "manager/chat_navigation.h"
#include "theme/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

namespace {

// One line of text: line breaks show as blanks.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// The text is fitted first and searched for the keyword afterwards, so the format offsets match
// what the layout holds; an occurrence lost behind the ellipsis gets no highlight.
std::shared_ptr<QTextLayout> lineLayout(const QString &text, const QString &keyword, const QFont &font, QColor normal,
                                        qreal width)
{
    const QString shown = ChatSearchListCell::fitted(text, QFontMetricsF(font), width);
    auto layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const LightText::Piece &piece : LightText::pieces(shown, keyword)) {
        QTextCharFormat format;
        format.setForeground(piece.highlighted ? ChatSearchListCell::kHighlightColor : normal);
        if (piece.highlighted)
            format.setFontWeight(QFont::DemiBold);
        // `at` is the running start of each piece: pieces of 3, 2 and 4 characters give ranges
        // starting at 0, 3 and 5.
        formats.append({at, int(piece.text.size()), format});
        at += int(piece.text.size());
    }
    layout->setFormats(formats);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setLineWidth(std::max<qreal>(0, width) + 1000); // never wraps: the text is fitted already
    layout->endLayout();
    return layout;
}

} // namespace

// ---- cell ----

ChatSearchListCell::ChatSearchListCell(const SearchItem &item, const QString &keyword) : m_item(item), m_keyword(keyword) {}

// At width 200 at most 208 characters are kept before the ellipsis is added, which bounds the cost
// of measuring however long the message is. A head that was cut but still fits is returned with
// that ellipsis; otherwise elidedText() shortens it further.
QString ChatSearchListCell::fitted(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    const QString line = oneLine(text);
    // A very long text is measured only as far as can show.
    const qsizetype most = qsizetype(std::max<qreal>(0, width)) + 8;
    const QString head = line.size() > most ? line.left(most) + QChar(0x2026) : line;
    if (metrics.horizontalAdvance(head) <= width)
        return head;
    return metrics.elidedText(head, Qt::ElideRight, width);
}

ChatSearchListCell::Laid ChatSearchListCell::layOut(int width, const QFont &base) const
{
    Laid laid;
    laid.width = width;
    // The margins, avatar and gap take 24 + 48 + 10 = 82, so a row 300 wide leaves 218 for text. A
    // very narrow row makes this negative, which the character limit and the line width clamp to
    // 0.
    const qreal textWidth = width - kSideMargin * 2 - kAvatarSize - kTextGap;
    QFont titleFont = base;
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    laid.title = lineLayout(m_item.title, m_keyword, titleFont, Qt::white, textWidth);
    // Without an excerpt laid.excerpt stays null, and paint() takes that as the sign to centre the
    // title alone.
    if (!m_item.excerpt.isEmpty()) {
        QFont excerptFont = base;
        excerptFont.setPixelSize(13);
        laid.excerpt = lineLayout(m_item.excerpt, m_keyword, excerptFont, kExcerptColor, textWidth);
    }
    return laid;
}

void ChatSearchListCell::paint(QPainter &p, const QRect &rect, const Laid &laid, AvatarPainter &avatars, qreal dpr) const
{
    const QRectF avatar(rect.left() + kSideMargin, rect.top() + (kHeight - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    const QString first = m_item.avatars.isEmpty() ? QString() : m_item.avatars.first();
    const bool group = m_item.channel.startsWith(QLatin1Char('g'));
    avatars.paint(p, avatar, first, kAvatarSize / 2.0, group, dpr);
    const qreal left = avatar.right() + kTextGap;
    if (!laid.title)
        return;
    const qreal titleHeight = laid.title->boundingRect().height();
    if (laid.excerpt) {
        const qreal excerptHeight = laid.excerpt->boundingRect().height();
        // The two lines and the 4 between them are centred as one block: heights of 20 and 16 give
        // an offset of (60 - 20 - 16 - 4) / 2 = 10 and put the excerpt at 34.
        const qreal top = rect.top() + (kHeight - titleHeight - excerptHeight - 4) / 2.0;
        laid.title->draw(&p, QPointF(left, top));
        laid.excerpt->draw(&p, QPointF(left, top + titleHeight + 4));
    } else {
        laid.title->draw(&p, QPointF(left, rect.top() + (kHeight - titleHeight) / 2.0));
    }
}

// ---- list ----

SearchResultList::SearchResultList(QWidget *parent)
    : RowListArea(ChatSearchListCell::kHeight / 2, parent), m_avatars(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("SearchResultList"));
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));
}

void SearchResultList::setSections(QList<Section> sections, QString keyword)
{
    // Rows point into the kept sections, which are never changed: thousands of results are not
    // copied one by one.
    m_sections = std::move(sections);
    m_rows.clear();
    // as_const keeps the loops from detaching the lists: the items stay shared with the caller's
    // lists, and the addresses taken below stay those of m_sections.
    for (const Section &section : std::as_const(m_sections)) {
        if (section.items.isEmpty())
            continue;
        m_rows.append(Row{true, section.title, nullptr});
        for (const SearchItem &item : section.items)
            m_rows.append(Row{false, QString(), &item});
    }
    m_keyword = std::move(keyword);
    // Layouts are cached by row index, so without this new rows or a new keyword would be shown
    // with the old text.
    m_laid.clear();
    m_tops.clear();
    m_tops.reserve(m_rows.size());
    // One section with two results gives tops 4, 40 and 100, then y = 160 and a content height of
    // 168.
    int y = 4;
    for (const Row &row : std::as_const(m_rows)) {
        m_tops << y;
        y += row.isTitle ? kTitleHeight : ChatSearchListCell::kHeight;
    }
    m_contentHeight = y + 8;
    // New results start at their top.
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    viewport()->update();
}

// The result is in viewport coordinates, so a row scrolled off above has a negative top. An index
// out of range gives an empty rectangle.
QRect SearchResultList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const int height = m_rows.at(index).isTitle ? kTitleHeight : ChatSearchListCell::kHeight;
    return {0, m_tops.at(index) - verticalScrollBar()->value(), viewport()->width(), height};
}

int SearchResultList::rowAt(QPoint pos) const
{
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= viewport()->width() || m_rows.isEmpty())
        return -1;
    const int y = pos.y() + verticalScrollBar()->value();
    // upper_bound() finds the first top greater than y, and the row before it is the candidate.
    // With tops 4, 40 and 100, y = 50 finds index 2 and so row 1, while y = 2 finds 0 and gives
    // -1.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    const int index = int(it - m_tops.cbegin()) - 1;
    // The space under the last row still maps to that row's index, so the rectangle has the final
    // say. Title rows are returned as well; callers sort them out.
    if (index < 0 || !rowRect(index).contains(pos))
        return -1;
    return index;
}

void SearchResultList::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int top = verticalScrollBar()->value();
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), top);
    // With tops 4, 40 and 100 and a scroll of 60, painting starts at row 1, which is partly above
    // the edge. At scroll 0 the search gives -1, raised to 0.
    const int first = std::max(0, int(it - m_tops.cbegin()) - 1);
    const int hovered = hoveredRow();
    const int width = viewport()->width();
    int painted = 0;
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    for (int i = first; i < m_rows.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() >= viewport()->height())
            break;
        ++painted;
        const Row &row = m_rows.at(i);
        if (row.isTitle) {
            p.setFont(titleFont);
            p.setPen(Qt::white);
            p.drawText(r.adjusted(ChatSearchListCell::kSideMargin, 0, -ChatSearchListCell::kSideMargin, 0),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(titleFont).elidedText(row.title, Qt::ElideRight, width - 2 * ChatSearchListCell::kSideMargin));
            continue;
        }
        if (i == hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::white(0.08));
            p.drawRoundedRect(QRectF(r).adjusted(6, 1, -6, -1), 12, 12);
        }
        const ChatSearchListCell cell(*row.item, m_keyword);
        // A layout is made when its row first comes on screen and again after a width change, so a
        // resize costs only the visible rows.
        auto laid = m_laid.find(i);
        if (laid == m_laid.end() || laid->width != width)
            laid = m_laid.insert(i, cell.layOut(width, font()));
        cell.paint(p, r, *laid, *m_avatars, devicePixelRatioF());
    }
    m_paintedRows = painted;
}

void SearchResultList::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    if (index < 0 || event->button() != Qt::LeftButton || m_rows.at(index).isTitle)
        return QAbstractScrollArea::mousePressEvent(event);
    // A copy: opening a chat may change the rows.
    const SearchItem item = *m_rows.at(index).item;
    if (onPress)
        onPress(item);
    event->accept();
}

void SearchResultList::scrollContentsBy(int, int)
{
    if (onScroll)
        onScroll();
    // The deltas are dropped because rowRect() reads the scroll bar itself each time a row is
    // placed.
    RowListArea::scrollContentsBy(0, 0);
}

// ---- view ----

SearchContentWidget::SearchContentWidget(QList<SearchTab> tabs, ChatSearchController &controller, WindowContext &window,
                                         ChatNavigation &chats, QWidget *parent)
    : QWidget(parent), m_tabs(std::move(tabs)), m_controller(&controller), m_window(window), m_chats(chats),
      m_tapKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("SearchContentWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_nothing = new QWidget(m_stack);
    m_list = new SearchResultList(m_stack);
    m_empty = emptyPage(m_stack);
    m_empty->setObjectName(QStringLiteral("emptyPage"));
    // The first page added becomes current, so the view starts blank.
    m_stack->addWidget(m_nothing);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack);

    m_list->onPress = [this](const SearchItem &item) { open(item); };
    // Scrolling the results takes the focus from the search field.
    m_list->onScroll = [this] {
        if (m_controller)
            m_controller->searchFocus.unfocus();
    };
    // Only the search text is followed, not the result lists: they are read as they stand when the
    // text's change arrives, and a later change to them shows after the next rebuild().
    controller.searchText.subscribe(this, [this](const QString &) { rebuild(); });
    window.translations().follow(this, [this] { retranslate(); });
}

// Section titles are kept in the rows as translated text, so another language needs new rows.
void SearchContentWidget::retranslate() { rebuild(); }

void SearchContentWidget::rebuild()
{
    if (!m_controller || m_controller->searchText.value().isEmpty()) {
        m_list->setSections({}, QString());
        m_stack->setCurrentWidget(m_nothing);
        return;
    }
    const Translations &t = m_window.translations();
    const SearchTabType type = m_tabs.isEmpty() ? SearchTabType::all : m_tabs.first().type;
    QList<SearchResultList::Section> sections{{t.tr(QStringLiteral("my_friends")), m_controller->friendItems},
                                              {t.tr(QStringLiteral("group_chat")), m_controller->groupItems}};
    if (type == SearchTabType::all)
        sections.append({t.tr(QStringLiteral("message")), m_controller->messageItems});
    m_list->setSections(std::move(sections), m_controller->searchText.value());
    // setSections() has to run first: it leaves out empty sections, so no rows means that no
    // section had a result.
    m_stack->setCurrentWidget(m_list->rows().isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
}

void SearchContentWidget::open(const SearchItem &item)
{
    ThrottleTable &taps = m_window.throttle();
    // All results share this one key, so while it is held in the table a second press, on the same
    // row or another, is ignored.
    if (taps.contains(m_tapKey))
        return;
    taps.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
    if (m_controller)
        m_controller->searchFocus.unfocus();
    const fendal::MessageModelPtr message = item.message();
    const qint64 time = message ? message->showTime() : 0;
    ControllerRegistry &registry = m_window.registry();
    // The current channel can be empty too, and an item without a channel must not pass for the
    // open chat.
    if (item.channel == m_chats.currentChatChannel.value() && !item.channel.isEmpty()
        && registry.isRegistered<ChatPaneController>()) {
        if (auto *chat = registry.find<ChatPaneController>()) {
            // The chat is open: a message result scrolls to it; time 0 does nothing.
            chat->jumpToMessageByTime(time);
            return;
        }
    }
    m_chats.gotoChatRoom(item.channel, item.title, item.targetId, time);
}

} // namespace quorvi
