/*
 * Shows a file message as a box holding an icon, a name and a size, with a caption below. Data
 * enters through setMessage(), which has rebuildIcon() choose the icon, sets the texts, measures
 * them to fix the box's size, and then ties the transfer's progress to the ring. That order
 * matters, because the label and the box's measurements depend on the icon just built. The ring
 * and the label exist only with certain icons, so their pointers are tested before use. A click is
 * passed to the chat controller.
 */
#include "features/chat/cells/pc_chat_file_body.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/row_pieces.h"
#include "file/file_utils.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/safe_path.h"
#include "utils/file_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageSendStatus;

namespace {

// "icon_file_bg" with a label over its lower part.
QWidget *fileIcon(QSize size, const QString &label, qreal fontSize, QLabel **labelOut, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setFixedSize(size);
    auto *picture = IconUtils::assetsIcon(QStringLiteral("icon_file_bg"), {.height = qreal(size.height()), .width = qreal(size.width())},
                                          holder);
    picture->setGeometry(0, 0, size.width(), size.height());
    QLabel *text = plainLabel(label, TextStyle{.color = QColor(Qt::white), .fontSize = fontSize, .fontWeight = 600}, holder);
    // The label takes two fifths of the height: for a 38 px icon that is 15 px, starting at 22,
    // which leaves 1 px below it.
    const int band = size.height() * 2 / 5;
    text->setGeometry(2, size.height() - band - 1, size.width() - 4, band);
    // The text comes from a file name, and by default QLabel would render one that looks like
    // markup as rich text.
    text->setTextFormat(Qt::PlainText);
    // The label belongs to the holder, so the pointer handed out is valid only as long as the icon
    // is.
    if (labelOut)
        *labelOut = text;
    return holder;
}

// The glass box of the cell.
class FileBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        fillRoundedBox(p, rect(), PcChatFileBody::kRadius, PcChatFileBody::kBoxColor);
    }
};

} // namespace

// ---- the upload ring ----

FileUploadRing::FileUploadRing(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FileUploadRing::setProgress(double fraction)
{
    // Values outside 0 to 1 are cut to the range, so the arc never passes a full circle.
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
}

void FileUploadRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr qreal width = 2.5;
    // Moved in by half the pen's width, 1.25 px, so that the stroke is not cut off at the widget's
    // edge.
    const QRectF ring = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.setPen(QPen(QColor(128, 128, 128, 128), width));
    p.drawEllipse(ring);
    // Nothing is drawn at 0, where the round cap would still leave a dot.
    if (m_progress > 0) {
        p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree. The start is twelve o'clock and a negative
        // span runs clockwise: a quarter done gives -1440, which is 90 degrees.
        p.drawArc(ring, 90 * 16, -int(std::lround(m_progress * 360 * 16)));
    }
    // The pause sign.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c = QRectF(rect()).center();
    p.drawRect(QRectF(c.x() - 4.5, c.y() - 7, 3, 14));
    p.drawRect(QRectF(c.x() + 1.5, c.y() - 7, 3, 14));
}

// ---- the file cell ----

QString PcChatFileBody::shownName(const std::optional<QString> &fileName, const QString &unknown)
{
    // Only an absent name falls back to the translation; an empty one stays empty, and
    // extensionLabel() tests for that itself.
    return fileName ? fendal::withoutDirectionControls(*fileName) : unknown;
}

void PcChatFileBody::fitLabel(QLabel *label, const QString &text, int width, qreal fontSize)
{
    QFont font = label->font();
    qreal size = fontSize;
    font.setPixelSize(int(size));
    // Shrinks one pixel at a time and measures again, so a start of 12 ends at 7 at the lowest.
    // Text that fits passes through elidedText() unchanged.
    while (size > 7 && QFontMetrics(font).horizontalAdvance(text) > width) {
        size -= 1;
        font.setPixelSize(int(size));
    }
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setToolTip(QString());
}

