/*
 * Builds the two panes of the add-friend search: the left one with the search box and its outcome,
 * the right one with the boxes and button for applying. The left pane creates the controller, puts
 * it in the window's registry and redraws its result area through followResult() whenever one of
 * the observed values changes. The right pane is built from the result held at that moment and
 * does not follow later ones. Both edit the controller's own text objects, so what is typed
 * reaches searchChannel() and addFriends() without copying. Button callbacks hold the controller
 * weakly.
 */
#include "features/contacts/add_friend/pc_add_friend_view.h"

#include "engine/window_context.h"
#include "features/contacts/add_friend/pc_add_friend_controller.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/image_load.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/rgba_image.h"
#include "im_widgets/throttle_button.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// Paints just the rounded backdrop; the result row and the no-data view are its children and so
// are drawn on top.
class RoundedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.08));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

PcAddFriendView::PcAddFriendView(const PageContext &context, QWidget *parent) : QWidget(parent), m_window(context.window)
{
    setObjectName(QStringLiteral("PcAddFriendView"));
    WindowContext &window = context.window;
    // The registry owns the controller from here on; the view keeps a guarded pointer that turns
    // null if the registry drops it first.
    m_controller = window.registry().put<PcAddFriendController>(std::make_unique<PcAddFriendController>(context));
    const Translations &t = window.translations();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 12);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_field = new PcSearchField(m_controller->searchController, &m_controller->searchFocusNode, this);
    t.follow(m_field, [field = m_field, texts = &t] { field->setHint(texts->tr(QStringLiteral("search"))); });
    // The callbacks below capture this guarded copy rather than the view, and each tests it, since
    // the controller can be gone by the time one fires.
    QPointer<PcAddFriendController> controller(m_controller);
    m_field->onClear = [controller] {
        if (controller)
            controller->searchController.clear();
    };
    // Each press of Return starts a search, even while another is waiting; the controller's
    // generation counter decides which answer counts.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, [controller] {
        if (controller)
            fendal::runDetached(controller->searchChannel(), controller, QStringLiteral("PcAddFriendController::searchChannel"));
    });
    row->addWidget(m_field, 1);
    auto *cancelLabel = translatedLabel(t, QStringLiteral("cancel"), IMTextStyle::textStyle(Qt::white, 13), this, Qt::AlignCenter);
    m_cancel = new ThrottleButton(cancelLabel, [controller] {
        if (controller)
            controller->leaveSearch();
    });
    m_cancel->setObjectName(QStringLiteral("addFriendSearchCancel"));
    row->addWidget(m_cancel);
    column->addLayout(row);

    m_panel = new RoundedPanel(this);
    m_panel->setObjectName(QStringLiteral("addFriendResults"));
    auto *panelColumn = new QVBoxLayout(m_panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    m_noData = new PcNoDataView(m_panel);
    m_noData->setObjectName(QStringLiteral("addFriendNoData"));
    panelColumn->addWidget(m_noData, 1);
    column->addWidget(m_panel, 1);

    // The outcome needs all three subscriptions that lead to followResult(). A first search
    // without a hit leaves hasResult at false and shows only through isSearched; a second hit
    // leaves hasResult at true and shows through searchResult.
    m_controller->isSearchEmpty.subscribe(this, [this](const bool &empty) { m_field->setClearVisible(!empty); });
    m_controller->hasResult.subscribe(this, [this](const bool &) { followResult(); });
    m_controller->isSearched.subscribe(this, [this](const bool &) { followResult(); });
    m_controller->searchResult.subscribe(this, [this](const fendal::SearchAccountModel &) { followResult(); });
    // The initial state is applied by hand here, so that the pane is right before any value
    // changes.
    m_field->setClearVisible(!m_controller->isSearchEmpty.value());
    followResult();
    m_controller->searchFocusNode.requestFocus();
}

PcAddFriendController *PcAddFriendView::controller() const { return m_controller; }

// Removes the controller only if the registry still holds the one made here. When a new pane has
// registered its own before this one is destroyed, removing by type alone would take away the new
// pane's controller.
PcAddFriendView::~PcAddFriendView()
{
    ControllerRegistry &registry = m_window.registry();
    if (m_controller && registry.find<PcAddFriendController>() == m_controller)
        registry.remove<PcAddFriendController>();
}

