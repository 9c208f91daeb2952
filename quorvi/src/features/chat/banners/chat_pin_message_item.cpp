/*
 * Shows the currently selected pin in a strip and keeps it in step with the chat. The constructor
 * builds the fixed parts once; a change of the pin list, the pin index or the translations then
 * runs rebuild(), which finds the pin through shownPin(), decides whether its content is hidden,
 * and fills the count, preview and thumbnail. Two static functions turn a pin into text and a
 * thumbnail kind without touching the widget. Taps go the other way, into the controller. The
 * guarded pointer is tested before the controller reference is used, as the widget does not own
 * the controller.
 */
#include "features/chat/banners/chat_pin_message_item.h"

#include "engine/window_context.h"
#include "features/chat/chat_base_controller.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/pc_chat_reply_widget.h"
#include "features/chat/rows/row_pieces.h"
#include "i18n/translations.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "theme/glass.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "utils/file_names.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageType;
using fendal::PinMessageModel;

namespace {

constexpr int kStripSide = 15;
constexpr int kStripTopBottom = 6;
constexpr int kStripRadius = 16;
constexpr int kThumbnailGap = 10;

// A small rounded box in white at 20 % with a view centred in it (the video's and voice's thumbnails).
class ThumbnailBox : public QWidget {
public:
    // Takes over `inner` as a child and centres it: a 16 pixel view in a 28 pixel box sits (28 -
    // 16) / 2 = 6 from the left and top. Reparenting hides a widget, so this has to happen before
    // the box is shown, which then shows the child too.
    ThumbnailBox(int side, QWidget *inner, int innerSide, QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(side, side);
        inner->setParent(this);
        inner->setGeometry((side - innerSide) / 2, (side - innerSide) / 2, innerSide, innerSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        fillRoundedBox(p, rect(), 4, AppColors::white(0.2));
    }
};

QString bracketed(const Translations &t, const QString &key)
{
    return QLatin1Char('[') + t.tr(key) + QLatin1Char(']');
}

} // namespace

ChatPinMessageItem::ChatPinMessageItem(ChatBaseController &controller, QWidget *parent)
    : QWidget(parent), m_chat(controller), m_alive(&controller)
{
    setObjectName(QStringLiteral("ChatPinMessageItem"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(kStripSide, kStripTopBottom, kStripSide, kStripTopBottom);
    outer->setSpacing(0);

    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);

    // The bar's face: the thumbnail and the two lines.
    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(0, 0, 0, 0);
    faceRow->setSpacing(0);
    // The gap to the text is a margin inside the slot, not spacing in the row, so hiding the slot
    // removes the thumbnail and its gap together.
    m_thumbnailSlot = new QWidget;
    auto *slot = new QHBoxLayout(m_thumbnailSlot);
    slot->setContentsMargins(0, 0, kThumbnailGap, 0);
    slot->setSpacing(0);
    m_thumbnailSlot->hide();
    faceRow->addWidget(m_thumbnailSlot, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addStretch(1);
    m_count = new ElidedText;
    m_count->setObjectName(QStringLiteral("pinCount"));
    m_count->setStyle(TextStyle{.color = QColor::fromRgba(0xFFC9B3FF), .fontSize = 12, .fontWeight = IMFontWeight::semiBold});
    m_preview = new ElidedText;
    m_preview->setObjectName(QStringLiteral("pinPreview"));
    m_preview->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 13});
    // With an ignored width the labels' size hints have no say, so a long text cannot widen the
    // bar.
    m_count->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lines->addWidget(m_count, 0, Qt::AlignLeft);
    lines->addWidget(m_preview, 0, Qt::AlignLeft);
    lines->addStretch(1);
    faceRow->addLayout(lines, 1);
    m_bar = new ThrottleButton(face, [this] { onTapBar(); }, ThrottleButton::kDefaultDurationMs,
                               ThrottleButton::HitTestBehavior::opaque);
    m_bar->setObjectName(QStringLiteral("pinBarButton"));
    row->addWidget(m_bar, 1);
    row->addSpacing(10);

    auto *iconFace = IconUtils::assetsSFIcon(QStringLiteral("ic_pin"), {.height = qreal(kIcon), .width = qreal(kIcon)});
    iconFace->setFixedSize(kIcon, kIcon);
    m_icon = new ThrottleButton(iconFace, [this] { onTapIcon(); }, ThrottleButton::kDefaultDurationMs,
                                ThrottleButton::HitTestBehavior::opaque);
    m_icon->setObjectName(QStringLiteral("pinIconButton"));
    // A larger target than the icon itself.
    m_icon->layout()->setContentsMargins(6, 6, 6, 6);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    // No blur behind it: an opaque fill keeps the rows passing under the strip from showing through.
    auto *glass = new Glassmorphism(kStripRadius, strip, AppColors::overMessages, AppColors::white(0.3));
    glass->setObjectName(QStringLiteral("pinStrip"));
    outer->addWidget(glass);
    // The outer margins count in this height: 60 - 2 × 6 leaves 48 for the strip.
    setFixedHeight(kHeight);

    // The parameter is generic because one handler serves both a list and an index. Its value is
    // ignored, as rebuild() reads the current state itself.
    auto refresh = [this](const auto &) { rebuild(); };
    controller.pinList.subscribe(this, refresh);
    controller.currentPinIndex.subscribe(this, refresh);
    controller.window().translations().follow(this, [this] { rebuild(); });
}

const PinMessageModel *ChatPinMessageItem::shownPin() const
{
    if (!m_alive)
        return nullptr;
    // List and index are separate observables, so the index can briefly point past a list that has
    // just shrunk: with 2 pins left, index 2 gives null. The result points into the controller's
    // list and must not be kept across a change to it.
    const QList<PinMessageModel> &pins = m_chat.pinList.value();
    const int index = m_chat.currentPinIndex.value();
    return index >= 0 && index < pins.size() ? &pins.at(index) : nullptr;
}

QString ChatPinMessageItem::getMessageText(const Translations &t, const PinMessageModel &pin, bool hidden)
{
    if (!pin.message)
        return {};
    const MessageModel &m = *pin.message;
    try {
        QString text;
        // `hidden` matters only for text, link, mention and file, whose preview could tell
        // something of the content. The other kinds give the same result either way.
        switch (m.messageType()) {
        case MessageType::text:
        case MessageType::link: text = hidden ? bracketed(t, QStringLiteral("text_message")) : m.text.value_or(QString()); break;
        case MessageType::image: text = bracketed(t, QStringLiteral("picture")); break;
        case MessageType::video: text = bracketed(t, QStringLiteral("video")); break;
        case MessageType::file: {
            const QString name = m.fileName.value_or(QString());
            // A missing name, an empty one and a hidden file all end in the same label.
            text = name.isEmpty() || hidden ? bracketed(t, QStringLiteral("file")) : shownFileName(name);
            break;
        }
        case MessageType::card: text = bracketed(t, QStringLiteral("business_card")); break;
        case MessageType::mention:
            if (hidden)
                text = bracketed(t, QStringLiteral("text_message"));
            else if (m.text.value_or(QString()).isEmpty())
                text = t.tr(QStringLiteral("text_message"));
            else
                text = QLatin1Char('@') + t.tr(QStringLiteral("message"));
            break;
        // No text is chosen for a reply, so its preview line stays empty.
        case MessageType::reply: break;
        case MessageType::audio: text = bracketed(t, QStringLiteral("voice")); break;
        case MessageType::financeOrder:
            text = QLatin1Char('[') + t.joinWords({t.tr(QStringLiteral("top_up_withdraw")), t.tr(QStringLiteral("message"))}) + QLatin1Char(']');
            break;
        default: text = t.tr(QStringLiteral("unknown_msg")); break;
        }
        return oneLineText(text);
    } catch (...) {
        // A pin whose message cannot be read shows nothing.
        fendal::dropFailure("ChatPinMessageItem::getMessageText");
        return {};
    }
}

// A hidden picture or video gets no thumbnail, as even a small one would show the content. File
// and audio keep theirs, which are fixed icons. Kinds without a case, such as text, have none.
ChatPinMessageItem::Thumbnail ChatPinMessageItem::getMessageImage(const PinMessageModel &pin, bool hidden)
{
    if (!pin.message)
        return Thumbnail::none;
    switch (pin.message->messageType()) {
    case MessageType::image: return hidden ? Thumbnail::none : Thumbnail::image;
    case MessageType::video: return hidden ? Thumbnail::none : Thumbnail::video;
    case MessageType::file: return Thumbnail::file;
    case MessageType::card: return Thumbnail::card;
    case MessageType::audio: return Thumbnail::audio;
    default: return Thumbnail::none;
    }
}

bool ChatPinMessageItem::hides(const MessageModel &message) const
{
    return PcChatReplyWidget::hidesContent(message, message.isFromMe(m_chat.myUuid()));
}

QString ChatPinMessageItem::countText() const
{
    return m_count->text();
}

QString ChatPinMessageItem::previewText() const
{
    return m_preview->text();
}

// Works from the current state alone, so it can run on each notification, whichever of list and
// index changes first. Without a shown pin the preview and thumbnail are emptied, while the count
// still follows the list.
void ChatPinMessageItem::rebuild()
{
    if (!m_alive)
        return;
    const Translations &t = m_chat.window().translations();
    const PinMessageModel *pin = shownPin();
    const bool hidden = pin && pin->message && hides(*pin->message);
    const Thumbnail kind = pin ? getMessageImage(*pin, hidden) : Thumbnail::none;
    QString source;
    // A kind other than none comes only from a pin that has a message, so both pointers can be
    // followed here.
    if (kind == Thumbnail::image)
        source = safeImageSource(pin->message->url);
    else if (kind == Thumbnail::card)
        source = safeImageSource(pin->message->cardAvatar);
    // The view is replaced only when its kind or source differs, so a new language or a count
    // going from 3 to 4 keeps the loaded picture. The kind alone would not do: two picture pins
    // share it.
    if (kind != m_thumbnailKind || source != m_thumbnailSource) {
        delete m_thumbnail;
        m_thumbnail = nullptr;
        m_thumbnailKind = kind;
        m_thumbnailSource = source;
        switch (kind) {
        case Thumbnail::none: break;
        case Thumbnail::image: m_thumbnail = new ImageLoad(source, 4, kThumbnail, kThumbnail); break;
        case Thumbnail::video: m_thumbnail = new ThumbnailBox(kThumbnail, new PlayArrow(16), 16); break;
        case Thumbnail::file:
            m_thumbnail = IconUtils::assetsIcon(QStringLiteral("icon_file"), {.height = qreal(kThumbnail), .width = 24});
            m_thumbnail->setFixedSize(24, kThumbnail);
            break;
        // Radius 28 / 2 = 14 rounds the avatar to a circle.
        case Thumbnail::card: m_thumbnail = new ImageLoad(source, kThumbnail / 2.0, kThumbnail, kThumbnail); break;
        case Thumbnail::audio:
            m_thumbnail = new ThumbnailBox(kThumbnail, IconUtils::assetsIcon(QStringLiteral("reply_voice"), {.height = 16, .width = 16}), 16);
            break;
        }
        if (m_thumbnail) {
            m_thumbnail->setObjectName(QStringLiteral("pinThumbnail"));
            m_thumbnailSlot->layout()->addWidget(m_thumbnail);
        }
        m_thumbnailSlot->setVisible(m_thumbnail != nullptr);
    }
    // The number is the size of the whole list, not the position of the shown pin: 3 pins end the
    // line in "· 3".
    m_count->setText(t.tr(QStringLiteral("chat_top_messages")) + QStringLiteral(" · ") +
                     QString::number(m_chat.pinList.value().size()));
    m_preview->setText(pin ? getMessageText(t, *pin, hidden) : QString());
}

void ChatPinMessageItem::onTapBar()
{
    if (m_alive)
        m_chat.jumpToPinMessage();
}

void ChatPinMessageItem::onTapIcon()
{
    if (!m_alive || m_chat.isMultiSelect.value())
        return;
    // The flag that opens the list lives in the desktop chat controller; when the registry has
    // none, the tap does nothing.
    if (PcChatController *chat = PcChatController::find(m_chat.window().registry()))
        chat->pinnedListShown.set(true);
}

} // namespace quorvi
