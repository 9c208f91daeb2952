/*
 * Runs the account deletion flow: it fills in the account's phone or e-mail, requests a
 * verification code, counts down until the next request, and deletes the account after a
 * confirmation. Text changes in the three fields feed the state values that decide whether a code
 * can be sent and whether deletion is offered. Requests go through small free coroutines into
 * callDataService, and a missing fendal instance becomes a failed request or an error toast. Work
 * that resumes after a suspension tests a liveness token or a guarded pointer first, because the
 * controller or overlay may be gone by then. A successful deletion ends in the login manager's
 * logout.
 */
#include "features/settings/delete_account/delete_account_controller.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "manager/login_manager.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcDeleteAccount, "quorvi.settings.delete_account")

const QColor kDestroyColor{0xF7, 0x44, 0x61};

// Throws on a null instance instead of returning null. The three coroutines below call it in their
// own bodies, so the exception is stored in their task and surfaces where that task is awaited,
// not where it is created.
fendal::UserService &userOf(QPointer<fendal::Fendal> instance)
{
    if (!instance)
        throw fendal::Exception(QStringLiteral("UserService is not initialized"));
    return instance->user();
}

// Parameters are taken by value because a coroutine keeps its own copies in its frame; a reference
// to a caller's temporary could dangle once the task suspends.
QCoro::Task<bool> sendPhoneCodeOn(QPointer<fendal::Fendal> instance, QString area, QString phone)
{
    fendal::UserService &user = userOf(instance);
    co_return co_await user.sendPhoneCode(std::move(area), std::move(phone));
}

QCoro::Task<bool> sendEmailCodeOn(QPointer<fendal::Fendal> instance, QString email)
{
    fendal::UserService &user = userOf(instance);
    co_return co_await user.sendEmailCode(std::move(email));
}

QCoro::Task<bool> deleteAccountOn(QPointer<fendal::Fendal> instance)
{
    fendal::UserService &user = userOf(instance);
    co_return co_await user.deleteAccount();
}

} // namespace

// The button label has to start as the get_code_value text, since codeClick compares against it.
// countdownText starts with a different text and reaches the button only through onTick.
DeleteAccountController::DeleteAccountController(const PageContext &context) : BaseController(context)
{
    codeButtonText.set(tr(QStringLiteral("get_code_value")));
    countdownText.set(tr(QStringLiteral("register_send")));
}

DeleteAccountController::~DeleteAccountController() = default;

// Finds or creates the shared instance. Ownership moves into the registry, so callers get a
// reference and must not delete it.
DeleteAccountController &DeleteAccountController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *found = registry.find<DeleteAccountController>())
        return *found;
    return *registry.put<DeleteAccountController>(std::make_unique<DeleteAccountController>(context), route);
}

void DeleteAccountController::onInit()
{
    BaseController::onInit();
    // Connected before the login data is read, so that filling in the phone or e-mail runs the
    // listeners and updates the has and can values.
    _initListeners();
    fendal::runDetached(_getCurrentLoginType(), this, QStringLiteral("DeleteAccountController login type"));
}

void DeleteAccountController::onClose()
{
    // The timer does not exist until a code request has succeeded, hence the null test.
    if (countdownTimer)
        countdownTimer->stop();
    for (TextEditingController *field : {&phoneController, &emailController, &codeController})
        disconnect(field, nullptr, this, nullptr);
    BaseController::onClose();
}

// Each listener records whether its field has text and then recomputes both permissions, because
// deletion depends on the account field and the code field together.
void DeleteAccountController::_initListeners()
{
    connect(&phoneController, &TextEditingController::textChanged, this, [this](const QString &text) {
        hasPhone.set(!text.isEmpty());
        _changeDeleteButtonStatus();
    });
    connect(&emailController, &TextEditingController::textChanged, this, [this](const QString &text) {
        hasEmail.set(!text.isEmpty());
        _changeDeleteButtonStatus();
    });
    connect(&codeController, &TextEditingController::textChanged, this, [this](const QString &text) {
        hasCode.set(!text.isEmpty());
        _changeDeleteButtonStatus();
    });
}

