/*
 * Draws the member picker and runs it as a dialog that can be awaited. The page subscribes to the
 * controller's state and rebuilds its rows and tiles from it, while taps and buttons go back to
 * the controller, so the page keeps no selection of its own. The tool registers the controller,
 * opens the page in a dialog, and waits for it to close. The answer travels through a shared
 * optional that the controller's close callback fills before closing the dialog.
 */
#include "features/groups/select_member/pc_select_member_page.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/groups/select_member/pc_select_member_controller.h"
#include "i18n/translations.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/picker_widgets.h"
#include "storage/login_user_data.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

namespace quorvi {

PcSelectMemberPage::PcSelectMemberPage(WindowContext &window, PcSelectMemberController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcSelectMemberPage"));
    setFixedSize(kWidth, kHeight);
    const Translations &t = window.translations();
    // Left: the search and the candidates; right: the title, the count, the tiles and the buttons.
    const PickerColumns columns = buildPickerColumns(this, t, controller.state.searchController, kLeftWidth, 10, 12);
    m_search = columns.search;
    const PickerResults results = addPickerResults(columns, t);
    m_empty = results.empty;
    m_list = results.list;

    QWidget *right = columns.right;
    QVBoxLayout *rightColumn = columns.rightColumn;
    auto *head = new QHBoxLayout;
    m_title = plainLabel(t.tr(controller.titleKey()), IMTextStyle::textStyle(Qt::white, 16, IMFontWeight::semiBold), right,
                         Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("pickerTitle"));
    m_count = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.6), 13), right, Qt::AlignRight | Qt::AlignVCenter);
    m_count->setObjectName(QStringLiteral("pickerCount"));
    head->addWidget(m_title, 1);
    head->addWidget(m_count);
    rightColumn->addLayout(head);
    m_tiles = new SelectionTileGrid(right);
    rightColumn->addWidget(m_tiles, 1);
    auto *foot = new QHBoxLayout;
    foot->setSpacing(16);
    foot->addStretch(1);
    // The button callbacks hold a guarded pointer because the controller is removed from the
    // registry separately from the widgets and may be gone when a click arrives.
    const QPointer<PcSelectMemberController> alive(&controller);
    m_cancel = new PickerButton(QStringLiteral("icon_unhappy"), t.tr(QStringLiteral("cancel")), [alive] {
        if (alive)
            alive->onCancel();
    }, false, right);
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_finish = new PickerButton(QString(), t.tr(QStringLiteral("finished")), [alive] {
        if (alive)
            alive->finish();
    }, true, right);
    m_finish->setObjectName(QStringLiteral("pickerFinish"));
    foot->addWidget(m_cancel);
    foot->addWidget(m_finish);
    rightColumn->addLayout(foot);

    // The index refers to m_rowUsers, which followList fills in step with the visible rows. The
    // range check covers a tap that arrives with an index the current rows no longer have.
    m_list->onRowTap = [this](int index) {
        if (m_controller && index >= 0 && index < m_rowUsers.size() && m_rowUsers[index])
            m_controller->selectFriend(*m_rowUsers[index]);
    };
    controller.state.groupedUsers.subscribe(this, [this](const auto &) { followList(); });
    controller.state.searchResults.subscribe(this, [this](const auto &) { followList(); });
    // The text is followed as well as the results, because an empty or filled field decides
    // between the full list and the empty message. If this runs before the controller's own
    // search, the change to searchResults draws the list again.
    connect(&controller.state.searchController, &TextEditingController::textChanged, this, [this] { followList(); });
    controller.state.selectedUsers.subscribe(this, [this](const auto &) { followSelection(); });
    // Both are called once by hand so that the page shows the current state before the first
    // change arrives.
    followList();
    followSelection();
}

