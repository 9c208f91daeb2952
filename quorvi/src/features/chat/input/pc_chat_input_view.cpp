/*
 * Builds the box at the bottom of the desktop chat, a stack of two pages: a toolbar above the text
 * field, and a menu bar for service accounts. A key for the field first meets the box's event
 * filter with the phrase shortcuts, then the mention list, then the Enter handling, and only then
 * the text edit. Buttons and pastes go to the shared input controller. Its inputMode selects the
 * page, so buttons just set the value and a subscription changes the page. When focus drops to
 * nothing, a deferred check gives it back to the field unless something else is open.
 */
#include "features/chat/input/pc_chat_input_view.h"

#include "overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/pc_chat_popup_emoji.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "features/chat/input/pc_chat_at_list_view.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "utils/image_views.h"
#include "utils/text_editing.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

namespace {

QWidget *iconFace(const QString &icon, int side)
{
    auto *face = IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = qreal(side), .width = qreal(side)});
    face->setFixedSize(side, side);
    return face;
}

// The bordered, rounded box the emoji panel is squeezed into.
class EmojiBox : public QWidget {
public:
    // The box becomes the panel's parent and so owns it; the panel must not be null, since every
    // resize uses it.
    explicit EmojiBox(QWidget *panel, QWidget *parent) : QWidget(parent), m_panel(panel)
    {
        setObjectName(QStringLiteral("emojiPopupBox"));
        panel->setParent(this);
        setFixedSize(PcChatInputView::kEmojiBox);
    }
    QSize sizeHint() const override { return PcChatInputView::kEmojiBox; }

protected:
    // The one-pixel inset keeps the panel off the border that paintEvent draws: a 100 x 100 box
    // gives a 98 x 98 panel at (1, 1).
    void resizeEvent(QResizeEvent *) override { m_panel->setGeometry(rect().adjusted(1, 1, -1, -1)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(PcChatPopupEmoji::kArrowColor, 1));
        p.setBrush(Qt::NoBrush);
        // Moving the outline in by half a pixel centres the one-pixel pen on the outermost pixels.
        // On the bare edge, half of the stroke would be clipped and the rest blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QWidget *m_panel;
};

// The service-account menu bar: a light strip with an empty menu area, a separator and the
// control that switches back to the input.
class ServiceBar : public QWidget {
public:
    explicit ServiceBar(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(PcChatInputView::kServiceBarHeight); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.85));
        p.drawRoundedRect(QRectF(rect()), 20, 20);
        // The separator between the menu area and the switch.
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        // The back button's 32-pixel face and the row's right margin of 20 take the last 52
        // pixels, which leaves about 20 between line and button. The half pixel keeps the line
        // sharp: a width of 800 gives x = 727.5, the middle of one pixel column.
        const qreal x = width() - 72.5;
        p.drawLine(QPointF(x, 24), QPointF(x, height() - 24));
    }
};

} // namespace

// ---- the field ----