// Picks the page kind from the stored account: a non-empty phone wins, and the e-mail is used
// otherwise. There is no suspension point inside, so it runs through in one go.
QCoro::Task<> DeleteAccountController::_getCurrentLoginType()
{
    try {
        fendal::LoginUserData &account = fendal().user().loginUser();
        const QString phone = account.phone();
        if (!phone.isEmpty()) {
            // Set before the text, because the text listener ends in _changeDeleteButtonStatus,
            // which chooses its rule by loginType.
            loginType.set(0);
            phoneController.setText(phone);
        } else {
            loginType.set(1);
            emailController.setText(account.email());
        }
    } catch (...) {
        // Stays a phone page with an empty field.
        fendal::dropFailure("DeleteAccountController::_getCurrentLoginType");
    }
    co_return;
}

bool DeleteAccountController::isValidEmail(const QString &email)
{
    return !email.isEmpty() && email.endsWith(QLatin1String(".com")) && email.contains(QLatin1Char('@'));
}

void DeleteAccountController::_changeDeleteButtonStatus()
{
    if (loginType.value() == 1) {
        const bool valid = isValidEmail(emailController.text());
        canSendCode.set(valid);
        canDelete.set(valid && !codeController.text().isEmpty());
        return;
    }
    // Counts characters of whatever kind, not just digits. With a code typed, "123456" (6) allows
    // deletion but no code request; "1234567" (7) allows both.
    const qsizetype digits = phoneController.text().size();
    canDelete.set(digits >= 6 && !codeController.text().isEmpty());
    canSendCode.set(digits > 6);
}

// An empty optional means the field is accepted. The three validators test only for emptiness; the
// length and address rules are applied in _changeDeleteButtonStatus.
std::optional<QString> DeleteAccountController::phoneValidator(const QString &) const
{
    if (!phoneController.text().isEmpty())
        return std::nullopt;
    return tr(QStringLiteral("login_phone_tips"));
}

std::optional<QString> DeleteAccountController::emailVerify(const QString &) const
{
    if (!emailController.text().isEmpty())
        return std::nullopt;
    return tr(QStringLiteral("login_email_tips"));
}

std::optional<QString> DeleteAccountController::codeVerify(const QString &) const
{
    if (!codeController.text().isEmpty())
        return std::nullopt;
    return tr(QStringLiteral("register_validator_code"));
}

bool DeleteAccountController::isCountingDown() const
{
    return countdownTimer && countdownTimer->isActive();
}

QCoro::Task<> DeleteAccountController::codeClick()
{
    // The label and the timer are both tested because they change at different moments: for the
    // first second after a start the label still reads get_code_value while the timer already
    // runs. m_requestingCode covers the time before that, while the request is under way.
    if (!canSendCode.value() || codeButtonText.value() != tr(QStringLiteral("get_code_value")) || isCountingDown() ||
        m_requestingCode)
        co_return;
    // Taken before the await; once the controller is gone, no member may be touched, not even to
    // reset m_requestingCode.
    const auto alive = liveness();
    m_requestingCode = true;
    auto sending = loginType.value() == 0 ? _sendPhoneCode() : _sendEmailCode();
    const bool sent = co_await std::move(sending);
    if (!alive)
        co_return;
    m_requestingCode = false;
    if (!sent)
        co_return;
    _initTimer();
    showToastTextCenter(window().overlay(), tr(QStringLiteral("send_validator_success")));
}

// Yields true only when the call produced a result and that result is true. After the await it
// reads just the local answer, so it needs no liveness test; codeClick makes that test before
// using members.
QCoro::Task<bool> DeleteAccountController::_sendPhoneCode()
{
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // The request fails and says so.
        fendal::dropFailure("DeleteAccountController::_sendPhoneCode");
    }
    CallOptions<bool> options;
    options.errorMap = QHash<qint64, QString>{{kCodeTooSoon, tr(QStringLiteral("send_code_later"))}};
    // A null instance is passed on deliberately: userOf throws inside this task, so the failure
    // travels through callDataService like a failed request.
    auto request = sendPhoneCodeOn(instance, areaCode.value(), phoneController.text());
    auto call = callDataService(std::move(request), std::move(options));
    const CallResult<bool> answer = co_await std::move(call);
    co_return answer && *answer;
}