QString PcChatFileBody::extensionLabel(const std::optional<QString> &fileName, const QString &unknown)
{
    const QString name = shownName(fileName, unknown);
    if (name.isEmpty() || name == unknown)
        return QStringLiteral("unknown");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "report.pdf" gives "pdf" and "archive.tar.gz" gives "gz". A name without a dot is returned
    // whole, and one that ends in a dot gives an empty label.
    return dot < 0 ? name : name.mid(dot + 1);
}

PcChatFileBody::PcChatFileBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_box = new FileBox(this);
    m_box->setObjectName(QStringLiteral("fileBox"));
    m_box->setMaximumWidth(kMaxWidth);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(10, 10, 14, 10);
    row->setSpacing(4);
    // The icon has a slot with its own layout, so rebuildIcon() can swap the view without
    // disturbing the row.
    m_iconSlot = new QWidget(m_box);
    auto *slot = new QHBoxLayout(m_iconSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_iconSlot, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(4, 0, 0, 0);
    texts->setSpacing(2);
    m_name = new CellText(m_box);
    m_name->setMaxLines(1);
    m_size = new CellText(m_box);
    m_size->setMaxLines(1);
    texts->addWidget(m_name);
    texts->addWidget(m_size);
    row->addLayout(texts, 1);
    // Aligned left so that the box keeps the width computed for it instead of being stretched
    // across the column.
    column->addWidget(m_box, 0, Qt::AlignLeft);

    m_caption = new CellText(this);
    m_caption->setMaximumWidth(kMaxWidth);
    m_caption->hide();
    column->addWidget(m_caption);
    // Comes last because it fills and measures the widgets made above.
    setMessage(std::move(message));
}

PcChatFileBody::~PcChatFileBody() = default;

void PcChatFileBody::setMessage(MessageModelPtr message)
{
    if (!message)
        return;
    m_message = std::move(message);
    const MessageModel &m = *m_message;
    const QString unknown = m_context.tr(QStringLiteral("unknown"));
    // Goes first: it may delete the label and the ring, and it sets the slot size that the
    // measurements below read.
    rebuildIcon();
    m_labelText = extensionLabel(m.fileName, unknown);
    // fitLabel() gets the full text each time, so a label shortened for an earlier name does not
    // carry over.
    if (m_label)
        fitLabel(m_label, m_labelText, m_label->width(), 12);
    const TextStyle nameStyle{.color = QColor(Qt::white), .fontSize = 14};
    const TextStyle sizeStyle{.color = AppColors::white(0.6), .fontSize = 13};
    // A self-destructing file shows a prompt in place of its real name.
    m_name->setText(m.isBurn == 1 ? m_context.tr(QStringLiteral("view_file")) : oneLineText(m.fileName ? shownFileName(*m.fileName) : unknown),
                    nameStyle);
    m_size->setText(fendal::FileUtils::formatBytes(m.fileSize.value_or(0)), sizeStyle);
    // The box is as wide as its content, up to its limit.
    const int textWidth = std::max(QFontMetrics(nameStyle.font(font())).horizontalAdvance(m_name->text()),
                                   QFontMetrics(sizeStyle.font(font())).horizontalAdvance(m_size->text())) + 4;
    const QMargins margins = m_box->layout()->contentsMargins();
    // The two 4s in the sum are the row's spacing and the left margin of the texts. With a 38 px
    // icon and texts measured at 104, the box is 10 + 38 + 4 + 4 + 104 + 14 = 174 wide.
    const int iconWidth = m_iconSlot->sizeHint().width();
    m_box->setFixedWidth(std::min(kMaxWidth, margins.left() + iconWidth + 4 + 4 + textWidth + margins.right()));
    // Its height too: a caption below never squeezes it.
    const int lines = m_name->heightForWidth(textWidth) + 2 + m_size->heightForWidth(textWidth);
    m_box->setFixedHeight(margins.top() + std::max(m_iconSlot->height(), lines) + margins.bottom());

    const QString caption = m.text.value_or(QString());
    if (caption != m_caption->text())
        m_caption->setText(caption, TextStyle{.color = QColor(Qt::white), .fontSize = 15});
    // Hidden when empty, so the column adds no gap under the box.
    m_caption->setVisible(!caption.isEmpty());

    // The ring is looked up when a value arrives, not captured, because rebuildIcon() can remove
    // or replace it while the binding lasts.
    m_transfer.bind(m.id, this, [this](double value) {
        if (m_ring)
            m_ring->setProgress(value);
    });
    // A ring built just now starts at 0 and would stay there until the next change without this.
    if (m_ring)
        m_ring->setProgress(m_transfer.value());
}

