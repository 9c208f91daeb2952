#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/conversation_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QMetaObject>

namespace quorvi {

class ChatNavigation;

// The conversation list of one library instance: the stored rows in the service's order, reloaded
// whole on every conversation event of the bound instance (last reload started wins), pinning and
// deleting a row.
class ConversationBaseController : public BaseController {
    Q_OBJECT
public:
    ConversationBaseController(const PageContext &context, ChatNavigation &chats, QObject *parent = nullptr);
    ~ConversationBaseController() override;

    // The rows, in display order, each with its draft text.
    RxList<fendal::ConversationModel> conversationList;
    // The listener on the bound instance's conversation stream.
    QMetaObject::Connection conversationSubscription;

    // Reads the stored rows of the bound instance; a missing service ends it with a log line.
    QCoro::Task<> loadData();
    // Pins an unpinned row and unpins a pinned one, then reloads.
    QCoro::Task<> setupTopStatus(fendal::ConversationModel row);
    // Asks for confirmation, deletes the stored messages of the row's channel, then hides the row.
    // True once both are done; false when cancelled or when the deletion failed (a toast says so
    // and the row stays).
    QCoro::Task<bool> deleteAllMessage(fendal::ConversationModel row);

    ChatNavigation &chats() const { return m_chats; }

protected:
    void onInit() override;
    void onClose() override;
    void setupSubscription();
    // Starts loadData without waiting.
    void reload();

private:
    ChatNavigation &m_chats;
    quint64 m_loadGeneration = 0;
};

class PcConversationController;

// How the shell's side menu reaches the desktop conversation list.
class PcConversationListLink : public ConversationListController {
public:
    explicit PcConversationListLink(PcConversationController &controller) : m_controller(controller) {}
    void switchAccount() override;
    QList<fendal::ConversationModel> conversationRows() const override;

private:
    PcConversationController &m_controller;
};

// The desktop conversation list: starts on the main account and follows the side menu's account.
class PcConversationController : public ConversationBaseController {
    Q_OBJECT
public:
    PcConversationController(const PageContext &context, ChatNavigation &chats, QObject *parent = nullptr);

    // 0: the conversation list (or the search results); 1: the club member list.
    Rx<int> paneMode{0};
    // The bound account supports a club (support type 1).
    Rx<bool> isClubSupport{false};

    // Re-binds to the selected account: pending requests cancelled, the open chat closed (its
    // input kept as its draft), the list reloaded and the support flag read again.
    void switchAccount();
    ConversationListController &listLink() { return m_link; }

    // The button beside the title: picks members, creates the group and opens its chat.
    QCoro::Task<> onCreateGroupAction();
    // "me,a,b": the own nickname and the picked users' nicknames, cut to 50 UTF-16 code units
    // without splitting a character.
    static QString createGroupName(const QString &myNickName, const QList<fendal::UserModel> &users);

private:
    QCoro::Task<> loadAccountUserInfo();

    PcConversationListLink m_link{*this};
};

} // namespace quorvi
