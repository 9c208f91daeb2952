#pragma once

#include "features/settings/menu/me_controller.h"
#include "features/settings/password/change_pwd_controller.h"
#include "im_widgets/input_boxes.h"
#include "routing/page.h"

#include <QPointer>

namespace quorvi {

class IMAppBar;
class MyLiquidButton;

// Settings page 2: the old password, the new one and the new one again on a frosted card, and
// the OK button, which looks active while all three hold text and always runs the check.
class PCChangePwdView : public Page {
    Q_OBJECT
public:
    PCChangePwdView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    ChangePwdController &controller() const { return *m_controller; }
    PwdInputBoxNew *oldBox() const { return m_old; }
    PwdInputBoxNew *newBox() const { return m_new; }
    PwdInputBoxNew *confirmBox() const { return m_confirm; }
    MyLiquidButton *okButton() const { return m_ok; }
    void retranslate() override;

private:
    PwdInputBoxNew::Params boxParams(int which) const;
    void makeBoxes();
    void rebuildBoxes();
    void rebuildButton();

    QPointer<ChangePwdController> m_controller;
    IMAppBar *m_bar = nullptr;
    QWidget *m_boxes = nullptr;
    PwdInputBoxNew *m_old = nullptr;
    PwdInputBoxNew *m_new = nullptr;
    PwdInputBoxNew *m_confirm = nullptr;
    QWidget *m_buttonBox = nullptr;
    MyLiquidButton *m_ok = nullptr;
};

} // namespace quorvi
