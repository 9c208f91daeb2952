/*
 * Draws the rows of a message history and turns presses on them into actions. A row takes its
 * message through setMessage(), which prepares the texts and asks for a repaint; the rectangle
 * functions then serve both the painting and the hit tests, so the two agree. HistoryRowBase
 * handles hovering, long press, menu and tap for the three message rows, which supply jumpRect().
 * The rows reach the avatars, translations and controller through the HistoryRowContext they were
 * made with. The remaining widgets draw the quoted message, the delete and cancel bar and the
 * empty page.
 */
#include "features/history/rows/history_rows.h"

#include "features/history/controller/pc_history_record_controller.h"
#include "file/file_utils.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/light_text.h"
#include "im_widgets/throttle_button.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "util/message_time_stamp.h"
#include "util/safe_path.h"
#include "utils/file_names.h"
#include "utils/text_excerpt.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {

const QColor kViolet = AppColors::accent;

// Rounds to whole pixels, as QFont takes no fractions here: 15.72 becomes 16 and 10.48 becomes 10.
QFont pixelFont(qreal pixelSize, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(int(pixelSize + 0.5));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// One line of plain text cut with an ellipsis.
void drawLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &f, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // The font and pen stay set on the painter afterwards, so drawing that follows a call must
    // choose its own.
    p.setFont(f);
    p.setPen(color);
    const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, int(rect.width()));
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
}

// The width a one-line label needs (a little room so that it is never cut).
int textWidth(const QString &text, const QFont &f)
{
    return QFontMetrics(f).horizontalAdvance(text) + 4;
}

QString trKey(const HistoryRowContext &context, const char *key)
{
    return context.translations.tr(QString::fromLatin1(key));
}

} // namespace

// ---- drawing ----

namespace history_paint {

// An empty own id never matches, so no message is labelled "me" before the id is known. A missing
// nickname gives an empty label, which PcAllRecordWidget::setMessage() uses to find messages it
// cannot name.
QString senderLabel(const HistoryRowContext &context, const MessageModel &message)
{
    if (!context.myUuid.isEmpty() && message.isFromMe(context.myUuid))
        return trKey(context, "me");
    return message.userNickName.value_or(QString());
}

QString fileNameOf(const HistoryRowContext &context, const MessageModel &message)
{
    return message.fileName ? fendal::withoutDirectionControls(*message.fileName) : trKey(context, "unknown");
}

// A name not in the table keeps the grey page with "?". The page is sized from the rectangle: a 48
// px square gives one of about 37 by 45 px with a fold of 11 px.
void fileTypeIcon(QPainter &p, const QRectF &r, const QString &iconName)
{
    struct Look {
        const char *name;
        QColor color;
        const char *label;
    };
    static const Look looks[] = {
        {"icon_file_type_jpeg", QColor(0x2E, 0xB8, 0x72), "JPG"}, {"icon_file_type_png", QColor(0x2E, 0xB8, 0x72), "PNG"},
        {"icon_file_type_mp4", QColor(0x7A, 0x5C, 0xF0), "MP4"},  {"icon_file_type_mp3", QColor(0xE0, 0x5A, 0xB8), "MP3"},
        {"icon_file_type_txt", QColor(0x8A, 0x94, 0xA6), "TXT"},  {"icon_file_type_pdf", QColor(0xE5, 0x48, 0x3D), "PDF"},
        {"icon_file_type_word", QColor(0x2F, 0x6F, 0xE4), "W"},   {"icon_file_type_excel", QColor(0x1F, 0x9D, 0x55), "X"},
        {"icon_file_type_ppt", QColor(0xF0, 0x7C, 0x2E), "P"},    {"icon_file_type_svg", QColor(0xF2, 0xA9, 0x1E), "SVG"},
        {"icon_file_type_fal", QColor(0x4A, 0x9B, 0xD8), "FAL"},  {"icon_file_type_ps", QColor(0x21, 0x5C, 0xB0), "PS"},
    };
    QColor color(0x9C, 0x98, 0xAE);
    QString label = QStringLiteral("?");
    for (const Look &look : looks) {
        if (iconName == QLatin1String(look.name)) {
            color = look.color;
            label = QString::fromLatin1(look.label);
        }
    }
    // A page with a folded corner, the type written on it.
    const qreal w = r.width() * 0.78, h = r.height() * 0.94;
    const QRectF page(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
    const qreal fold = w * 0.3;
    QPainterPath path;
    path.moveTo(page.topLeft() + QPointF(4, 0));
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.right(), page.bottom() - 4);
    path.quadTo(page.bottomRight(), page.bottomRight() - QPointF(4, 0));
    path.lineTo(page.left() + 4, page.bottom());
    path.quadTo(page.bottomLeft(), page.bottomLeft() - QPointF(0, 4));
    path.lineTo(page.left(), page.top() + 4);
    path.quadTo(page.topLeft(), page.topLeft() + QPointF(4, 0));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    // The light triangle fills the notch's inner half, so the corner looks folded over instead of
    // cut off.
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawPath(corner);
    p.setPen(Qt::white);
    // Labels of three letters get a smaller font so that they fit the page: on a 37.44 px wide
    // page "PDF" is set in 10 px and "W" in 16 px. Below 8 px the text does not shrink further.
    p.setFont(pixelFont(std::max<qreal>(8, w * (label.size() > 2 ? 0.28 : 0.42)), QFont::Bold));
    p.drawText(QRectF(page.left(), page.top() + h * 0.35, w, h * 0.55), Qt::AlignCenter, label);
    p.restore();
}

// Needs a rectangle at least 48 px high, for the icon is centred on it. The two text lines lie
// from 22 px above the centre to 22 px below, which matches the icon. The icon is chosen from the
// full name, while the text shown goes through shownFileName(). A missing size is shown as 0
// bytes.
void fileCard(QPainter &p, const QRectF &rect, const HistoryRowContext &context, const MessageModel &message)
{
    const QString name = fileNameOf(context, message);
    fileTypeIcon(p, QRectF(rect.left(), rect.center().y() - 24, 48, 48), fendal::FileUtils::fileTypeIconOf(name));
    const qreal x = rect.left() + 48 + 12;
    // A card narrower than the icon and its gap leaves no room for text; the width is held at 0
    // instead of going negative.
    const qreal w = std::max<qreal>(0, rect.right() - x);
    drawLine(p, QRectF(x, rect.center().y() - 22, w, 22), shownFileName(name), pixelFont(15, QFont::Medium), Qt::white);
    drawLine(p, QRectF(x, rect.center().y() + 2, w, 20), fendal::FileUtils::formatBytes(message.fileSize.value_or(0)),
             pixelFont(13), AppColors::white(0.5));
}

void videoPlay(QPainter &p, QPointF center, qreal size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.85), 1.5));
    p.setBrush(AppColors::black(0.35));
    // The radius is 1 px short of half the size to make room for the outline: at size 36 it is 17,
    // and the 1.5 px pen reaches 17.75, still inside the 18.
    p.drawEllipse(center, size / 2 - 1, size / 2 - 1);
    const qreal a = size * 0.2;
    QPolygonF arrow{center + QPointF(-a * 0.7, -a), center + QPointF(a, 0), center + QPointF(-a * 0.7, a)};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    p.restore();
}