// Rebuilds all rows from the state. Found users win; without any, an empty field shows the grouped
// candidates, and a filled field shows no rows but the empty message.
void PcSelectMemberPage::followList()
{
    if (!m_controller)
        return;
    const PcSelectMemberState &state = m_controller->state;
    const bool searching = !state.searchController.text().isEmpty();
    QList<PickerRow> rows;
    m_rowUsers.clear();
    // Row and user are appended together so that row i belongs to m_rowUsers[i]. Tick and opacity
    // are asked from the controller, since the isSelected flag in the candidate's own record does
    // not follow later ticks.
    auto add = [&](const fendal::UserModel &user) {
        rows << PickerRow{.text = PcSelectMemberController::displayName(user),
                          .avatar = user.avatar.value_or(QString()),
                          .ticked = m_controller->isSelected(user.userUUid),
                          .opacity = m_controller->getOpacity(user)};
        m_rowUsers << user;
    };
    if (!state.searchResults.isEmpty()) {
        for (const fendal::UserModel &user : state.searchResults.value())
            add(user);
    } else if (!searching) {
        // By letter, without letter rows: the grouping only orders the list.
        for (const auto &[letter, users] : state.groupedUsers.value()) {
            for (const fendal::UserModel &user : users)
                add(user);
        }
    }
    m_empty->setVisible(searching && state.searchResults.isEmpty());
    m_list->setRows(std::move(rows));
}

void PcSelectMemberPage::followSelection()
{
    if (!m_controller)
        return;
    const Translations &t = m_window.translations();
    const QList<fendal::UserModel> &selected = m_controller->state.selectedUsers.value();
    // Three ticked users give "3 " followed by the translated word. Locked users are not counted,
    // as they are not in this list.
    m_count->setText(QString::number(selected.size()) + QLatin1Char(' ') + t.tr(QStringLiteral("contacts")));
    // If the login data cannot be read, this stays empty and the tiles are still drawn.
    QString me;
    try {
        me = m_controller->fendal().loginUserData().uuid();
    } catch (...) {
        fendal::dropFailure("PcSelectMemberPage::followSelection");
    }
    QList<SelectionTile *> tiles;
    for (const fendal::UserModel &user : selected) {
        const QPointer<PcSelectMemberController> alive(m_controller);
        // Each tile's callback owns a copy of its user, because deleteSelectedFriend changes the
        // very list this loop reads from. The flag before it is false for the signed-in user.
        tiles << new SelectionTile(user.avatar.value_or(QString()), PcSelectMemberController::displayName(user), false,
                                   user.userUUid != me, [alive, user] {
                                       if (alive)
                                           alive->deleteSelectedFriend(user);
                                   });
    }
    m_tiles->setTiles(tiles);
    m_finish->setDimmed(selected.isEmpty());
    // The rows show the ticks too, so a changed selection has to redraw the list as well as the
    // tiles.
    followList();
}

PcSelectMemberTool::PcSelectMemberTool(const PageContext &pages) : m_pages(pages) {}

QCoro::Task<std::optional<QList<fendal::UserModel>>> PcSelectMemberTool::show(PcSelectMemberType type,
                                                                                std::optional<qint64> groupId)
{
    // The tool may be destroyed while the dialog is open, so it is watched across the await.
    const QPointer<PcSelectMemberTool> self(this);
    WindowContext &window = m_pages.window;
    // Shared by this coroutine and the close callback. It starts empty and stays so when a click
    // on the mask dismisses the dialog, so the caller gets the same result as for cancel.
    auto answer = std::make_shared<std::optional<QList<fendal::UserModel>>>();
    auto *controller = window.registry().put<PcSelectMemberController>(
        std::make_unique<PcSelectMemberController>(m_pages, type, groupId));
    const QPointer<PcSelectMemberController> held(controller);
    auto *page = new PcSelectMemberPage(window, *controller);
    OverlayDialog *dialog = ImSmartDialog::open(window.overlay(), page, DialogOptions{.clickMaskDismiss = true});
    const QPointer<OverlayDialog> open(dialog);
    // Set after the dialog is opened, because the callback needs it. The answer is stored before
    // closing, since closing is what lets the waiting coroutine read it.
    controller->close = [answer, open](std::optional<QList<fendal::UserModel>> picked) {
        *answer = std::move(picked);
        if (open)
            open->close();
    };
    auto closing = ImSmartDialog::result(dialog);
    co_await std::move(closing);
    // The controller leaves with its dialog, whichever way it closed.
    if (self && held && window.registry().find<PcSelectMemberController>() == held.data())
        window.registry().remove<PcSelectMemberController>();
    co_return *answer;
}

} // namespace quorvi
