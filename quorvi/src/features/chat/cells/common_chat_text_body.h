#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/span_text_view.h"

#include <QWidget>

namespace quorvi {

// The text of a text message (also of a reply with text content and of the platform notice
// about account searches) in a bubble: mentions in green, links that open, selectable. The
// selection goes to the chat controller's selectedText, which the menu's copy uses. Another
// user's unopened self-destructing text shows a placeholder until it is tapped.
//
// The context outlives the cell (the list's row factory owns it).
class CommonChatTextBody : public QWidget {
    Q_OBJECT
public:
    CommonChatTextBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);

    // Shows another message (rows are reused).
    void setMessage(fendal::MessageModelPtr message);
    const fendal::MessageModelPtr &message() const { return m_message; }

    // The text the cell shows for a message (service-account command keys replaced).
    static QString messageText(const ChatCellContext &context, const fendal::MessageModel &message);
    // Another user's self-destructing message whose countdown has not started.
    bool showsPlaceholder() const;

    SpanTextView *textView() const { return m_text; }
    // The placeholder row; null until a message needs it.
    QWidget *placeholder() const { return m_placeholder; }
    QString placeholderText() const;
    bool selectionEnabled() const { return m_text->selectionEnabled(); }
    TextStyle mentionStyle() const;
    // Whether the text is longer than a cell shows (it then ends in "…").
    bool isCut() const { return !m_rest.isEmpty(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();
    void makePlaceholder();
    void onSelection(int start, int end);

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    SpanTextView *m_text = nullptr;
    // What a cut text does not show: a selection that reaches its "…" takes it along.
    QString m_rest;
    QWidget *m_placeholder = nullptr;
    class CellText *m_placeholderText = nullptr;
};

// The caption under a picture or a video: links green and underlined, emoji with a link
// larger; selectable like a message text.
class ChatDescText : public QWidget {
    Q_OBJECT
public:
    ChatDescText(const ChatCellContext &context, const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_caption; }
    SpanTextView *textView() const { return m_text; }

private:
    const ChatCellContext &m_context;
    QString m_caption;
    qsizetype m_shown = 0;
    SpanTextView *m_text = nullptr;
};

// The selected part of a cell's shown text; a selection that reaches the "…" of a cut text
// takes the part not shown along (`rest`), so that copying it copies the whole text.
QString selectedCellText(const QString &shown, int start, int end, const QString &rest);

} // namespace quorvi