void tickBox(QPainter &p, const QRectF &rect, bool ticked)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the unticked ring, whose 2 px pen reaches 1 px past its edge, within the
    // rectangle given.
    const QRectF r = rect.adjusted(2, 2, -2, -2);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kViolet);
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const qreal s = r.width();
        // The tick's corners are fractions of the circle's side, so it scales along: a side of 20
        // puts them at (5.4, 10.4), (8.8, 13.6) and (14.8, 7.2).
        p.drawPolyline(QPolygonF{r.topLeft() + QPointF(s * 0.27, s * 0.52), r.topLeft() + QPointF(s * 0.44, s * 0.68),
                                 r.topLeft() + QPointF(s * 0.74, s * 0.36)});
    } else {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(AppColors::black(0.25));
        p.drawEllipse(r);
    }
    p.restore();
}

void noDataLogo(QPainter &p, const QRectF &r)
{
    // An empty tray under a speech bubble with three dots.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = r.width() / 96.0;
    // The drawing is laid out on a grid of 96 units and scaled by the width alone, so the
    // rectangle should be square. At a width of 48 the scale is 0.5 and the point (40, 16) lands
    // at (20, 8).
    auto at = [&](qreal x, qreal y) { return r.topLeft() + QPointF(x * s, y * s); };
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(0.08));
    p.drawEllipse(QRectF(at(8, 8), QSizeF(80 * s, 80 * s)));
    p.setPen(QPen(AppColors::white(0.55), 3 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(at(22, 58));
    tray.lineTo(at(30, 44));
    tray.lineTo(at(66, 44));
    tray.lineTo(at(74, 58));
    tray.lineTo(at(74, 72));
    tray.lineTo(at(22, 72));
    tray.closeSubpath();
    p.drawPath(tray);
    p.drawPolyline(QPolygonF{at(22, 58), at(38, 58), at(42, 64), at(54, 64), at(58, 58), at(74, 58)});
    p.setBrush(kViolet);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(at(40, 16), QSizeF(34 * s, 22 * s)), 8 * s, 8 * s);
    p.drawPolygon(QPolygonF{at(48, 36), at(46, 43), at(55, 37)});
    p.setBrush(Qt::white);
    // The dots sit at x = 49, 57 and 65 on the bubble's middle line; 57 is also the middle of the
    // bubble, which spans 40 to 74.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(at(49 + i * 8, 27), 2.2 * s, 2.2 * s);
    p.restore();
}

} // namespace history_paint

