/*
 * Lays grouped notifications out as one run of rows, each group's header followed by its messages,
 * and maps rows back to groups and messages. A load ends in setGroups, which drops the cached row
 * count and asks for a rebuild. Visible rows reported to the listener choose the current group,
 * while a touch on the index bar works the other way, from group to row. Answering a notification
 * empties the groups and loads them again.
 */
#include "features/notices/notifi_list_controller.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "system/system_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "quorvi.notices")

QCoro::Task<QList<fendal::NotifyListItemModel>> groupsOn(QPointer<fendal::Fendal> instance)
{
    // Thrown inside the coroutine, so a missing instance reaches the caller as a failed task when
    // awaited, like a failed query.
    if (!instance)
        throw fendal::Exception(QStringLiteral("SystemService is not initialized"));
    co_return co_await instance->system().queryExpandMessageGroupMsgList();
}

} // namespace

void ItemPositionsListener::report(QList<int> positions)
{
    // An unchanged report is dropped, so the signal means the rows really differ.
    if (positions == m_positions)
        return;
    m_positions = std::move(positions);
    Q_EMIT changed();
}

NotifiListController::NotifiListController(const PageContext &context)
    : BaseController(context)
    , m_positionsListener(new ItemPositionsListener(this))
{
}

void NotifiListController::onInit()
{
    BaseController::onInit();
    initPositionsListener();
    fendal::runDetached(requestMessageList(), this, QStringLiteral("NotifiListController requestMessageList"));
}

void NotifiListController::initPositionsListener()
{
    connect(m_positionsListener, &ItemPositionsListener::changed, this, &NotifiListController::onPositionsChanged);
}

void NotifiListController::onPositionsChanged()
{
    const QList<int> &positions = m_positionsListener->positions();
    // With no visible rows the last current group stays.
    if (positions.isEmpty())
        return;
    const int first = positions.first();
    int index = 0;
    for (const fendal::NotifyGroupItemModel &group : std::as_const(m_groups)) {
        // Both ends count: a header at row 5 with 3 messages covers rows 5 to 8. A row outside the
        // groups falls back to index 0.
        if (first >= group.headerIndex && first <= group.headerIndex + int(group.group.messagegInfo.size()))
            index = group.groupIndex;
    }
    currentGroupIndex.set(index);
}

void NotifiListController::setGroups(QList<fendal::NotifyGroupItemModel> groups)
{
    m_groups = std::move(groups);
    // Must come before the signal, or a slot asking for itemCount() would get the old groups'
    // count.
    _itemCount.reset();
    Q_EMIT rebuildRequested();
}

int NotifiListController::itemCount()
{
    if (!_itemCount) {
        int count = 0;
        // The extra one is the header: groups of 3 and 2 messages make 4 + 3 = 7 rows.
        for (const fendal::NotifyGroupItemModel &group : std::as_const(m_groups))
            count += int(group.group.messagegInfo.size()) + 1;
        _itemCount = count;
    }
    return *_itemCount;
}

// Needs m_groups sorted by headerIndex. The returned pointer is into m_groups, so it must not be
// kept across setGroups.
const fendal::NotifyGroupItemModel *NotifiListController::groupOfRow(int row) const
{
    // Groups are in row order: the last one whose header is at or before the row.
    auto it = std::upper_bound(m_groups.cbegin(), m_groups.cend(), row,
                               [](int r, const fendal::NotifyGroupItemModel &group) { return r < group.headerIndex; });
    if (it == m_groups.cbegin())
        return nullptr;
    const fendal::NotifyGroupItemModel &group = *std::prev(it);
    // With headers at 0 and 4, row 3 finds the first group; a row past the last message gives
    // null.
    return row <= group.headerIndex + int(group.group.messagegInfo.size()) ? &group : nullptr;
}

const fendal::NotifyMessageModel *NotifiListController::getModelByIndex(int index) const
{
    const fendal::NotifyGroupItemModel *group = groupOfRow(index);
    if (!group || index == group->headerIndex)
        return nullptr;
    // Skips the header: with the header at row 4, row 6 is message 1.
    return &group->group.messagegInfo.at(index - group->headerIndex - 1);
}