// Throws the old result row away and builds a new one from the controller's current values. It may
// run several times for one search, so it must give the same picture however often it is called.
void PcAddFriendView::followResult()
{
    if (!m_controller)
        return;
    // On the first run the row is null, which delete accepts. The name label sits inside the row
    // and goes with it, so both pointers are reset before the early return below.
    delete m_resultRow;
    m_resultRow = nullptr;
    m_resultName = nullptr;
    const bool found = m_controller->hasResult.value();
    // Three states follow from the two flags: a hit shows the row, searched without a hit shows
    // the no-data view, and neither leaves the panel empty. While a new search waits after a hit,
    // hasResult is still true, so the earlier row stays up.
    m_noData->setVisible(!found && m_controller->isSearched.value());
    if (!found)
        return;
    const fendal::SearchAccountModel &result = m_controller->searchResult.value();
    QString avatar;
    QString name;
    if (result.friendUser) {
        avatar = result.friendUser->avatar.value_or(QString());
        name = result.friendUser->nickName;
    } else if (result.serviceNo) {
        avatar = result.serviceNo->serviceAvatar.value_or(QString());
        name = result.serviceNo->serviceName.value_or(QString());
    }
    auto *content = new QWidget;
    content->setFixedHeight(64);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    auto *picture = new ImageLoad(avatar, kAvatarSize / 2.0, kAvatarSize, kAvatarSize, {}, content);
    row->addWidget(picture);
    m_resultName = new OneLineText(name, IMTextStyle::textStyle(Qt::white, 15, 600).font(font()), Qt::white,
                                   Qt::AlignLeft | Qt::AlignVCenter, content);
    row->addWidget(m_resultName, 1);
    QPointer<PcAddFriendController> controller(m_controller);
    m_resultRow = new ThrottleButton(content, [controller] {
        if (controller)
            controller->showRightView();
    });
    m_resultRow->setObjectName(QStringLiteral("addFriendResult"));
    auto *panelColumn = static_cast<QVBoxLayout *>(m_panel->layout());
    // Index 0 puts the row above the no-data view, which is hidden whenever a row exists; stretch
    // 0 and the top alignment keep the row at its own height.
    panelColumn->insertWidget(0, m_resultRow, 0, Qt::AlignTop);
    m_resultRow->setCursor(Qt::PointingHandCursor);
}

// Reads the result once, so a different account needs a new pane. The controller is taken by
// reference and must exist during construction; afterwards the button reaches it through a guarded
// pointer.
PcAddFriendRightView::PcAddFriendRightView(WindowContext &window, PcAddFriendController &controller, QWidget *parent)
    : QWidget(parent), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcAddFriendRightView"));
    const Translations &t = window.translations();
    const fendal::SearchAccountModel &result = controller.searchResult.value();
    QString avatar;
    QString name;
    // Stays "0" for a service account and for a user whose randomNo is empty.
    QString number = QStringLiteral("0");
    if (result.friendUser) {
        avatar = result.friendUser->avatar.value_or(QString());
        name = result.friendUser->nickName;
        if (!result.friendUser->randomNo.isEmpty())
            number = result.friendUser->randomNo;
    } else if (result.serviceNo) {
        avatar = result.serviceNo->serviceAvatar.value_or(QString());
        name = result.serviceNo->serviceName.value_or(QString());
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 30);
    column->setSpacing(18);
    m_head = new PcUserDetailCommonHead(t, avatar, name, number, this);
    column->addWidget(m_head, 0, Qt::AlignHCenter);
    auto *boxes = new QWidget(this);
    boxes->setMinimumWidth(360);
    boxes->setMaximumWidth(520);
    auto *boxColumn = new QVBoxLayout(boxes);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(12);
    m_remark = new InputBoxWidget({.controller = &controller.remarkController,
                                   .hintText = t.tr(QStringLiteral("type_here")),
                                   .labelText = t.tr(QStringLiteral("remark")),
                                   .margin = QMargins()},
                                  boxes);
    m_remark->setObjectName(QStringLiteral("addFriendRemarkBox"));
    m_message = new InputBoxWidget({.controller = &controller.messageController,
                                    .hintText = t.tr(QStringLiteral("type_here")),
                                    .labelText = t.tr(QStringLiteral("message_to_friend")),
                                    .margin = QMargins()},
                                   boxes);
    m_message->setObjectName(QStringLiteral("addFriendMessageBox"));
    boxColumn->addWidget(m_remark);
    boxColumn->addWidget(m_message);
    column->addWidget(boxes, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The same condition guards addFriends(), which returns at once without a friendUser. For a
    // service account m_add keeps its null from the header.
    if (result.friendUser) {
        QPointer<PcAddFriendController> bound(&controller);
        m_add = new CommonButton(t.tr(QStringLiteral("add_contacts")), [bound] {
            if (bound)
                fendal::runDetached(bound->addFriends(), bound, QStringLiteral("PcAddFriendController::addFriends"));
        }, 360, 48, {.backgroundColor = QColor(Qt::white), .radius = 24, .textStyle = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600)},
                                 this);
        m_add->setObjectName(QStringLiteral("addContacts"));
        column->addWidget(m_add, 0, Qt::AlignHCenter);
    }
}

} // namespace quorvi
