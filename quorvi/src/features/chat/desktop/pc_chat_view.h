#pragma once

#include "base/base_controller.h"
#include "features/chat/chat_base_controller.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/desktop/chat_message_list_view.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace quorvi {

class ChatTitle;
class ElidedText;
class IMFileUtil;
class Glassmorphism;
class NetworkStatusSource;
class PcChatController;
class PcChatRowFactory;
class PcPubnubNetStatusWidget;
class ThrottleButton;
class Translations;
class UserInfoManager;
class WindowContext;

// Views of other features the pane shows in its places; a missing one leaves its place empty.
struct PcChatPanels {
    using View = std::function<QWidget *(PcChatController &chat, QWidget *parent)>;
    View input;          // the input area below the list
    View replyBanner;    // above the input while replying
    View editBanner;     // above the input while editing
    View atList;         // the mention list over the body
    View pinnedBar;      // above the list while the chat has pins
    View pinnedOverlay;  // over the whole pane while the pin list is open
    View groupPanel;     // the side panel of a group chat
    View userPanel;      // the side panel of a one-to-one chat
    View phrasePanel;    // the saved-phrases side panel
};

// What the pane is made with.
struct PcChatViewParts {
    PageContext pages;
    ChatServices services;
    NetworkStatusSource &network;
    PcChatPanels panels;
    // The opener of the cells' links and files (the list makes its own without one) and the
    // popups of other features that the rows open.
    IMFileUtil *files = nullptr;
    ChatCellPopups popups;
};

// The inner column: the network banner, the list, the reply and edit banners, and the input
// area or, in multi-select, the multi-select bar.
class PcChatBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 55;
    static constexpr int kBarSide = 20;
    static constexpr int kBarBottom = 10;

    PcChatBody(PcChatController &chat, const PcChatViewParts &parts, const Translations &translations,
               QWidget *parent = nullptr);
    ~PcChatBody() override;

    ChatMessageListView *list() const { return m_list; }
    QWidget *multiSelectBar() const { return m_multiBar; }
    QWidget *input() const { return m_input; }
    ThrottleButton *closeSelectButton() const { return m_close; }
    ThrottleButton *deleteButton() const { return m_delete; }
    ThrottleButton *forwardButton() const { return m_forward; }

private:
    void follow();

    PcChatController &m_chat;
    QPointer<PcChatController> m_alive;
    std::unique_ptr<PcChatRowFactory> m_rows;
    ChatMessageListView *m_list = nullptr;
    QWidget *m_reply = nullptr;
    QWidget *m_edit = nullptr;
    QWidget *m_input = nullptr;
    QWidget *m_multiRow = nullptr;
    QWidget *m_multiBar = nullptr;
    ThrottleButton *m_close = nullptr;
    ThrottleButton *m_delete = nullptr;
    ThrottleButton *m_forward = nullptr;
};

// The chat tab's right side while a chat is open: the header, the body, and over it the pinned
// bar, the voice-room banner, the date bubble, the drag hint and the side panels. It registers
// the chat's controller while it lives (or uses the one registered) and removes it when it goes.
class PcChatView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopBarHeight = 90;
    static constexpr int kHeaderHeight = 60;
    static constexpr int kSettingButton = 29;
    static constexpr int kSettingRight = 25;
    static constexpr int kPinnedOffset = 60;
    static constexpr int kBannerHeight = 55;
    static constexpr int kBannerMargin = 15;
    static constexpr int kBubbleBand = 68;

    PcChatView(WindowContext &window, PcChatViewParts parts, QWidget *parent = nullptr);
    ~PcChatView() override;

    PcChatController &controller() const { return *m_chat; }
    PcChatBody *body() const { return m_body; }
    ChatTitle *title() const { return m_title; }
    ThrottleButton *settingButton() const { return m_setting; }
    QWidget *content() const { return m_content; }
    QWidget *dragHint() const { return m_dragHint; }
    QString dragHintText() const;
    // The opaque card the hint's text sits on.
    QRect dragHintCard() const;
    QWidget *dateBubble() const { return m_bubble; }
    QWidget *voiceBanner() const { return m_voice; }
    QString voiceBannerText() const;
    int voiceAvatarCount() const;
    QWidget *sidePanel() const { return m_side; }
    QWidget *pinnedBar() const { return m_pinnedBar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    enum class ChatKind { none, service, group, single };
    void followKind();
    void followSidePanel();
    void followVoice();
    void followDrag();
    void followBubble();
    void followPins();
    void placeDragText();

    WindowContext &m_window;
    PcChatViewParts m_parts;
    QPointer<PcChatController> m_chat;
    bool m_registered = false;
    QWidget *m_top = nullptr;
    ChatTitle *m_title = nullptr;
    ThrottleButton *m_setting = nullptr;
    QWidget *m_content = nullptr;
    PcChatBody *m_body = nullptr;
    QWidget *m_atList = nullptr;
    QWidget *m_dragHint = nullptr;
    ElidedText *m_dragText = nullptr;
    QWidget *m_bubble = nullptr;
    QLabel *m_bubbleText = nullptr;
    QWidget *m_pinnedBar = nullptr;
    QWidget *m_voice = nullptr;
    QLabel *m_voiceText = nullptr;
    QWidget *m_voiceAvatars = nullptr;
    ChatKind m_kind = ChatKind::none;
    QPointer<QWidget> m_side;
    QWidget *m_phrase = nullptr;
    QWidget *m_overlay = nullptr;
};

// The pane as the main page hosts it.
std::function<QWidget *(WindowContext &window, QWidget *parent)> pcChatPane(PcChatViewParts parts);

} // namespace quorvi
