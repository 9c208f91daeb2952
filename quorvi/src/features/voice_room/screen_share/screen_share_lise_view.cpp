/*
 * Shows the capturable screens and windows as a grid of cells in a dialog and returns the chosen
 * one to the awaiting caller. The logic object holds the source list and the selected index; the
 * view subscribes to both, rebuilding its cells when the list changes and only recolouring them
 * when the index does. A tapped cell just tells the logic, and the new colour comes back through
 * the subscription. The buttons close the dialog with an index or with an empty answer, which
 * showPicker() turns back into a source.
 */
#include "features/voice_room/screen_share/screen_share_lise_view.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "features/voice_room/screen_share/screen_sharing_logic.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/rgba_image.h"
#include "theme/styles.h"
#include "utils/image_utils.h"
#include "utils/image_views.h"
#include "utils/time_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

constexpr int kPanelRadius = 20;
constexpr int kGap = 14;
constexpr int kCellPadding = 8;
constexpr int kNameHeight = 22;
constexpr qreal kWindowRatio = 130.0 / 73.0;
// Opaque: the room's tiles do not show through an empty grid.
const QColor kPanelColor(0x1E, 0x22, 0x2C);

// An image with either side at 0 counts as absent; the cell uses this on the icon to tell a window
// from a display.
bool hasSize(const fendal::rtc::ThumbImageBuffer &image) { return image.width > 0 && image.height > 0; }

} // namespace

// ---- ScreenSourceCell ----

