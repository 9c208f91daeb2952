#pragma once

#include "engine/screen_controllers.h"
#include "features/groups/manager/pc_group_manager_controller.h"
#include "im_widgets/side_panel_rows.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quorvi {

class ChatPaneController;
class ThrottleButton;
class WindowContext;

// The two tiles at the end of the member grid.
enum class PcGroupSelectMemberType { add, reduce };
QString toString(PcGroupSelectMemberType type);

// Outside text drawn on at most `maxLines` lines, the last cut with an ellipsis; never markup.
// A very long text is measured only as far as the lines can show.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(int maxLines, int fontSize, QColor color, Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // The lines as drawn (the last one with its ellipsis when cut).
    QStringList shownLines() const { return m_lines; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList layoutLines(int width) const;

    int m_maxLines;
    QFont m_font;
    QColor m_color;
    Qt::Alignment m_alignment;
    QString m_text;
    QStringList m_lines;
};

// One member of the grid or the managers dialog: avatar (40), name, "(已注销)" for a closed
// account and, when asked, the role.
class PcGroupMemberTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    PcGroupMemberTile(const fendal::GroupMemberModel &member, const QString &roleText, std::function<void()> onTap,
                      QWidget *parent = nullptr);
    QString name() const { return m_name; }
    QString roleText() const { return m_role; }

private:
    QString m_name;
    QString m_role;
};

// The centred wrap of tiles (8 apart, rows 10 apart) in the given width.
class CentredWrap : public QWidget {
    Q_OBJECT
public:
    explicit CentredWrap(QWidget *parent = nullptr);
    void setTiles(const QList<QWidget *> &tiles);
    QList<QWidget *> tiles() const { return m_tiles; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> m_tiles;
};

// The member grid at the top of the group panel: the members (6 or 8 collapsed), the add and
// remove tiles for who may invite, and the expand control.
class PcGroupMemberWidget : public QWidget {
    Q_OBJECT
public:
    PcGroupMemberWidget(WindowContext &window, PcGroupManagerController &controller, QWidget *parent = nullptr);
    CentredWrap *grid() const { return m_grid; }
    // The member tiles shown, and the add and remove tiles (null when not shown).
    QList<PcGroupMemberTile *> memberTiles() const;
    QWidget *addTile() const { return m_add; }
    QWidget *removeTile() const { return m_remove; }
    ThrottleButton *expandControl() const { return m_expand; }
    QCoro::Task<> _showPcSelectMember(PcGroupSelectMemberType type);

private:
    void rebuild();

    WindowContext &m_window;
    QPointer<PcGroupManagerController> m_controller;
    CentredWrap *m_grid = nullptr;
    QWidget *m_add = nullptr;
    QWidget *m_remove = nullptr;
    ThrottleButton *m_expand = nullptr;
    QWidget *m_expandIcon = nullptr;
};

// The settings panel of a group chat: 400 wide, sliding in from the right over 300 ms. It registers
// its controller while it lives; the pane shows and hides it.
class PcGroupManagerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kMargin = 20;

    PcGroupManagerView(WindowContext &window, ChatPaneController &chat, GroupPanelServices services,
                       std::function<void(QString, QStringList, QString)> openHistory, QWidget *parent = nullptr);
    ~PcGroupManagerView() override;

    PcGroupManagerController *controller() const { return m_controller; }
    PcGroupMemberWidget *memberGrid() const { return m_members; }
    QLineEdit *nameField() const { return m_name; }
    ClampedText *descriptionText() const { return m_description; }
    ThrottleButton *descriptionBox() const { return m_descriptionBox; }
    QWidget *muteSwitch() const { return m_mute; }
    QLabel *muteIcon() const { return m_muteIconName; }
    ThrottleButton *avatarRow() const { return m_avatarRow; }
    ThrottleButton *managersRow() const { return m_managersRow; }
    ThrottleButton *historyRow() const { return m_historyRow; }
    ThrottleButton *clearRow() const { return m_clearRow; }
    ThrottleButton *leaveButton() const { return m_leave; }
    QLabel *leaveText() const { return m_leaveText; }
    // The panel's frame inside the view (it slides).
    QWidget *frame() const { return m_frame; }

