#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <optional>

namespace quorvi {

// The password page's entries and their check. Registered when the settings tab is built and
// kept: the fields keep their text between settings pages; success empties them.
class ChangePwdController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kMinLength = 6;
    static constexpr int kMaxLength = 16;
    static constexpr qint64 kOldPasswordWrong = 20068;
    static constexpr qint64 kNewPasswordRefused = 90015;

    explicit ChangePwdController(const PageContext &context);
    // The registered one; registers one (for `route`) when none is.
    static ChangePwdController &of(const PageContext &context, const QString &route);

    // The key of the first fault of the entries, in the page's order; none when they can be sent.
    // Lengths count UTF-16 units; passwords compare exactly.
    static std::optional<QString> inputFault(const QString &oldPassword, const QString &newPassword,
                                             const QString &confirmation);

    TextEditingController oldPasswordController;
    TextEditingController newPasswordController;
    TextEditingController confirmPasswordController;
    Rx<bool> hasOldPassword{false};
    Rx<bool> hasNewPassword{false};
    Rx<bool> hasConfirmPassword{false};
    Rx<bool> hideOldPassword{true};
    Rx<bool> hideNewPassword{true};
    Rx<bool> hideConfirmPassword{true};
    Rx<bool> canSubmit{false};
    Rx<QString> errorText{QString()};

    // The OK button: reports the first fault as a toast, else sends the change.
    QCoro::Task<> changePassword();

protected:
    void onInit() override;
    void onClose() override;

private:
    void _checkInput();
    using BaseController::tr;
};

} // namespace quorvi
