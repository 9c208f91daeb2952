/*
 * Builds the panel that confirms queued files before sending, and the rows that list them. The
 * dialog's working list is m_currentFiles: the opener's updater or a row's delete button changes
 * it, and rebuild() then recreates the rows, renews the count on the send button and makes the
 * surrounding frame lay itself out again. Dropped files go to the opener and reach the list only
 * through that updater. Rows decode their pictures on a worker thread and paint a file icon until
 * a result arrives. The user's choices leave through the callbacks in Parts, which may be left
 * empty.
 */
#include "features/chat/input/pc_send_file_dialog.h"

#include "base/overlay/overlay_dialog.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "file/file_utils.h"
#include "i18n/translations.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/throttle_button.h"
#include "theme/glass.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QResizeEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>

#include <libheif/heif.h>
#include <cmath>
#include <memory>

namespace quorvi {

namespace {

// Pictures that claim more than this are never decoded for a thumbnail.
constexpr qint64 kMaxThumbnailSourcePixels = 100'000'000;
// A limit per side, given to libheif before it reads the file; the pixel count above is checked
// separately once the dimensions are known.
constexpr int kMaxHeifSide = 16384;

// The largest size of `natural`'s shape whose ARGB pixels fit the byte budget.
QSize thumbnailSize(QSize natural)
{
    // An empty size has no shape to keep, and its zero area would be the divisor below.
    if (natural.isEmpty())
        return {};
    // Four bytes per ARGB pixel, so a budget of 40000 bytes allows 10000 pixels.
    const double pixels = double(SendFileRow::kThumbnailBytes) / 4.0;
    // The area shrinks with the square of the scale, hence the root. For 4000 x 3000 it is
    // sqrt(10000 / 12000000), about 0.0289, which gives 115 x 86, or 39560 bytes. The cap of 1.0
    // leaves small pictures at their own size, and the product is taken in double so that it
    // cannot overflow int.
    const double scale = std::min(1.0, std::sqrt(pixels / (double(natural.width()) * natural.height())));
    // Truncation could bring the short side of a very narrow picture to 0, which would make the
    // size empty, so a side is at least 1.
    return QSize(std::max(1, int(natural.width() * scale)), std::max(1, int(natural.height() * scale)));
}

// Deleters for unique_ptr: libheif hands out raw objects that need its own release functions, and
// the early returns in heifThumbnail would otherwise leak them.
struct HeifContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image *i) const { heif_image_release(i); }
};

// Goes from context to primary handle to decoded RGBA pixels, and gives a null image as soon as a
// step fails. The row then keeps its file icon.
QImage heifThumbnail(const QString &path)
{
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context)
        return {};
    // Must come before the read, so that the limit already holds while the file is parsed.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    // Declared after the context, so it is released before it.
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    // The file's own small picture when it has one: no full decode.
    heif_item_id thumbId = 0;
    // Room for one ID is enough: the first embedded thumbnail is used, whatever its size.
    if (heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), &thumbId, 1) == 1) {
        heif_image_handle *rawThumb = nullptr;
        // The reset releases the primary handle and takes over the thumbnail's. If this call
        // fails, the primary handle stays and the full picture is decoded.
        if (heif_image_handle_get_thumbnail(handle.get(), thumbId, &rawThumb).code == heif_error_Ok && rawThumb)
            handle.reset(rawThumb);
    }
    // Measured after the possible swap, so the limit applies to the picture that will really be
    // decoded. With an embedded thumbnail, the size of the main picture no longer matters here.
    const qint64 w = heif_image_handle_get_width(handle.get());
    const qint64 h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0 || w * h > kMaxThumbnailSourcePixels)
        return {};
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok
        || !rawImage)
        return {};
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // Rows may be padded, so the stride can exceed four bytes per pixel, but a smaller one could
    // not hold a whole row.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return {};
    const QImage decoded(pixels, width, height, stride, QImage::Format_RGBA8888);
    return decoded.scaled(thumbnailSize(decoded.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The text of a button face: the text centred in a fully rounded box.
class PillFace : public QWidget {
public:
    PillFace(QString text, QColor textColor, QColor fill, QWidget *parent = nullptr)
        : QWidget(parent), m_text(std::move(text)), m_textColor(textColor), m_fill(fill)
    {
        setFont(TextStyle{.fontSize = 16}.font(font()));
        // Follows from the font set just before, so the two lines must keep their order: 18 pixels
        // above and below one line of text.
        setFixedHeight(fontMetrics().height() + 36);
    }
    void setText(QString text)
    {
        // Only repaints. The height depends on the font alone, and a text too long for the width
        // is elided when painted.
        m_text = std::move(text);
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(m_textColor);
        // Eliding to 16 less than the width keeps the text off the rounded ends.
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 16));
    }

private:
    QString m_text;
    QColor m_textColor;
    QColor m_fill;
};

