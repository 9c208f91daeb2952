#pragma once

#include "base/base_controller.h"
#include "model/group_model.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace quorvi {

// What a delete that the user was asked to confirm came to: a cancelled question is no failure.
enum class DeleteOutcome { deleted, failed, cancelled };

// The one desktop chat pane's controller, re-targeted at every opened chat, as the shell sees it:
// "when a chat is open" is `registry.find<ChatPaneController>()`. It is a page controller (the
// chat's own controller derives from it, and a controller has one QObject base), so it lives
// beside BaseController rather than with the kernel's other screen interfaces
// (engine/screen_controllers.h), which cannot know BaseController.
class ChatPaneController : public BaseController {
    Q_OBJECT
public:
    using RegistryKey = ChatPaneController;
    using BaseController::BaseController;

    virtual void setupChannel(QString channel, QString name, QString targetId, qint64 targetMsgPubTime) = 0;
    // The input box takes the keyboard focus when it can.
    virtual void focusInput() = 0;
    // Reloads the open chat's pinned messages.
    virtual void getPinList() = 0;
    virtual void setVoiceCallPermission(bool allowed) = 0;
    // Reloads the users in the open chat's voice room (a voice-call message concerns the chat).
    virtual void requestVoiceUserList() = 0;
    // The channel of the open chat; empty while none is open.
    virtual QString currentChannelId() const = 0;

    // The chat's actions on one of its messages that other screens (the media preview, the
    // history) run. Until the chat offers one, it is written to the log and does nothing.
    // Saves the message's file into the picked folder (else the downloads folder), telling the
    // outcome.
    virtual QCoro::Task<> handleFileSave(fendal::MessageModelPtr message,
                                         std::optional<QString> pcPickedFileSavedLocalPath = std::nullopt);
    // Opens the message's file when it is on disk, else its download card.
    virtual void openFile(fendal::MessageModelPtr message);
    // Scrolls to the loaded message of that time token and highlights it.
    virtual void jumpToMessageByTime(qint64 timeToken);
    // Asks for confirmation, then deletes.
    virtual QCoro::Task<DeleteOutcome> handleMsgDeleteConfirm(QList<fendal::MessageModelPtr> messages);
    // Deletes without asking (the caller has asked); true when they were deleted.
    virtual QCoro::Task<bool> handleMsgDelete(QList<fendal::MessageModelPtr> messages);

    // The chat's side panel (user information or group management) is open.
    Rx<bool> isShowSettingPanel{false};
    // Leaves the open chat before the shell empties the current channel (an account switch): what
    // the input holds becomes the chat's draft.
    virtual void closeChat() {}
    // Reloads the peer of an open one-to-one chat (its remark or blacklist changed).
    virtual void reloadPeer() {}
    // Drops the translations of the open chat's messages still on their way (a language switch).
    virtual void cancelTranslate() {}

    // --- what the group panel reads and changes of an open group chat ---
    // The open chat's target: a group chat's group id in decimal.
    virtual QString chatTargetId() const { return {}; }
    // The group of the open group chat as the chat holds it; none before it is read.
    virtual std::optional<fendal::GroupModel> chatGroupInfo() const { return std::nullopt; }
    // The panel renamed the group: the chat takes it and reads it again, so its title follows.
    virtual void groupInfoChanged(fendal::GroupModel group) { Q_UNUSED(group); }
    // The panel muted or unmuted the chat.
    virtual void setChatMute(bool isMute) { Q_UNUSED(isMute); }
};

} // namespace quorvi
