/*
 * Builds the account deletion page and keeps it in step with DeleteAccountController, which owns
 * the text fields, focus nodes and state values. The constructor lays out fixed slots, subscribes
 * to the controller's values and fills the slots; later changes rebuild just the box or button
 * that shows the changed value. User actions travel back through callbacks that hold a guarded
 * pointer to the controller. The account and code boxes are updated in place where possible, while
 * the delete button is replaced whole.
 */
#include "features/settings/delete_account/pc_delete_account_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/delete_account/delete_account_controller.h"
#include "features/settings/version/pc_version_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/net_status_widgets.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// Gives a widget a vertical layout without margins or spacing, so the distances on the page come
// only from the explicit addSpacing calls and margins.
QVBoxLayout *column(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

const QColor kInputText{0x31, 0x2B, 0x3E};
const QColor kHintText{0xA5, 0xA3, 0xAD};

} // namespace

PcDeleteAccountView::PcDeleteAccountView(WindowContext &window, SettingsContext settings, QWidget *parent)
    : Page(window, parent)
{
    setObjectName(QStringLiteral("PcDeleteAccountView"));
    // The controller is shared through the registry, not owned by the page, so a page built again
    // finds the same field texts and a countdown still running.
    m_controller = &DeleteAccountController::of(settings.pages, settings.route);

    auto *layout = column(this);
    m_bar = lightSettingsBar(translate(QStringLiteral("delete_account")), this);
    layout->addWidget(m_bar);
    // The network service is optional; without it the status strip is left out and the rest moves
    // up.
    if (settings.services.network)
        layout->addWidget(new PubnubNetStatusAniViewOld(*settings.services.network, window.translations(), 0, this));
    layout->addSpacing(40);
    m_tip = plainLabel(translate(QStringLiteral("delete_account_tip")), IMTextStyle::textStyle(QColor(0xD6, 0xD4, 0xDC), 14),
                       this, Qt::AlignLeft | Qt::AlignVCenter);
    m_tip->setObjectName(QStringLiteral("deleteAccountTip"));
    m_tip->setWordWrap(true);
    m_tip->setContentsMargins(28, 0, 28, 0);
    layout->addWidget(m_tip);
    layout->addSpacing(28);
    // Slots hold fixed places in the page layout, so a box can be deleted and another created
    // inside its slot without working out a position in the outer layout.
    m_accountSlot = new QWidget(this);
    column(m_accountSlot);
    layout->addWidget(m_accountSlot);
    layout->addSpacing(16);
    m_codeSlot = new QWidget(this);
    column(m_codeSlot);
    layout->addWidget(m_codeSlot);
    layout->addStretch(1);
    m_buttonSlot = new QWidget(this);
    // Replaces the zero margins that column() has just set, giving the button 28 on each side.
    column(m_buttonSlot)->setContentsMargins(28, 28, 28, 28);
    layout->addWidget(m_buttonSlot);

    DeleteAccountController *c = m_controller;
    // Each value is bound to the part that reads it. countdown belongs to the code box because the
    // colour of the code button depends on it as well as on canSendCode.
    c->loginType.subscribe(this, [this](const int &) { rebuildAccountBox(); });
    c->hasPhone.subscribe(this, [this](const bool &) { rebuildAccountBox(); });
    c->hasEmail.subscribe(this, [this](const bool &) { rebuildAccountBox(); });
    c->hasCode.subscribe(this, [this](const bool &) { rebuildCodeBox(); });
    c->codeButtonText.subscribe(this, [this](const QString &) { rebuildCodeBox(); });
    c->canSendCode.subscribe(this, [this](const bool &) { rebuildCodeBox(); });
    c->countdown.subscribe(this, [this](const int &) { rebuildCodeBox(); });
    c->canDelete.subscribe(this, [this](const bool &) { rebuildDeleteButton(); });
    // First build: the widget pointers are still null, so these calls create the boxes and the
    // button.
    rebuildAccountBox();
    rebuildCodeBox();
    rebuildDeleteButton();
}

