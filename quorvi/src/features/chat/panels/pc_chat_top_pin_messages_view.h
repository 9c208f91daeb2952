#pragma once

#include "features/chat/cells/chat_cell_context.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace quorvi {

class ChatMessageListView;
class ElidedText;
class FendalManager;
class IMFileUtil;
class PcChatController;
class ThrottleButton;
class UserInfoManager;

// What the overlay's rows are made with: the same parts as the chat's own list.
struct PinnedRowsParts {
    FendalManager *instances = nullptr;
    UserInfoManager &users;
    IMFileUtil *files = nullptr;
    ChatCellPopups popups;
};

// The list of every pin of the open group chat over the whole chat pane. The chat pane shows it
// while the controller's `pinnedListShown` is set; the back button clears it. Each pin is an
// ordinary message row (so the usual message menu unpins it), the first pin at the bottom; a pin
// without its message takes an empty row and still counts in the header.
class PcChatTopPinMessagesView : public QWidget {
    Q_OBJECT
public:
    // The header sits on the line of the chat's own header.
    static constexpr int kHeaderTop = 30;
    static constexpr int kHeaderHeight = 60;
    static constexpr int kBackSide = 28;
    static inline const QColor kBackColor = QColor(Qt::white);
    static constexpr int kSideMargin = 25;
    static constexpr QSize kBubble{100, 30};
    static constexpr int kBubbleTopWithPins = 60;
    static constexpr int kBubbleTop = 5;
    static inline const QColor kTint = QColor(0x16, 0x12, 0x2C, 170);
    static constexpr qreal kBackdropBlur = 8;

    PcChatTopPinMessagesView(PcChatController &controller, PinnedRowsParts parts, QWidget *parent = nullptr);
    ~PcChatTopPinMessagesView() override;

    // The header's text: the translated title and the number of pins in brackets.
    QString titleText() const;
    ThrottleButton *backButton() const { return m_back; }
    ChatMessageListView *list() const { return m_list; }
    QWidget *dateBubble() const { return m_bubble; }
    QString dateBubbleText() const { return m_bubbleText; }

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Rows;

    void followPins();
    void followBubble();
    void place();
    // The window under the overlay (it is not shown yet), drawn small and blurred.
    void captureBackdrop();

    QPointer<PcChatController> m_chat;
    std::unique_ptr<Rows> m_rows;
    ThrottleButton *m_back = nullptr;
    ElidedText *m_title = nullptr;
    ChatMessageListView *m_list = nullptr;
    QWidget *m_bubble = nullptr;
    QString m_bubbleText;
    QImage m_backdrop;
};

} // namespace quorvi
