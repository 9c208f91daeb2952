#pragma once

#include "engine/observable.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class CommonButton;
class InputBoxWidget;
class PcContactController;
class PcUserDetailCommonHead;
class WindowContext;

// The right pane `verifyFriend`: the applicant's head, a remark, the account number and the
// answers "verify_success" and the red "refused"; after a refusal only "refused_label".
class PcVerifyFriendView : public QWidget {
    Q_OBJECT
public:
    PcVerifyFriendView(WindowContext &window, PcContactController &contactController, QWidget *parent = nullptr);

    Rx<bool> isRefused{false};
    TextEditingController remarkController;

    PcUserDetailCommonHead *head() const { return m_head; }
    InputBoxWidget *accountBox() const { return m_account; }
    // Null while refused.
    CommonButton *acceptButton() const { return m_accept; }
    CommonButton *refuseButton() const { return m_refuse; }
    // Null until refused.
    CommonButton *refusedLabel() const { return m_refused; }
    void accept();
    void refuse();

private:
    void rebuild();
    void followAnswer();

    WindowContext &m_window;
    QPointer<PcContactController> m_contactController;
    TextEditingController m_accountText;
    QWidget *m_content = nullptr;
    PcUserDetailCommonHead *m_head = nullptr;
    InputBoxWidget *m_account = nullptr;
    QWidget *m_answers = nullptr;
    CommonButton *m_accept = nullptr;
    CommonButton *m_refuse = nullptr;
    CommonButton *m_refused = nullptr;
};

} // namespace quorvi