    QSize sizeHint() const override { return {kWidth + kMargin, 600}; }
    // Shown: slides in and reads the open chat's group again. Hidden: slides out, then hides.
    void setVisible(bool visible) override;

    // The rows' actions.
    void openDescription();
    void openManagers();
    void onAvatarRow();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *buildScrolledColumn();
    void buildNameField(QVBoxLayout *column, QWidget *content);
    void buildDescription(QVBoxLayout *column, QWidget *content);
    void buildMuteRow(QVBoxLayout *column, QWidget *content);
    void buildActionRows(QVBoxLayout *column, QWidget *content);
    void buildLeaveButton(QVBoxLayout *column);
    void followSources(const GroupPanelServices &services);
    void follow();
    // Reads the open chat's group again.
    void load();

    WindowContext &m_window;
    QPointer<PcGroupManagerController> m_controller;
    QWidget *m_frame = nullptr;
    PcGroupMemberWidget *m_members = nullptr;
    QLineEdit *m_name = nullptr;
    ClampedText *m_description = nullptr;
    ThrottleButton *m_descriptionBox = nullptr;
    QWidget *m_mute = nullptr;
    QLabel *m_muteIconName = nullptr;
    QWidget *m_muteIcon = nullptr;
    ThrottleButton *m_avatarRow = nullptr;
    ThrottleButton *m_managersRow = nullptr;
    QWidget *m_managersLine = nullptr;
    ThrottleButton *m_historyRow = nullptr;
    ThrottleButton *m_clearRow = nullptr;
    ThrottleButton *m_leave = nullptr;
    QLabel *m_leaveText = nullptr;
    SidePanelSlide m_slide{*this, kWidth, kMargin, kMargin, [this] { load(); }};
};

// The managers dialog: its head, the two tips and the managers' row.
class PCGroupManagersWidget : public QWidget {
    Q_OBJECT
public:
    PCGroupManagersWidget(WindowContext &window, PcGroupManagerController &controller, QWidget *parent = nullptr);
    CentredWrap *grid() const { return m_grid; }
    QWidget *addTile() const { return m_add; }
    QWidget *removeTile() const { return m_remove; }
    QCoro::Task<> _showPcSelectMember(PcSelectMemberType type);

private:
    void rebuild();

    WindowContext &m_window;
    QPointer<PcGroupManagerController> m_controller;
    CentredWrap *m_grid = nullptr;
    QWidget *m_add = nullptr;
    QWidget *m_remove = nullptr;
};

class PcGroupManagersView : public QWidget {
    Q_OBJECT
public:
    PcGroupManagersView(WindowContext &window, PcGroupManagerController &controller, QWidget *parent = nullptr);
    PCGroupManagersWidget *managers() const { return m_managers; }
    ThrottleButton *closeButton() const { return m_close; }

private:
    PCGroupManagersWidget *m_managers = nullptr;
    ThrottleButton *m_close = nullptr;
};

// The description dialog: the group's description, or its editor for a manager.
class PcGroupDescriptionView : public QWidget {
    Q_OBJECT
public:
    PcGroupDescriptionView(WindowContext &window, PcGroupManagerController &controller, QWidget *parent = nullptr);
    QLabel *head() const { return m_head; }
    QPlainTextEdit *editor() const { return m_editor; }
    QLabel *counter() const { return m_counter; }
    ClampedText *body() const { return m_body; }
    QWidget *noData() const { return m_noData; }
    ThrottleButton *editButton() const { return m_edit; }
    QLabel *tip() const { return m_tip; }
    ThrottleButton *cancelButton() const { return m_cancel; }
    ThrottleButton *completeButton() const { return m_complete; }
    ThrottleButton *closeButton() const { return m_close; }
    void cancel();

private:
    void follow();

    WindowContext &m_window;
    QPointer<PcGroupManagerController> m_controller;
    QLabel *m_head = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_counter = nullptr;
    ClampedText *m_body = nullptr;
    QWidget *m_noData = nullptr;
    QWidget *m_editFoot = nullptr;
    QWidget *m_viewFoot = nullptr;
    ThrottleButton *m_edit = nullptr;
    QLabel *m_tip = nullptr;
    ThrottleButton *m_cancel = nullptr;
    ThrottleButton *m_complete = nullptr;
    ThrottleButton *m_close = nullptr;
};

} // namespace quorvi
