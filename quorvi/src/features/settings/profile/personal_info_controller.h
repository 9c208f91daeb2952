#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"

#include <QCoroTask>
#include <QFileDialog>
#include <QPointer>
#include <optional>

namespace quorvi {

class ControllerRegistry;
class MeController;

// The sub-views of the personal-information page, in this order.
enum class CurrentView { personalInfo, avatar, nickName, imNumber };

// Picks one image file with the platform's open dialog limited to pictures. Tests find the open
// dialog and answer it.
class ImagePicker : public QObject {
    Q_OBJECT
public:
    static inline const QString kFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif)");

    using QObject::QObject;
    ~ImagePicker() override;

    // The picked file's path; nothing when the user cancels. `parent`: the window to open over.
    QCoro::Task<std::optional<QString>> pickImage(QWidget *parent);
    // The dialog while one is open.
    QFileDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    void opened(QFileDialog *dialog);

private:
    QPointer<QFileDialog> m_dialog;
};

// What the personal-information page shows of the signed-in account, and the avatar upload. It
// follows the account selected in the main window, as the menu does.
class PersonalInfoController : public PersonalInfoPageController {
    Q_OBJECT
public:
    // Throws fendal::Exception when no MeController is registered (it is registered first).
    explicit PersonalInfoController(const PageContext &context);
    ~PersonalInfoController() override;

    // The registered one; throws fendal::Exception when there is none.
    static PersonalInfoController &of(ControllerRegistry &registry);

    Rx<QString> avatarUrl{QString()};
    Rx<QString> displayName{QString()};
    Rx<QString> imId{QString()};

    MeController &meController() const { return *m_me; }
    ImagePicker &imagePicker() { return m_imagePicker; }
    BaseController &base() { return m_base; }
    fendal::Fendal &fendal() { return m_base.fendal(); }

    void refreshUserInfo() override;
    void changeNickName();
    void changeIm();
    QCoro::Task<> chooseAvatar();
    QCoro::Task<> uploadAvatar(QString path, QString fileName);

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    void _updateUserInfo();
    void readAccount(const std::function<void(fendal::Fendal &)> &read);
    MemberBaseController m_base;
    QPointer<MeController> m_me;
    ImagePicker m_imagePicker;
};

} // namespace quorvi
