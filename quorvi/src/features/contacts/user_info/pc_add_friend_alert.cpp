/*
 * Shows the dialog in which the user writes a message and a remark and applies for someone's
 * friendship. The two texts live in the alert's controller, which the form fields edit directly.
 * Complete passes them through addFriends to applyFriendship; only a sent application closes the
 * dialog, while a refusal or failure leaves it open with the texts kept. Cancel clears the texts
 * and closes it, and both ways find the dialog by the same tag.
 */
#include "features/contacts/user_info/pc_add_friend_alert.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/contacts/user_info/friend_requests.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "storage/login_user_data.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

void PcAddFriendAlertController::clearPreEdit()
{
    remarkController.clear();
    messageController.clear();
}

QCoro::Task<bool> PcAddFriendAlertController::addFriends(fendal::UserModel user)
{
    // Message and remark are copied at the press, so typing on while the request runs does not
    // change what is sent. Refusals and failures are shown by applyFriendship; only the outcome
    // comes back.
    auto applying = applyFriendship(*this, std::move(user), messageController.text(), remarkController.text());
    co_return co_await std::move(applying);
}

void PcAddFriendAlertController::dispose()
{
    if (m_disposed)
        return;
    // Set before onClose, so a call that comes in while it runs returns at once and the closing
    // happens a single time.
    m_disposed = true;
    onClose();
}

OverlayDialog *PcAddFriendAlert::show(WindowContext &window, FendalManager &instances, fendal::UserModel user)
{
    auto *alert = new PcAddFriendAlert(window, instances, std::move(user));
    // A click beside the dialog does not close it, so typed text is not lost that way. The tag
    // must be the one that pressCancel and pressComplete dismiss.
    return ImSmartDialog::open(window.overlay(), alert,
                               DialogOptions{.clickMaskDismiss = false, .tag = kTag, .animation = DialogAnimation::none});
}

PcAddFriendAlert::PcAddFriendAlert(WindowContext &window, FendalManager &instances, fendal::UserModel user, QWidget *parent)
    : QWidget(parent), m_window(window), m_user(std::move(user)),
      m_controller(new PcAddFriendAlertController(PageContext{window, &instances, nullptr}, this))
{
    setObjectName(QStringLiteral("PcAddFriendAlert"));
    setFixedWidth(kWidth);
    const Translations &t = window.translations();
    QString selfName;
    // Reading the login user may throw. The dialog still opens then, and the prepared message ends
    // after the colon.
    try {
        selfName = m_controller->fendal().user().loginUser().nickName();
    } catch (...) {
        fendal::dropFailure("PcAddFriendAlert");
    }
    // For the nickname Ann the field starts with the translated text followed by ":Ann", which the
    // user may edit.
    m_controller->messageController.setText(t.tr(QStringLiteral("pre_request_add")) + QStringLiteral(":") + selfName);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto *title = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 18, IMFontWeight::semiBold), this, Qt::AlignCenter);
    title->setObjectName(QStringLiteral("addFriendTitle"));
    // The label has to exist first because its font measures the text. The 48 is the left and
    // right margin of 24 each, so a long translation is cut with an ellipsis to fit the fixed
    // width.
    title->setText(title->fontMetrics().elidedText(t.tr(QStringLiteral("request_to_add_friends")), Qt::ElideRight, kWidth - 48));
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(translatedLabel(t, QStringLiteral("request_add_contacts_tip"), IMTextStyle::textStyle(AppColors::white(0.7), 13), this,
                                 Qt::AlignLeft | Qt::AlignVCenter));
    m_message = new CommonFormField({.controller = &m_controller->messageController,
                                     .maxCharacters = PcAddFriendAlertController::kMessageLimit,
                                     .maxLines = 3,
                                     .textStyle = IMTextStyle::textStyle(Qt::white, 14),
                                     .fillColor = AppColors::white(0.12),
                                     .radius = 10,
                                     .leftPadding = 10,
                                     .topPadding = 6},
                                    this);
    m_message->setObjectName(QStringLiteral("addFriendMessage"));
    column->addWidget(m_message);
    column->addSpacing(6);
    column->addWidget(translatedLabel(t, QStringLiteral("add_mark_label"), IMTextStyle::textStyle(AppColors::white(0.7), 13), this,
                                 Qt::AlignLeft | Qt::AlignVCenter));
    m_remark = new CommonFormField({.controller = &m_controller->remarkController,
                                    .maxCharacters = PcAddFriendAlertController::kRemarkLimit,
                                    .maxLines = 1,
                                    .textStyle = IMTextStyle::textStyle(Qt::white, 14),
                                    .hintText = t.tr(QStringLiteral("edit_mark_hit_tip")),
                                    .hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14),
                                    .fillColor = AppColors::white(0.12),
                                    .radius = 10,
                                    .leftPadding = 10},
                                   this);
    m_remark->setObjectName(QStringLiteral("addFriendRemark"));
    m_remark->setFixedHeight(40);
    column->addWidget(m_remark);
    column->addSpacing(14);

    // Two buttons of 150 with 12 between them take 312; with the margins of 48 that needs a dialog
    // at least 360 wide.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The button callbacks hold a guarded pointer, so one that runs after the alert has gone does
    // nothing.
    QPointer<PcAddFriendAlert> self(this);
    m_cancel = new CommonButton(t.tr(QStringLiteral("cancel")), [self] {
        if (self)
            self->pressCancel();
    }, 150, 44, {.backgroundColor = AppColors::white(0.16), .radius = 22}, this);
    m_complete = new CommonButton(t.tr(QStringLiteral("complete")), [self] {
        if (self)
            self->pressComplete();
    }, 150, 44, {.backgroundColor = QColor(Qt::white), .radius = 22, .textStyle = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600)},
                                  this);
    m_cancel->setObjectName(QStringLiteral("addFriendCancel"));
    m_complete->setObjectName(QStringLiteral("addFriendComplete"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_complete);
    column->addLayout(buttons);
}

