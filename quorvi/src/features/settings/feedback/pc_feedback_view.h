#pragma once

#include "features/settings/menu/me_controller.h"
#include "features/settings/feedback/feedback_controller.h"
#include "routing/page.h"

#include <QPointer>

namespace quorvi {

class CommonFormField;
class IMAppBar;
class MyLiquidButton;

// Settings page 6: the problem description (at most 1000 characters) and the submit button,
// which looks brighter while there is text and is always tappable.
class PCFeedbackView : public Page {
    Q_OBJECT
public:
    static constexpr int kFieldHeight = 260;

    PCFeedbackView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    FeedbackController &controller() const { return *m_controller; }
    CommonFormField *field() const { return m_field; }
    MyLiquidButton *submitButton() const { return m_submit; }
    void retranslate() override;

private:
    void rebuildField();
    void rebuildButton();
    void _onSubmit();

    QPointer<FeedbackController> m_controller;
    IMAppBar *m_bar = nullptr;
    QWidget *m_fieldBox = nullptr;
    CommonFormField *m_field = nullptr;
    QWidget *m_buttonBox = nullptr;
    MyLiquidButton *m_submit = nullptr;
};

} // namespace quorvi