// The drag hint over the panel.
class DialogDragHint : public QWidget {
public:
    DialogDragHint(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
    {
        // The hint lies over the whole panel, so mouse events have to pass through to the widgets
        // beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(TextStyle{.fontSize = 18}.font(font()));
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Opaque under the veil: the file names beneath would print through the hint's text.
        p.setBrush(AppColors::overMessages);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setBrush(QColor(0, 0, 0, 200));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        p.setPen(AppColors::white(0.55));
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
};

} // namespace

// ---- a file row ----

SendFileRow::SendFileRow(const QString &path, const Translations &translations, std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent), m_path(path)
{
    setObjectName(QStringLiteral("sendFileRow"));
    setFixedHeight(kHeight + 2 * kMargin);
    m_name = PcChatInputController::fileNameOf(path);
    // Only the part after the last dot counts: "a.tar.gz" gives "gz". A name without a dot gives
    // an empty extension, and the icon is then painted without a label.
    const qsizetype dot = m_name.lastIndexOf(QLatin1Char('.'));
    m_extension = dot < 0 ? QString() : m_name.mid(dot + 1);
    // The length as the file system gives it; the file is not read.
    const QFileInfo info(path);
    // A folder or a missing file counts as 0, and so does an empty file; all of them show the
    // "unknown" text instead of a size and start no thumbnail.
    m_size = info.isFile() ? info.size() : 0;
    m_sizeText = m_size > 0 ? fendal::FileUtils::formatBytes(m_size) : translations.tr(QStringLiteral("unknown"));
    static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("heic")};
    // The comparison is case-sensitive against a lower-case list, so it relies on the case in
    // which fileNameOf returns the name.
    m_wantsThumbnail = pictures.contains(m_extension);

    auto *face = IconUtils::assetsSFIcon(QStringLiteral("icon_delete2"), {.color = QColor(Qt::white), .height = kDelete, .width = kDelete});
    m_delete = new ThrottleButton(face, std::move(onDelete), ThrottleButton::kDefaultDurationMs,
                                  ThrottleButton::HitTestBehavior::opaque, false, this);
    m_delete->setObjectName(QStringLiteral("sendFileDelete"));
    m_delete->setFixedSize(kDelete, kDelete);
    m_delete->hide();

    if (m_wantsThumbnail && m_size > 0) {
        // A child of the row: when the row is deleted during a decode, the watcher goes with it
        // and the late result is dropped.
        auto *watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture, so that a decode that ends at once is not missed. The
        // handler runs on the row's thread, where changing m_thumbnail and repainting is allowed.
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
            m_thumbnail = watcher->result();
            watcher->deleteLater();
            update();
        });
        // The task captures a copy of the path and not the row, because it may still be running
        // after a rebuild has deleted the row.
        watcher->setFuture(QtConcurrent::run([path] { return loadThumbnail(path); }));
    }
    SvgIconView icon(IconUtils::sfIconResStr(QStringLiteral("icon_png_file")), {});
    // Rendered in device pixels and painted into the kIcon square: at a ratio of 2 the image is
    // 160 x 160 for an 80 x 80 area, which keeps it sharp.
    m_fileIcon = icon.render(QSize(kIcon, kIcon) * devicePixelRatioF());
}

