#pragma once

#include "base/base_controller.h"
#include "features/chat/chat_draft.h"
#include "features/chat/input/at_text_span_controller.h"

#include <QList>
#include <optional>

namespace quorvi {

class FocusNode;

// The chat input's logic shared by the layouts: the text with its mentions and the field's
// focus, wired to the open chat (a typed "@" opens the mention list in a group chat, a removed
// mention closes it, the list searches with the keyword). It is what a draft is saved from and
// restored into, and it keeps the unsent text aside while an own message is edited.
class ChatInputBaseController : public BaseController, public ChatDraftInput {
    Q_OBJECT
public:
    explicit ChatInputBaseController(const PageContext &context, QObject *parent = nullptr);
    ~ChatInputBaseController() override;

    AtTextSpanController *const textController;
    // Made by the layout's controller in its onInit; null before.
    FocusNode *contentFocusNode = nullptr;

    void handleInputTextChange(const QString &oldText, const QString &newText);
    // Inserts the members picked in the mention list, replacing the typed "@" and keyword.
    void membersSelect(const QList<fendal::UserModel> &members);

    // Editing an own message: what the input holds is kept aside (the first time only) and the
    // message's text and mentions take its place.
    void beginEdit(const fendal::MessageModel &message, bool withMentions);
    // Leaving edit mode (sent or closed): the input is emptied and what it held before the edit
    // comes back.
    void endEdit();
    bool hasStashedInput() const { return m_stash.has_value(); }
    // Another chat opens: the input is emptied and nothing is kept aside.
    void resetInput();

    // ChatDraftInput: while editing, the draft is the text kept aside.
    QString draftText() const override;
    QList<AtFriendRange> draftMentions() const override;
    void restoreDraft(QList<AtFriendRange> mentions, QString text) override;

protected:
    void onReady() override;
    void onClose() override;

private:
    struct Stash {
        QString text;
        QList<AtFriendRange> mentions;
    };
    void afterFrame(std::function<void()> work);

    int m_listener = 0;
    std::optional<Stash> m_stash;
};

} // namespace quorvi
