/*
 * Checks three password entries and sends the change to the user service. Edits of the fields run
 * through _checkInput, which turns the texts into the flags a page can follow. changePassword
 * applies the stricter inputFault rules, then awaits the request under a loading overlay and
 * reports the outcome as a toast. Success empties the fields, while a fault or failure keeps them
 * for another try.
 */
#include "features/settings/password/change_pwd_controller.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "user/user_service.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace quorvi {

namespace {

// The request on an instance that may be missing: its absence fails the request, not the caller.
QCoro::Task<bool> updatePasswordOn(QPointer<fendal::Fendal> instance, QString oldPassword, QString newPassword)
{
    // Thrown inside the coroutine, the exception is kept in the task and surfaces where it is
    // awaited, so a missing instance takes the same path as a failed request. The parameters are
    // values because the frame outlives the call's arguments.
    if (!instance)
        throw fendal::Exception(QStringLiteral("UserService is not initialized"));
    co_return co_await instance->user().updatePassword(std::move(oldPassword), std::move(newPassword));
}

} // namespace

ChangePwdController::ChangePwdController(const PageContext &context) : BaseController(context) {}

ChangePwdController &ChangePwdController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    // A second caller gets the same fields and flags; its route is then ignored.
    if (auto *found = registry.find<ChangePwdController>())
        return *found;
    return *registry.put<ChangePwdController>(std::make_unique<ChangePwdController>(context), route);
}

std::optional<QString> ChangePwdController::inputFault(const QString &oldPassword, const QString &newPassword,
                                                       const QString &confirmation)
{
    if (oldPassword.isEmpty())
        return QStringLiteral("password_old");
    if (newPassword.isEmpty())
        return QStringLiteral("password_new");
    // Length is tested before the confirmation: a new password of 5 units with an empty
    // confirmation gives "password_fail", not "password_again". 6 and 16 units pass, 17 fails.
    if (newPassword.size() < kMinLength || newPassword.size() > kMaxLength)
        return QStringLiteral("password_fail");
    if (confirmation.isEmpty())
        return QStringLiteral("password_again");
    if (newPassword != confirmation)
        return QStringLiteral("password_error");
    return std::nullopt;
}

void ChangePwdController::onInit()
{
    BaseController::onInit();
    for (TextEditingController *field : {&oldPasswordController, &newPasswordController, &confirmPasswordController})
        connect(field, &TextEditingController::textChanged, this, &ChangePwdController::_checkInput);
    // textChanged reports later edits only, so the flags are first set from the texts as they
    // stand.
    _checkInput();
}

void ChangePwdController::onClose()
{
    for (TextEditingController *field : {&oldPasswordController, &newPasswordController, &confirmPasswordController})
        disconnect(field, nullptr, this, nullptr);
    BaseController::onClose();
}

void ChangePwdController::_checkInput()
{
    // Only emptiness counts here: "a", "b" and "c" make canSubmit true, though inputFault would
    // still refuse "b" as too short. canSubmit comes last because it is derived from the other
    // three.
    hasOldPassword.set(!oldPasswordController.text().isEmpty());
    hasNewPassword.set(!newPasswordController.text().isEmpty());
    hasConfirmPassword.set(!confirmPasswordController.text().isEmpty());
    canSubmit.set(hasOldPassword.value() && hasNewPassword.value() && hasConfirmPassword.value());
}

QCoro::Task<> ChangePwdController::changePassword()
{
    const QString oldPassword = oldPasswordController.text();
    const QString newPassword = newPasswordController.text();
    if (const std::optional<QString> fault = inputFault(oldPassword, newPassword, confirmPasswordController.text())) {
        errorText.set(tr(*fault));
        toast(errorText.value());
        co_return;
    }
    // The controller can go away during the await, so this token is tested before a member is
    // touched again. The overlay is watched separately.
    const auto alive = liveness();
    QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading(tr(QStringLiteral("loading")));

    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // No instance: the request below fails and says so.
        fendal::dropFailure("ChangePwdController::changePassword");
    }
    CallOptions<bool> options;
    options.showLoad = false;
    options.showError = false;
    options.errorMap = QHash<qint64, QString>{{kOldPasswordWrong, tr(QStringLiteral("old_password_error"))},
                                              {kNewPasswordRefused, tr(QStringLiteral("new_password_cannot"))}};
    QString failure;
    // The handler writes into this coroutine's frame, so it must not run once the frame has ended.
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto request = updatePasswordOn(instance, oldPassword, newPassword);
    auto call = callDataService(std::move(request), std::move(options));
    const CallResult<bool> changed = co_await std::move(call);
    if (!alive)
        co_return;
    if (overlay)
        overlay->dismissLoading();
    if (!changed) {
        if (!failure.isEmpty())
            toast(failure);
        co_return;
    }
    // Clearing a filled field runs _checkInput again, which takes canSubmit back to false.
    oldPasswordController.clear();
    newPasswordController.clear();
    confirmPasswordController.clear();
    errorText.set(QString());
    toast(tr(QStringLiteral("update_success")));
}

} // namespace quorvi
