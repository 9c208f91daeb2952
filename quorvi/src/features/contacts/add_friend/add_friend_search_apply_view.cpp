/*
 * Shows a dialog that asks for a reason and sends it as a request from the main account. The toast
 * opens the view on the window's overlay under a tag, and the view closes itself through that same
 * tag. submit checks the input, then starts a coroutine that may outlast the view, the window or
 * the account, so it holds each by QPointer. m_submitting lets one request run at a time and is
 * released only on failure, as success closes the dialog.
 */
#include "features/contacts/add_friend/add_friend_search_apply_view.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "manager/fendal_manager.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

// A click on the mask does not close the dialog, so a half-written reason is not lost by a stray
// click. The tag must be the one that cancel and a successful submit dismiss.
OverlayDialog *AddFriendSearchApplyToast::show(WindowContext &window, FendalManager &instances)
{
    return ImSmartDialog::open(window.overlay(), new AddFriendSearchApplyView(window, instances),
                               DialogOptions{.clickMaskDismiss = false, .maskColor = AppColors::black(0.5), .tag = kTag});
}

// Window and instances are kept by reference and used again by the buttons, so both must outlive
// the view.
AddFriendSearchApplyView::AddFriendSearchApplyView(WindowContext &window, FendalManager &instances, QWidget *parent)
    : QWidget(parent), m_window(window), m_instances(instances)
{
    setObjectName(QStringLiteral("AddFriendSearchApplyView"));
    setFixedWidth(kWidth);
    const Translations &t = window.translations();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 22, 20, 20);
    column->setSpacing(14);
    auto *title = translatedLabel(t, QStringLiteral("search_limit"), IMTextStyle::textStyle(Qt::white, 17, IMFontWeight::semiBold),
                             this, Qt::AlignCenter);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("searchLimitTitle"));
    column->addWidget(title);
    // The field works on this view's own controller and focus node, so submit and showEvent use
    // those members without asking the field.
    m_reason = new CommonFormField({.controller = &m_reasonText,
                                    .focusNode = &m_focus,
                                    .maxCharacters = kReasonLimit,
                                    .maxLines = 10,
                                    .textStyle = IMTextStyle::textStyle(Qt::white, 14),
                                    .hintText = t.tr(QStringLiteral("input_reason")),
                                    .hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14),
                                    .fillColor = AppColors::white(0.12),
                                    .radius = 10,
                                    .leftPadding = 10,
                                    .topPadding = 6},
                                   this);
    m_reason->setObjectName(QStringLiteral("searchLimitReason"));
    column->addWidget(m_reason);
    // The button callbacks hold the view weakly and do nothing once it is gone. Cancel touches
    // nothing of the view after the dismiss, which may end it.
    QPointer<AddFriendSearchApplyView> self(this);
    m_cancel = new CommonButton(t.tr(QStringLiteral("cancel")), [self] {
        if (self)
            self->m_window.overlay().dismiss({.tag = AddFriendSearchApplyToast::kTag});
    }, kWidth - 40, 44, {.backgroundColor = AppColors::white(0.16), .radius = 22}, this);
    m_cancel->setObjectName(QStringLiteral("searchLimitCancel"));
    m_submit = new CommonButton(t.tr(QStringLiteral("submit")), [self] {
        if (self)
            self->submit();
    }, kWidth - 40, 44, {.backgroundColor = QColor(Qt::white), .radius = 22, .textStyle = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600)},
                                this);
    m_submit->setObjectName(QStringLiteral("searchLimitSubmit"));
    column->addWidget(m_cancel);
    column->addWidget(m_submit);
}

// A widget can be shown more than once; m_focused keeps the focus from being taken again on later
// shows.
void AddFriendSearchApplyView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focused)
        return;
    m_focused = true;
    // After the first frame.
    QPointer<AddFriendSearchApplyView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_focus.requestFocus();
    });
}

// The checks run from cheap to final: an empty reason gets a hint, a running request or a missing
// main account ends the call silently.
void AddFriendSearchApplyView::submit()
{
    m_focus.unfocus();
    const Translations &t = m_window.translations();
    const QString reason = m_reasonText.text();
    if (reason.isEmpty()) {
        showToastTextCenter(m_window.overlay(), t.tr(QStringLiteral("input_reason")));
        return;
    }
    if (m_submitting)
        return;
    fendal::Fendal *main = m_instances.main();
    if (!main)
        return;
    // Set only after the account check, since an early return with the flag set would block each
    // later attempt.
    m_submitting = true;
    // The lambda captures nothing on purpose: a coroutine copies its parameters into its frame,
    // while captures would stay in the lambda object, which ends with submit.
    auto applying = [](QPointer<AddFriendSearchApplyView> self, QPointer<WindowContext> window, QPointer<fendal::Fendal> instance,
                       QString text) -> QCoro::Task<> {
        // A QCoro task starts at once, so window and account are still there; the pointers need
        // checking after the wait.
        window->overlay().showLoading();
        // The error is carried out of the handler so that success and failure pass the same window
        // check.
        std::exception_ptr failure;
        try {
            // Whatever account is selected: the contacts tab always shows the main account.
            auto asking = instance->user().searchAccountReply(text);
            co_await std::move(asking);
        } catch (...) {
            failure = std::current_exception();
        }
        // Without a window there is no overlay left to clear or to show a result on. The
        // references below are taken after this check for the same reason.
        if (!window)
            co_return;
        OverlayHost &overlay = window->overlay();
        const Translations &t = window->translations();
        if (failure) {
            overlay.dismissLoading();
            // The view may have been cancelled during the wait. The toast still appears, as it
            // belongs to the window; if the view is there, clearing the flag allows another try.
            if (self)
                self->m_submitting = false;
            QString shown = t.tr(QStringLiteral("submit_failure"));
            // Rethrown to sort the failure by type: an IMError with code 81006 gets its own text,
            // other codes keep the general one, and any other exception is also reported as
            // dropped.
            try {
                std::rethrow_exception(failure);
            } catch (const fendal::IMError &e) {
                if (e.code == 81006)
                    shown = t.tr(QStringLiteral("not_submit_again"));
            } catch (...) {
                fendal::dropFailure("AddFriendSearchApplyView::submit");
            }
            showToastTextCenter(overlay, shown);
            // The log entry needs the account to be alive. It runs detached, so neither the toast
            // nor the end of this task waits for it.
            if (instance)
                fendal::runDetached(instance->logFile().writeToLogFile(QStringLiteral("add_friend_search_apply_error: ")
                                                                       + fendal::describeException(failure)),
                                    instance, QStringLiteral("add_friend_search_apply_error"));
            co_return;
        }
        // The loading overlay goes first on this path too, matching the one showLoading. The view
        // is not touched after the dismiss; the toast needs only the overlay.
        overlay.dismissLoading();
        overlay.dismiss({.tag = AddFriendSearchApplyToast::kTag});
        showToastTextCenter(overlay, t.tr(QStringLiteral("submit_success")));
    };
    fendal::runDetached(applying(this, QPointer<WindowContext>(&m_window), main, reason), main, QStringLiteral("AddFriendSearchApplyView::submit"));
}

// The view paints its own rounded panel; the title, field and buttons are child widgets drawn over
// it.
void AddFriendSearchApplyView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(0x2A, 0x2D, 0x3E, 235), .radius = 20}).paint(p, QRectF(rect()));
}

} // namespace quorvi
