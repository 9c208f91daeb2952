/*
 * Shows one friend in a pane and lets the user open the chat or delete the friend.
 * PcUserDetailController holds the shown user in an observable value; PcUserDetailView subscribes
 * to it and builds its whole content anew on a change. Deletion goes from the button through a
 * confirmation to a coroutine of the controller, which reaches the other panes through the
 * window's registry and never touches the view. The view's destructor closes the confirmation and
 * takes the controller out of the registry.
 */
#include "features/contacts/user_info/pc_user_detail_view.h"

#include "overlay/my_pop_up.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "manager/chat_navigation.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/detached.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

PcUserDetailController &PcUserDetailController::ensure(const PageContext &context)
{
    ControllerRegistry &registry = context.window.registry();
    // Looking before putting keeps one controller per registry, so a pane that has subscribed to
    // it stays connected.
    if (auto *registered = registry.find<PcUserDetailController>())
        return *registered;
    return *registry.put<PcUserDetailController>(std::make_unique<PcUserDetailController>(context));
}

void PcUserDetailController::show(const PageContext &context, const fendal::UserModel &user)
{
    PcUserDetailController &detail = ensure(context);
    // Written through the observable, so a pane that is already open rebuilds itself for the new
    // user.
    detail.detailUser.update([&](fendal::UserModel &held) { held = user; });
}

QCoro::Task<> PcUserDetailController::deleteFriend()
{
    // Taken before the await, because the controller can be destroyed while the request runs. It
    // is tested before a member is used again.
    const auto alive = liveness();
    auto request = fendal().user().deleteFriend(detailUser.value().userId, cancelToken());
    auto call = callDataService<bool>(std::move(request));
    const CallResult<bool> done = co_await std::move(call);
    // A failed call ends here, leaving the pane and the contact list as they were.
    if (!alive || !done)
        co_return;
    // Emptying the pane can destroy the view, whose destructor removes this controller from the
    // registry. The steps after it therefore go through the local `w` and not through members.
    WindowContext &w = window();
    if (auto *panes = w.registry().find<ContactPanesController>())
        panes->showRightByType(ContactPageRightType::noData);
    showToastTextCenter(w.overlay(), w.translations().tr(QStringLiteral("delete_friend_complete")));
    if (auto *contacts = w.registry().find<ContactListController>())
        contacts->loadData();
}

PcUserDetailView::PcUserDetailView(WindowContext &window, PcUserDetailController &controller, ChatNavigation &chats,
                                   QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_chats(chats)
{
    setObjectName(QStringLiteral("PcUserDetailView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The subscription covers later changes; the direct call below draws the user that is already
    // held.
    controller.detailUser.subscribe(this, [this](const fendal::UserModel &) { rebuild(); });
    rebuild();
}

PcUserDetailView::~PcUserDetailView()
{
    // The confirmation lives in the overlay and not under this pane, so it would stay open after
    // the pane is gone.
    if (m_confirm)
        m_confirm->close();
    // Removal goes by type, so the registered object is compared first: a different controller
    // registered in the meantime must stay.
    ControllerRegistry &registry = m_window.registry();
    if (m_controller && registry.find<PcUserDetailController>() == m_controller)
        registry.remove<PcUserDetailController>();
}

void PcUserDetailView::rebuild()
{
    if (!m_controller)
        return;
    // Null on the first run, which delete accepts. Later it takes the old children along, so the
    // pointers to them are all assigned again below. It also comes before m_remark is set, so no
    // old box is still using that text.
    delete m_content;
    const fendal::UserModel user = m_controller->detailUser.value();
    const Translations &t = m_window.translations();
    // Typed text that differs from the held remark is lost at each rebuild, as the box is refilled
    // from the user.
    m_remark.setText(user.remark.value_or(QString()));

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(40, 40, 40, 30);
    column->setSpacing(18);
    m_head = new PcUserDetailCommonHead(t, user.avatar.value_or(QString()), user.nickName, user.randomNo, m_content);
    column->addWidget(m_head, 0, Qt::AlignHCenter);
    auto *boxes = new QWidget(m_content);
    boxes->setMaximumWidth(520);
    auto *boxColumn = new QVBoxLayout(boxes);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(12);
    m_remarkBox = new InputBoxWidget({.controller = &m_remark,
                                      .hintText = t.tr(QStringLiteral("type_here")),
                                      .labelText = t.tr(QStringLiteral("remark")),
                                      .margin = QMargins()},
                                     boxes);
    m_remarkBox->setObjectName(QStringLiteral("remarkBox"));
    boxColumn->addWidget(m_remarkBox);
    // m_account is never filled; the number appears as the hint of an empty read-only box.
    m_accountBox = new InputBoxWidget({.controller = &m_account,
                                       .readOnly = true,
                                       .hintText = user.randomNo,
                                       .labelText = t.tr(QStringLiteral("user_im")),
                                       .margin = QMargins()},
                                      boxes);
    m_accountBox->setObjectName(QStringLiteral("accountBox"));
    boxColumn->addWidget(m_accountBox);
    column->addWidget(boxes, 0, Qt::AlignHCenter);
    // Together with the maximum above, the boxes stay between 360 and 520 wide.
    boxes->setMinimumWidth(360);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch(1);
    QPointer<PcUserDetailView> self(this);
    // The button keeps its own copy of the user, so a press opens the chat of the friend it was
    // built for. A new user brings a new button through rebuild().
    m_send = new CommonButton(t.tr(QStringLiteral("send_message")),
                              [self, user] {
                                  if (self)
                                      self->m_chats.gotoChatRoom(user.channel.value_or(QString()), user.showName(),
                                                                 user.userUUid);
                              },
                              200, 48,
                              {.backgroundColor = QColor(Qt::white), .radius = 24,
                               .textStyle = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600)},
                              m_content);
    m_send->setObjectName(QStringLiteral("sendMessage"));
    m_delete = new CommonButton(t.tr(QStringLiteral("delete_friends")), [self] {
        if (self)
            self->askDelete();
    }, 200, 48, {.backgroundColor = AppColors::white(0.12), .radius = 24, .textStyle = IMTextStyle::textStyle(AppColors::warning, 15, 600)},
                                m_content);
    m_delete->setObjectName(QStringLiteral("deleteFriend"));
    buttons->addWidget(m_send);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    column->addLayout(buttons);
    layout()->addWidget(m_content);
}

void PcUserDetailView::askDelete()
{
    const Translations &t = m_window.translations();
    // Held apart from the view: once confirmed, the deletion needs just the controller, while the
    // view is needed only to close the dialog.
    QPointer<PcUserDetailController> controller(m_controller);
    OverlayHost &overlay = m_window.overlay();
    QPointer<PcUserDetailView> self(this);
    m_confirm = showMyPopUp(overlay, t.tr(QStringLiteral("delete_friends")), t.tr(QStringLiteral("cancel")),
                            t.tr(QStringLiteral("delete")), t.tr(QStringLiteral("group_chat_delete_tip")), [self, controller] {
                                if (self && self->m_confirm)
                                    self->m_confirm->close();
                                // The coroutine runs on after this callback returns, with the
                                // controller passed along as its context.
                                if (controller)
                                    fendal::runDetached(controller->deleteFriend(), controller,
                                                        QStringLiteral("PcUserDetailController::deleteFriend"));
                            });
}

// The guarded pointer clears itself when the dialog is destroyed, so this then gives null.
OverlayDialog *PcUserDetailView::confirmation() const { return m_confirm; }

} // namespace quorvi