QImage SendFileRow::loadThumbnail(const QString &path)
{
    if (path.endsWith(QLatin1String(".heic"), Qt::CaseInsensitive))
        return heifThumbnail(path);
    QImageReader reader(path);
    // Applies the orientation stored in the file. The scaled size below refers to the picture
    // before that turn, which is harmless because the budget limits the area and not a particular
    // side.
    reader.setAutoTransform(true);
    // Taken without decoding the pixels, so an oversized picture is refused before memory is spent
    // on it. Formats that cannot tell their size give an invalid one and are refused too.
    const QSize natural = reader.size();
    // Widened to 64 bits before multiplying: 65536 x 65536 would overflow int and could slip under
    // the limit.
    if (!natural.isValid() || natural.isEmpty() || qint64(natural.width()) * natural.height() > kMaxThumbnailSourcePixels)
        return {};
    // Set before read(), so the reader delivers the small picture directly.
    reader.setScaledSize(thumbnailSize(natural));
    return reader.read();
}

void SendFileRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void SendFileRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Shows the delete button and repaints together, because paintEvent narrows the text by the
// button's width while m_hovered is set.
void SendFileRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_delete->setVisible(hovered);
    update();
}

void SendFileRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Centred vertically, 8 from the right edge: a row 400 wide and 100 high puts the button at
    // (372, 40). paintEvent reserves the same space, so change both together.
    m_delete->move(width() - 8 - kDelete, (height() - kDelete) / 2);
}

void SendFileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget is 100 high but its visible row only 80; kMargin above and below separates
    // neighbouring rows, as the layout has no spacing.
    const QRectF row(0, kMargin, width(), kHeight);
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.1));
        p.drawRoundedRect(row, kHeight / 2.0, kHeight / 2.0);
    }
    const QRectF icon(0, kMargin, kIcon, kIcon);
    if (!m_thumbnail.isNull()) {
        // The picture covers the square, cut to it with rounded corners.
        QPainterPath clip;
        clip.addRoundedRect(icon.adjusted(6, 6, -6, -6), 8, 8);
        p.save();
        p.setClipPath(clip);
        // Scaled by the shorter side so that no gap remains: a 115 x 86 thumbnail becomes about
        // 107 x 80, centred, and the clip cuts off what sticks out.
        const QSizeF fitted = QSizeF(m_thumbnail.size()).scaled(icon.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(icon.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_thumbnail);
        p.restore();
    } else {
        p.drawImage(icon, m_fileIcon);
        // The label is for other file types. A picture whose thumbnail is pending or failed shows
        // the bare icon.
        if (!m_wantsThumbnail && !m_extension.isEmpty()) {
            p.setFont(TextStyle{.fontSize = 14, .fontWeight = 600}.font(font()));
            p.setPen(Qt::white);
            const QString ext = p.fontMetrics().elidedText(m_extension, Qt::ElideRight, kIcon - 24);
            p.drawText(icon.adjusted(4, 8, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, ext);
        }
    }
    const qreal textLeft = kIcon + 8;
    // For a width of 400 the text runs from 88 to 392, or to 364 while hovered, which leaves 304
    // or 276 for the name.
    const qreal textRight = width() - 8 - (m_hovered ? kDelete + 8 : 0);
    const qreal textWidth = std::max<qreal>(0, textRight - textLeft);
    const QFont nameFont = TextStyle{.fontSize = 18}.font(font());
    const QFont sizeFont = TextStyle{.fontSize = 14}.font(font());
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics sizeMetrics(sizeFont);
    const int block = nameMetrics.height() + 4 + sizeMetrics.height();
    // Name, a gap of 4 and size are centred as one block within the visible row.
    const qreal top = kMargin + (kHeight - block) / 2.0;
    p.setFont(nameFont);
    p.setPen(Qt::white);
    // Plain text always: the name is the file system's, not markup.
    QString shownName = m_name;
    // Works on a copy: line breaks are legal in some file systems' names and would spoil the
    // single line, while name() keeps returning the real text.
    shownName.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    p.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               nameMetrics.elidedText(shownName, Qt::ElideRight, int(textWidth)));
    p.setFont(sizeFont);
    p.setPen(kSizeColor);
    p.drawText(QRectF(textLeft, top + nameMetrics.height() + 4, textWidth, sizeMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_sizeText);
}

// ---- the dialog ----

PcSendFileDialog::PcSendFileDialog(Parts parts, const Translations &translations, QWidget *parent)
    : QWidget(parent), m_parts(std::move(parts)), m_translations(translations)
{
    setObjectName(QStringLiteral("PcSendFileDialog"));
    setAcceptDrops(true);
    // The working copy that the rows, the send button and the callbacks use from here on;
    // m_parts.files stays as it was at opening.
    m_currentFiles = m_parts.files;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 30);
    column->setSpacing(0);

    m_heading = translations.tr(QStringLiteral("send_user")) + QLatin1Char(':');
    auto *heading = plainLabel(m_heading, TextStyle{.color = AppColors::white(0.8), .fontSize = 16});
    heading->setObjectName(QStringLiteral("sendFileHeading"));
    heading->setContentsMargins(24, 0, 24, 0);
    column->addWidget(heading);

    // The target: the avatar above the name.
    auto *target = new QWidget;
    auto *targetColumn = new QVBoxLayout(target);
    targetColumn->setContentsMargins(24, 16, 24, 16);
    targetColumn->setSpacing(6);
    auto *avatar = new AvatarView(m_parts.peerAvatar, CommonAvatarWidget::kDefaultAsset, kAvatar / 2.0);
    avatar->setFixedSize(kAvatar, kAvatar);
    targetColumn->addWidget(avatar, 0, Qt::AlignHCenter);
    m_peerName = new ElidedText;
    m_peerName->setObjectName(QStringLiteral("sendFilePeer"));
    m_peerName->setStyle(TextStyle{.color = AppColors::white(0.8), .fontSize = 16, .fontWeight = 500});
    m_peerName->setText(m_parts.peerName);
    targetColumn->addWidget(m_peerName);
    column->addWidget(target);

    // The files, taking what height is left.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("sendFileList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; } "
                                           "QScrollBar:vertical { width: 4px; background: transparent; } "
                                           "QScrollBar::handle:vertical { background: rgba(255,255,255,80); border-radius: 2px; } "
                                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget;
    m_listBody->setAutoFillBackground(false);
    m_listColumn = new QVBoxLayout(m_listBody);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
    m_scroll->setWidget(m_listBody);
    auto *listBox = new QWidget;
    auto *listMargins = new QVBoxLayout(listBox);
    listMargins->setContentsMargins(24, 10, 24, 10);
    listMargins->addWidget(m_scroll);
    // The only part with a stretch factor, so spare height goes to the list and the other parts
    // keep theirs.
    column->addWidget(listBox, 1);

    // One description for all files.
    m_captionField = new QLineEdit;
    m_captionField->setObjectName(QStringLiteral("sendFileCaption"));
    m_captionField->setFixedHeight(kCaptionHeight);
    m_captionField->setFont(TextStyle{.fontSize = 16, .fontWeight = 400}.font(font()));
    m_captionField->setPlaceholderText(translations.tr(QStringLiteral("add_text_description")));
    m_captionField->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0,0,0,102); border: none; border-radius: 22px;"
                                                 " padding: 0 16px; color: white; }"));
    QPalette palette = m_captionField->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(Qt::white));
    m_captionField->setPalette(palette);
    // Keeps m_caption equal to the field. rebuild() touches neither, so a typed description
    // survives files being added or removed.
    connect(m_captionField, &QLineEdit::textChanged, this, [this](const QString &text) { m_caption = text; });
    auto *captionBox = new QWidget;
    auto *captionMargins = new QVBoxLayout(captionBox);
    captionMargins->setContentsMargins(40, 13, 40, 15);
    captionMargins->addWidget(m_captionField);
    column->addWidget(captionBox);

    // Cancel and send, of equal widths.
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(40, 0, 40, 0);
    row->setSpacing(20);
    auto *cancelFace = new PillFace(translations.tr(QStringLiteral("cancel")), AppColors::white(0.9), AppColors::white(0.2));
    m_cancel = new ThrottleButton(cancelFace, [this] {
        // The callback may destroy this dialog, so it is checked before closeDialog() uses its
        // members.
        const QPointer<PcSendFileDialog> self(this);
        if (m_parts.onCancel)
            m_parts.onCancel();
        if (self)
            closeDialog();
    });
    m_cancel->setObjectName(QStringLiteral("sendFileCancel"));
    m_sendFace = new PillFace(QString(), kSendColor, AppColors::white(0.9));
    // Hands over the current list and caption but does not close the dialog; that is left to the
    // opener.
    m_send = new ThrottleButton(m_sendFace, [this] {
        if (m_parts.onSend)
            m_parts.onSend(m_currentFiles, m_caption);
    });
    m_send->setObjectName(QStringLiteral("sendFileSend"));
    row->addWidget(m_cancel, 1);
    row->addWidget(m_send, 1);
    column->addWidget(buttons);

    // Not part of the column layout: resizeEvent places it over the other children.
    m_dragHint = new DialogDragHint(translations.tr(QStringLiteral("drag_drop_tip")), this);
    m_dragHint->setObjectName(QStringLiteral("sendFileDragHint"));
    m_dragHint->hide();

    // Runs before the updater is handed out, so an opener that calls it at once finds a complete
    // dialog.
    rebuild();
    if (m_parts.registerUpdate) {
        // The opener may keep the updater longer than the dialog lives; a late call then does
        // nothing.
        const QPointer<PcSendFileDialog> self(this);
        m_parts.registerUpdate([self](QStringList files) {
            if (self)
                self->_handleExternalUpdate(std::move(files));
        });
    }
}