// ---- HoverJumpButton ----

HoverJumpButton::HoverJumpButton(QWidget *row) : QObject(row), m_row(row)
{
    // The fade only changes a number and asks the row for a repaint; the row calls paint() from
    // its own paintEvent(), so this object needs no widget of its own.
    m_fade.setDuration(200);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toReal();
        m_row->update();
    });
}

// A fade starts from the opacity reached so far, so leaving at 0.4 fades from 0.4 to 0 without a
// jump. Stopping first keeps a running fade from overwriting the new value. A hidden row, or a
// call without animation, takes the end value at once.
void HoverJumpButton::setHovered(bool hovered, bool animate)
{
    const qreal target = hovered ? 1.0 : 0.0;
    m_fade.stop();
    if (!animate || !m_row->isVisible()) {
        m_opacity = target;
        m_row->update();
        return;
    }
    m_fade.setStartValue(m_opacity);
    m_fade.setEndValue(target);
    m_fade.start();
}

void HoverJumpButton::paint(QPainter &p, const QRectF &rect, bool pill) const
{
    // At opacity 0 nothing is drawn, and mouseReleaseEvent() uses the same limit, so a button that
    // cannot be seen cannot be pressed.
    if (m_opacity <= 0 || rect.isEmpty())
        return;
    p.save();
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    if (pill) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.14));
        p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    }
    p.setPen(kViolet);
    p.setFont(pixelFont(14));
    p.drawText(rect, pill ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("查看上下文"));
    p.restore();
}

// ---- PcReplyRecordWidget ----

PcReplyRecordWidget::PcReplyRecordWidget(const HistoryRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    // Presses on the quote go through to the row beneath, which handles menu, long press and tap
    // for its whole area.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The widget is reused for other messages, so the earlier result is cleared first:
// getReplyMessage() returns early unless m_needLoad is set, and the old quote would stay.
void PcReplyRecordWidget::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    m_needLoad = true;
    m_isFound = false;
    m_replyMessage.reset();
    getReplyMessage();
    update();
}

void PcReplyRecordWidget::getReplyMessage()
{
    if (!m_needLoad || !m_message)
        return;
    m_replyMessage = m_message->replyMsg;
    m_isFound = true;
    m_needLoad = false;
}

QString PcReplyRecordWidget::name() const
{
    return m_message ? m_message->userNickName.value_or(QString()) : QString();
}

