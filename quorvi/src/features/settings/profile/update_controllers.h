#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QPointer>

namespace quorvi {

class ControllerRegistry;
class MeController;
class PersonalInfoController;

// The rules of the two editors, on the input trimmed of white space at both ends; lengths count
// UTF-16 units.
struct ProfileRules {
    static constexpr int kNicknameMin = 2;
    static constexpr int kNicknameMax = 16;
    static constexpr int kImIdMin = 6;
    static constexpr int kImIdMax = 12;
    static bool isValidNickname(const QString &input);
    // Only A-Z, a-z and 0-9.
    static bool isValidImId(const QString &input);
};

// What both editors share: the input's text, whether it passes the editor's rule, and the two
// controllers that show the account's data. Registered when its editor is first shown, then kept:
// the input keeps its last text between visits.
class ProfileEditController : public BaseController {
    Q_OBJECT
public:
    // Throws fendal::Exception unless MeController and PersonalInfoController are registered.
    explicit ProfileEditController(const PageContext &context);

    TextEditingController textController;
    Rx<bool> isValid{false};
    // Starts the editor's server request on the controller's instance (the user service's).
    std::function<QCoro::Task<bool>(fendal::Fendal &instance, QString value)> startRequest;

    MeController &meController() const { return *m_me; }
    PersonalInfoController &personalInfoController() const { return *m_personal; }

protected:
    void onInit() override;
    // The account's current value, which the input starts with.
    virtual QString currentValue() = 0;
    virtual bool passes(const QString &trimmed) const = 0;
    void _onTextChanged();
    void _validateInput();
    // Shows the loading overlay and starts `request` through the request wrapper.
    QCoro::Task<CallResult<bool>> send(QCoro::Task<bool> request);

    QPointer<MeController> m_me;
    QPointer<PersonalInfoController> m_personal;
};

// The nickname editor: 2 to 16 characters of any kind.
class UpdateNicknameController : public ProfileEditController {
    Q_OBJECT
public:
    using BaseController::tr;
    explicit UpdateNicknameController(const PageContext &context);
    // The registered one; registers one (for `route`) when none is.
    static UpdateNicknameController &of(const PageContext &context, const QString &route);

    QCoro::Task<> updateNickname();

protected:
    QString currentValue() override;
    bool passes(const QString &trimmed) const override { return ProfileRules::isValidNickname(trimmed); }
    void onClose() override;
};

// The IM-id editor: 6 to 12 letters A-Z, a-z and digits.
class UpdateIMController : public ProfileEditController {
    Q_OBJECT
public:
    using BaseController::tr;
    // The literal text shown when the request cannot start because the server has no such path.
    static inline const QString kMissingApiText = QStringLiteral("API接口不存在，请联系后端开发人员");

    explicit UpdateIMController(const PageContext &context);
    static UpdateIMController &of(const PageContext &context, const QString &route);

    QCoro::Task<> updateIM();

protected:
    QString currentValue() override;
    bool passes(const QString &trimmed) const override { return ProfileRules::isValidImId(trimmed); }
};

} // namespace quorvi