PcSendFileDialog::~PcSendFileDialog() = default;

QString PcSendFileDialog::sendText() const
{
    // The member is a plain QWidget because PillFace is local to these definitions. The cast holds
    // as long as the constructor assigns nothing but a PillFace.
    return static_cast<PillFace *>(m_sendFace)->text();
}

QString PcSendFileDialog::headingText() const
{
    return m_heading;
}

QString PcSendFileDialog::peerNameShown() const
{
    return m_peerName->text();
}

QSize PcSendFileDialog::sizeHint() const
{
    // As tall as its content wants, within the panel's bounds.
    const QSize wanted = layout() ? layout()->sizeHint() : QSize(kMaxWidth, kMinHeight);
    // The scroll area's own hint does not tell the full height of the list, so it is swapped for
    // the real one: 100 per row, or 300 for three files. Beyond kMaxHeight the dialog stops
    // growing and the list scrolls.
    const int rowsHeight = int(m_rows.size()) * (SendFileRow::kHeight + 2 * SendFileRow::kMargin);
    const int height = wanted.height() - m_scroll->sizeHint().height() + rowsHeight;
    return {kMaxWidth, std::clamp(height, kMinHeight, kMaxHeight)};
}

void PcSendFileDialog::_handleExternalUpdate(QStringList files)
{
    // Replaces the whole list, so the caller passes old and new files together. onFilesChanged is
    // not called, since the change came from outside.
    m_currentFiles = std::move(files);
    rebuild();
}

