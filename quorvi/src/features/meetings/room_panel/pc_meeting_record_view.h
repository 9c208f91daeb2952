#pragma once

#include "base/base_controller.h"
#include "features/meetings/room_panel/meeting_record_controller.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvi {

class MeetingContentList;
class MyLiquidButton;
class OverlayDialog;
class TextFormField;
class ThrottleButton;
class Translations;

// One tab of the meeting strip: filled blue while selected, translucent white otherwise; a
// click selects, a secondary click asks for the delete pop-up.
class MeetingTab : public QWidget {
    Q_OBJECT
public:
    MeetingTab(QString label, int width, bool selected, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    QColor fill() const;

Q_SIGNALS:
    void clicked();
    void secondaryClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    bool m_selected;
    bool m_down = false;
};

// The pop-up button of the delete pop-up: its fill darkens while pressed (80 ms).
class PressableDeleteButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    PressableDeleteButton(std::function<void()> onTap, int width, QString text, QWidget *parent = nullptr);
    bool isPressed() const { return m_isPressed; }
    QString text() const { return m_text; }
    QColor currentFill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setPressed(bool pressed);

    std::function<void()> m_onTap;
    QString m_text;
    bool m_isPressed = false;
    QColor m_fill;
    QVariantAnimation *m_animation;
};

// The create-meeting dialog: a glass card 300 wide with the name field; "create" closes it with
// the typed name (untrimmed) and does nothing while the field is empty, "cancel" closes it with
// no result. Enter in the field neither closes it nor answers.
class PcMeetingRecordCreateDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    explicit PcMeetingRecordCreateDialog(const Translations &translations, QWidget *parent = nullptr);

    TextEditingController nameController;
    FocusNode nameFocusNode;

    QLabel *heading() const { return m_heading; }
    TextFormField *field() const { return m_field; }
    MyLiquidButton *cancelButton() const { return m_cancel; }
    MyLiquidButton *createButton() const { return m_create; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildCreate();
    void close(std::optional<QString> result);

    const Translations &m_translations;
    QLabel *m_heading;
    TextFormField *m_field;
    QWidget *m_buttons;
    MyLiquidButton *m_cancel;
    MyLiquidButton *m_create = nullptr;
};

// The in-room meeting panel: the strip of meeting tabs with the add button, the selected
// meeting's title, its notes and the input for a new or an edited note. It shows the registered
// PcMeetingRecordController and removes it from the registry when it goes.
class PcMeetingRecordView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 32;
    static constexpr int kSingleTabWidth = 60;
    static constexpr int kTabWidth = 75;
    static constexpr int kPopupWidth = 130;
    static constexpr int kPopupGap = 10;

    PcMeetingRecordView(WindowContext &window, PcMeetingRecordController &controller, QWidget *parent = nullptr);
    ~PcMeetingRecordView() override;

    PcMeetingRecordController *controller() const { return m_controller; }
    QList<MeetingTab *> tabs() const { return m_tabs; }
    ThrottleButton *addButton() const { return m_add; }
    TextFormField *titleField() const { return m_titleField; }
    TextFormField *contentField() const { return m_contentField; }
    MeetingContentList *contentList() const { return m_list; }
    QWidget *editRow() const { return m_editRow; }
    MyLiquidButton *cancelEditButton() const { return m_cancelEdit; }
    MyLiquidButton *saveEditButton() const { return m_saveEdit; }
    QScrollArea *tabStrip() const { return m_strip; }
    // The open delete pop-up; null when none is.
    OverlayDialog *deletePopup() const { return m_overlayEntry; }

    // The delete pop-up of meeting `index` under its tab (a secondary click).
    void _showDeleteButton(int index);
    void _hide();
    // Enter in the notes' input.
    void submitContent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTabStrip(QVBoxLayout *column, QWidget *panel);
    void buildTitle(QVBoxLayout *column, QWidget *panel, PcMeetingRecordController &controller);
    void buildInput(QVBoxLayout *column, PcMeetingRecordController &controller);
    void buildEditRow(QVBoxLayout *column, QWidget *panel, PcMeetingRecordController &controller);
    void followController(PcMeetingRecordController &controller);
    void _meetingTabs();
    void retranslate();
    void scrollNotes(bool jump);
    void scrollTabs();

    WindowContext &m_window;
    QPointer<PcMeetingRecordController> m_controller;
    QPointer<OverlayDialog> m_overlayEntry;
    QScrollArea *m_strip = nullptr;
    QWidget *m_stripContent = nullptr;
    QList<MeetingTab *> m_tabs;
    ThrottleButton *m_add = nullptr;
    QLabel *m_nameLabel = nullptr;
    TextFormField *m_titleField = nullptr;
    MeetingContentList *m_list = nullptr;
    TextFormField *m_contentField = nullptr;
    QWidget *m_editRow = nullptr;
    MyLiquidButton *m_cancelEdit = nullptr;
    MyLiquidButton *m_saveEdit = nullptr;
    QVariantAnimation *m_tabScroll = nullptr;
};

// The panel for the room `roomId` (none: the call has no room model): registers a new
// PcMeetingRecordController (also found as MeetingRecordPanelController) and makes its view.
QWidget *makeMeetingRecordPanel(const PageContext &pages, std::optional<qint64> roomId, QWidget *parent);

} // namespace quorvi