// Shows one of two boxes by loginType: 1 gives the e-mail box, any other value the phone box. The
// box of the other kind is deleted and its pointer cleared, which keeps phoneBox() and emailBox()
// truthful and makes a switch back create a new one.
void PcDeleteAccountView::rebuildAccountBox()
{
    DeleteAccountController *c = m_controller;
    if (!c)
        return;
    // The callbacks live in the widgets, while the controller's lifetime is the registry's affair.
    // With the controller gone, the validator answers with an empty optional, which means no
    // error.
    const QPointer<DeleteAccountController> guard(c);
    const TextStyle text = IMTextStyle::textStyle(kInputText, 15, 500);
    const TextStyle hint = IMTextStyle::textStyle(kHintText, 15, 400);
    if (c->loginType.value() == 1) {
        delete m_phone;
        m_phone = nullptr;
        CommonInputBox::Params params;
        params.controller = &c->emailController;
        params.focusNode = &c->emailFocusNode;
        params.validator = [guard](const QString &value) { return guard ? guard->emailVerify(value) : std::nullopt; };
        params.textStyle = text;
        params.hintStyle = hint;
        params.hintText = translate(QStringLiteral("login_email_tips"));
        params.iconName = QStringLiteral("login_email");
        params.hasText = c->hasEmail.value();
        params.height = 56;
        // An existing box is updated, not replaced: hasEmail changes on the very keystroke that
        // fills or empties the field, and a new widget would take the place of the one being typed
        // in.
        if (m_email) {
            m_email->rebuild(params);
            return;
        }
        m_email = new CommonInputBox(params, context().translations(), m_accountSlot);
        m_email->setObjectName(QStringLiteral("deleteAccountEmail"));
        // In line with the code box below it (the box keeps 20 of its own at each side).
        m_email->setContentsMargins(8, 0, 8, 0);
        m_accountSlot->layout()->addWidget(m_email);
        return;
    }
    // Deleting a null pointer does nothing, so this needs no test on the first build. A deleted
    // child also leaves the slot's layout by itself.
    delete m_email;
    m_email = nullptr;
    CommonPhoneInputBox::Params params;
    params.controller = &c->phoneController;
    params.focusNode = &c->phoneFocusNode;
    params.validator = [guard](const QString &value) { return guard ? guard->phoneValidator(value) : std::nullopt; };
    params.textStyle = text;
    params.hintStyle = hint;
    params.hintText = translate(QStringLiteral("login_phone_tips"));
    params.areaCode = c->areaCode.value();
    params.hasText = c->hasPhone.value();
    if (m_phone) {
        m_phone->rebuild(params);
        return;
    }
    m_phone = new CommonPhoneInputBox(params, m_accountSlot);
    m_phone->setObjectName(QStringLiteral("deleteAccountPhone"));
    m_accountSlot->layout()->addWidget(m_phone);
}

// Creates the code box once and afterwards passes fresh parameters to it. During a countdown this
// runs every second, so the widget with the half-typed code has to stay.
void PcDeleteAccountView::rebuildCodeBox()
{
    DeleteAccountController *c = m_controller;
    if (!c)
        return;
    const QPointer<DeleteAccountController> guard(c);
    CommonCodeInputBox::Params params;
    params.controller = &c->codeController;
    params.focusNode = &c->codeFocusNode;
    params.validator = [guard](const QString &value) { return guard ? guard->codeVerify(value) : std::nullopt; };
    params.textStyle = IMTextStyle::textStyle(kInputText, 15, 500);
    params.hintStyle = IMTextStyle::textStyle(kHintText, 15, 400);
    params.hintText = translate(QStringLiteral("register_validator_code"));
    params.hasText = c->hasCode.value();
    params.codeText = c->codeButtonText.value();
    // Grey needs both conditions: no code may be requested and the countdown stands at its full
    // 60. At 42, say, the button stays purple even if the account entry has become invalid,
    // because the remaining seconds are on display.
    const bool grey = !c->canSendCode.value() && c->countdown.value() == DeleteAccountController::kCountdownSeconds;
    params.codeColor = grey ? kCodeGrey : kPurple;
    // The callback is attached in the grey state too; codeClick does its own checks and returns
    // without a request when none is allowed.
    params.onGetCode = [guard] {
        if (guard)
            fendal::runDetached(guard->codeClick(), guard, QStringLiteral("DeleteAccountController codeClick"));
    };
    if (m_code) {
        m_code->rebuild(params);
        return;
    }
    m_code = new CommonCodeInputBox(params, m_codeSlot);
    m_code->setObjectName(QStringLiteral("deleteAccountCode"));
    m_codeSlot->layout()->addWidget(m_code);
}

// Replaces the button on each call, as colours and tap handler are passed to its constructor.
// m_delete gets the new button further down with no exit in between, so the old pointer is not
// left behind.
void PcDeleteAccountView::rebuildDeleteButton()
{
    DeleteAccountController *c = m_controller;
    if (!c)
        return;
    delete m_delete;
    const bool active = c->canDelete.value();
    ButtonOptions options;
    options.backgroundColor = active ? kPurple : kIdleFill;
    options.textColor = active ? QColor(Qt::white) : kIdleText;
    options.radius = 8;
    // Left empty while deletion is not allowed, so the idle button has no action;
    // confirmDeleteAccount checks canDelete again when it is called.
    std::function<void()> onTap;
    if (active)
        onTap = [guard = QPointer<DeleteAccountController>(c)] {
            if (guard)
                guard->confirmDeleteAccount();
        };
    m_delete = new CommonButton(translate(QStringLiteral("confirm_logout")), std::move(onTap), 100, 56, options, m_buttonSlot);
    m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
    // Full width: the slot decides.
    for (QWidget *w : {static_cast<QWidget *>(m_delete), static_cast<QWidget *>(m_delete->button())}) {
        // Both the wrapper and its inner button are released, since a width limit left on either
        // one would stop the button from filling the row.
        w->setMinimumWidth(0);
        w->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_buttonSlot->layout()->addWidget(m_delete);
}

// Sets the title and tip directly and lets the rebuild methods fetch their texts again. The
// account and code boxes are kept, and what was typed stays in the controller's fields.
void PcDeleteAccountView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("delete_account")));
    m_tip->setText(translate(QStringLiteral("delete_account_tip")));
    rebuildAccountBox();
    rebuildCodeBox();
    rebuildDeleteButton();
}

} // namespace quorvi