// Replaces the translation marks inside a quote's text. In "['image'.tr]" the "[" is copied,
// 'image'.tr becomes the translation of "image", and the "]" is added after the loop. Without a
// quoted message the text is empty.
QString PcReplyRecordWidget::getMessageText() const
{
    if (!m_replyMessage)
        return {};
    QString text = m_replyMessage->messageStr();
    // Every match contains "tr", so a text without it can skip the search.
    if (!text.contains(QLatin1String("tr")))
        return text;
    static const QRegularExpression pattern(QStringLiteral("'(.*?)'.tr"));
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += m_context.translations.tr(m.captured(1));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// The quoted message's kind decides the picture on the left. Kinds without a picture leave x at 0
// and the text begins at the edge; with one it begins at 56 + 16 = 72.
void PcReplyRecordWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    if (m_replyMessage) {
        const MessageModel &quoted = *m_replyMessage;
        const QRectF box(0, 0, 56, 56);
        switch (quoted.messageType()) {
        case MessageType::image: {
            QString small;
            // The exception is caught here because Qt does not support exceptions thrown out of
            // event handlers.
            try {
                small = quoted.smallImageUrl();
            } catch (...) {
                // Extra information that is no object has no small picture: the box stays empty.
                fendal::dropFailure("PcReplyRecordWidget::paintEvent small picture");
            }
            m_context.avatars.paint(p, box, small, 16, false, devicePixelRatioF());
            x = 56;
            break;
        }
        case MessageType::file:
            history_paint::fileTypeIcon(p, box, fendal::FileUtils::fileTypeIconOf(quoted.fileName.value_or(QString())));
            x = 56;
            break;
        case MessageType::video: {
            QString thumb;
            try {
                thumb = quoted.videoThumbUrl();
            } catch (...) {
                // No thumbnail: the video box is drawn without one.
                fendal::dropFailure("PcReplyRecordWidget::paintEvent thumbnail");
            }
            const QRectF v(4, 4, 48, 48);
            // The violet tile is painted first, so the play sign has a ground to stand on even
            // without a thumbnail.
            p.setPen(Qt::NoPen);
            p.setBrush(kViolet);
            p.drawRoundedRect(v, 16, 16);
            if (!thumb.isEmpty())
                m_context.avatars.paint(p, v, thumb, 16, false, devicePixelRatioF());
            history_paint::videoPlay(p, v.center(), 28);
            x = 56;
            break;
        }
        case MessageType::audio: {
            // "icon_voice_2": three sound arcs.
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, so each arc spans 90 degrees around
            // the direction to the right. The radii 6, 13 and 20 about x = 14 reach 34 at most,
            // inside the 56 px box.
            for (int i = 0; i < 3; ++i) {
                const qreal r = 6 + i * 7;
                p.drawArc(QRectF(14 - r, 28 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
            }
            x = 56;
            break;
        }
        case MessageType::card:
            m_context.avatars.paint(p, box, quoted.cardAvatar.value_or(QString()), 5, false, devicePixelRatioF());
            x = 56;
            break;
        default:
            break;
        }
    }
    const qreal left = x > 0 ? x + 16 : 0;
    // The text width is held at 0 or more, as a very narrow row could make it negative.
    const qreal w = std::max<qreal>(0, width() - left);
    drawLine(p, QRectF(left, 4, w, 24), trKey(m_context, "quote") + QStringLiteral("：") + name(), pixelFont(16), Qt::white);
    drawLine(p, QRectF(left, 30, std::min<qreal>(200, w), 22), getMessageText(), pixelFont(16), Qt::white);
}

// ---- HistoryRowBase ----

HistoryRowBase::HistoryRowBase(const HistoryRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_jump(this)
{
    // Lets the row get hover changes from Qt, which the fade of the jump button depends on
    // together with enterEvent() and leaveEvent().
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // The flag is set before the menu opens, so that the release which ends this press is not
        // taken for a tap as well.
        m_longPressed = true;
        openMenu(m_pressGlobal);
    });
}

// A reused row can land under a mouse that does not move, so the hover state is asked for instead
// of awaited. The button changes without a fade, which would otherwise carry over from the row's
// former message.
void HistoryRowBase::setMessageBase(MessageModelPtr message)
{
    m_message = std::move(message);
    m_isHover = underMouse();
    m_jump.setHovered(m_isHover, false);
}

void HistoryRowBase::enterEvent(QEnterEvent *event)
{
    m_isHover = true;
    m_jump.setHovered(true);
    QWidget::enterEvent(event);
}

void HistoryRowBase::leaveEvent(QEvent *event)
{
    m_isHover = false;
    m_jump.setHovered(false);
    QWidget::leaveEvent(event);
}

void HistoryRowBase::openMenu(QPoint globalPosition)
{
    if (m_message)
        m_context.controller.showPopMenu(globalPosition, m_message, this);
}

// The right button opens the menu on the press itself. The left button only starts the timer and
// notes the position, where the menu appears if the button is held long enough;
// mouseReleaseEvent() decides about a shorter press.
void HistoryRowBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        openMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_longPressed = false;
        m_pressGlobal = event->globalPosition().toPoint();
        m_longPress->start();
    }
    event->accept();
}

// The order of the checks matters. The timer stops first so that a short press opens no menu; a
// press that has already opened one, or that ends outside the row, does nothing more. The jump
// button comes before onTap() because it lies inside the row, and a press on it must not count as
// both.
void HistoryRowBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_longPress->stop();
    if (m_longPressed || !rect().contains(event->position().toPoint()))
        return;
    const QRectF jump = jumpRect();
    if (m_jump.opacity() > 0 && jump.contains(event->position())) {
        if (m_message)
            m_context.controller.jumpToMessage(m_message);
        return;
    }
    onTap();
}

void HistoryRowBase::contextMenuEvent(QContextMenuEvent *event)
{
    // The right button's press has opened the menu already.
    event->accept();
}

// ---- PcAllRecordWidget ----

bool PcAllRecordWidget::unknownMessage(const MessageModel &message)
{
    switch (message.messageType()) {
    case MessageType::video:
    case MessageType::image:
    case MessageType::file:
    case MessageType::text:
    case MessageType::link:
    case MessageType::mention:
    case MessageType::reply:
    case MessageType::card:
    case MessageType::audio:
        return false;
    default:
        return true;
    }
}

// Looks through a reply at the kind of its content, unlike unknownMessage(). Links and mentions
// are shown as text; a card has no form of its own here and gives Content::unknown.
PcAllRecordWidget::Content PcAllRecordWidget::contentOf(const MessageModel &message)
{
    switch (RecordCommonUtil::contentKind(message)) {
    case MessageType::text:
    case MessageType::mention:
    case MessageType::link:
        return Content::text;
    case MessageType::image:
        return Content::image;
    case MessageType::video:
        return Content::video;
    case MessageType::file:
        return Content::file;
    case MessageType::audio:
        return Content::audio;
    default:
        return Content::unknown;
    }
}

