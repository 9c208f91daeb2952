#pragma once

#include "base/base_controller.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatNavigation;
class CommonButton;
class InputBoxWidget;
class OverlayDialog;
class PcUserDetailCommonHead;
class WindowContext;

// The friend shown in the contacts tab's right pane.
class PcUserDetailController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;

    Rx<fendal::UserModel> detailUser{fendal::UserModel{}};

    // The registered one, registered first when missing.
    static PcUserDetailController &ensure(const PageContext &context);
    // Registers it when missing and shows `user`.
    static void show(const PageContext &context, const fendal::UserModel &user);

    // Deletes the shown friend: the right pane empties, the contact list reloads.
    QCoro::Task<> deleteFriend();
};

// The right pane `userDetail`: the head, the remark (editable in place, never stored here), the
// account number, "send_message" and the red "delete_friends". The controller leaves the
// registry with the pane.
class PcUserDetailView : public QWidget {
    Q_OBJECT
public:
    PcUserDetailView(WindowContext &window, PcUserDetailController &controller, ChatNavigation &chats,
                     QWidget *parent = nullptr);
    ~PcUserDetailView() override;

    PcUserDetailCommonHead *head() const { return m_head; }
    InputBoxWidget *remarkBox() const { return m_remarkBox; }
    InputBoxWidget *accountBox() const { return m_accountBox; }
    CommonButton *sendButton() const { return m_send; }
    CommonButton *deleteButton() const { return m_delete; }
    // The confirmation of the deletion while it is open.
    OverlayDialog *confirmation() const;
    // Presses "delete_friends".
    void askDelete();

private:
    void rebuild();

    WindowContext &m_window;
    QPointer<PcUserDetailController> m_controller;
    ChatNavigation &m_chats;
    TextEditingController m_remark;
    TextEditingController m_account;
    QWidget *m_content = nullptr;
    PcUserDetailCommonHead *m_head = nullptr;
    InputBoxWidget *m_remarkBox = nullptr;
    InputBoxWidget *m_accountBox = nullptr;
    CommonButton *m_send = nullptr;
    CommonButton *m_delete = nullptr;
    QPointer<OverlayDialog> m_confirm;
};

} // namespace quorvi