void PcChatFileBody::rebuildIcon()
{
    const MessageModel &m = *m_message;
    const bool own = m_context.isFromMe(m);
    // An own file being sent, or failed (a received file is never in either state).
    const MessageSendStatus status = m.messageSendStatus();
    Icon icon = Icon::file;
    // The order decides: a self-destructing file that is being sent or has failed shows that state
    // first. Without a sendStatus a message counts as neither, whatever messageSendStatus()
    // returns.
    if (m.sendStatus && status == MessageSendStatus::sending)
        icon = Icon::uploading;
    else if (m.sendStatus && status == MessageSendStatus::sendFailed)
        icon = Icon::failed;
    else if (m.isBurn == 1)
        icon = own ? Icon::burnOwn : Icon::burnReceived;
    // An unchanged icon keeps its widgets, and with them the ring's progress. m_iconBuilt is
    // needed because m_icon starts as file, which would otherwise pass for an icon already built.
    if (m_iconBuilt && icon == m_icon)
        return;
    m_iconBuilt = true;
    m_icon = icon;
    // The ring is the view itself and the label a child of it, so both go with this delete and
    // their pointers must be cleared too.
    delete m_iconView;
    m_iconView = nullptr;
    m_ring = nullptr;
    m_label = nullptr;
    switch (icon) {
    case Icon::uploading:
        m_ring = new FileUploadRing(m_iconSlot);
        m_iconView = m_ring;
        break;
    case Icon::failed: {
        auto *holder = new QWidget(m_iconSlot);
        // As large as the ring, with the 24 px mark 3 px in on each side, so going from sending to
        // failed does not change the box's size.
        holder->setFixedSize(FileUploadRing::kSide, FileUploadRing::kSide);
        auto *mark = IconUtils::assetsSFIcon(QStringLiteral("icon_error_red"), {.height = 24, .width = 24}, holder);
        mark->setGeometry(3, 3, 24, 24);
        m_iconView = holder;
        break;
    }
    case Icon::burnOwn:
    case Icon::burnReceived:
        m_iconView = IconUtils::assetsIcon(icon == Icon::burnOwn ? QStringLiteral("icon_file_type_unknown")
                                                                 : QStringLiteral("chat_burning_file"),
                                           {.height = 48, .width = 40}, m_iconSlot);
        break;
    case Icon::file:
        // Built with an empty label; setMessage() fills it once the extension is known.
        m_iconView = fileIcon(QSize(38, 38), QString(), 12, &m_label, m_iconSlot);
        break;
    }
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconSlot->layout()->addWidget(m_iconView);
    // setMessage() reads this size directly afterwards, before any layout pass has run.
    m_iconSlot->setFixedSize(m_iconView->size());
}

QString PcChatFileBody::nameText() const
{
    return m_name->text();
}

QString PcChatFileBody::sizeText() const
{
    return m_size->text();
}

QString PcChatFileBody::labelText() const
{
    // Gives the full extension, even where the label on screen was shortened.
    return m_label ? m_labelText : QString();
}

void PcChatFileBody::mousePressEvent(QMouseEvent *event)
{
    m_tap.press(event);
}

void PcChatFileBody::mouseReleaseEvent(QMouseEvent *event)
{
    // The tap area is the whole cell, caption included.
    if (m_tap.release(event, rect()))
        onTap();
}

void PcChatFileBody::onTap()
{
    if (!m_message)
        return;
    if (PcChatController *chat = m_context.chat())
        chat->openFile(m_message);
}

} // namespace quorvi
