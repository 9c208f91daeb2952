#pragma once

#include "features/conversations/search/chat_search_controller.h"
#include "im_widgets/row_list_area.h"

#include <QHash>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedWidget;

namespace quorvi {

class AvatarPainter;
class ChatNavigation;
class WindowContext;

// One result row, painted: the first avatar (48, round; the default picture without one), the
// title on one line and, when there is one, the excerpt below in a lighter white, every occurrence
// of the keyword highlighted (case-sensitive, left to right, not overlapping), cut with "…".
class ChatSearchListCell {
public:
    static constexpr int kHeight = 60;
    static constexpr int kAvatarSize = 48;
    static constexpr int kSideMargin = 12;
    static constexpr int kTextGap = 10;
    static inline const QColor kHighlightColor = QColor(0x5C, 0xB8, 0xFF);
    static inline const QColor kExcerptColor = QColor(255, 255, 255, 150);

    // The two lines laid out at one width (kept while the row and the width stay).
    struct Laid {
        int width = -1;
        std::shared_ptr<QTextLayout> title;
        std::shared_ptr<QTextLayout> excerpt;
    };

    ChatSearchListCell(const SearchItem &item, const QString &keyword);
    // Lays the lines out for a row `width` wide with `base` as the font.
    Laid layOut(int width, const QFont &base) const;
    void paint(QPainter &painter, const QRect &rect, const Laid &laid, AvatarPainter &avatars, qreal dpr) const;
    // The text a line shows at `width` (one line; "…" where it was cut).
    static QString fitted(const QString &text, const QFontMetricsF &metrics, qreal width);

private:
    const SearchItem &m_item;
    QString m_keyword;
};

// The painted list of the result view: title rows and result rows, only those on screen drawn.
class SearchResultList : public RowListArea {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 36;

    // A section: its title and its results (a shared copy of the controller's list).
    struct Section {
        QString title;
        QList<SearchItem> items;
    };
    // A title row shows `title`; a result row points into its section's list.
    struct Row {
        bool isTitle = false;
        QString title;
        const SearchItem *item = nullptr;
    };

    explicit SearchResultList(QWidget *parent = nullptr);
    // The sections without results are left out.
    void setSections(QList<Section> sections, QString keyword);
    const QList<Row> &rows() const { return m_rows; }
    QString keyword() const { return m_keyword; }
    QRect rowRect(int index) const;
    int rowAt(QPoint viewportPos) const override;
    qint64 paintedRows() const { return m_paintedRows; }

    std::function<void(const SearchItem &)> onPress;
    std::function<void()> onScroll;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int contentHeight() const override { return m_contentHeight; }

    QList<Section> m_sections;
    QList<Row> m_rows;
    QList<int> m_tops; // each row's top in the content
    int m_contentHeight = 0;
    QString m_keyword;
    QHash<int, ChatSearchListCell::Laid> m_laid;
    AvatarPainter *m_avatars;
    qint64 m_paintedRows = 0;
};

// The search results in place of a list: nothing while the search text is empty; else the
// sections of the first tab (all: friends, groups, messages; address: friends, groups), or the
// empty page when none has a row. A result opens its chat (scrolled to a found message), or, for
// the chat already open, jumps to the message.
class SearchContentWidget : public QWidget {
    Q_OBJECT
public:
    SearchContentWidget(QList<SearchTab> tabs, ChatSearchController &controller, WindowContext &window, ChatNavigation &chats,
                        QWidget *parent = nullptr);

    SearchResultList *list() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    // Builds the rows again from the controller.
    void rebuild();
    // What pressing a result does.
    void open(const SearchItem &item);

private:
    void retranslate();

    QList<SearchTab> m_tabs;
    QPointer<ChatSearchController> m_controller;
    WindowContext &m_window;
    ChatNavigation &m_chats;
    QStackedWidget *m_stack;
    QWidget *m_nothing;
    SearchResultList *m_list;
    QWidget *m_empty;
    quint64 m_tapKey;
};

} // namespace quorvi
