#pragma once

#include "base/base_controller.h"
#include "engine/observable.h"
#include "model/conversation_model.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace quorvi {

class AnimationController;
class PcChatController;

// The state of a one-to-one chat's settings panel: the peer, the chat's conversation row, the
// remark being edited and the panel's actions. Every load carries a generation, so an answer
// that a newer load (another show, another chat) has overtaken is dropped.
class PCChatUserInfoController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 300;

    PCChatUserInfoController(const PageContext &context, PcChatController &chat);
    ~PCChatUserInfoController() override;

    QPointer<PcChatController> chatController;
    Rx<std::optional<fendal::UserModel>> user;
    Rx<std::optional<fendal::ConversationModel>> conversation;
    TextEditingController remarkController;
    FocusNode textFieldFocusNode;
    // The slide of the panel from the right edge (0 out, 1 in).
    AnimationController *slideController = nullptr;

    // The open chat's conversation row and peer, as the chat holds them now.
    QCoro::Task<> loadData();
    // The peer as the server has it (once, when the panel is made).
    QCoro::Task<> getUserInfo();
    // Saves the remark field's text, without its surrounding blanks, as the peer's remark.
    QCoro::Task<> modifyName();
    // Mutes or unmutes the chat on this device only.
    void modifyFriendVoice(bool muted);
    // Asks, then deletes the chat's messages from this device.
    void clearChatHistory();
    QCoro::Task<> performClearHistory(QString channel);
    void showChatHistoryDialog();

    // The channel the last load was for.
    QString loadedChannel() const { return m_loadedChannel; }

    // Opens the history window of a chat (the route table gives it).
    std::function<void(QString channel, QStringList avatars, QString name)> openHistory;

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    void applyRemark(const std::optional<fendal::UserModel> &peer);
    using BaseController::tr;

    quint64 m_loadGeneration = 0;
    QString m_loadedChannel;
};

} // namespace quorvi
