/*
 * Builds a text dialog, opens it in the window's overlay and hands what was typed to the member
 * controller's sendText. One text controller and one focus node belong to the view and are shared
 * by the input field, the emoji panel's actions and the send step. The emoji panel is a second
 * overlay dialog placed beside this one and closed when the view is destroyed. Sending runs
 * detached, and only a true result clears the text and dismisses the dialog.
 */
#include "features/conversations/club/pc_club_send_all_view.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/conversations/club/club_member_controller.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "utils/grapheme_text.h"
#include "utils/image_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

OverlayDialog *PcClubSendAllView::show(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel)
{
    auto *view = new PcClubSendAllView(window, controller, std::move(emojiPanel));
    // The cancel button and a successful send close the dialog by this same tag, so the three
    // places must agree on it.
    return ImSmartDialog::open(window.overlay(), view,
                               DialogOptions{.clickMaskDismiss = false, .tag = kTag, .animation = DialogAnimation::none});
}

PcClubSendAllView::PcClubSendAllView(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel,
                                     QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_emojiFactory(std::move(emojiPanel))
{
    setObjectName(QStringLiteral("PcClubSendAllView"));
    setFixedWidth(kWidth);
    const Translations &t = window.translations();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(14);
    QLabel *title = translatedLabel(t, QStringLiteral("send_to_all"), IMTextStyle::textStyle(Qt::white, 16), this, Qt::AlignLeft);
    title->setObjectName(QStringLiteral("sendAllTitle"));
    column->addWidget(title);
    m_field = new CommonFormField({.controller = &m_text,
                                   .focusNode = &m_focus,
                                   .maxCharacters = kTextLimit,
                                   .maxLines = 12,
                                   .textStyle = IMTextStyle::textStyle(Qt::white, 14),
                                   .hintText = t.tr(QStringLiteral("input")),
                                   .hintStyle = IMTextStyle::textStyle(AppColors::white(0.5), 14),
                                   .fillColor = AppColors::white(0.2),
                                   .radius = 10,
                                   .leftPadding = 10,
                                   .topPadding = 8},
                                  this);
    m_field->setObjectName(QStringLiteral("sendAllText"));
    // Keeps room for three lines of text plus 12 pixels. The field may have no plain text edit,
    // hence the check here and wherever the cursor is moved.
    if (QPlainTextEdit *edit = m_field->field()->textEdit())
        edit->setMinimumHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
    column->addWidget(m_field);
    // The stretch takes the spare height, which keeps the tools and the buttons at the bottom when
    // the dialog is taller than its content.
    column->addStretch(1);

    // The callbacks below go through a guarded pointer, so one that runs after the view is gone
    // does nothing.
    QPointer<PcClubSendAllView> self(this);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(14);
    auto icon = [this](const QString &name) {
        auto *picture = new AssetImageView(QStringLiteral("assets/desktop/images/") + name, {.width = 25, .height = 25}, this);
        picture->setFixedSize(25, 25);
        return picture;
    };
    m_emoji = new ThrottleButton(icon(QStringLiteral("pc_input_emoji.png")), [self] {
        if (self)
            self->openEmojiPanel();
    }, 0);
    m_emoji->setObjectName(QStringLiteral("sendAllEmoji"));
    m_emoji->setCursor(Qt::PointingHandCursor);
    m_picture = new ThrottleButton(icon(QStringLiteral("pc_input_file.png")), [self] {
        if (self && self->m_controller)
            fendal::runDetached(self->m_controller->selectImage(), self->m_controller, QStringLiteral("ClubMemberController::selectImage"));
    });
    m_picture->setObjectName(QStringLiteral("sendAllPicture"));
    m_picture->setCursor(Qt::PointingHandCursor);
    tools->addWidget(m_emoji);
    tools->addWidget(m_picture);
    tools->addStretch(1);
    column->addLayout(tools);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The 48 is the left and right margins of 24 and the 12 is the gap between the buttons: (430 -
    // 48 - 12) / 2 = 185 each. A change to the margins or the spacing must be repeated here.
    const int buttonWidth = (kWidth - 48 - 12) / 2;
    m_cancel = new CommonButton(t.tr(QStringLiteral("cancel")), [self] {
        if (self)
            self->m_window.overlay().dismiss({.tag = kTag});
    }, buttonWidth, 50, {.backgroundColor = AppColors::white(0.16), .radius = 25}, this);
    m_cancel->setObjectName(QStringLiteral("sendAllCancel"));
    m_send = new CommonButton(t.tr(QStringLiteral("send")), [self] {
        if (self)
            self->pressSend();
    }, buttonWidth, 50, {.backgroundColor = QColor(Qt::white), .radius = 25, .textStyle = IMTextStyle::textStyle(QColor(0x22, 0x22, 0x2A), 15, 600)},
                              this);
    m_send->setObjectName(QStringLiteral("sendAllSend"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    column->addLayout(buttons);

    setMinimumHeight(kMinHeight);
    // Leaves 160 pixels of the window free but never drops the maximum below the minimum: a root
    // 900 high allows 740, while one 300 high gives 140 and is raised to 150.
    if (QWidget *root = window.root())
        setMaximumHeight(std::max(kMinHeight, root->height() - 160));
}

PcClubSendAllView::~PcClubSendAllView()
{
    // The panel lives in the overlay and not under this widget, so deleting the view would not
    // take it along. The pointer is null if the panel has already been destroyed.
    if (m_emojiDialog)
        m_emojiDialog->close();
}

void PcClubSendAllView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focused)
        return;
    m_focused = true;
    QPointer<PcClubSendAllView> self(this);
    // Focus is asked for on the first show only, and from the event loop, once the current show
    // handling has returned.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_focus.requestFocus();
    });
}

