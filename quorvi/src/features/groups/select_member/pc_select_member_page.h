#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/user_model.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvi {

class PcSearchField;
class PcSelectMemberController;
class PickerButton;
class PickerListView;
class SelectionTileGrid;
class WindowContext;

// The member picker dialog, 658 by 510: the search and the candidates at the left (300 wide), the
// purpose's title, the count and the ticked users' tiles at the right, cancel and finish below.
class PcSelectMemberPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 658;
    static constexpr int kHeight = 510;
    static constexpr int kLeftWidth = 300;

    PcSelectMemberPage(WindowContext &window, PcSelectMemberController &controller, QWidget *parent = nullptr);

    PcSearchField *searchField() const { return m_search; }
    PickerListView *list() const { return m_list; }
    QLabel *emptyText() const { return m_empty; }
    QLabel *title() const { return m_title; }
    QLabel *count() const { return m_count; }
    SelectionTileGrid *tiles() const { return m_tiles; }
    PickerButton *cancelButton() const { return m_cancel; }
    PickerButton *finishButton() const { return m_finish; }
    // The users behind the list's rows (none for a letter row), in row order.
    const QList<std::optional<fendal::UserModel>> &rowUsers() const { return m_rowUsers; }

private:
    void followList();
    void followSelection();

    WindowContext &m_window;
    QPointer<PcSelectMemberController> m_controller;
    PcSearchField *m_search = nullptr;
    PickerListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    SelectionTileGrid *m_tiles = nullptr;
    PickerButton *m_cancel = nullptr;
    PickerButton *m_finish = nullptr;
    QList<std::optional<fendal::UserModel>> m_rowUsers;
};

// Opens the member picker as a modal dialog and answers the ticked users, or none when it is
// closed any other way than by its finish button.
class PcSelectMemberTool : public MemberPickerController {
    Q_OBJECT
public:
    explicit PcSelectMemberTool(const PageContext &pages);
    QCoro::Task<std::optional<QList<fendal::UserModel>>> show(PcSelectMemberType type,
                                                               std::optional<qint64> groupId = std::nullopt) override;

private:
    PageContext m_pages;
};

} // namespace quorvi