// Prefers the recorded file if it still exists on disk, else gives the address of the thumbnail.
// `local` may be null; otherwise it tells the caller which of the two came back. A failure gives
// an empty string with `local` false, so painting can go on.
QString PcAllRecordWidget::_getVideoThumbPath(const MessageModel &message, bool *local)
{
    if (local)
        *local = false;
    try {
        const QString recorded = message.videoThumbLocalPath();
        if (!recorded.isEmpty() && QFileInfo::exists(recorded)) {
            if (local)
                *local = true;
            return recorded;
        }
        return message.videoThumbUrl();
    } catch (...) {
        fendal::dropFailure("PcAllRecordWidget::_getVideoThumbPath");
        return {};
    }
}

PcAllRecordWidget::PcAllRecordWidget(const HistoryRowContext &context, Content kind, QWidget *parent)
    : HistoryRowBase(context, parent), m_kind(kind)
{
    // The cells are optional: without a factory the pointer stays unset and paintEvent() draws the
    // content itself. The kind and the cell are chosen once, so a reused row must be given
    // messages with the same contentOf().
    if (kind == Content::text && context.cells.makeText)
        m_textCell = context.cells.makeText(this);
    if (kind == Content::audio && context.cells.makeAudio)
        m_audioCell = context.cells.makeAudio(this);
    m_quote = new PcReplyRecordWidget(context, this);
    m_quote->hide();
}

// Needs a message, which is dereferenced at once. The sender, the unknown label and the quote's
// visibility are settled before place(), because the position and height of the content depend on
// them.
void PcAllRecordWidget::setMessage(MessageModelPtr message)
{
    setMessageBase(std::move(message));
    const MessageModel &m = *m_message;
    m_sender = history_paint::senderLabel(m_context, m);
    m_time = fendal::getMessageTimeStamp(m.timeToken().value());
    // Only a message with neither a sender nor a known kind is reduced to this one label. One of
    // unknown kind that has a sender keeps its name and shows the label as its content.
    m_unknownLabel = m_sender.isEmpty() && unknownMessage(m);
    if (m_unknownLabel)
        m_sender = m_context.translations.joinWords({trKey(m_context, "unknown"), trKey(m_context, "message")});
    const bool quote = !m_unknownLabel && m.replyMsg != nullptr;
    m_quote->setVisible(quote);
    // The quote gets the outer message and takes the quoted one out of it by itself.
    if (quote)
        m_quote->setMessage(m_message);
    if (m_textCell) {
        m_textCell->setVisible(!m_unknownLabel);
        if (m_context.cells.setText)
            m_context.cells.setText(m_textCell, m_message);
    }
    if (m_audioCell) {
        m_audioCell->setVisible(!m_unknownLabel);
        if (m_context.cells.setAudio)
            m_context.cells.setAudio(m_audioCell, m_message);
    }
    place();
    update();
}

QString PcAllRecordWidget::senderText() const
{
    return m_sender;
}

// Without a quote the content starts at 14 + 22 + 7 = 43. isVisibleTo() is asked because
// isVisible() would be false while the row itself is still hidden, as when it is measured before
// being shown, and the quote's space would be missing.
int PcAllRecordWidget::contentTop() const
{
    return 14 + 22 + (m_quote->isVisibleTo(this) ? 8 + PcReplyRecordWidget::kHeight + 8 : 7);
}

int PcAllRecordWidget::contentHeight(int width) const
{
    if (m_unknownLabel)
        return 0;
    // Must stay the same formula as in contentRect(): a text cell measured at one width and laid
    // out at another would be cut off or leave a gap. The lower limit of 40 keeps narrow rows at a
    // usable width.
    const int cw = std::max(40, width - kAvatar - 12 - kJumpWidth - 12);
    switch (m_kind) {
    case Content::text:
        // The lower limit also covers a cell that reports no height of its own, for which Qt
        // returns -1.
        if (m_textCell)
            return std::max(20, m_textCell->heightForWidth(cw));
        return 22;
    case Content::image:
    case Content::video:
        return kMedia;
    case Content::file:
        return 72;
    case Content::audio:
        return m_audioCell ? std::max(36, m_audioCell->sizeHint().height()) : 40;
    case Content::unknown:
        return 22;
    }
    return 22;
}

// The larger of two needs: the avatar with 14 px above and below, or the content with 14 px under
// it. Short content therefore never cuts the avatar.
int PcAllRecordWidget::heightForWidth(int width) const
{
    const int content = contentHeight(width);
    return std::max(14 + kAvatar + 14, contentTop() + content + 14);
}