ScreenSourceCell::ScreenSourceCell(const fendal::rtc::ScreenCaptureSourceInfo &source, QWidget *parent)
    : QWidget(parent)
    // A window has an icon; a display has none.
    , m_thumb(RgbaImage::decodePixels(source.thumbImage.buffer, source.thumbImage.width, source.thumbImage.height,
                                      RgbaImage::PixelFormat::rgba8888))
    , m_name(ellipsis(source.sourceName, kMaxNameChars))
    , m_isWindow(hasSize(source.iconImage))
{
    setObjectName(QStringLiteral("ScreenSourceCell"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
}

void ScreenSourceCell::setSelected(bool selected)
{
    // showSelection() calls this on every cell, so unchanged cells leave here without a repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QColor ScreenSourceCell::fillColor() const { return m_selected ? kSelectedColor : AppColors::white(0.12); }

QRectF ScreenSourceCell::nameRect() const
{
    // A strip along the bottom edge: in a cell of 160 by 120 it starts at x 8, y 90 and measures
    // 144 by 22.
    return QRectF(kCellPadding, height() - kCellPadding - kNameHeight, width() - 2 * kCellPadding, kNameHeight);
}

QRectF ScreenSourceCell::pictureRect() const
{
    // The same 160 by 120 cell leaves 144 by 78 for the picture, which ends at y 86, 4 pixels
    // above the name.
    const QRectF area(kCellPadding, kCellPadding, width() - 2 * kCellPadding,
                      height() - 2 * kCellPadding - kNameHeight - 4);
    // Without a thumbnail a fixed box is centred instead. Returning here also keeps the ratio
    // below from dividing by the null image's height of 0.
    if (m_thumb.isNull())
        return QRectF(area.center().x() - kEmptyBox / 2.0, area.center().y() - kEmptyBox / 2.0, kEmptyBox, kEmptyBox);
    const qreal ratio = m_isWindow ? kWindowRatio : qreal(m_thumb.width()) / m_thumb.height();
    QSizeF size(area.width(), area.width() / ratio);
    // The width is filled first and the height gives way if needed: a window in an area of 144 by
    // 78 would be about 80.9 high, so it becomes about 138.9 by 78.
    if (size.height() > area.height())
        size = QSizeF(area.height() * ratio, area.height());
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void ScreenSourceCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()), 12, 12);

    const QRectF picture = pictureRect();
    if (m_thumb.isNull()) {
        p.setBrush(AppColors::white(0.08));
        p.setPen(QPen(AppColors::white(0.25), 1));
        p.drawRoundedRect(picture, 6, 6);
    } else if (m_isWindow) {
        QPainterPath clip;
        clip.addRoundedRect(picture, 8, 8);
        // The rounded clip must not outlive the picture: the name is drawn later, below this
        // rectangle, and would be cut away without the matching restore().
        p.save();
        p.setClipPath(clip);
        // The window's own proportions inside the 130:73 frame.
        const QSizeF fitted = QSizeF(m_thumb.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        p.fillRect(picture, AppColors::black(0.25));
        p.drawImage(QRectF(picture.center().x() - fitted.width() / 2, picture.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height()),
                    m_thumb);
        p.restore();
    } else {
        p.drawImage(picture, m_thumb);
    }

    QFont font = AppTheme::font(this->font());
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRectF name = nameRect();
    // The constructor cut the name by characters; this second cut is by pixels, since wide letters
    // can still overrun a narrow cell.
    p.drawText(name, Qt::AlignCenter, QFontMetrics(font).elidedText(m_name, Qt::ElideRight, int(name.width())));
}

void ScreenSourceCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the cell does not count, so a press can be abandoned by dragging off it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

// ---- ScreenShareLiseView ----

ScreenShareLiseView::ScreenShareLiseView(ScreenSharingLogic &logic, const Translations &translations, QWidget *parent)
    : QWidget(parent), m_logic(&logic)
{
    setObjectName(QStringLiteral("ScreenShareLiseView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 20);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    m_title = translatedLabel(translations, QStringLiteral("Screen sharing"), IMTextStyle::textStyle(Qt::white, 18, 600),
                         nullptr, Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setObjectName(QStringLiteral("screenShareTitle"));
    header->addWidget(m_title, 1);
    auto *closeIcon = ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_cancel"), 28, 28);
    m_close = new ThrottleButton(closeIcon, [this] { finish(false); });
    m_close->setObjectName(QStringLiteral("screenShareClose"));
    m_close->setFixedSize(28, 28);
    m_close->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_close);
    layout->addLayout(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutCells() sets the size of the grid body itself, so the scroll area must not resize it
    // to the viewport.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;} QScrollArea>QWidget>QWidget{background:transparent;}"));
    m_gridBody = new QWidget;
    m_gridBody->setObjectName(QStringLiteral("screenShareGrid"));
    scroll->setWidget(m_gridBody);
    m_grid = scroll;
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch(1);
    m_cancel = new MyLiquidButton(translations.tr(QStringLiteral("cancel")), [this] { finish(false); },
                                  MyLiquidButton::Options{.width = 140, .height = 44, .backgroundColor = AppColors::white(0.15),
                                                          .textColor = QColor(Qt::white), .fontSize = 15});
    m_cancel->setObjectName(QStringLiteral("screenShareCancel"));
    m_sure = new MyLiquidButton(translations.tr(QStringLiteral("sure")), [this] { finish(true); },
                                MyLiquidButton::Options{.width = 140, .height = 44, .backgroundColor = ScreenSourceCell::kSelectedColor,
                                                        .textColor = QColor(Qt::white), .fontSize = 15});
    m_sure->setObjectName(QStringLiteral("screenShareSure"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_sure);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    logic.screenCaptureSourceList.subscribe(this, [this](const auto &) { rebuild(); });
    logic.selectedIndex.subscribe(this, [this](int) { showSelection(); });
    // Fills the grid with what the logic already holds. It needs m_grid and m_gridBody, so it has
    // to stay after the widgets are made.
    rebuild();
}

QCoro::Task<std::optional<fendal::rtc::ScreenCaptureSourceInfo>> ScreenShareLiseView::showPicker(OverlayHost &overlay,
                                                                                          const Translations &translations,
                                                                                          ScreenSharingLogic &logic)
{
    auto *view = new ScreenShareLiseView(logic, translations);
    const QSize area = overlay.size();
    // The panel keeps 30 pixels free on each side within fixed limits: an overlay of 1000 by 700
    // gives 760 by 560, one of 500 by 400 gives 440 by 340. The minimum of 320 by 300 wins even
    // over a smaller overlay.
    view->setFixedSize(std::max(320, std::min(760, area.width() - 60)), std::max(300, std::min(560, area.height() - 60)));
    // The logic may be destroyed while the dialog is open, so after the wait it is reached through
    // this guard and not through the reference.
    const QPointer<ScreenSharingLogic> guard(&logic);
    DialogOptions options;
    options.clickMaskDismiss = false;
    options.maskColor = QColor(Qt::transparent);
    options.tag = kTag;
    auto picking = ImSmartDialog::show(overlay, view, std::move(options));
    const QVariant answer = co_await std::move(picking);
    // Validity has to be tested before the conversion: an invalid answer would convert to 0 and
    // pass for a choice of the first source.
    if (!guard || !answer.isValid())
        co_return std::nullopt;
    const int index = answer.toInt();
    // The index is checked against the list as it is now, which may have shrunk since the choice:
    // index 3 with two sources left gives no source.
    if (index < 0 || index >= guard->screenCaptureSourceList.size())
        co_return std::nullopt;
    co_return guard->screenCaptureSourceList.at(index);
}

void ScreenShareLiseView::finish(bool withSource)
{
    // Left invalid, this means no choice. Confirming while nothing is selected therefore closes
    // the dialog just as cancelling does.
    QVariant result;
    if (withSource && m_logic && m_logic->selectedScreenCaptureSourceInfo())
        result = m_logic->selectedIndex.value();
    // The dialog wraps the view at a depth not assumed here, so the parents are climbed until an
    // OverlayDialog turns up.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(w)) {
            dialog->close(result);
            return;
        }
    }
}

void ScreenShareLiseView::rebuild()
{
    // The cells are deleted at once, so the list is cleared right after, before anything can reach
    // the dangling pointers. If the logic is gone, the grid simply stays empty.
    qDeleteAll(m_cells);
    m_cells.clear();
    if (!m_logic)
        return;
    const QList<fendal::rtc::ScreenCaptureSourceInfo> &sources = m_logic->screenCaptureSourceList.value();
    for (int i = 0; i < sources.size(); ++i) {
        auto *cell = new ScreenSourceCell(sources.at(i), m_gridBody);
        // Capturing the position is enough, because a change of the list replaces all cells and
        // with them these connections.
        connect(cell, &ScreenSourceCell::tapped, this, [this, i] {
            if (m_logic)
                m_logic->select(i);
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        cell->show();
        m_cells.append(cell);
    }
    // The new cells have not been told of the selection yet, so it is applied again before they
    // are placed.
    showSelection();
    layoutCells();
}

void ScreenShareLiseView::showSelection()
{
    // Without the logic, -1 matches no cell and everything is shown unselected.
    const int selected = m_logic ? m_logic->selectedIndex.value() : -1;
    for (int i = 0; i < m_cells.size(); ++i)
        m_cells.at(i)->setSelected(i == selected);
}

void ScreenShareLiseView::layoutCells()
{
    // The grid's width less room for its scroll bar.
    const int width = std::max(0, m_grid->width() - 12);
    // The gaps between the columns come off first and the rest is shared out. If there were 3
    // columns, a grid 712 wide would leave 700, less 28 for two gaps, so 224 for each cell; the
    // lower limit is 60.
    const int cellWidth = std::max(60, (width - (kColumns - 1) * kGap) / kColumns);
    const int cellHeight = int(cellWidth / kCellRatio);
    for (int i = 0; i < m_cells.size(); ++i) {
        const int row = i / kColumns, column = i % kColumns;
        m_cells.at(i)->setGeometry(column * (cellWidth + kGap), row * (cellHeight + kGap), cellWidth, cellHeight);
    }
    // Rounds up to whole rows: with 3 columns, 7 cells make (7 + 2) / 3 = 3 rows.
    const int rows = (int(m_cells.size()) + kColumns - 1) / kColumns;
    // The last row has no gap below it, so one is taken off; with no cells this would give -14,
    // which the limit turns into 0.
    m_gridBody->resize(width, std::max(0, rows * (cellHeight + kGap) - kGap));
}

void ScreenShareLiseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cells sit in no layout, so they have to be placed again for each new width.
    layoutCells();
}

void ScreenShareLiseView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.18), 1));
    p.setBrush(kPanelColor);
    // A pen 1 pixel wide spreads half a pixel to either side of its path, so the inset keeps the
    // whole border inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
}

} // namespace quorvi
