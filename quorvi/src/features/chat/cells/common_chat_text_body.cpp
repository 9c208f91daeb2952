/*
 * Shows message texts and captions as selectable spans, cutting long ones for display while
 * keeping the remainder at hand. For a message, setMessage() leads to rebuild(), which asks
 * showsPlaceholder() whether to show the placeholder or the text from messageText(). A caption
 * takes the shorter way through ChatDescText::setText(). Both widgets send tapped links to
 * ChatTextUtil and selections through selectedCellText() to the controller's selectedText, so the
 * cut length and the spans on view must belong to the same text.
 */
#include "features/chat/cells/common_chat_text_body.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "utils/chat_util.h"
#include "utils/image_utils.h"
#include "utils/im_file_util.h"
#include "util/dropped_failure.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// The whole text must equal a key: "/bind_club" is replaced, "/bind_club now" is shown as written.
bool isServiceKey(const QString &text)
{
    return text == QLatin1String("/init_follow") || text == QLatin1String("/bind_club")
           || text == QLatin1String("/bind_tribe");
}

} // namespace

// The text view is created and connected before setMessage(), because rebuild() fills it at once.
CommonChatTextBody::CommonChatTextBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_text = new SpanTextView(this);
    layout->addWidget(m_text);
    connect(m_text, &SpanTextView::selectionChanged, this, &CommonChatTextBody::onSelection);
    connect(m_text, &SpanTextView::linkActivated, this,
            [this](const QString &link) { ChatTextUtil::_openLink(m_context.files(), link); });

    setMessage(std::move(message));
}

