#pragma once

#include "base/base_controller.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class CommonButton;
class CommonFormField;
class FendalManager;
class OverlayDialog;
class WindowContext;

// The add-friend dialog's boxes and its application (made with the dialog, never registered).
class PcAddFriendAlertController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kMessageLimit = 200;
    static constexpr int kRemarkLimit = 20;

    using BaseController::BaseController;

    TextEditingController remarkController;
    TextEditingController messageController;
    Rx<bool> showRemarkClear{false};

    // Empties both boxes.
    void clearPreEdit();
    // Applies for the friendship of `user`; true once sent.
    QCoro::Task<bool> addFriends(fendal::UserModel user);
    void dispose();

private:
    bool m_disposed = false;
};

// The dialog "request_to_add_friends" that the user popup opens: the application message (at
// most 200 characters, 3 lines) and the remark (at most 20 characters), "cancel" and "complete".
class PcAddFriendAlert : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("PcAddFriendAlert");
    static constexpr int kWidth = 364;

    // Opens it centred, without animation; a tap on the mask does not close it.
    static OverlayDialog *show(WindowContext &window, FendalManager &instances, fendal::UserModel user);

    PcAddFriendAlert(WindowContext &window, FendalManager &instances, fendal::UserModel user, QWidget *parent = nullptr);
    ~PcAddFriendAlert() override;

    PcAddFriendAlertController &controller() const { return *m_controller; }
    CommonFormField *messageField() const { return m_message; }
    CommonFormField *remarkField() const { return m_remark; }
    CommonButton *cancelButton() const { return m_cancel; }
    CommonButton *completeButton() const { return m_complete; }
    void pressComplete();
    void pressCancel();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WindowContext &m_window;
    fendal::UserModel m_user;
    PcAddFriendAlertController *m_controller;
    CommonFormField *m_message;
    CommonFormField *m_remark;
    CommonButton *m_cancel;
    CommonButton *m_complete;
};

} // namespace quorvi