void PcSendFileDialog::onDelete(int index)
{
    if (index < 0 || index >= m_currentFiles.size())
        return;
    // Without files there is nothing to confirm, so removing the last one counts as cancelling.
    // The list is left as it is and onFilesChanged is not called.
    if (m_currentFiles.size() == 1) {
        closeDialog();
        if (m_parts.onCancel)
            m_parts.onCancel();
        return;
    }
    m_currentFiles.removeAt(index);
    // The opener learns of the shorter list here, so that its own queue does not keep the removed
    // file.
    if (m_parts.onFilesChanged)
        m_parts.onFilesChanged(m_currentFiles);
    rebuild();
}

void PcSendFileDialog::rebuild()
{
    for (SendFileRow *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    // Takes out what the deleted rows leave in the layout, above all the stretch of the previous
    // pass; otherwise stretches would pile up with each rebuild.
    while (QLayoutItem *item = m_listColumn->takeAt(0))
        delete item;
    for (int i = 0; i < m_currentFiles.size(); ++i) {
        // The index is captured by value and is right only for this pass. Any change to
        // m_currentFiles therefore needs a full rebuild, or a button would remove the wrong file.
        auto *row = new SendFileRow(m_currentFiles.at(i), m_translations, [this, i] { onDelete(i); }, m_listBody);
        m_listColumn->addWidget(row);
        m_rows << row;
    }
    // Takes the spare height, so that a few rows stay at the top instead of spreading out.
    m_listColumn->addStretch(1);
    static_cast<PillFace *>(m_sendFace)->setText(m_translations.tr(QStringLiteral("send")) + QStringLiteral(" (") +
                                                 QString::number(m_currentFiles.size()) + QLatin1Char(')'));
    // Announces that sizeHint() has changed with the number of rows.
    updateGeometry();
    // The frame places its content when it is resized: the panel's new height takes effect.
    if (m_dialog) {
        // Old and new size are equal: the event only triggers the frame's resize handling. During
        // construction m_dialog is still null and this step is skipped.
        QResizeEvent resize(m_dialog->size(), m_dialog->size());
        QCoreApplication::sendEvent(m_dialog, &resize);
    }
}

void PcSendFileDialog::closeDialog()
{
    // Null until setDialog() is called and again once the frame has been destroyed; closing then
    // does nothing.
    if (m_dialog)
        m_dialog->close();
}

void PcSendFileDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a one-pixel outline on whole pixels and inside the widget.
    BoxDecorationExtension::glassStyle().paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void PcSendFileDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The hint covers the panel, at least 200 high.
    const int h = std::clamp(height(), kMinHeight, 600);
    m_dragHint->setGeometry(0, (height() - h) / 2, width(), h);
    m_dragHint->raise();
}

void PcSendFileDialog::setDragging(bool dragging)
{
    // Also read by dragMoveEvent, so the flag and the visible hint have to change together.
    m_dragging = dragging;
    m_dragHint->setVisible(dragging);
    if (dragging)
        m_dragHint->raise();
}

void PcSendFileDialog::dragEnterEvent(QDragEnterEvent *event)
{
    // Only content with URLs is taken; a drag of plain text is refused and shows no hint.
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void PcSendFileDialog::dragMoveEvent(QDragMoveEvent *event)
{
    // Relies on the decision made on entering instead of inspecting the content again at each
    // move.
    if (m_dragging)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PcSendFileDialog::dragLeaveEvent(QDragLeaveEvent *)
{
    setDragging(false);
}

void PcSendFileDialog::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the hint has to be hidden here, and before the
    // early return.
    setDragging(false);
    if (!event->mimeData() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // m_currentFiles is not touched: the opener decides what to queue and sends the new list back
    // through the updater.
    if (m_parts.onFilesDropped)
        m_parts.onFilesDropped(event->mimeData()->urls());
}

} // namespace quorvi
