#pragma once

#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class CommonButton;
class CommonFormField;
class FendalManager;
class OverlayDialog;
class WindowContext;

// The application for more searches, opened when the server refuses a search with 81004.
class AddFriendSearchApplyToast {
public:
    static inline const QString kTag = QStringLiteral("AddFriendSearchApplyView");
    // Over a mask of black at 50 %; a tap on the mask does not close it.
    static OverlayDialog *show(WindowContext &window, FendalManager &instances);
};

// The dialog "search_limit": the reason (at most 1000 characters, 10 lines), "cancel" and
// "submit". It always applies through the main account's instance.
class AddFriendSearchApplyView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 319;
    static constexpr int kReasonLimit = 1000;

    AddFriendSearchApplyView(WindowContext &window, FendalManager &instances, QWidget *parent = nullptr);

    CommonFormField *reasonField() const { return m_reason; }
    TextEditingController &reason() { return m_reasonText; }
    CommonButton *submitButton() const { return m_submit; }
    CommonButton *cancelButton() const { return m_cancel; }
    void submit();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    WindowContext &m_window;
    FendalManager &m_instances;
    TextEditingController m_reasonText;
    FocusNode m_focus;
    CommonFormField *m_reason;
    CommonButton *m_cancel;
    CommonButton *m_submit;
    bool m_focused = false;
    bool m_submitting = false;
};

} // namespace quorvi