// However the alert goes, the controller is closed here, so the button handlers need not do it.
PcAddFriendAlert::~PcAddFriendAlert() { m_controller->dispose(); }

void PcAddFriendAlert::pressCancel()
{
    // Cleared before the dismissal, which may take this alert and its controller with it; nothing
    // touches a member afterwards.
    m_controller->clearPreEdit();
    m_window.overlay().dismiss({.tag = kTag});
}

void PcAddFriendAlert::pressComplete()
{
    QPointer<PcAddFriendAlert> self(this);
    WindowContext *window = &m_window;
    // The lambda captures nothing on purpose: its coroutine outlives this function and the local
    // lambda object, and captures would be gone with that object. Parameters are copied into the
    // coroutine's frame and last as long as it does.
    auto adding = [](QPointer<PcAddFriendAlert> alert, WindowContext *at, QCoro::Task<bool> applying) -> QCoro::Task<> {
        const bool sent = co_await std::move(applying);
        // Not sent: the dialog stays open for another try. No alert: it was closed during the
        // wait, so there is nothing to dismiss and no toast is shown.
        if (!sent || !alert)
            co_return;
        // The dismissal may delete the alert, so the toast after it goes through the separately
        // passed window.
        at->overlay().dismiss({.tag = kTag});
        showToastTextCenter(at->overlay(), at->translations().tr(QStringLiteral("add_friends_wait")));
    };
    // m_user is copied, not moved, so a second press after a failure still has the user to apply
    // to.
    fendal::runDetached(adding(self, window, m_controller->addFriends(m_user)), this,
                        QStringLiteral("PcAddFriendAlertController::addFriends"));
}

void PcAddFriendAlert::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An alpha of 235 out of 255 makes the card's colour about 92 percent opaque.
    BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(0x2A, 0x2D, 0x3E, 235), .radius = 20}).paint(p, QRectF(rect()));
}

} // namespace quorvi