// Text takes the whole free column, media keep their fixed size and files stop at 320 px. The
// height comes from contentHeight() at the current width, so it agrees with heightForWidth().
QRectF PcAllRecordWidget::contentRect() const
{
    const int x = kAvatar + 12;
    const int cw = std::max(40, width() - x - kJumpWidth - 12);
    int w = cw;
    switch (m_kind) {
    case Content::image:
    case Content::video:
        w = kMedia;
        break;
    case Content::file:
        w = std::min(cw, 320);
        break;
    case Content::audio:
        w = std::min(cw, m_audioCell ? std::max(160, m_audioCell->sizeHint().width()) : 180);
        break;
    default:
        break;
    }
    return QRectF(x, contentTop(), w, contentHeight(width()));
}

// The button is centred on the content: with content at 43 and 72 px high it starts at 43 + 22 =
// 65. Content lower than 28 px counts as 28, which keeps the button from rising above it. For an
// unknown label it is centred on the sender's 22 px line instead and starts at 11.
QRectF PcAllRecordWidget::jumpRect() const
{
    const qreal top = m_unknownLabel ? 14 : contentTop();
    const qreal h = m_unknownLabel ? 22 : std::max(28, contentHeight(width()));
    return QRectF(width() - kJumpWidth, top + (h - 28) / 2, kJumpWidth, 28);
}

void PcAllRecordWidget::place()
{
    const int x = kAvatar + 12;
    // The quote starts 8 px under the sender line and contentTop() leaves 8 px after it; a change
    // to these numbers has to be made in both places.
    m_quote->setGeometry(x, 14 + 22 + 8, std::max(0, width() - x - kJumpWidth - 12), PcReplyRecordWidget::kHeight);
    const QRect content = contentRect().toRect();
    if (m_textCell)
        m_textCell->setGeometry(content);
    if (m_audioCell)
        m_audioCell->setGeometry(content);
}

// The text column depends on the width, so quote and cells are laid out again with every new size.
void PcAllRecordWidget::resizeEvent(QResizeEvent *)
{
    place();
}

void PcAllRecordWidget::onTap()
{
    if (m_message && m_context.onTap)
        m_context.onTap(m_message);
}

// Draws only what no child widget covers: an existing text or audio cell paints itself, as does
// the quote. The rectangles come from the same functions as the layout.
void PcAllRecordWidget::paintEvent(QPaintEvent *)
{
    if (!m_message)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MessageModel &m = *m_message;
    const qreal dpr = devicePixelRatioF();
    m_context.avatars.paint(p, QRectF(0, 14, kAvatar, kAvatar), m.userAvatar.value_or(QString()), 12,
                            m_context.controller.isGroup(), dpr);
    const int x = kAvatar + 12;
    const QFont timeFont = pixelFont(13);
    // The time is measured first because it has priority: the sender gets what is left of the line
    // after a gap of 12 px and is shortened if need be.
    const int tw = textWidth(m_time, timeFont);
    drawLine(p, QRectF(width() - tw, 14, tw, 22), m_time, timeFont, AppColors::white(0.5), Qt::AlignRight | Qt::AlignVCenter);
    drawLine(p, QRectF(x, 14, std::max(0, width() - x - tw - 12), 22), m_sender, pixelFont(15, QFont::Medium), AppColors::white(0.9));
    m_jump.paint(p, jumpRect());
    // Such a message has only its label, already drawn as the sender; its content height is 0.
    if (m_unknownLabel)
        return;
    const QRectF content = contentRect();
    switch (m_kind) {
    case Content::text:
        if (!m_textCell)
            drawLine(p, content, m_context.controller.contentOf(m), pixelFont(15), Qt::white);
        break;
    case Content::image:
        m_context.avatars.paint(p, content, m.url.value_or(QString()), 8, false, dpr);
        break;
    case Content::video: {
        bool local = false;
        QString thumb = _getVideoThumbPath(m, &local);
        // The message's own thumbnail address is the last resort. `local` is still false in that
        // case, since a path found on disk is never empty.
        if (thumb.isEmpty())
            thumb = m.thumbUrl.value_or(QString());
        m_context.avatars.paint(p, content, thumb, 8, false, dpr, local);
        history_paint::videoPlay(p, content.center(), 36);
        break;
    }
    case Content::file:
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.12));
        p.drawRoundedRect(content, 12, 12);
        history_paint::fileCard(p, content.adjusted(12, 0, -12, 0), m_context, m);
        break;
    case Content::audio:
        if (!m_audioCell) {
            // A voice pill: sound arcs and the seconds.
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::white(0.12));
            p.drawRoundedRect(content, content.height() / 2, content.height() / 2);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            const QPointF c(content.left() + 20, content.center().y());
            // The arcs have the radii 3, 7 and 11 about a point 20 px in, so they end at 31, clear
            // of the seconds, which start at 44.
            for (int i = 0; i < 3; ++i) {
                const qreal r = 3 + i * 4;
                p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
            }
            drawLine(p, content.adjusted(44, 0, -12, 0), QString::number(m.duration.value_or(0)) + QStringLiteral("\""),
                     pixelFont(14), Qt::white);
        }
        break;
    case Content::unknown:
        drawLine(p, content, m_context.translations.joinWords({trKey(m_context, "unknown"), trKey(m_context, "message")}), pixelFont(15), Qt::white);
        break;
    }
}

