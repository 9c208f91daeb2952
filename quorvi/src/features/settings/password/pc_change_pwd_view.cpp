/*
 * Builds the password page: a title bar, a scrolling card with three input boxes, and an OK button
 * below it. The texts and flags live in the shared ChangePwdController; the page reads them
 * through boxParams and subscribes to their changes. An eye click flips a hide flag, which
 * refreshes the boxes in place, while a change of canSubmit replaces the button. A new language
 * makes both boxes and button again.
 */
#include "features/settings/password/pc_change_pwd_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/password/change_pwd_controller.h"
#include "features/settings/version/pc_version_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/input_boxes.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

constexpr int kButtonHeight = 48;
constexpr int kCardRadius = 26;

QVBoxLayout *passwordColumn(QWidget *widget, int spacing = 0)
{
    // The margins are zeroed because a new layout otherwise takes the style's default ones.
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

PCChangePwdView::PCChangePwdView(WindowContext &window, SettingsContext settings, QWidget *parent)
    : Page(window, parent)
{
    setObjectName(QStringLiteral("PCChangePwdView"));
    MeController::of(window.registry());
    // Taken before any box is made, since boxParams reads the fields and flags through
    // m_controller.
    m_controller = &ChangePwdController::of(settings.pages, settings.route);

    auto *layout = passwordColumn(this);
    m_bar = settingsPageBar(translate(QStringLiteral("update_pwd")), false, this);
    layout->addWidget(m_bar);
    layout->addSpacing(40);

    auto *boxes = new QWidget;
    auto *boxColumn = passwordColumn(boxes, 8);
    boxColumn->setContentsMargins(0, 20, 0, 20);
    // makeBoxes adds the boxes to the layout of m_boxes, so the member and its column must be in
    // place before the call.
    m_boxes = boxes;
    makeBoxes();
    auto *card = new Glassmorphism(kCardRadius, boxes);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the area's width, so the card stretches with the page; the stretch
    // below the card keeps it at the top.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *innerColumn = passwordColumn(inner);
    innerColumn->setContentsMargins(15, 0, 15, 0);
    innerColumn->addWidget(card);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    // The area fills what it holds; here the page's background shows through.
    inner->setAutoFillBackground(false);
    // The scroll area takes the spare height, which keeps the button at the bottom of the page
    // while the card scrolls.
    layout->addWidget(scroll, 1);

    m_buttonBox = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(m_buttonBox);
    buttonRow->setContentsMargins(20, 0, 20, 50);
    layout->addWidget(m_buttonBox);

    // One flag refreshes all three boxes; the others simply get their present values again.
    for (Rx<bool> *flag : {&m_controller->hideOldPassword, &m_controller->hideNewPassword, &m_controller->hideConfirmPassword})
        flag->subscribe(this, [this](const bool &) { rebuildBoxes(); });
    m_controller->canSubmit.subscribe(this, [this](const bool &) { rebuildButton(); });
    rebuildBoxes();
    rebuildButton();
}

// Describes one box from the controller's present state: 0 is the old password, 1 the new one, and
// any other number the confirmation. The old password's box gets a hint but no label.
PwdInputBoxNew::Params PCChangePwdView::boxParams(int which) const
{
    ChangePwdController *c = m_controller;
    const QString icon = QStringLiteral("ic_change_password");
    // The pointer to member lets one helper serve the three flags. With hideOldPassword true, a
    // click sets it to false, the subscription calls rebuildBoxes, and boxParams(0) then passes
    // obscured as false. The guarded pointer turns a click after the controller's end into a
    // no-op.
    const auto toggle = [c = QPointer<ChangePwdController>(c)](Rx<bool> ChangePwdController::*flag) {
        return [c, flag] {
            if (c)
                ((*c).*flag).set(!((*c).*flag).value());
        };
    };
    switch (which) {
    case 0:
        return {.controller = &c->oldPasswordController,
                .obscured = c->hideOldPassword.value(),
                .onEye = toggle(&ChangePwdController::hideOldPassword),
                .hintText = translate(QStringLiteral("password_old")),
                .iconName = icon};
    case 1:
        return {.controller = &c->newPasswordController,
                .obscured = c->hideNewPassword.value(),
                .onEye = toggle(&ChangePwdController::hideNewPassword),
                .hintText = translate(QStringLiteral("new_password")),
                .labelText = translate(QStringLiteral("new_password")),
                .iconName = icon};
    default:
        return {.controller = &c->confirmPasswordController,
                .obscured = c->hideConfirmPassword.value(),
                .onEye = toggle(&ChangePwdController::hideConfirmPassword),
                .hintText = translate(QStringLiteral("confirmation_new_password")),
                .labelText = translate(QStringLiteral("confirmation_new_password")),
                .iconName = icon};
    }
}

// On the first call the pointers are null and the deletes do nothing. Later, deleting a box also
// takes it out of the layout, so adding the three again keeps their order. Typed text survives
// because it belongs to the controller's fields, not to the boxes.
void PCChangePwdView::makeBoxes()
{
    // A box takes its label, hint and icon when it is made (a new language makes them again).
    delete m_old;
    delete m_new;
    delete m_confirm;
    m_old = new PwdInputBoxNew(boxParams(0), m_boxes);
    m_new = new PwdInputBoxNew(boxParams(1), m_boxes);
    m_confirm = new PwdInputBoxNew(boxParams(2), m_boxes);
    m_old->setObjectName(QStringLiteral("oldPassword"));
    m_new->setObjectName(QStringLiteral("newPassword"));
    m_confirm->setObjectName(QStringLiteral("confirmPassword"));
    m_boxes->layout()->addWidget(m_old);
    m_boxes->layout()->addWidget(m_new);
    m_boxes->layout()->addWidget(m_confirm);
}

// Updates the existing boxes rather than replacing them: the call can come from a box's own eye
// click, and deleting that box would destroy it while its handler is still running.
void PCChangePwdView::rebuildBoxes()
{
    if (!m_controller)
        return;
    m_old->rebuild(boxParams(0));
    m_new->rebuild(boxParams(1));
    m_confirm->rebuild(boxParams(2));
}

void PCChangePwdView::rebuildButton()
{
    if (!m_controller)
        return;
    // The enabled state, colours and text are handed over at construction, so a change means a new
    // button. On the first call m_ok is null and the delete does nothing.
    delete m_ok;
    const bool active = m_controller->canSubmit.value();
    MyLiquidButton::Options options;
    options.height = kButtonHeight;
    options.enabled = active;
    // Active: a white fill under the black text, which stays readable on the dark page (as the
    // profile editors' buttons).
    options.backgroundColor = Qt::white;
    options.textColor = active ? QColor(Qt::black) : QColor(Qt::white);
    options.fontSize = 16;
    m_ok = new MyLiquidButton(translate(QStringLiteral("ok")),
                              [c = m_controller] {
                                  // The press starts the coroutine and returns without waiting for
                                  // the request. The lambda holds its own guarded pointer to the
                                  // controller, so it does not depend on this page's members.
                                  if (c)
                                      fendal::runDetached(c->changePassword(), c, QStringLiteral("changePassword"));
                              },
                              options, m_buttonBox);
    m_ok->setObjectName(QStringLiteral("changePasswordOk"));
    // Full width: the row decides.
    m_ok->setMinimumWidth(0);
    m_ok->setMaximumWidth(QWIDGETSIZE_MAX);
    m_ok->setFixedHeight(kButtonHeight);
    m_buttonBox->layout()->addWidget(m_ok);
}

void PCChangePwdView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("update_pwd")));
    // The boxes are made anew because rebuildBoxes is meant for changes of the hide flags, not of
    // the language.
    makeBoxes();
    rebuildButton();
}

} // namespace quorvi