void PcClubSendAllView::pressSend()
{
    // Trimming serves only the blank check; the text is sent with its outer spaces and line breaks
    // as typed.
    const QString text = m_text.text();
    if (text.trimmed().isEmpty() || m_sending || !m_controller)
        return;
    m_focus.unfocus();
    m_sending = true;
    // The view and the task are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in this local lambda, which is gone once pressSend
    // returns, long before the answer arrives.
    auto sending = [](QPointer<PcClubSendAllView> self, QCoro::Task<bool> task) -> QCoro::Task<> {
        const bool sent = co_await std::move(task);
        if (!self)
            co_return;
        // Reset for a false result too, so the dialog stays open with its text and the user can
        // send again.
        self->m_sending = false;
        if (!sent)
            co_return;
        self->m_text.clear();
        self->m_window.overlay().dismiss({.tag = kTag});
    };
    fendal::runDetached(sending(this, m_controller->sendText(text)), this, QStringLiteral("ClubMemberController::sendText"));
}

void PcClubSendAllView::openEmojiPanel()
{
    // A second press while the panel is open does nothing, so there is at most one panel.
    if (!m_emojiFactory || m_emojiDialog)
        return;
    QPointer<PcClubSendAllView> self(this);
    EmojiPanelActions actions{
        .onEmoji = [self](const QString &emoji) {
            if (self)
                self->insertEmoji(emoji);
        },
        .onDelete = [self] {
            if (self)
                self->deleteLast();
        },
        .onClose = [self] {
            if (self && self->m_emojiDialog)
                self->m_emojiDialog->close();
        },
    };
    QWidget *panel = m_emojiFactory(nullptr, std::move(actions));
    if (!panel)
        return;
    // emojiPanelPosition() calculates with this size, so the panel must really have it.
    panel->setFixedSize(kEmojiPanelSize);
    m_emojiDialog = m_window.overlay().showDialog(panel, DialogOptions{.maskColor = QColor(Qt::transparent),
                                                                       .tag = kEmojiTag,
                                                                       .animation = DialogAnimation::none,
                                                                       .position = emojiPanelPosition()});
}

QPoint PcClubSendAllView::emojiPanelPosition() const
{
    // Above the button the panel would cover the title and the text it adds to: it goes beside
    // the dialog, level with the text, on the side with more room, as far out as the window lets
    // it (a narrow window has it overlap the dialog's margin, never its title).
    QWidget *top = window();
    const QRect dialog(mapTo(top, QPoint()), size());
    const QRect field(m_field->mapTo(top, QPoint()), m_field->size());
    constexpr int gap = 8, edge = 8;
    const int w = kEmojiPanelSize.width(), h = kEmojiPanelSize.height();
    const int leftRoom = dialog.left() - gap - edge;
    // QRect::right() is left + width - 1, hence the + 1. In a window 1200 wide with the dialog at
    // 385, both sides have 369 free; a tie goes left and x = 385 - 8 - 300 = 77. In one 800 wide
    // with the dialog at 185, the left has only 169, so x falls back to the edge, 8.
    const int rightRoom = top->width() - edge - (dialog.right() + 1 + gap);
    int x = 0;
    if (leftRoom >= rightRoom)
        x = leftRoom >= w ? dialog.left() - gap - w : edge;
    else
        x = rightRoom >= w ? dialog.right() + 1 + gap : top->width() - edge - w;
    // std::clamp needs its upper bound to be no lower than its lower one. A window 200 high would
    // give 200 - 8 - 250 = -58, which the inner max raises to 8.
    const int y = std::clamp(field.top(), edge, std::max(edge, top->height() - edge - h));
    return {x, y};
}

void PcClubSendAllView::insertEmoji(const QString &emoji)
{
    // The emoji goes to the end of the text, wherever the cursor was. It is added whole or not at
    // all: if the joined text counts 1001, the old text is kept.
    const QString joined = m_text.text() + emoji;
    // The limit holds for what the panel adds too.
    m_text.setText(GraphemeText::count(joined) > kTextLimit ? m_text.text() : joined);
    // Puts the cursor behind the new emoji, so that typing goes on from there.
    if (QPlainTextEdit *edit = m_field->field()->textEdit())
        edit->moveCursor(QTextCursor::End);
    m_focus.requestFocus();
}

void PcClubSendAllView::deleteLast()
{
    // Works on the end of the text, not at the cursor, to match insertEmoji. Unlike insertEmoji it
    // does not ask for the focus.
    m_text.setText(GraphemeText::chopLast(m_text.text()));
    if (QPlainTextEdit *edit = m_field->field()->textEdit())
        edit->moveCursor(QTextCursor::End);
}

void PcClubSendAllView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(0x2A, 0x2D, 0x3E, 235), .radius = 20}).paint(p, QRectF(rect()));
}

OverlayDialog *PcClubSendAllView::emojiPanel() const { return m_emojiDialog; }

} // namespace quorvi