// ---- PcListRecordWidget ----

PcListRecordWidget::PcListRecordWidget(const HistoryRowContext &context, QWidget *parent) : HistoryRowBase(context, parent) {}

// Needs a message. The LightText gets its content and keyword when it is made, so a new message or
// keyword means a new one; the old one is deleted first and must not be used in between.
void PcListRecordWidget::setMessage(MessageModelPtr message, QString keyword)
{
    setMessageBase(std::move(message));
    m_keyword = std::move(keyword);
    m_sender = history_paint::senderLabel(m_context, *m_message);
    m_time = fendal::getMessageTimeStamp(m_message->timeToken().value());
    delete m_content;
    QTextCharFormat normal;
    normal.setFont(pixelFont(15));
    normal.setForeground(AppColors::white(0.85));
    QTextCharFormat highlight = normal;
    highlight.setForeground(kViolet);
    // A match far into a long text would be cut off the line: the row shows the part around it,
    // as the chat tab's search results do.
    QString content = m_context.controller.contentOf(*m_message);
    if (!m_keyword.isEmpty())
        content = keywordExcerpt(content, m_keyword, kExcerptLength, kExcerptEllipsis, Qt::CaseInsensitive);
    m_content = new LightText(content, m_keyword, normal, highlight, 1, LightText::Overflow::ellipsis, this);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_content->show();
    // The new text has no geometry yet and the row's size may not change, so the layout is called
    // by hand. The handler ignores its argument, hence the null.
    resizeEvent(nullptr);
    update();
}

// Shares the content's line, at the same top and height. resizeEvent() keeps these 140 px free.
QRectF PcListRecordWidget::jumpRect() const
{
    return QRectF(width() - 140, 44, 140, 24);
}

void PcListRecordWidget::resizeEvent(QResizeEvent *)
{
    // In a row of 600 px the text is 392 px wide and ends at 452, 8 px before the jump button at
    // 460.
    if (m_content)
        m_content->setGeometry(60, 44, std::max(0, width() - 60 - 140 - 8), 24);
}

void PcListRecordWidget::paintEvent(QPaintEvent *)
{
    if (!m_message)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_context.avatars.paint(p, QRectF(0, 16, 48, 48), m_message->userAvatar.value_or(QString()), 12,
                            m_context.controller.isGroup(), devicePixelRatioF());
    const QFont timeFont = pixelFont(13);
    const int tw = textWidth(m_time, timeFont);
    drawLine(p, QRectF(width() - tw, 16, tw, 22), m_time, timeFont, AppColors::white(0.5), Qt::AlignRight | Qt::AlignVCenter);
    // The name stops at 170 px even when the line has more room; a long time stamp can narrow it
    // further, down to 0.
    drawLine(p, QRectF(60, 16, std::min(170, std::max(0, width() - 60 - tw - 12)), 22), m_sender, pixelFont(15, QFont::Medium),
             AppColors::white(0.9));
    m_jump.paint(p, jumpRect(), false);
    // The thin line that closes the row.
    p.setPen(QPen(AppColors::white(0.06), 1));
    p.drawLine(QPointF(60, height() - 0.5), QPointF(width(), height() - 0.5));
}

// ---- PcFileRecordWidget ----

PcFileRecordWidget::PcFileRecordWidget(const HistoryRowContext &context, QWidget *parent) : HistoryRowBase(context, parent) {}

// Goes by the message's localPath() alone: an empty one makes paintEvent() add the line under the
// jump button. It is asked once per setMessage(), so a download that ends later shows only after
// the message is set again.
void PcFileRecordWidget::_getFileExist()
{
    m_fileExists = m_message && !m_message->localPath().isEmpty();
}

void PcFileRecordWidget::setMessage(MessageModelPtr message)
{
    setMessageBase(std::move(message));
    _getFileExist();
    m_sender = history_paint::senderLabel(m_context, *m_message);
    m_time = fendal::getMessageTimeStamp(m_message->timeToken().value());
    update();
}

// Starts at 44 and ends at 72; the line for a missing file follows at 74, and both share the
// column of 100 px at the right.
QRectF PcFileRecordWidget::jumpRect() const
{
    return QRectF(width() - 100, 12 + 22 + 8 + 2, 100, 28);
}

