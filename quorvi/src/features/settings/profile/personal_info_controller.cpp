/*
 * Keeps the avatar address, name and id of the signed-in account in observable values, and runs
 * the change of the avatar from file dialog to upload. The values are copied from the account's
 * login data when the controller starts, when it is ready and when the selected account changes; a
 * failed read is dropped, not passed on. For a new avatar, chooseAvatar() awaits the picker and
 * then starts uploadAvatar() detached, which reports by toast. Both take a liveness token before
 * waiting and test it afterwards.
 */
#include "features/settings/profile/personal_info_controller.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/settings/menu/me_controller.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvi {

// ---- ImagePicker ----

ImagePicker::~ImagePicker()
{
    // The dialog's parent is the window or nothing, not the picker, so a picker destroyed while it
    // is open has to dispose of it.
    if (m_dialog)
        m_dialog->deleteLater();
}

QCoro::Task<std::optional<QString>> ImagePicker::pickImage(QWidget *parent)
{
    // `this` may be gone after the wait below, so the code after it uses only `self` and locals.
    const QPointer<ImagePicker> self(this);
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, QString(), start, kFilter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog = dialog;
    // open() returns at once, and the coroutine then waits for finished(), which brings the result
    // code. m_dialog is already set, so a listener of opened() can also reach the dialog through
    // dialog().
    dialog->open();
    Q_EMIT opened(dialog);
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // A dialog deleted in the meantime, for one along with its parent window, counts as a cancel.
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (self)
        self->m_dialog = nullptr;
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

// ---- PersonalInfoController ----

PersonalInfoController::PersonalInfoController(const PageContext &context)
    : m_base(context)
    , m_me(&MeController::of(context.window.registry()))
{
}

PersonalInfoController::~PersonalInfoController() = default;

// The registry is asked for the base type and the result is cast, so a missing controller and one
// of another class both give null and throw.
PersonalInfoController &PersonalInfoController::of(ControllerRegistry &registry)
{
    auto *personal = qobject_cast<PersonalInfoController *>(registry.find<PersonalInfoPageController>());
    if (!personal)
        throw fendal::Exception(QStringLiteral("the personal-information controller is registered by the settings tab"));
    return *personal;
}

void PersonalInfoController::onInit()
{
    // A failure of the base is dropped here so that the values are still read and the account
    // subscription is still made.
    try {
        m_base.init();
    } catch (...) {
        fendal::dropFailure("PersonalInfoController::onInit");
    }
    _updateUserInfo();
    // The page follows the selected account, as the menu does.
    if (FendalManager *instances = m_base.pageContext().instances) {
        instances->currentChildUserId.subscribe(this, [this, instances](const qint64 &) {
            try {
                // m_base has to move to the new account first, because _updateUserInfo() reads
                // through fendal(), which comes from it. If the move fails, the read is skipped
                // and the values stay.
                m_base.setFendal(&instances->currentFendal());
            } catch (...) {
                fendal::dropFailure("PersonalInfoController account switch");
                return;
            }
            _updateUserInfo();
        });
    }
}

void PersonalInfoController::onReady()
{
    try {
        m_base.ready();
    } catch (...) {
        fendal::dropFailure("PersonalInfoController::onReady");
    }
    // A second read after the one in onInit(), which picks up data that could not be read then.
    _updateUserInfo();
}

void PersonalInfoController::onClose()
{
    m_base.close();
}

void PersonalInfoController::readAccount(const std::function<void(fendal::Fendal &)> &read)
{
    try {
        read(fendal());
    } catch (...) {
        // "UserService is not initialized": the values stay.
        fendal::dropFailure("PersonalInfoController account data");
    }
}

void PersonalInfoController::_updateUserInfo()
{
    readAccount([this](fendal::Fendal &f) {
        fendal::LoginUserData &user = f.user().loginUser();
        avatarUrl.set(user.avatar());
        displayName.set(user.nickName());
        imId.set(user.randomNo());
    });
}

void PersonalInfoController::refreshUserInfo()
{
    _updateUserInfo();
}

// Reads the name back from the login data, so the editor must have stored the new one before it
// calls this.
void PersonalInfoController::changeNickName()
{
    readAccount([this](fendal::Fendal &f) { displayName.set(f.user().loginUser().nickName()); });
}

// The counterpart for the id, with the same condition: store first, then call.
void PersonalInfoController::changeIm()
{
    readAccount([this](fendal::Fendal &f) { imId.set(f.user().loginUser().randomNo()); });
}

QCoro::Task<> PersonalInfoController::chooseAvatar()
{
    const auto alive = liveness();
    std::optional<QString> path;
    try {
        auto pick = m_imagePicker.pickImage(m_base.window().root());
        path = co_await std::move(pick);
    } catch (...) {
        // A picker that fails is a cancelled pick.
        fendal::dropFailure("PersonalInfoController::chooseAvatar");
    }
    // The controller may have been destroyed while the dialog was open. `path` is empty after a
    // cancel or a failed pick.
    if (!alive || !path)
        co_return;
    // The name sent along is the last part of the path: /home/pics/cat.png gives cat.png.
    fendal::runDetached(uploadAvatar(*path, QFileInfo(*path).fileName()), this, QStringLiteral("uploadAvatar"));
}

// Both strings are taken by value, since chooseAvatar() ends, and its locals with it, while the
// upload is still running.
QCoro::Task<> PersonalInfoController::uploadAvatar(QString path, QString fileName)
{
    const auto alive = liveness();
    OverlayHost &overlay = m_base.window().overlay();
    overlay.showLoading();
    // The optional lets the request be made inside the try block and awaited after it, so an error
    // before sending is handled apart from a failed call.
    std::optional<QCoro::Task<QString>> request;
    try {
        // A file gone since it was picked fails here, before anything is sent.
        if (!QFileInfo(path).isFile())
            throw fendal::Exception(QStringLiteral("the picked file is gone: ") + fileName);
        request.emplace(fendal().user().uploadAvatar(path, fileName));
    } catch (...) {
        fendal::dropFailure("PersonalInfoController::uploadAvatar");
        overlay.dismissLoading();
        m_base.toast(m_base.tr(QStringLiteral("upload_failed")));
        co_return;
    }
    CallOptions<QString> options;
    // The success toast comes from this callback, the failure toast from the end of the coroutine.
    options.onSuccess = [this](const QString &url) {
        avatarUrl.set(url);
        m_base.toast(m_base.tr(QStringLiteral("update_success")));
        if (m_me)
            m_me->changeAvatar();
    };
    auto call = m_base.callDataService(std::move(*request), std::move(options));
    const CallResult<QString> result = co_await std::move(call);
    if (!alive)
        co_return;
    overlay.dismissLoading();
    if (!result)
        m_base.toast(m_base.tr(QStringLiteral("upload_failed")));
}

} // namespace quorvi
