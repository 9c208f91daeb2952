#pragma once

#include "features/conversations/club/club_member_view.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ClubMemberController;
class CommonButton;
class CommonFormField;
class OverlayDialog;
class ThrottleButton;
class WindowContext;

// The send-to-all dialog of a club: a text of at most 1000 characters (12 lines shown), the emoji
// panel and the picture button, "cancel" and "send". A click outside does not close it.
class PcClubSendAllView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("PcClubSendAllView");
    static inline const QString kEmojiTag = QStringLiteral("PcClubSendAllEmoji");
    static constexpr int kWidth = 430;
    static constexpr int kMinHeight = 150;
    static constexpr int kTextLimit = 1000;
    static constexpr QSize kEmojiPanelSize{300, 250};

    // Opens it centred without animation.
    static OverlayDialog *show(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel);

    PcClubSendAllView(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel,
                      QWidget *parent = nullptr);
    ~PcClubSendAllView() override;

    TextEditingController &text() { return m_text; }
    CommonFormField *textField() const { return m_field; }
    ThrottleButton *emojiButton() const { return m_emoji; }
    ThrottleButton *pictureButton() const { return m_picture; }
    CommonButton *sendButton() const { return m_send; }
    CommonButton *cancelButton() const { return m_cancel; }
    // The emoji panel while it is open.
    OverlayDialog *emojiPanel() const;
    // The emoji panel's top-left corner in the window's coordinates.
    QPoint emojiPanelPosition() const;

    void pressSend();
    void openEmojiPanel();
    // The emoji panel's actions.
    void insertEmoji(const QString &emoji);
    void deleteLast();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    WindowContext &m_window;
    QPointer<ClubMemberController> m_controller;
    EmojiPanelFactory m_emojiFactory;
    TextEditingController m_text;
    FocusNode m_focus;
    CommonFormField *m_field;
    ThrottleButton *m_emoji;
    ThrottleButton *m_picture;
    CommonButton *m_cancel;
    CommonButton *m_send;
    QPointer<OverlayDialog> m_emojiDialog;
    bool m_focused = false;
    bool m_sending = false;
};

} // namespace quorvi