std::optional<int> NotifiListController::getGroupHeaderIndex(int index) const
{
    const fendal::NotifyGroupItemModel *group = groupOfRow(index);
    if (!group || group->headerIndex != index)
        return std::nullopt;
    return group->groupIndex;
}

QCoro::Task<> NotifiListController::requestMessageList()
{
    // Taken before the first suspension, because the controller may be gone when the coroutine
    // resumes.
    const auto alive = liveness();
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // The request fails quietly.
        fendal::dropFailure("NotifiListController::requestMessageList");
    }
    CallOptions<QList<fendal::NotifyListItemModel>> options;
    options.showError = false;
    options.showLoad = false;
    auto request = groupsOn(instance);
    auto call = callDataService(std::move(request), std::move(options));
    auto groups = co_await std::move(call);
    // A failed list leaves the groups as they were, without a word.
    if (!alive || !groups)
        co_return;
    setGroups(fendal::NotifyGroupItemModel::layout(*groups));
}

QCoro::Task<> NotifiListController::requestMessageProcess(int index, int process)
{
    const fendal::NotifyMessageModel *model = getModelByIndex(index);
    if (!model || !model->id) {
        qCWarning(lcNotices) << "an answer for a row without a notification is not sent" << index;
        co_return;
    }
    // Copied out, since the groups, and the model with them, may be replaced during the await.
    const qint64 id = *model->id;
    const auto alive = liveness();
    QPointer<OverlayHost> overlay(&window().overlay());
    // Uses this, so after the await it may be called only once alive has been checked.
    const auto tr = [this](const char *key) { return window().translations().tr(QString::fromLatin1(key)); };
    overlay->showLoading();
    bool answered = false;
    try {
        QPointer<fendal::Fendal> instance(&fendal());
        auto request = instance->system().expandMessageProcess(id, process);
        answered = co_await std::move(request);
    } catch (...) {
        fendal::dropFailure("NotifiListController::requestMessageProcess");
        if (!alive)
            co_return;
        if (overlay) {
            overlay->dismissLoading();
            CommonDialog::showImSnackBar(*overlay, tr("operation_failure"));
        }
        co_return;
    }
    if (!alive)
        co_return;
    if (overlay)
        CommonDialog::showImSnackBar(*overlay, tr(answered ? "operation_success" : "operation_failure"));
    // Old rows vanish at once; if the reload fails, the list stays empty.
    setGroups({});
    // Runs detached, so the loading overlay goes without waiting for the new list.
    fendal::runDetached(requestMessageList(), this, QStringLiteral("NotifiListController requestMessageList"));
    if (overlay)
        overlay->dismissLoading();
}

void NotifiListController::touchIndexBarPosition(qreal dy, const std::function<void(int row)> &jumpTo)
{
    if (m_groups.isEmpty())
        return;
    // A touch 2.5 entries down gives entry 2; touches beyond either end stick to the first or last
    // entry.
    const int entry = std::clamp(int(dy / kBarEntryHeight), 0, int(m_groups.size()) - 1);
    if (entry == currentGroupIndex.value())
        return;
    std::optional<int> jump;
    const QList<int> &positions = m_positionsListener->positions();
    if (!positions.isEmpty()) {
        const int target = m_groups.at(entry).headerIndex;
        const fendal::NotifyGroupItemModel &last = m_groups.last();
        const int finalRow = last.headerIndex + int(last.group.messagegInfo.size());
        // At the list's end only upward jumps are made: with rows 15 to 20 visible, target 17
        // stays put and target 4 jumps.
        if (positions.last() == finalRow) {
            if (target < positions.first())
                jump = target;
        } else {
            jump = target;
        }
    }
    if (jump && jumpTo)
        jumpTo(*jump);
    // Set last, so the touched entry wins over a group chosen from positions reported during the
    // jump.
    currentGroupIndex.set(entry);
}

} // namespace quorvi
