/*
 * Shows one friend application and sends the answer to it through the contact controller. The pane
 * follows selectedApply: a new value clears the remark and the refused state and builds the whole
 * content anew with rebuild(). The answer row is separate, drawn by followAnswer() from isRefused,
 * so a refusal swaps the buttons without touching the head or the boxes. accept() and refuse()
 * read the application at the moment of the press and leave the waiting, the messages and the
 * change of pane to dealFriend().
 */
#include "features/contacts/add_friend/pc_verify_friend_view.h"

#include "overlay/toast.h"
#include "engine/window_context.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvi {

PcVerifyFriendView::PcVerifyFriendView(WindowContext &window, PcContactController &contactController, QWidget *parent)
    : QWidget(parent), m_window(window), m_contactController(&contactController)
{
    setObjectName(QStringLiteral("PcVerifyFriendView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Another application starts the review over.
    contactController.selectedApply.subscribe(this, [this](const fendal::NewFriendModel &) {
        // The remark and the flag are reset before rebuild(), which ends in followAnswer() and
        // would otherwise draw the refused label for the new application. The rebuild is needed in
        // any case, as resetting a flag that is already false changes nothing on screen.
        remarkController.clear();
        isRefused.set(false);
        rebuild();
    });
    isRefused.subscribe(this, [this](const bool &) { followAnswer(); });
    rebuild();
}

// Replaces the content under the outer layout, which stays for the pane's whole life. Once the
// contact controller is gone the last content is left standing.
void PcVerifyFriendView::rebuild()
{
    if (!m_contactController)
        return;
    // Deletes the head, the boxes and the answer row along with their parent. The button and row
    // pointers are cleared at once, since followAnswer() takes a null m_answers to mean that there
    // is no row to fill.
    delete m_content;
    m_accept = m_refuse = m_refused = nullptr;
    m_answers = nullptr;
    const fendal::NewFriendModel apply = m_contactController->selectedApply.value();
    const Translations &t = m_window.translations();
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(40, 40, 40, 30);
    column->setSpacing(18);
    m_head = new PcUserDetailCommonHead(t, apply.avatar.value_or(QString()), apply.nickName.value_or(QString()),
                                        apply.randomNo.value_or(QString()), m_content);
    column->addWidget(m_head, 0, Qt::AlignHCenter);
    auto *boxes = new QWidget(m_content);
    boxes->setMinimumWidth(360);
    boxes->setMaximumWidth(520);
    auto *boxColumn = new QVBoxLayout(boxes);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(12);
    auto *remark = new InputBoxWidget({.controller = &remarkController,
                                       .hintText = t.tr(QStringLiteral("type_here")),
                                       .labelText = t.tr(QStringLiteral("remark")),
                                       .margin = QMargins()},
                                      boxes);
    remark->setObjectName(QStringLiteral("verifyRemark"));
    // The number appears as the hint: m_accountText is given no text here, and the box is
    // read-only, so the hint stays visible.
    m_account = new InputBoxWidget({.controller = &m_accountText,
                                    .readOnly = true,
                                    .hintText = apply.randomNo.value_or(QString()),
                                    .labelText = t.tr(QStringLiteral("user_im")),
                                    .margin = QMargins()},
                                   boxes);
    m_account->setObjectName(QStringLiteral("verifyAccount"));
    boxColumn->addWidget(remark);
    boxColumn->addWidget(m_account);
    column->addWidget(boxes, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_answers = new QWidget(m_content);
    // Constructed with the widget as its parent, the layout installs itself there; followAnswer()
    // fetches it back through layout() and relies on it being a QHBoxLayout.
    new QHBoxLayout(m_answers);
    m_answers->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_answers);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    followAnswer();
}

void PcVerifyFriendView::followAnswer()
{
    if (!m_answers)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_answers->layout());
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here. For the stretches and the spacing widget() is null, which delete accepts.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_accept = m_refuse = m_refused = nullptr;
    const Translations &t = m_window.translations();
    const TextStyle dark = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600);
    row->addStretch(1);
    QPointer<PcVerifyFriendView> self(this);
    if (isRefused.value()) {
        // The label is 420 wide, just like the two buttons it replaces with their gap (200 + 20 +
        // 200), so the centred row keeps its width after a refusal. Pressing it does nothing.
        m_refused = new CommonButton(t.tr(QStringLiteral("refused_label")), [] {}, 420, 48,
                                     {.backgroundColor = AppColors::white(0.12), .radius = 24,
                                      .textStyle = IMTextStyle::textStyle(AppColors::white(0.6), 15, 600)},
                                     m_answers);
        m_refused->setObjectName(QStringLiteral("refusedLabel"));
        row->addWidget(m_refused);
    } else {
        m_accept = new CommonButton(t.tr(QStringLiteral("verify_success")), [self] {
            if (self)
                self->accept();
        }, 200, 48, {.backgroundColor = QColor(Qt::white), .radius = 24, .textStyle = dark}, m_answers);
        m_accept->setObjectName(QStringLiteral("verifyAccept"));
        m_refuse = new CommonButton(t.tr(QStringLiteral("refused")), [self] {
            if (self)
                self->refuse();
        }, 200, 48, {.backgroundColor = AppColors::white(0.12), .radius = 24, .textStyle = IMTextStyle::textStyle(AppColors::warning, 15, 600)},
                                    m_answers);
        m_refuse->setObjectName(QStringLiteral("verifyRefuse"));
        row->addWidget(m_accept);
        row->addSpacing(20);
        row->addWidget(m_refuse);
    }
    row->addStretch(1);
}

// Answers with status 1. No success callback is passed: after an acceptance dealFriend() itself
// loads the new friend and brings up the detail pane. A missing id is sent as 0 and a missing uuid
// as an empty string.
void PcVerifyFriendView::accept()
{
    if (!m_contactController)
        return;
    const fendal::NewFriendModel apply = m_contactController->selectedApply.value();
    // The toast callback captures the window, not this pane: it runs a moment after the answer,
    // when the pane may already have been replaced.
    WindowContext *window = &m_window;
    fendal::runDetached(m_contactController->dealFriend(apply.id.value_or(0), apply.userUuid.value_or(QString()), 1,
                                                        remarkController.text(),
                                                        [window](const QVariantMap &map) {
                                                            showToastCenter(window->overlay(), map.value(QStringLiteral("message")).toString());
                                                        }),
                        m_contactController, QStringLiteral("PcContactController::dealFriend"));
}

// Answers with status 2. The pane stays open and, once the server has taken the refusal, isRefused
// switches the answer row to the label; a failed call leaves both buttons for another try.
void PcVerifyFriendView::refuse()
{
    if (!m_contactController)
        return;
    const fendal::NewFriendModel apply = m_contactController->selectedApply.value();
    WindowContext *window = &m_window;
    // The user may have left the pane while the request was under way, so the success callback
    // tests this pointer before setting the flag.
    QPointer<PcVerifyFriendView> self(this);
    fendal::runDetached(m_contactController->dealFriend(apply.id.value_or(0), apply.userUuid.value_or(QString()), 2,
                                                        remarkController.text(),
                                                        [window](const QVariantMap &map) {
                                                            showToastCenter(window->overlay(), map.value(QStringLiteral("message")).toString());
                                                        },
                                                        [self] {
                                                            if (self)
                                                                self->isRefused.set(true);
                                                        }),
                        m_contactController, QStringLiteral("PcContactController::dealFriend"));
}

} // namespace quorvi
