#pragma once

#include "features/chat/rows/chat_row_context.h"

#include <QWidget>

namespace quorvi {

class CellText;

// The cell that renders a message's body inside its bubble, chosen by the content type (a
// reply's is its sub-type). A row that shows another message keeps its cell when the kind stays.
class PcChatBodyItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 30;

    enum class CellKind {
        unknownText, text, image, video, file, card, audio, voiceCall, gameTopUp, tribeInvalidOrder,
        orderStatusChange, botWarningNormal, botWarningCritical, matchOrder,
    };
    static constexpr int kCellKinds = int(CellKind::matchOrder) + 1;

    // The content type: `messageType`, a reply's `replyMessageType`.
    static fendal::MessageType contentType(const fendal::MessageModel &message);
    static CellKind cellKindOf(const fendal::MessageModel &message);
    // The business cards and the media keep the width their cells give them.
    static bool hasFixedWidth(CellKind kind);

    PcChatBodyItem(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message);

    CellKind cellKind() const { return m_kind; }
    QWidget *cell() const { return m_cell; }
    // The text shown by the unknown kind's cell ("[unknown_msg]"); "" for the others.
    QString plainText() const;

private:
    QWidget *makeCell(CellKind kind, const fendal::MessageModelPtr &message);
    // The text of the one-text cells.
    QString textOf(CellKind kind, const fendal::MessageModel &message) const;

    const ChatRowContext &m_context;
    CellKind m_kind = CellKind::unknownText;
    QWidget *m_cell = nullptr;
    CellText *m_text = nullptr;
};

} // namespace quorvi
