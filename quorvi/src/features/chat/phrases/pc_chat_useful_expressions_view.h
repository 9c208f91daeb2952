#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvi {

class ChatUsefulExpressionsController;
class PcChatController;
class PcChatUsefulExpressionsAddWidget;
class PcChatUsefulExpressionsEditListWidget;
class ThrottleButton;

namespace phrase_ui {
class RowBox;
class Surface;
} // namespace phrase_ui

// The quick-phrase side panel over the right edge of the chat pane: the phrases, each sent with
// its button, and the buttons that open the add page and the list page, which lie above the
// panel once first asked for. It slides in and out with the phrase controller's animation and
// takes no input while out of sight.
class PcChatUsefulExpressionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;
    // The list page is wider than the panel; the view is as wide as the widest of them.
    static constexpr int kWidth = 340;
    static constexpr int kBottomBarHeight = 50;

    PcChatUsefulExpressionsView(PcChatController &chat, QWidget *parent = nullptr);
    ~PcChatUsefulExpressionsView() override;

    QSize sizeHint() const override { return {kWidth, 600}; }

    // The panel's own surface (without the pages), as placed now.
    QWidget *panel() const;
    QLabel *title() const { return m_title; }
    QWidget *emptyView() const { return m_empty; }
    QList<phrase_ui::RowBox *> rows() const { return m_rows; }
    ThrottleButton *addButton() const { return m_add; }
    ThrottleButton *amendButton() const { return m_amend; }
    PcChatUsefulExpressionsAddWidget *addPage() const { return m_addPage; }
    PcChatUsefulExpressionsEditListWidget *listPage() const { return m_listPage; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void scheduleRebuild();
    void rebuildRows();
    void followSelection();
    void mountPages();

    QPointer<ChatUsefulExpressionsController> m_phrases;
    PcChatController &m_chat;
    QWidget *m_slider = nullptr;
    phrase_ui::Surface *m_surface = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QWidget *m_empty = nullptr;
    QList<phrase_ui::RowBox *> m_rows;
    ThrottleButton *m_add = nullptr;
    ThrottleButton *m_amend = nullptr;
    PcChatUsefulExpressionsAddWidget *m_addPage = nullptr;
    PcChatUsefulExpressionsEditListWidget *m_listPage = nullptr;
    bool m_rebuildPending = false;
};

} // namespace quorvi