PCInputFormWidget::PCInputFormWidget(PcChatInputController &input, PcChatPopupMenuController *popup, QWidget *parent)
    : MentionTextEdit(*input.textController, parent), m_input(&input), m_popup(popup)
{
    setObjectName(QStringLiteral("PCInputFormWidget"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(TextStyle{.fontSize = kFontSize}.font(font()));
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; border: none; }"
                                 "QScrollBar:vertical { width: 4px; background: transparent; }"
                                 "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    viewport()->setAutoFillBackground(false);
    // Grows to 30 lines at most, then scrolls.
    setMaximumHeight(fontMetrics().lineSpacing() * kMaxLines + 8);
    if (input.contentFocusNode)
        input.contentFocusNode->attach(this);
}

PCInputFormWidget::~PCInputFormWidget() = default;

void PCInputFormWidget::showEvent(QShowEvent *event)
{
    MentionTextEdit::showEvent(event);
    // Only the first show takes the focus. Later shows must not pull it from where the user put
    // it; a return from the service page is handled by followMode.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

// Returns true when the key was used up by the mention list, and the caller must then not pass it
// on. A false result means that nothing was done with it.
bool PCInputFormWidget::forwardToMentionList(QKeyEvent *event)
{
    const int code = PcChatAtListView::keyCodeOf(event->key());
    // The keypad flag is ignored because keypad keys carry it, and so do the arrow keys on macOS.
    // With any other modifier the key stays with the field, so Shift+Enter still breaks the line
    // while the list is open.
    if (code == 0 || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    PcChatController *chat = m_input ? m_input->chatController() : nullptr;
    if (!chat || !chat->isShowAtList.value())
        return false;
    // The list lives elsewhere in the window, so it is searched for from the top. The chat's flag
    // alone is not enough: without a visible list the key would vanish with no effect.
    PcChatAtListView *list = window()->findChild<PcChatAtListView *>();
    if (!list || !list->isVisible())
        return false;
    // While the list is shown its keys never reach the text, also while they are locked out.
    list->handleKeyCode(code);
    return true;
}

void PCInputFormWidget::keyPressEvent(QKeyEvent *event)
{
    // Must come before the Enter handling, so that a key the open list claims does not also send
    // the message.
    if (forwardToMentionList(event)) {
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && m_input) {
        // Enter never reaches the text edit from here. Shift is tested first, so Ctrl+Shift+Enter
        // also breaks the line, while Enter with only Ctrl, Alt or Meta is swallowed and does
        // nothing.
        event->accept();
        if (event->modifiers() & Qt::ShiftModifier)
            m_input->insertLineBreak();
        else if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            m_input->enterAction(m_popup);
        return;
    }
    MentionTextEdit::keyPressEvent(event);
}

// Qt asks this before it accepts a drop or offers Paste. The base class knows only text, so
// without the first two tests files and pictures would not get as far as insertFromMimeData.
bool PCInputFormWidget::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (source->hasUrls() || source->hasImage() || MentionTextEdit::canInsertFromMimeData(source));
}

void PCInputFormWidget::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    // Files and pictures go to the send-file dialog; text goes in as plain text.
    if (m_input && m_input->pasteFromMime(*source))
        return;
    // Qt's hasText is also true for data that holds only URLs, so URLs the controller declines go
    // in as their text.
    if (source->hasText())
        insertPlainText(source->text());
}

// ---- the box ----

PcChatInputView::PcChatInputView(PcChatController &chat, QWidget *parent)
    : QWidget(parent), m_chat(chat), m_alive(&chat), m_input(chat.inputController())
{
    setObjectName(QStringLiteral("PcChatInputView"));
    // The focus area: it sees every key of the field before the field does.
    setFocusPolicy(Qt::ClickFocus);
    // Created before the emoji button and the field, which both receive it; enterAction later gets
    // this same object to close the pop-up.
    m_popup = new PcChatPopupMenuController(chat.window().registry(), this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSide, 0, kSide, kBottom);
    outer->setSpacing(0);
    m_stack = new QStackedWidget;
    outer->addWidget(m_stack);

    // The chat input bar: the toolbar above the field.
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 10);
    column->setSpacing(6);
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(18);
    // Null when the chat has no input controller. The toolbar is then still built, but there is no
    // field, which is why later code tests m_field.
    PcChatInputController *input = m_input.data();
    // The callback builds the panel inside the area it is given, or returns null once the chat or
    // its input is gone. The emoji handler holds its own guarded pointer instead of this view, so
    // a pick after the controller's end is ignored.
    m_emoji = new PcChatPopupEmoji(iconFace(QStringLiteral("icon_smile"), kIcon), [this](QWidget *area) -> QWidget * {
        if (!m_alive || !m_input)
            return nullptr;
        const QPointer<PcChatInputController> in = m_input;
        PcChatPopupMenuController *popup = m_popup;
        auto *panel = new PcEmojiWidget([popup] { popup->hideMenu(); },
                                        [in](const QString &emoji) {
                                            if (in)
                                                in->emojiSelected(emoji);
                                        },
                                        true, m_chat.pageContext());
        return new EmojiBox(panel, area);
    }, *m_popup);
    m_emoji->setFixedSize(kIcon, kIcon);
    tools->addWidget(m_emoji);
    m_attachment = new ThrottleButton(iconFace(QStringLiteral("icon_attachment"), kIcon), [this] {
        if (m_input)
            m_input->chooseFile();
    });
    m_attachment->setObjectName(QStringLiteral("inputAttachment"));
    tools->addWidget(m_attachment);
    m_phrases = new ThrottleButton(iconFace(QStringLiteral("icon_fr_phrases"), kIcon), [this] {
        // Looked up at the tap, not now, because followPhrases sets it at the end of the
        // constructor. Without a phrases controller the button only closes the settings panel.
        if (onTapPhrases) {
            onTapPhrases();
            return;
        }
        if (m_alive)
            m_chat.isShowSettingPanel.set(false);
    });
    m_phrases->setObjectName(QStringLiteral("inputPhrases"));
    tools->addWidget(m_phrases);
    tools->addStretch(1);
    m_call = new ThrottleButton(iconFace(QStringLiteral("icon_phone"), kIcon), [this] {
        if (m_alive)
            m_chat.onTapCallVoice();
    });
    m_call->setObjectName(QStringLiteral("inputCall"));
    tools->addWidget(m_call);
    auto *switchFace = new AssetImageView(QStringLiteral("assets/desktop/images/pc_service_input_down.webp"),
                                          {.width = qreal(kIcon), .height = qreal(kIcon)});
    switchFace->setFixedSize(kIcon, kIcon);
    m_serviceSwitch = new ThrottleButton(switchFace, [this] {
        // Only the value changes here; the subscription to inputMode runs followMode, which swaps
        // the page.
        if (m_input)
            m_input->inputMode.set(1);
    });
    m_serviceSwitch->setObjectName(QStringLiteral("inputServiceSwitch"));
    tools->addWidget(m_serviceSwitch);
    column->addLayout(tools);
    if (input) {
        m_field = new PCInputFormWidget(*input, m_popup);
        column->addWidget(m_field, 1);
        m_field->installEventFilter(this);
    }
    m_chatBar = new Glassmorphism(24, inner, AppColors::white(0.12), AppColors::white(0.3));
    m_chatBar->setObjectName(QStringLiteral("inputChatBar"));
    m_chatBar->setFixedHeight(kBarHeight);
    m_stack->addWidget(m_chatBar);

    // The service-account menu bar.
    m_serviceBar = new ServiceBar;
    m_serviceBar->setObjectName(QStringLiteral("inputServiceBar"));
    auto *serviceRow = new QHBoxLayout(m_serviceBar);
    serviceRow->setContentsMargins(20, 0, 20, 0);
    serviceRow->addStretch(1);
    auto *backFace = new AssetImageView(QStringLiteral("assets/common/images/br_service_input_up.webp"),
                                        {.width = 32.0, .height = 32.0});
    backFace->setFixedSize(32, 32);
    m_serviceBack = new ThrottleButton(backFace, [this] {
        if (m_input)
            m_input->inputMode.set(0);
    });
    m_serviceBack->setObjectName(QStringLiteral("inputServiceBack"));
    serviceRow->addWidget(m_serviceBack);
    m_stack->addWidget(m_serviceBar);

    if (input)
        input->inputMode.subscribe(this, [this](const int &) { followMode(); });
    // The generic parameter lets one handler serve values of different types. It ignores what
    // changed, because followTools reads everything afresh.
    auto tools_ = [this](const auto &) { followTools(); };
    chat.voiceCallPermission.subscribe(this, tools_);
    chat.tempChat.subscribe(this, tools_);
    chat.title.subscribe(this, tools_);
    chat.messageList.subscribe(this, tools_);
    connect(qApp, &QApplication::focusChanged, this, &PcChatInputView::focusChanged);
    // These calls set the starting state, and their order matters. The controller can still hold
    // mode 1 from a service account; followTools resets it to 0 for an ordinary chat before
    // followMode picks the page.
    followTools();
    followMode();
    followPhrases();
}

