#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

// Account deletion: the account's phone number (or e-mail address), a verification code and the
// delete button. The server decides on the deletion; the code typed here is not part of it.
// Registered when the settings tab is built and kept; one code request and one countdown run at
// a time.
class DeleteAccountController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kTickMs = 1000;
    static constexpr qint64 kCodeTooSoon = 81011;
    static inline const QString kDefaultAreaCode = QStringLiteral("55");

    explicit DeleteAccountController(const PageContext &context);
    ~DeleteAccountController() override;
    // The registered one; registers one (for `route`) when none is.
    static DeleteAccountController &of(const PageContext &context, const QString &route);

    TextEditingController phoneController;
    TextEditingController emailController;
    TextEditingController codeController;
    Rx<QString> areaCode{kDefaultAreaCode};
    Rx<int> loginType{0}; // 0 phone, 1 e-mail
    Rx<QString> codeButtonText{QString()};
    Rx<int> countdown{kCountdownSeconds};
    Rx<QString> countdownText{QString()};
    Rx<bool> hasPhone{false};
    Rx<bool> hasEmail{false};
    Rx<bool> hasCode{false};
    Rx<bool> canDelete{false};
    Rx<bool> canSendCode{false};
    FocusNode emailFocusNode;
    FocusNode phoneFocusNode;
    FocusNode codeFocusNode;

    // The e-mail rule: contains "@" and ends with ".com" (case counts).
    static bool isValidEmail(const QString &email);

    // The boxes' validators: each looks at its own field, whatever it is given.
    std::optional<QString> phoneValidator(const QString &value) const;
    std::optional<QString> emailVerify(const QString &value) const;
    std::optional<QString> codeVerify(const QString &value) const;

    // The code button: asks for a code only when one may be asked for and none is counting down.
    QCoro::Task<> codeClick();
    // The delete button: the confirmation dialog, then the deletion.
    void confirmDeleteAccount();
    QCoro::Task<> _performDeleteAccount();

    bool isCountingDown() const;
    bool isRequestingCode() const { return m_requestingCode; }

protected:
    void onInit() override;
    void onClose() override;

private:
    void _initListeners();
    QCoro::Task<> _getCurrentLoginType();
    void _changeDeleteButtonStatus();
    QCoro::Task<bool> _sendPhoneCode();
    QCoro::Task<bool> _sendEmailCode();
    void _initTimer();
    void onTick();
    using BaseController::tr;

    fendal::ClockTimer *countdownTimer = nullptr;
    bool m_requestingCode = false;
};

} // namespace quorvi
