#pragma once

#include "features/settings/menu/me_controller.h"
#include "features/settings/delete_account/delete_account_controller.h"
#include "routing/page.h"

#include <QPointer>

class QLabel;

namespace quorvi {

class CommonButton;
class CommonCodeInputBox;
class CommonInputBox;
class CommonPhoneInputBox;
class IMAppBar;

// Settings page 8: the tip, the account's phone (or e-mail) box, the code box with its button and
// the delete button, enabled once an entry and a code are there.
class PcDeleteAccountView : public Page {
    Q_OBJECT
public:
    static inline const QColor kPurple{0x67, 0x15, 0xFF};
    static inline const QColor kIdleFill{0xEC, 0xEB, 0xF0};
    static inline const QColor kIdleText{0xA5, 0xA3, 0xAD};
    static inline const QColor kCodeGrey{0xA5, 0xA3, 0xAD};

    PcDeleteAccountView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    DeleteAccountController &controller() const { return *m_controller; }
    // Null unless the account box is of that kind.
    CommonPhoneInputBox *phoneBox() const { return m_phone; }
    CommonInputBox *emailBox() const { return m_email; }
    CommonCodeInputBox *codeBox() const { return m_code; }
    CommonButton *deleteButton() const { return m_delete; }
    QLabel *tip() const { return m_tip; }
    void retranslate() override;

private:
    void rebuildAccountBox();
    void rebuildCodeBox();
    void rebuildDeleteButton();

    QPointer<DeleteAccountController> m_controller;
    IMAppBar *m_bar = nullptr;
    QLabel *m_tip = nullptr;
    QWidget *m_accountSlot = nullptr;
    CommonPhoneInputBox *m_phone = nullptr;
    CommonInputBox *m_email = nullptr;
    QWidget *m_codeSlot = nullptr;
    CommonCodeInputBox *m_code = nullptr;
    QWidget *m_buttonSlot = nullptr;
    CommonButton *m_delete = nullptr;
};

} // namespace quorvi
