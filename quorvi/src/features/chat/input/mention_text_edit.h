#pragma once

#include "features/chat/input/at_text_span_controller.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QPointer>

namespace quorvi {

class BaseTextEditingController;
class MentionHighlighter;

// The plain text field of the chat input, bound to an AtTextSpanController: every edit of the
// field goes through the controller's value setter, and every change of the value (the mention
// steps, an insertion, a restored draft) shows in the field. Mentions are drawn in the mention
// colour, never while an input method composes. Undo and redo are off: they would bring text
// back without its mentions.
class MentionTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static inline const QColor kMentionColor = QColor::fromRgba(AtTextSpanController::kMentionColor);

    explicit MentionTextEdit(AtTextSpanController &controller, QWidget *parent = nullptr);
    ~MentionTextEdit() override;

    AtTextSpanController &controller() const { return *m_controller; }
    // How the text is drawn now.
    const QList<TextSpanRun> &runs() const { return m_runs; }
    // The field's text with line breaks as "\n" (what the controller holds).
    QString editorText() const;
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // The colour a mention is drawn in at `offset`; invalid where the text has its own colour.
    QColor colourAt(int offset) const;

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // The field changed: its text and selection become the controller's value.
    void syncFromEditor();
    // The controller's value changed: the field shows it, drawn anew.
    void applyValue();
    TextEditingValue editorValue() const;

    QPointer<AtTextSpanController> m_controller;
    MentionHighlighter *m_highlighter = nullptr;
    BaseTextEditingController *m_plainComposing = nullptr;
    QList<TextSpanRun> m_runs;
    QString m_preedit;
    bool m_applying = false;
    bool m_inDocumentEdit = false;
    bool m_wasComposing = false;
};

} // namespace quorvi
