#pragma once

#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvi {

class AnimationController;
class CustomReorderableListView;
class ThrottleButton;

// The page that lists the quick phrases for editing: in plain mode each row has its edit button;
// in sort mode the rows are dragged by the handle at their right end; in shortcut mode each row
// has a chip showing its shortcut, and a tap on a chip captures the keys pressed next. The whole
// page takes the keys while it has the focus.
class PcChatUsefulExpressionsEditListWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kSlideMs = 300;
    static constexpr QSize kChipSize{100, 36};
    static constexpr QSize kDoneSize{280, 50};

    // Finds the registered list controller or makes and registers one (which loads the list).
    PcChatUsefulExpressionsEditListWidget(ChatUsefulExpressionsController &phrases, const PageContext &pages,
                                          QWidget *parent = nullptr);
    ~PcChatUsefulExpressionsEditListWidget() override;

    AnimationController *slide() const { return m_slide; }
    UsefulExpressionsListController *controller() const { return m_controller; }
    QLabel *title() const { return m_title; }
    ThrottleButton *backButton() const { return m_back; }
    ThrottleButton *sortButton() const { return m_sort; }
    ThrottleButton *shortcutButton() const { return m_shortcuts; }
    ThrottleButton *addButton() const { return m_add; }
    ThrottleButton *doneButton() const { return m_done; }
    QLabel *doneLabel() const { return m_doneLabel; }
    QWidget *emptyView() const { return m_empty; }
    CustomReorderableListView *sortList() const { return m_sortList; }
    // The rows as shown now, top to bottom.
    QList<QWidget *> rows() const { return m_rows; }
    // Of each row in shortcut mode: its chip and the chip's text.
    QList<ThrottleButton *> chips() const { return m_chips; }
    QList<QLabel *> chipLabels() const { return m_chipLabels; }
    // Of each row in plain mode: its edit button.
    QList<ThrottleButton *> editButtons() const { return m_editButtons; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *makeRow(int index, int mode);
    // The chips' texts and looks, without building the rows again.
    void followChips();

    QPointer<ChatUsefulExpressionsController> m_phrases;
    QPointer<UsefulExpressionsListController> m_controller;
    AnimationController *m_slide = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_plainHeader = nullptr;
    ThrottleButton *m_back = nullptr;
    ThrottleButton *m_sort = nullptr;
    ThrottleButton *m_shortcuts = nullptr;
    QWidget *m_listArea = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_plainList = nullptr;
    CustomReorderableListView *m_sortList = nullptr;
    ThrottleButton *m_add = nullptr;
    ThrottleButton *m_done = nullptr;
    QLabel *m_doneLabel = nullptr;
    QList<QWidget *> m_rows;
    QList<ThrottleButton *> m_chips;
    QList<QLabel *> m_chipLabels;
    QList<ThrottleButton *> m_editButtons;
    bool m_rebuildPending = false;
};

} // namespace quorvi