void PcChatInputView::followPhrases()
{
    // Quick phrases: the button opens and closes their panel, and the keys of the focus area
    // go to their shortcuts.
    ChatUsefulExpressionsController *phrases = ChatUsefulExpressionsController::ofChat(m_chat.window().registry());
    // The tap and key hooks are then not set here, so keys take their normal way.
    if (!phrases)
        return;
    m_phraseController = phrases;
    if (m_field)
        phrases->phraseFocusNode->attach(m_field);
    onTapPhrases = [this] {
        if (!m_alive || !m_phraseController)
            return;
        if (m_phraseController->panelShown.value()) {
            m_phraseController->hidePcListView();
        } else {
            m_chat.isShowSettingPanel.set(false);
            m_phraseController->showPcListView();
        }
    };
    // True means that a shortcut used the key, and both callers then stop it, so its character is
    // not typed.
    onKeyPress = [this](QKeyEvent &event) {
        return m_phraseController
               && m_phraseController->handleUserShortcutKey(LogicalKey::fromKeyEvent(event), event.modifiers());
    };
    onKeyRelease = [this](QKeyEvent &event) {
        if (m_phraseController)
            m_phraseController->removeLogicalKey(LogicalKey::fromKeyEvent(event));
    };
}

PcChatInputView::~PcChatInputView()
{
    // The base destructor deletes the child widgets after this class's members are gone, and a
    // focused child can emit focusChanged on its way out. QObject's automatic disconnect would
    // come too late for that.
    disconnect(qApp, &QApplication::focusChanged, this, &PcChatInputView::focusChanged);
}

