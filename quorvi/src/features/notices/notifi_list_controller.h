#pragma once

#include "base/base_controller.h"
#include "model/notify_list_models.h"

#include <QCoroTask>
#include <QList>
#include <functional>
#include <optional>

namespace quorvi {

// The rows the list has laid out, as its viewport shows them (first and last row index); the
// list reports every change, the controller follows it.
class ItemPositionsListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Empty while no row is laid out.
    const QList<int> &positions() const { return m_positions; }
    void report(QList<int> positions);

Q_SIGNALS:
    void changed();

private:
    QList<int> m_positions;
};

// The grouped notifications of the user's applications: loads them, answers them (agree or
// refuse) and keeps the group the index bar marks. Rows: each shown group's header followed by
// its notifications.
class NotifiListController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kAgree = 3;
    static constexpr int kRefuse = 4;
    static constexpr int kBarEntryHeight = 28;

    explicit NotifiListController(const PageContext &context);

    ItemPositionsListener *itemPositionsListener() const { return m_positionsListener; }
    const QList<fendal::NotifyGroupItemModel> &groups() const { return m_groups; }
    // Replaces the groups (a reload's result) and asks the list to rebuild.
    void setGroups(QList<fendal::NotifyGroupItemModel> groups);

    Rx<int> currentGroupIndex{0};
    Rx<bool> isTouchingIndexBar{false};

    int itemCount();
    // The notification at `index`; null for a header or a row past the end.
    const fendal::NotifyMessageModel *getModelByIndex(int index) const;
    // The group whose header is at `index`.
    std::optional<int> getGroupHeaderIndex(int index) const;
    // The shown group holding `row` (its header or one of its notifications).
    const fendal::NotifyGroupItemModel *groupOfRow(int row) const;

    QCoro::Task<> requestMessageList();
    // Answers the notification of the row (3 agree, 4 refuse), then reloads the list. A row
    // without a notification sends nothing.
    QCoro::Task<> requestMessageProcess(int index, int process);

    // The index bar touched `dy` below its top: jumps (through `jumpTo`, with the header's row)
    // unless the list should stay, then marks the entry's group.
    void touchIndexBarPosition(qreal dy, const std::function<void(int row)> &jumpTo);

Q_SIGNALS:
    // The rows changed: the list rebuilds.
    void rebuildRequested();

protected:
    void onInit() override;

private:
    void initPositionsListener();
    void onPositionsChanged();

    ItemPositionsListener *m_positionsListener;
    QList<fendal::NotifyGroupItemModel> m_groups;
    std::optional<int> _itemCount;
};

} // namespace quorvi