void PcFileRecordWidget::paintEvent(QPaintEvent *)
{
    if (!m_message)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_context.avatars.paint(p, QRectF(0, 12, 48, 48), m_message->userAvatar.value_or(QString()), 12, false,
                            devicePixelRatioF());
    const QFont timeFont = pixelFont(13);
    const int tw = textWidth(m_time, timeFont);
    drawLine(p, QRectF(width() - tw, 12, tw, 22), m_time, timeFont, AppColors::white(0.5), Qt::AlignRight | Qt::AlignVCenter);
    drawLine(p, QRectF(60, 12, std::max(0, width() - 60 - tw - 12), 22), m_sender, pixelFont(15, QFont::Medium), AppColors::white(0.9));
    // The card leaves 112 px free at the right, the button's 100 and a gap of 12: in a row of 600
    // px it runs from 60 to 488 and the button starts at 500.
    history_paint::fileCard(p, QRectF(60, 12 + 22 + 8, std::max(0, width() - 60 - 112), 56), m_context, *m_message);
    m_jump.paint(p, jumpRect());
    if (!m_fileExists)
        drawLine(p, QRectF(width() - 100, 12 + 22 + 8 + 32, 100, 22), QStringLiteral("未下载"), pixelFont(13),
                 AppColors::white(0.5), Qt::AlignCenter);
}

// ---- PcRecordBottomWidget ----

namespace {

// An icon over its label.
class BarAction : public QWidget {
public:
    BarAction(bool deleting, QString label, QWidget *parent) : QWidget(parent), m_deleting(deleting), m_label(std::move(label))
    {
        // The fixed size has room for the 24 px icon from y = 4 and the label from 32 to 52.
        setFixedSize(72, 56);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = m_deleting ? QColor(0xFF, 0x5F, 0x82) : QColor(0x31, 0x2B, 0x3E);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Origin of a 24 unit icon centred in the width; at 72 px it is (24, 4). The points below
        // are relative to it.
        const QPointF o(width() / 2.0 - 12, 4);
        if (m_deleting) {
            // "pc_history_delete": a bin.
            p.drawLine(o + QPointF(3, 5), o + QPointF(21, 5));
            p.drawLine(o + QPointF(9, 5), o + QPointF(10, 2));
            p.drawLine(o + QPointF(10, 2), o + QPointF(14, 2));
            p.drawLine(o + QPointF(14, 2), o + QPointF(15, 5));
            p.drawPolyline(QPolygonF{o + QPointF(5, 8), o + QPointF(6.5, 22), o + QPointF(17.5, 22), o + QPointF(19, 8)});
            p.drawLine(o + QPointF(10, 11), o + QPointF(10, 18));
            p.drawLine(o + QPointF(14, 11), o + QPointF(14, 18));
        } else {
            // "pc_history_cancel": a cross in a circle.
            p.drawEllipse(QRectF(o + QPointF(2, 2), QSizeF(20, 20)));
            p.drawLine(o + QPointF(8, 8), o + QPointF(16, 16));
            p.drawLine(o + QPointF(16, 8), o + QPointF(8, 16));
        }
        drawLine(p, QRectF(0, 32, width(), 20), m_label, pixelFont(13), c, Qt::AlignCenter);
    }

private:
    bool m_deleting;
    QString m_label;
};

} // namespace

PcRecordBottomWidget::PcRecordBottomWidget(const Translations &translations, std::function<void()> onDelete,
                                           std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(16);
    // The stretch takes up the spare width and so pushes both buttons to the right end.
    row->addStretch(1);
    // The BarAction only draws; the press and the callback belong to the ThrottleButton around it.
    m_delete = new ThrottleButton(new BarAction(true, translations.tr(QStringLiteral("pop_delete")), nullptr), std::move(onDelete));
    m_cancel = new ThrottleButton(new BarAction(false, translations.tr(QStringLiteral("cancel")), nullptr), std::move(onCancel));
    m_delete->setObjectName(QStringLiteral("historyDelete"));
    m_cancel->setObjectName(QStringLiteral("historyCancel"));
    row->addWidget(m_delete);
    row->addWidget(m_cancel);
}

void PcRecordBottomWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The bar is almost opaque and light, which is why the cancel action is drawn in a dark colour
    // and not in white like the text of the rows.
    p.setBrush(QColor(0xF4, 0xF1, 0xFB, 235));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 0), 18, 18);
}

// ---- HistoryEmptyView ----

HistoryEmptyView::HistoryEmptyView(const Translations &translations, QWidget *parent)
    : QWidget(parent), m_text(translations.tr(QStringLiteral("no_data")))
{
    // The label is translated once, when the view is made. The view takes no mouse events, so they
    // reach what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HistoryEmptyView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the 96 px logo: a width of 500 puts it at 202. The text follows 16 px below it, from
    // 112 to 138, so a view lower than that cuts it off.
    const qreal x = (width() - 96) / 2.0;
    history_paint::noDataLogo(p, QRectF(x, 0, 96, 96));
    drawLine(p, QRectF(0, 96 + 16, width(), 26), m_text, pixelFont(18), Qt::white, Qt::AlignHCenter | Qt::AlignVCenter);
}

} // namespace quorvi