void PcChatInputView::followMode()
{
    const bool service = m_input && m_input->inputMode.value() != 0;
    m_stack->setCurrentWidget(service ? m_serviceBar : m_chatBar);
    // A stacked widget sizes itself for its largest page, so the height is set to that of the page
    // shown.
    m_stack->setFixedHeight(service ? kServiceBarHeight : kBarHeight);
    // During construction the field is not visible yet and this is skipped; its first show event
    // takes the focus instead.
    if (!service && m_field && m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

void PcChatInputView::followTools()
{
    // m_chat is a plain reference and cannot tell whether the chat still exists, so m_alive is
    // tested before it is used.
    if (!m_alive)
        return;
    m_call->setVisible(m_chat.voiceCallPermission.value() && !m_chat.tempChat.value());
    const bool service = m_chat.isServiceChat();
    m_serviceSwitch->setVisible(service);
    // The menu bar belongs to service accounts: another chat opens with the input.
    if (!service && m_input && m_input->inputMode.value() != 0)
        m_input->inputMode.set(0);
}

// Serves keys that arrive while the box itself has the focus, for example after a click beside the
// buttons. Keys meant for the field go through eventFilter first.
void PcChatInputView::keyPressEvent(QKeyEvent *event)
{
    if (onKeyPress && onKeyPress(*event))
        return;
    QWidget::keyPressEvent(event);
}

void PcChatInputView::keyReleaseEvent(QKeyEvent *event)
{
    if (onKeyRelease) {
        onKeyRelease(*event);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool PcChatInputView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the event from the field. An unused press goes on to it, but once the
    // release hook is set no release does.
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && onKeyPress && onKeyPress(*static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::KeyRelease && onKeyRelease) {
            onKeyRelease(*static_cast<QKeyEvent *>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PcChatInputView::focusChanged(QWidget *old, QWidget *now)
{
    // Acts only when the focus went from a child of this box to nothing. A move to another widget,
    // or a loss elsewhere in the window, is left alone.
    if (now || !old || !isAncestorOf(old))
        return;
    // After the turn that moved the focus: whatever takes it next has had its chance.
    QTimer::singleShot(0, this, [this] { takeFocusBackIfFree(); });
}

void PcChatInputView::takeFocusBackIfFree()
{
    // The state is read again here because it may have changed since the timer was set. If another
    // widget has taken the focus by now, it keeps it.
    if (!m_field || !isVisible() || QApplication::focusWidget() || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return;
    if (m_popup->menuShown.value())
        return;
    // While a phrase page is open the focus stays where the user puts it.
    if (m_phraseController && m_phraseController->pageOpen)
        return;
    // Overlay dialogs are kept by their host, so they are asked for separately from Qt's modal
    // windows. An open one, such as the send-file dialog, must not lose the keys to the field.
    if (OverlayHost *overlay = OverlayHost::of(this); overlay && !overlay->dialogs().isEmpty())
        return;
    // Switching to another window also reports a change to no widget; the field must not claim the
    // focus then.
    if (!window()->isActiveWindow())
        return;
    m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace quorvi