// Made on first need and then kept, so cells that never show such a message do not pay for the
// row, and reused ones only toggle its visibility.
void CommonChatTextBody::makePlaceholder()
{
    if (m_placeholder)
        return;
    m_placeholder = new QWidget(this);
    auto *row = new QHBoxLayout(m_placeholder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(ImageUtils::assetsImageWebp(QStringLiteral("read_text_unread"), {.height = 15, .width = 15}, m_placeholder));
    m_placeholderText = new CellText(m_placeholder);
    m_placeholderText->setMaxLines(1);
    row->addWidget(m_placeholderText, 1);
    m_placeholder->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(m_placeholder);
}

TextStyle CommonChatTextBody::mentionStyle() const
{
    return ChatUIDefine::chatTextStyle().withColor(ChatUIDefine::mentionColor);
}

// Text messages give their own text; other types are put into words by ChatUtil, which needs a
// current instance. Without one the text stays empty.
QString CommonChatTextBody::messageText(const ChatCellContext &context, const MessageModel &message)
{
    QString text;
    if (message.messageType() == fendal::MessageType::text) {
        text = message.text.value_or(QString());
    } else if (fendal::Fendal *instance = context.currentFendal()) {
        try {
            // A failure here must not keep the cell from being built: it is recorded and the text
            // stays empty.
            text = ChatUtil::getMessageToText(message, *instance, context.translations());
        } catch (...) {
            fendal::dropFailure("CommonChatTextBody::messageText");
        }
    }
    if (isServiceKey(text))
        text = ServiceNumberTextTransform::getTextByServiceKey(text);
    return text;
}

// Worked out from the message on each call and not stored, so rebuild() and the mouse handlers
// follow a change of the burn state made elsewhere.
bool CommonChatTextBody::showsPlaceholder() const
{
    return m_message && m_message->isBurn == 1 && !m_message->isBurnStarted && !m_context.isFromMe(*m_message);
}

QString CommonChatTextBody::placeholderText() const
{
    // isVisibleTo() asks whether the row is shown within this cell, which also holds while the
    // cell itself is not on screen.
    return m_placeholderText && m_placeholder->isVisibleTo(this) ? m_placeholderText->text() : QString();
}

void CommonChatTextBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

void CommonChatTextBody::rebuild()
{
    const bool placeholder = showsPlaceholder();
    if (placeholder)
        makePlaceholder();
    if (m_placeholder)
        m_placeholder->setVisible(placeholder);
    m_text->setVisible(!placeholder);
    if (placeholder) {
        m_placeholderText->setText(m_context.tr(QStringLiteral("click_to_view")),
                                   TextStyle{.color = QColor(Qt::white), .fontSize = 15});
        // The hidden view is emptied as well, so the unopened text cannot be reached through
        // textView(), nor a former message's text in a reused cell. Clearing m_rest makes isCut()
        // false.
        m_text->setSpans({}, ChatUIDefine::chatTextStyle());
        m_rest.clear();
    } else {
        const QString text = m_message ? messageText(m_context, *m_message) : QString();
        const qsizetype shown = ShownText::lengthOf(text);
        // The whole text goes in together with the shown length, because mention ranges count from
        // the start of the uncut text.
        TextSpans spans = MessageTextSpans::_buildMessageSpans(text, m_message ? m_message->usersInfos : std::nullopt,
                                                               ChatUIDefine::chatTextStyle(), mentionStyle(), shown);
        // If 10000 of 12000 characters are shown, m_rest holds the last 2000 and the view ends in
        // the ellipsis. When all is shown, mid() gives an empty string and no ellipsis is added.
        m_rest = text.mid(shown);
        if (!m_rest.isEmpty())
            spans << TextSpan{.text = ShownText::kEllipsis, .style = ChatUIDefine::chatTextStyle()};
        m_text->setSpans(std::move(spans), ChatUIDefine::chatTextStyle());
    }
    updateGeometry();
}

QString selectedCellText(const QString &shown, int start, int end, const QString &rest)
{
    if (start < 0 || end < 0 || start == end)
        return QString();
    // The ellipsis is on view but not part of the message, so it is taken off before `rest` is
    // added. With "Hello…" and the rest " world", selecting 0 to 6 gives the 6 - 1 - 0 = 5
    // characters "Hello" plus " world"; selecting 2 to 5 stops before the ellipsis and gives
    // "llo".
    if (!rest.isEmpty() && end >= shown.size())
        return shown.mid(start, shown.size() - ShownText::kEllipsis.size() - start) + rest;
    return shown.mid(start, end - start);
}

// An emptied selection is passed on too and clears selectedText, so an earlier selection does not
// linger there.
void CommonChatTextBody::onSelection(int start, int end)
{
    const QString selected = selectedCellText(m_text->fullText(), start, end, m_rest);
    if (PcChatController *chat = m_context.chat())
        chat->selectedText = selected;
}

void CommonChatTextBody::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted only while the placeholder shows, so that its release comes here;
    // other presses go on to the parent widgets.
    if (event->button() == Qt::LeftButton && showsPlaceholder()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CommonChatTextBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && showsPlaceholder() && m_placeholder
        && m_placeholder->geometry().contains(event->position().toPoint())) {
        // The controller comes first, since rebuild() asks showsPlaceholder() again and would
        // otherwise put the placeholder back.
        if (PcChatController *chat = m_context.chat())
            chat->burningMessageClick(m_message);
        // The countdown has started: the text shows from now on.
        rebuild();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

ChatDescText::ChatDescText(const ChatCellContext &context, const QString &text, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new SpanTextView(this);
    layout->addWidget(m_text);
    connect(m_text, &SpanTextView::linkActivated, this,
            [this](const QString &link) { ChatTextUtil::_openLink(m_context.files(), link); });
    // The rest is cut from m_caption at the time of the selection, so it fits the latest
    // setText(); for an uncut caption it is empty.
    connect(m_text, &SpanTextView::selectionChanged, this, [this](int start, int end) {
        const QString selected = selectedCellText(m_text->fullText(), start, end, m_caption.mid(m_shown));
        if (PcChatController *chat = m_context.chat())
            chat->selectedText = selected;
    });
    setText(text);
}

// Keeps the full caption for text() and for copying, and builds spans only from its first m_shown
// characters. Captions carry no mention ranges, so the text can be cut before the spans are made.
void ChatDescText::setText(const QString &text)
{
    m_caption = text;
    m_shown = ShownText::lengthOf(text);
    TextSpans spans = ChatTextUtil::buildTextWithLinks(ChatUIDefine::chatTextStyle(), text.left(m_shown));
    if (m_shown < text.size())
        spans << TextSpan{.text = ShownText::kEllipsis, .style = ChatUIDefine::chatTextStyle()};
    m_text->setSpans(std::move(spans), ChatUIDefine::chatTextStyle());
}

} // namespace quorvi
