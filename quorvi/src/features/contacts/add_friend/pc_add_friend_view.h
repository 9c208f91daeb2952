#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatNavigation;
class CommonButton;
class InputBoxWidget;
class OneLineText;
class PcAddFriendController;
class PcSearchField;
class PcUserDetailCommonHead;
class ThrottleButton;
class WindowContext;

// The add-friend search in the contacts tab's left pane: the search row with "cancel", and below
// it the found account's row, the no-data view or nothing. It registers its controller while it
// lives.
class PcAddFriendView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 40;

    PcAddFriendView(const PageContext &context, QWidget *parent = nullptr);
    ~PcAddFriendView() override;

    PcAddFriendController *controller() const;
    PcSearchField *searchField() const { return m_field; }
    ThrottleButton *cancelButton() const { return m_cancel; }
    // The result row (null while none is shown) and the no-data view.
    ThrottleButton *resultRow() const { return m_resultRow; }
    OneLineText *resultName() const { return m_resultName; }
    QWidget *noData() const { return m_noData; }

private:
    void followResult();

    WindowContext &m_window;
    QPointer<PcAddFriendController> m_controller;
    PcSearchField *m_field;
    ThrottleButton *m_cancel;
    QWidget *m_panel;
    QWidget *m_noData;
    ThrottleButton *m_resultRow = nullptr;
    OneLineText *m_resultName = nullptr;
};

// The right pane `addFriend`: the found user's head, the remark and the message, and
// "add_contacts". A service account shows its head without the button.
class PcAddFriendRightView : public QWidget {
    Q_OBJECT
public:
    PcAddFriendRightView(WindowContext &window, PcAddFriendController &controller, QWidget *parent = nullptr);

    PcUserDetailCommonHead *head() const { return m_head; }
    InputBoxWidget *remarkBox() const { return m_remark; }
    InputBoxWidget *messageBox() const { return m_message; }
    // Null for a service account.
    CommonButton *addButton() const { return m_add; }

private:
    QPointer<PcAddFriendController> m_controller;
    PcUserDetailCommonHead *m_head;
    InputBoxWidget *m_remark;
    InputBoxWidget *m_message;
    CommonButton *m_add = nullptr;
};

} // namespace quorvi
