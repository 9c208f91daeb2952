#pragma once

#include "features/chat/panels/pc_chat_user_info_controller.h"
#include "im_widgets/side_panel_rows.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace quorvi {

class PanelSwitch;
class PcChatController;
class ThrottleButton;
class WindowContext;

// One line of outside text at the left, cut with an ellipsis; never read as markup.
class PanelLine : public QWidget {
    Q_OBJECT
public:
    PanelLine(QColor color, int fontSize, int fontWeight, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// The settings panel of a one-to-one chat: the peer's avatar, name and account number, the remark
// field, the mute switch and the rows to the chat's history and to clearing it. 400 wide, it
// slides in from the right over 300 ms. It registers its controller while it lives; the pane
// shows and hides it.
class PcChatUserInfoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kRightMargin = 20;
    static constexpr int kBottomMargin = 40;
    static constexpr int kHeaderHeight = 145;
    static constexpr int kAvatarSide = 95;

    PcChatUserInfoView(WindowContext &window, PcChatController &chat,
                       std::function<void(QString, QStringList, QString)> openHistory, QWidget *parent = nullptr);
    ~PcChatUserInfoView() override;

    PCChatUserInfoController *controller() const { return m_controller; }
    QWidget *frame() const { return m_frame; }
    QWidget *avatar() const { return m_avatar; }
    PanelLine *nameLine() const { return m_name; }
    PanelLine *accountLine() const { return m_account; }
    QLineEdit *remarkField() const { return m_remark; }
    PanelSwitch *muteSwitch() const { return m_mute; }
    ThrottleButton *historyRow() const { return m_historyRow; }
    ThrottleButton *clearRow() const { return m_clearRow; }

    QSize sizeHint() const override { return {kWidth + kRightMargin, 600}; }
    // Shown: slides in and reads the open chat's peer again. Hidden: slides out, then hides.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void load();

    WindowContext &m_window;
    QPointer<PCChatUserInfoController> m_controller;
    QWidget *m_frame = nullptr;
    QWidget *m_avatarBox = nullptr;
    QWidget *m_avatar = nullptr;
    QString m_avatarUrl;
    PanelLine *m_name = nullptr;
    PanelLine *m_account = nullptr;
    QLineEdit *m_remark = nullptr;
    PanelSwitch *m_mute = nullptr;
    ThrottleButton *m_historyRow = nullptr;
    ThrottleButton *m_clearRow = nullptr;
    SidePanelSlide m_slide{*this, kWidth, kRightMargin, kBottomMargin, [this] { load(); }};
};

} // namespace quorvi
