#include "features/chat/input/mention_text_edit.h"

#include "utils/base_text_editing_controller.h"

#include <QInputMethodEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace quorvi {

// Colours the mention runs of each block as the field lays it out (formats of the layout, not of
// the document: the text stays plain).
class MentionHighlighter : public QSyntaxHighlighter {
public:
    MentionHighlighter(QTextDocument *document, const QList<TextSpanRun> &runs)
        : QSyntaxHighlighter(document), m_runs(runs)
    {
        m_mention.setForeground(MentionTextEdit::kMentionColor);
    }

protected:
    void highlightBlock(const QString &text) override
    {
        const int from = currentBlock().position();
        const int to = from + int(text.size());
        // Runs are sorted: find the first that may reach into this block.
        auto it = std::lower_bound(m_runs.cbegin(), m_runs.cend(), from,
                                   [](const TextSpanRun &run, int offset) { return run.end <= offset; });
        for (; it != m_runs.cend() && it->start < to; ++it) {
            if (it->kind != TextSpanRun::Kind::mention)
                continue;
            const int start = std::max(it->start, from);
            const int end = std::min(it->end, to);
            if (end > start)
                setFormat(start - from, end - start, m_mention);
        }
    }

private:
    const QList<TextSpanRun> &m_runs;
    QTextCharFormat m_mention;
};

MentionTextEdit::MentionTextEdit(AtTextSpanController &controller, QWidget *parent)
    : QPlainTextEdit(parent), m_controller(&controller)
{
    setUndoRedoEnabled(false);
    // Files dropped here belong to the chat pane (they are sent), not to the text.
    setAcceptDrops(false);
    // Before the highlighter: an edit reaches the controller first, so that the highlighter
    // draws the edited block with the mentions as they stand after it.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        m_inDocumentEdit = true;
        syncFromEditor();
        m_inDocumentEdit = false;
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MentionTextEdit::syncFromEditor);
    connect(this, &QPlainTextEdit::selectionChanged, this, &MentionTextEdit::syncFromEditor);
    m_highlighter = new MentionHighlighter(document(), m_runs);
    m_plainComposing = new BaseTextEditingController(this);
    m_plainComposing->attach(this);
    connect(&controller, &AtTextSpanController::valueChanged, this, &MentionTextEdit::applyValue);
    connect(&controller, &QObject::destroyed, this, [this] { m_controller = nullptr; });
    applyValue();
}

MentionTextEdit::~MentionTextEdit() = default;

QString MentionTextEdit::editorText() const
{
    QString text = document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

TextEditingValue MentionTextEdit::editorValue() const
{
    const QTextCursor cursor = textCursor();
    TextEditingValue value{editorText(), cursor.anchor(), cursor.position(), -1, -1};
    if (!m_preedit.isEmpty()) {
        // The composed text is not in the document yet: it sits at the caret.
        value.composingStart = cursor.position();
        value.composingEnd = cursor.position();
    }
    return value;
}

void MentionTextEdit::syncFromEditor()
{
    if (m_applying || !m_controller)
        return;
    TextEditingValue value = editorValue();
    if (value == m_controller->value())
        return;
    m_controller->setValue(std::move(value));
}

QColor MentionTextEdit::colourAt(int offset) const
{
    const QTextBlock block = document()->findBlock(offset);
    if (!block.isValid() || !block.layout())
        return {};
    const int at = offset - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.start <= at && at < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color();
    }
    return {};
}

void MentionTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    QPlainTextEdit::inputMethodEvent(event);
    m_preedit = event->preeditString();
    syncFromEditor();
}

void MentionTextEdit::applyValue()
{
    if (!m_controller)
        return;
    AtTextSpanController &controller = *m_controller;
    const TextEditingValue value = controller.value();
    // The runs first: the edit below has the highlighter draw the changed blocks with them.
    QList<TextSpanRun> runs = controller.buildTextSpan(true);
    const bool runsChanged = runs != m_runs;
    m_runs = std::move(runs);
    const bool composing = value.isComposing();

    const QString current = editorText();
    m_applying = true;
    // An edit of the field itself: the highlighter draws the edited blocks after this.
    bool edited = m_inDocumentEdit;
    if (current != value.text) {
        // Only the part that differs is replaced: the view keeps its place.
        const int oldLength = int(current.size());
        const int newLength = int(value.text.size());
        const int shorter = std::min(oldLength, newLength);
        int prefix = 0;
        while (prefix < shorter && current.at(prefix) == value.text.at(prefix))
            ++prefix;
        int suffix = 0;
        while (suffix < shorter - prefix && current.at(oldLength - 1 - suffix) == value.text.at(newLength - 1 - suffix))
            ++suffix;
        QTextCursor edit(document());
        edit.setPosition(prefix);
        edit.setPosition(oldLength - suffix, QTextCursor::KeepAnchor);
        edit.insertText(value.text.mid(prefix, newLength - suffix - prefix));
        edited = true;
    }
    const int length = int(value.text.size());
    QTextCursor cursor = textCursor();
    if (value.hasValidSelection()) {
        cursor.setPosition(std::clamp(value.selectionBase, 0, length));
        cursor.setPosition(std::clamp(value.selectionExtent, 0, length), QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    if (cursor != textCursor())
        setTextCursor(cursor);
    m_applying = false;

    // Runs that changed without an edit of their blocks (a composition began or ended, the
    // mentions were set on an unchanged text) are drawn again everywhere.
    if (!edited && (runsChanged || composing != m_wasComposing))
        m_highlighter->rehighlight();
    m_wasComposing = composing;

    // A text set by the program has no caret: the field's (at the end) becomes the value's.
    if (!value.hasValidSelection())
        syncFromEditor();
}

} // namespace quorvi