QCoro::Task<bool> DeleteAccountController::_sendEmailCode()
{
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // The request fails and says so.
        fendal::dropFailure("DeleteAccountController::_sendEmailCode");
    }
    CallOptions<bool> options;
    options.errorMap = QHash<qint64, QString>{{kCodeTooSoon, tr(QStringLiteral("send_code_later"))}};
    auto request = sendEmailCodeOn(instance, emailController.text());
    auto call = callDataService(std::move(request), std::move(options));
    const CallResult<bool> answer = co_await std::move(call);
    co_return answer && *answer;
}

// Creates the timer on first use and reuses it later. The connection belongs inside the branch,
// since connecting on each start would make one timeout run onTick several times.
void DeleteAccountController::_initTimer()
{
    if (!countdownTimer) {
        countdownTimer = new fendal::ClockTimer(this);
        connect(countdownTimer, &fendal::ClockTimer::timeout, this, &DeleteAccountController::onTick);
    }
    countdownTimer->setSingleShot(false);
    countdownTimer->start(kTickMs);
}

// Counts down once per kTickMs. From 60 the first tick shows "59s" and the 60th shows "0s"; the
// 61st stops the timer, restores the label and puts countdown back to 60 for the next start.
void DeleteAccountController::onTick()
{
    if (countdown.value() != 0) {
        countdown.set(countdown.value() - 1);
        countdownText.set(QString::number(countdown.value()) + QLatin1Char('s'));
    } else {
        countdownTimer->stop();
        countdownText.set(tr(QStringLiteral("get_code_value")));
        countdown.set(kCountdownSeconds);
    }
    codeButtonText.set(countdownText.value());
}

void DeleteAccountController::confirmDeleteAccount()
{
    if (!canDelete.value())
        return;
    AlertDialogOptions options;
    options.title = tr(QStringLiteral("prompt"));
    options.content = tr(QStringLiteral("delete_account_confirm_msg"));
    options.button2Text = tr(QStringLiteral("destroy"));
    options.button2Color = kDestroyColor;
    // The dialog holds this callback and may outlast the controller, so it keeps a guarded pointer
    // instead of a bare this.
    options.button2OnPressed = [self = QPointer<DeleteAccountController>(this)] {
        if (self)
            fendal::runDetached(self->_performDeleteAccount(), self, QStringLiteral("DeleteAccountController delete"));
    };
    CommonDialog::showAlertDialog(window().overlay(), tr(QStringLiteral("cancel")), std::move(options));
}

QCoro::Task<> DeleteAccountController::_performDeleteAccount()
{
    const auto alive = liveness();
    // Overlay and login manager are fetched up front, as window() and pageContext() belong to the
    // controller, which may be gone after the await.
    QPointer<OverlayHost> overlay(&window().overlay());
    QPointer<LoginManager> login = pageContext().login;
    overlay->showLoading();
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        fendal::dropFailure("DeleteAccountController::_performDeleteAccount");
        // Nothing has suspended yet, so the overlay is used here without a null test. The loading
        // indicator must come down on this early exit too.
        overlay->dismissLoading();
        showToastTextCenter(*overlay, tr(QStringLiteral("operation_failure")));
        co_return;
    }
    auto request = deleteAccountOn(instance);
    auto call = callDataService(std::move(request));
    const CallResult<bool> deleted = co_await std::move(call);
    // Done before the liveness test; otherwise a controller closed during the request would leave
    // the loading indicator up.
    if (overlay)
        overlay->dismissLoading();
    if (!alive || !deleted || !*deleted)
        co_return;
    qCInfo(lcDeleteAccount) << "account deleted";
    if (overlay)
        showToastTextCenter(*overlay, tr(QStringLiteral("destroy_success")));
    // Logout is tied to the login manager rather than to this controller, whose part is finished
    // here.
    if (login)
        fendal::runDetached(login->handleLogout(), login, QStringLiteral("handleLogout"));
}

} // namespace quorvi
