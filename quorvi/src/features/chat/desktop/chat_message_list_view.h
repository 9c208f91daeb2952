#pragma once

#include "features/chat/chat_list_positions.h"
#include "model/message_model.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <vector>

namespace quorvi {

// Makes and fills the rows of the message list. Rows of one kind are recycled for each other, so
// `bind` must set everything a row shows.
class ChatRowFactory {
public:
    virtual ~ChatRowFactory() = default;
    virtual int kindOf(const fendal::MessageModel &message) const = 0;
    virtual QWidget *create(int kind, QWidget *parent) = 0;
    virtual void bind(QWidget *row, const fendal::MessageModelPtr &message, int index) = 0;
};

class ChatMessageListView;

// The list as the chat's controller sees it (the controller's interface is a QObject of its own).
class ChatListPositionsAdapter : public ChatListPositions {
    Q_OBJECT
public:
    explicit ChatListPositionsAdapter(ChatMessageListView &list);
    void jumpTo(int index, double alignment) override;
    QList<ChatItemPosition> positions() const override;

private:
    ChatMessageListView &m_list;
};

// The chat's message list: reversed (index 0, the newest, at the bottom, 14 of space below it),
// at the top of its area while it is shorter than the area. Only the rows on screen exist as
// widgets, recycled by kind; row heights are kept per (row, width). While the user reads older
// messages a new list keeps the top visible row where it was.
class ChatMessageListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBottomSpace = 14;
    static constexpr int kEstimatedRowHeight = 48;

    ChatMessageListView(ChatRowFactory &factory, QWidget *parent = nullptr);
    ~ChatMessageListView() override;

    // The rows to show, newest first. The number of rows is this list's length.
    void setMessages(QList<fendal::MessageModelPtr> messages);
    const QList<fendal::MessageModelPtr> &messages() const { return m_messages; }
    int rowCount() const { return int(m_messages.size()); }

    // Puts the row's bottom edge at `alignment` of the height from the bottom (no animation). An
    // index outside the list does nothing.
    void jumpTo(int index, double alignment);
    // The rows laid out now, edges as fractions of the height from the bottom.
    QList<ChatItemPosition> positions() const;
    // Fills the rows on screen again (a highlight or a selection changed).
    void rebindVisible();
    // Drops every row widget, on screen and kept for reuse, and makes the rows on screen anew (a
    // language switch: no text a row set once outlives it).
    void remakeRows();

    ChatListPositions &listPositions() { return m_adapter; }
    // Distance scrolled up from the newest row, in pixels.
    int scrollOffset() const { return m_offset; }
    int contentHeight() const { return m_contentHeight; }
    // The row widget of `index` while it is on screen; null otherwise.
    QWidget *rowWidget(int index) const;
    int liveRowCount() const { return int(m_live.size()); }
    // A list shorter than its area sits at the bottom of it instead of the top.
    void setStartsAtBottom(bool atBottom);

Q_SIGNALS:
    // The list was scrolled (by the user or a jump), not moved by a new list or layout.
    void scrollUpdated();
    // The rows on screen changed (scroll, layout or new list).
    void layoutChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Live {
        int index;
        int kind;
        QWidget *widget;
        // Measured at the current width since it was last filled.
        bool measured = false;
    };
    QString makeKey(int index) const;
    const QString &rowKey(int index) const { return m_keys[size_t(index)]; }
    int heightOf(int index) const { return m_rowHeights[size_t(index)]; }
    // The kept heights of the rows at the current width, and the sums from them.
    void refreshHeights();
    // A row measured anew: its kept height and the sums from it on.
    void setRowHeight(int index, int height);
    // Sums again from `from` (the rows below it are unchanged).
    void rebuildPrefix(int from = 0);
    QHash<QString, int> &heightsAtWidth();
    // The viewport's y of the bottom of the content.
    int contentBottom() const;
    int maxOffset() const;
    void setOffset(int offset, bool byScroll);
    void syncScrollBar();
    void layoutRows();
    void remeasureLive();
    QWidget *takeRow(int kind);
    void recycle(const Live &live);
    int measure(QWidget *row) const;

    ChatRowFactory &m_factory;
    ChatListPositionsAdapter m_adapter;
    QList<fendal::MessageModelPtr> m_messages;
    // Each row's key (its message id), made once per list.
    std::vector<QString> m_keys;
    // Height of a row by the width it was measured at, then its key.
    QHash<int, QHash<QString, int>> m_heights;
    // The current list's row heights (kept or estimated) at the current width.
    std::vector<int> m_rowHeights;
    int m_heightsWidth = -1;
    // m_prefix[i]: the height of rows 0..i-1.
    std::vector<int> m_prefix;
    int m_contentHeight = kBottomSpace;
    int m_offset = 0;
    bool m_syncing = false;
    bool m_laying = false;
    bool m_startsAtBottom = false;
    QList<Live> m_live;
    QHash<int, QList<QWidget *>> m_pool;
};

} // namespace quorvi
