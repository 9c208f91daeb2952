/*
 * Checks, sends and stores edits of the nickname and the IM id, with one controller for each on a
 * shared base. The base fills in the present value, validates the text on each change and
 * publishes the outcome in isValid, which both send methods test first. A send compares the text
 * with the stored value, shows the loading overlay, awaits the request and stores the new value.
 * Only then does it tell the menu's and the page's controllers, as the latter reads the value back
 * from the store.
 */
#include "features/settings/profile/update_controllers.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/profile/personal_info_controller.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/dropped_failure.h"

#include <QRegularExpression>

namespace quorvi {

// Blanks at the ends do not count but inner ones do: " Anna " has length 4. The length is in
// UTF-16 units, so an emoji outside the basic plane counts as two.
bool ProfileRules::isValidNickname(const QString &input)
{
    const qsizetype length = input.trimmed().size();
    return length >= kNicknameMin && length <= kNicknameMax;
}

// Accepts ASCII letters and digits only. " ab12 " is measured as four characters, while "ab 12"
// fails at the inner blank whatever its length.
bool ProfileRules::isValidImId(const QString &input)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9]+$"));
    const QString trimmed = input.trimmed();
    return trimmed.size() >= kImIdMin && trimmed.size() <= kImIdMax && pattern.match(trimmed).hasMatch();
}

// ---- ProfileEditController ----

ProfileEditController::ProfileEditController(const PageContext &context)
    : BaseController(context)
    , m_me(&MeController::of(context.window.registry()))
    , m_personal(&PersonalInfoController::of(context.window.registry()))
{
}

void ProfileEditController::onInit()
{
    BaseController::onInit();
    QString current;
    try {
        current = currentValue();
    } catch (...) {
        fendal::dropFailure("ProfileEditController::onInit");
    }
    // The text is set before the signal is connected, so filling it in does not run the
    // validation; the explicit call below gives isValid its first value. If the present value
    // can't be read, the editor starts empty.
    textController.setText(current);
    connect(&textController, &TextEditingController::textChanged, this, &ProfileEditController::_onTextChanged);
    _validateInput();
}

void ProfileEditController::_onTextChanged()
{
    _validateInput();
}

void ProfileEditController::_validateInput()
{
    // The text is judged in its trimmed form, the same form that is sent later.
    isValid.set(passes(textController.text().trimmed()));
}

// The common way of both editors through callDataService(). The task is moved in, so each request
// can be sent once only.
QCoro::Task<CallResult<bool>> ProfileEditController::send(QCoro::Task<bool> request)
{
    auto call = callDataService(std::move(request));
    co_return co_await std::move(call);
}

// ---- UpdateNicknameController ----

UpdateNicknameController::UpdateNicknameController(const PageContext &context) : ProfileEditController(context)
{
    // The account is a parameter, so the request goes to the one current at the time of sending,
    // not at construction.
    startRequest = [](fendal::Fendal &instance, QString value) { return instance.user().updateNickname(std::move(value)); };
}

UpdateNicknameController &UpdateNicknameController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *found = registry.find<UpdateNicknameController>())
        return *found;
    // Registered under `route` on first use; while it stays registered, opening the editor again
    // finds the same controller and its text.
    return *registry.put<UpdateNicknameController>(std::make_unique<UpdateNicknameController>(context), route);
}

QString UpdateNicknameController::currentValue()
{
    return fendal().user().loginUser().nickName();
}

void UpdateNicknameController::onClose()
{
    // Cuts the link from the text before the base closes, so a late change of the text no longer
    // runs the validation.
    disconnect(&textController, nullptr, this, nullptr);
    ProfileEditController::onClose();
}

QCoro::Task<> UpdateNicknameController::updateNickname()
{
    if (!isValid.value())
        co_return;
    const auto alive = liveness();
    // Copied before the wait, so typing while the request runs does not change the name that is
    // stored below.
    const QString name = textController.text().trimmed();
    OverlayHost &overlay = window().overlay();
    std::optional<QCoro::Task<bool>> request;
    // Reading the stored name can throw as well, so the comparison lies inside the try.
    try {
        // The same name again sends nothing (no route lies above the main window to go back to).
        if (name == currentValue())
            co_return;
        overlay.showLoading();
        request.emplace(startRequest(fendal(), name));
    } catch (...) {
        fendal::dropFailure("UpdateNicknameController::updateNickname");
        overlay.dismissLoading();
        toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    auto call = send(std::move(*request));
    const CallResult<bool> sent = co_await std::move(call);
    if (!alive)
        co_return;
    overlay.dismissLoading();
    if (!sent) {
        toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    // The store comes before the two notifications, because
    // PersonalInfoController::changeNickName() reads the name from it. A failed store does not
    // undo the request, which has gone through, so the success toast still follows.
    try {
        fendal().user().loginUser().setNickName(name);
    } catch (...) {
        fendal::dropFailure("UpdateNicknameController store");
    }
    toast(tr(QStringLiteral("edit_name_complete")));
    if (m_me)
        m_me->changeNickName();
    if (m_personal)
        m_personal->changeNickName();
    // The button dims until the text changes again.
    isValid.set(false);
}

// ---- UpdateIMController ----

UpdateIMController::UpdateIMController(const PageContext &context) : ProfileEditController(context)
{
    startRequest = [](fendal::Fendal &instance, QString value) { return instance.user().updateUserIM(std::move(value)); };
}

UpdateIMController &UpdateIMController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *found = registry.find<UpdateIMController>())
        return *found;
    return *registry.put<UpdateIMController>(std::make_unique<UpdateIMController>(context), route);
}

// The IM id is the value the login data calls randomNo; updateIM() stores under that key.
QString UpdateIMController::currentValue()
{
    return fendal().user().loginUser().randomNo();
}

QCoro::Task<> UpdateIMController::updateIM()
{
    if (!isValid.value())
        co_return;
    const auto alive = liveness();
    const QString id = textController.text().trimmed();
    OverlayHost &overlay = window().overlay();
    std::optional<QCoro::Task<bool>> request;
    try {
        if (id == currentValue())
            co_return;
        overlay.showLoading();
        request.emplace(startRequest(fendal(), id));
    } catch (...) {
        const QString text = fendal::describeException(std::current_exception());
        overlay.dismissLoading();
        // The message is searched for "404" anywhere in it to pick the text of the toast. This
        // concerns errors thrown while the request is being made; one that comes back from the
        // call gets the general toast below.
        if (text.contains(QLatin1String("404")))
            toast(kMissingApiText);
        else
            toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    auto call = send(std::move(*request));
    const CallResult<bool> sent = co_await std::move(call);
    if (!alive)
        co_return;
    overlay.dismissLoading();
    if (!sent) {
        toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    try {
        // Stored before changeIm() below, which reads the id back from the login data.
        fendal().user().loginUser().saveOrDeleteStringValue(fendal::LoginUserData::keyName(fendal::LoginUserData::Key::randomNo),
                                                            id);
    } catch (...) {
        fendal::dropFailure("UpdateIMController store");
    }
    toast(tr(QStringLiteral("update_success")));
    // Unlike after a nickname change, isValid is left alone and the button stays lit. Once the id
    // is stored, a second tap with the same text ends at the comparison above and sends nothing.
    if (m_me)
        m_me->changeIm();
    if (m_personal)
        m_personal->changeIm();
}

} // namespace quorvi
