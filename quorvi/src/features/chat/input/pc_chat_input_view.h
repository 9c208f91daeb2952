#pragma once

#include "features/chat/input/mention_text_edit.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QStackedWidget;

namespace quorvi {

class ChatUsefulExpressionsController;
class PcChatController;
class PcChatInputController;
class PcChatPopupEmoji;
class PcChatPopupMenuController;
class ThrottleButton;

// The text field of the desktop input: a borderless multi-line field on the input's text
// controller. Enter sends, Shift+Enter breaks the line, a paste of files or a picture queues them
// for the send-file dialog, and while the mention list is shown the arrows and Return go to it.
class PCInputFormWidget : public MentionTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 30;
    static constexpr int kFontSize = 15;

    PCInputFormWidget(PcChatInputController &input, PcChatPopupMenuController *popup, QWidget *parent = nullptr);
    ~PCInputFormWidget() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void showEvent(QShowEvent *event) override;

private:
    // The arrows and Return while the mention list is shown; true when the list took the key.
    bool forwardToMentionList(QKeyEvent *event);

    QPointer<PcChatInputController> m_input;
    QPointer<PcChatPopupMenuController> m_popup;
    bool m_focusedOnce = false;
};

// The input box under the message list: the chat input bar (the toolbar above the text field) or,
// in a service account's chat after its switch, the service-account menu bar. The whole box is a
// focus area that sees the keys of the field first and takes the focus back when nothing holds it.
class PcChatInputView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 155;
    static constexpr int kServiceBarHeight = 104;
    static constexpr int kSide = 20;
    static constexpr int kBottom = 10;
    static constexpr int kIcon = 22;
    static constexpr QSize kEmojiBox{320, 244};

    PcChatInputView(PcChatController &chat, QWidget *parent = nullptr);
    ~PcChatInputView() override;

    // The phrase button's action; without it the button closes the settings panel only.
    std::function<void()> onTapPhrases;
    // Keys reaching the focus area (a press: true when it was used); released keys too.
    std::function<bool(QKeyEvent &event)> onKeyPress;
    std::function<void(QKeyEvent &event)> onKeyRelease;

    PCInputFormWidget *field() const { return m_field; }
    PcChatPopupMenuController &popupController() const { return *m_popup; }
    PcChatPopupEmoji *emojiButton() const { return m_emoji; }
    ThrottleButton *attachmentButton() const { return m_attachment; }
    ThrottleButton *phrasesButton() const { return m_phrases; }
    ThrottleButton *callButton() const { return m_call; }
    ThrottleButton *serviceSwitch() const { return m_serviceSwitch; }
    ThrottleButton *serviceBack() const { return m_serviceBack; }
    QWidget *chatBar() const { return m_chatBar; }
    QWidget *serviceBar() const { return m_serviceBar; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followMode();
    void followTools();
    void followPhrases();
    void focusChanged(QWidget *old, QWidget *now);
    void takeFocusBackIfFree();

    PcChatController &m_chat;
    QPointer<PcChatController> m_alive;
    QPointer<PcChatInputController> m_input;
    PcChatPopupMenuController *m_popup = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_chatBar = nullptr;
    QWidget *m_serviceBar = nullptr;
    PCInputFormWidget *m_field = nullptr;
    PcChatPopupEmoji *m_emoji = nullptr;
    ThrottleButton *m_attachment = nullptr;
    ThrottleButton *m_phrases = nullptr;
    ThrottleButton *m_call = nullptr;
    ThrottleButton *m_serviceSwitch = nullptr;
    ThrottleButton *m_serviceBack = nullptr;
    QPointer<ChatUsefulExpressionsController> m_phraseController;
};

} // namespace quorvi
