/*
 * Draws the emoji panel and turns taps into callbacks or sent messages. PcEmojiWidget holds a
 * strip of two tabs, and the standard tab holds a strip of two EmojiGridView pages; both strips
 * are twice the panel's width and are moved sideways by place(), which reads the two animations.
 * setTab() and setPage() set the target and drive an animation, whose valueChanged runs place()
 * again. A tap in a grid goes through emojiTapped() to the owner's callbacks, while
 * PcFavoriteEmojiWidget sends a favourite itself through the chat's send controller. The
 * favourites follow the observable list of CustomEmojiController and are rebuilt whole when it
 * changes.
 */
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "features/chat/input/emoji/emoji_font.h"

#include "overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/chat/chat_send_controller.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/custom_emoji_controller.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "utils/emoji/emoji_set.h"
#include "utils/image_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace quorvi {

namespace {

// The painted diameter; the widget adds 4 on each side, which makes a 14 x 14 target that is
// easier to hit.
constexpr int kDot = 6;

// Slow at both ends: 0.25 gives 4 * 0.25^3 = 0.0625 and 0.5 gives 0.5. 0 and 1 stay as they are,
// so a finished slide rests exactly on a page.
double easeInOut(double t)
{
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
}

// A page dot: marked when its page is shown.
class PageDot : public QWidget {
public:
    PageDot(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setFixedSize(kDot + 8, kDot + 8);
        setCursor(Qt::PointingHandCursor);
    }
    void setMarked(bool marked)
    {
        m_marked = marked;
        update();
    }
    bool isMarked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_marked ? AppColors::white(0.9) : AppColors::white(0.35));
        p.drawEllipse(QRectF(4, 4, kDot, kDot));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    bool m_marked = false;
};

// The sliding two-segment control: a pill slides under the chosen segment's picture.
class SegmentBar : public QWidget {
public:
    SegmentBar(std::function<void(int)> onChoose, QWidget *parent) : QWidget(parent), m_onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("emojiTabBar"));
        m_pictures = {AssetImageView::load(QStringLiteral("assets/desktop/images/pc_emg.webp")),
                      AssetImageView::load(QStringLiteral("assets/common/images/icon_emoji_my.webp"))};
        setCursor(Qt::PointingHandCursor);
    }
    // 0 … 1: where the pill is between the two segments.
    void setPosition(qreal position)
    {
        m_position = position;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // In a bar of 140 x 36 the track is (8, 4, 124 x 28) and half of it is 62. The pill is 58
        // wide and starts at x 10 for position 0 and at 72 for 1, which leaves 2 of the track free
        // at either end. The pictures are painted after the pill, so it passes under them.
        const QRectF track = QRectF(rect()).adjusted(8, 4, -8, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::black(0.18));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal half = track.width() / 2;
        const QRectF pill(track.left() + 2 + m_position * half, track.top() + 2, half - 4, track.height() - 4);
        p.setBrush(AppColors::white(0.85));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        for (int i = 0; i < 2; ++i) {
            const qreal side = track.height() - 10;
            const QRectF box(track.left() + i * half + (half - side) / 2, track.top() + 5, side, side);
            if (!m_pictures.at(i).isNull())
                p.drawImage(box, m_pictures.at(i));
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()) && m_onChoose)
            m_onChoose(event->position().x() < width() / 2.0 ? 0 : 1);
    }

private:
    std::function<void(int)> m_onChoose;
    QList<QImage> m_pictures;
    qreal m_position = 0;
};

} // namespace

// ---- the grid of standard emoji ----

EmojiGridView::EmojiGridView(int category, std::function<void(const QString &)> onTap, QWidget *parent)
    : QAbstractScrollArea(parent), m_category(category), m_count(EmojiSet::emojiCount(category)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("emojiGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 4px; background: transparent; } "
                                                      "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; } "
                                                      "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves come only while a button is held and the hover mark would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// A viewport 320 wide gives (320 - 16) / 8 = 38. The floor of 1 keeps indexAt() and paintEvent()
// from dividing by zero or by a negative side while the view is narrower than its padding.
qreal EmojiGridView::cellSide() const
{
    return std::max<qreal>(1, (viewport()->width() - 2.0 * kPadding) / kColumns);
}

QRect EmojiGridView::cellRect(int index) const
{
    const qreal side = cellSide();
    const int row = index / kColumns;
    const int column = index % kColumns;
    const qreal x = kPadding + column * side;
    const qreal y = kPadding + row * side - verticalScrollBar()->value();
    // Rounded outwards, so neighbours may share a pixel when the side is not whole: with a side of
    // 37.5 cell 0 covers 8 to 46 and cell 1 starts at 45.
    return QRectF(x, y, side, side).toAlignedRect();
}

int EmojiGridView::indexAt(QPoint point) const
{
    const qreal side = cellSide();
    const qreal x = point.x() - kPadding;
    const qreal y = point.y() - kPadding + verticalScrollBar()->value();
    // Tested before the casts, since int() cuts towards zero and would put a point just left of
    // the grid into column 0.
    if (x < 0 || y < 0)
        return -1;
    const int column = int(x / side);
    const int row = int(y / side);
    // Past the last column the sum below would name an emoji of the next row.
    if (column >= kColumns)
        return -1;
    // With side 38 and a scroll of 76 the point (100, 50) gives column 92 / 38 = 2 and row 118 /
    // 38 = 3, so index 26. The last row may be partly empty, hence the test against m_count.
    const int index = row * kColumns + column;
    return index < m_count ? index : -1;
}

QString EmojiGridView::emojiAt(int index) const
{
    return EmojiSet::emojiAt(m_category, index).emoji.toString();
}

void EmojiGridView::updateScroll()
{
    // Rounded up: 20 emoji need (20 + 7) / 8 = 3 rows, which with side 38 are 16 + 3 * 38 = 130
    // high. In a viewport of 190 that leaves a range of 0. setRange() also pulls a scroll value
    // that has become too large back into the range.
    const int rows = (m_count + kColumns - 1) / kColumns;
    const int content = int(std::ceil(2 * kPadding + rows * cellSide()));
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(cellSide()));
}

void EmojiGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScroll();
}

// Keeps pictures for one side at a time; a new side drops them all. The reference points into the
// hash, so use it before the next call, which may insert and move the entries.
const QPixmap &EmojiGridView::glyph(int index, int side)
{
    if (side != m_glyphSide) {
        m_glyphs.clear();
        m_glyphSide = side;
    }
    auto it = m_glyphs.find(index);
    if (it != m_glyphs.end())
        return *it;
    // Each glyph is drawn once: colour emoji are bitmaps that are costly to scale every frame.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels but painted in logical ones: a side of 34 at a ratio of 2 gives 68 x
    // 68 pixels, and the glyph stays sharp.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(emojiFont(int(side * 0.72)));
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emojiAt(index));
    // Ended before the insert, as copying a QPixmap that is still being painted on makes a deep
    // copy.
    p.end();
    return *m_glyphs.insert(index, pixmap);
}

void EmojiGridView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = cellSide();
    const int glyphSide = std::max(8, int(side) - 4);
    const int scroll = verticalScrollBar()->value();
    // With side 38, scroll 100 and a viewport of 190 the rows run from 92 / 38 = 2 to 282 / 38 =
    // 7, the partly visible ones included.
    const int firstRow = std::max(0, int((scroll - kPadding) / side));
    const int lastRow = int((scroll - kPadding + viewport()->height()) / side);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int index = row * kColumns + column;
            // Indexes only rise from here, so nothing is left to draw.
            if (index >= m_count)
                return;
            const QRect cell = cellRect(index);
            if (index == m_hovered) {
                p.setPen(Qt::NoPen);
                p.setBrush(AppColors::white(0.18));
                p.drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 6, 6);
            }
            const QPixmap &picture = glyph(index, glyphSide);
            p.drawPixmap(cell.left() + (cell.width() - glyphSide) / 2, cell.top() + (cell.height() - glyphSide) / 2, picture);
        }
    }
}

void EmojiGridView::mousePressEvent(QMouseEvent *event)
{
    // Another button stores -1, which also cancels a left press still held.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->accept();
}

void EmojiGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    // Cleared before the callback, which may close the panel. A tap counts when press and release
    // hit the same cell.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed && m_onTap)
        m_onTap(emojiAt(index));
}

void EmojiGridView::mouseMoveEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    if (index != m_hovered) {
        m_hovered = index;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void EmojiGridView::leaveEvent(QEvent *event)
{
    // Else the last cell would stay lit after the pointer has left.
    m_hovered = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

// ---- favourites ----

PcFavoriteEmojiWidget::PcFavoriteEmojiWidget(const PageContext &pages, std::function<void()> onSent, QWidget *parent)
    : QWidget(parent), m_pages(pages), m_onSent(std::move(onSent))
{
    setObjectName(QStringLiteral("PcFavoriteEmojiWidget"));
    auto *scroll = new QAbstractScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 4px; background: transparent; } "
                                                              "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; } "
                                                              "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    m_scroll = scroll;
    m_body = new QWidget(scroll->viewport());
    // The plain scroll area does not know its content: place() sets the bar's range, and the body
    // is moved up here by the bar's value.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { m_body->move(0, -value); });

    CustomEmojiController &controller = CustomEmojiController::findOrPut(m_pages);
    m_controller = &controller;
    // Subscribed before the fetch starts, so its result reaches rebuild(); the direct call at the
    // end shows the list held so far.
    controller.customEmojis.subscribe(this, [this](const QList<fendal::CustomEmojiModel> &) { rebuild(); });
    fendal::runDetached(controller.fetchCustomEmojis(), &controller, QStringLiteral("PcFavoriteEmojiWidget fetch"));
    rebuild();
}

PcFavoriteEmojiWidget::~PcFavoriteEmojiWidget() = default;

void PcFavoriteEmojiWidget::rebuild()
{
    qDeleteAll(m_cells);
    m_cells.clear();
    m_shown.clear();
    if (!m_controller)
        return;
    for (const fendal::CustomEmojiModel &emoji : m_controller->customEmojis.value()) {
        // Only kept emoji: removed ones (status 2) never show.
        if (emoji.status.value_or(0) != 1)
            continue;
        const QString picture = !emoji.thumbUrl.value_or(QString()).isEmpty() ? *emoji.thumbUrl : emoji.url.value_or(QString());
        // The index counts shown entries, not those of the source list: the statuses 1, 2, 1 give
        // cells 0 and 1, which is how onTapEmoji() reads m_shown. A missing status counts as 0 and
        // is skipped too.
        const int index = int(m_shown.size());
        m_shown << emoji;
        auto *face = new CommonEmojiWidget(picture, kMaxCell, 8);
        auto *cell = new ThrottleButton(face, [this, index] { onTapEmoji(index); }, ThrottleButton::kDefaultDurationMs,
                                        ThrottleButton::HitTestBehavior::opaque, false, m_body);
        cell->setObjectName(QStringLiteral("favouriteEmoji"));
        // A child added to a parent that is already visible stays hidden until it is shown.
        cell->show();
        m_cells << cell;
    }
    place();
}

void PcFavoriteEmojiWidget::place()
{
    m_scroll->setGeometry(rect());
    const int width = m_scroll->viewport()->width();
    const int usable = std::max(0, width - 2 * kSpacing);
    // As many columns as fit cells of at most 80, then the cells share the width.
    const int columns = std::max(1, (usable + kSpacing) / (kMaxCell + kSpacing) + ((usable + kSpacing) % (kMaxCell + kSpacing) ? 1 : 0));
    // A width of 400 leaves 370: (370 + 15) / 95 is 4 with a rest, so there are 5 columns of (370
    // - 60) / 5 = 62. A width of 395 leaves 365, exactly 4 columns of 80. Rounding the count up
    // makes cells shrink below 80 rather than leave a gap at the right; with no width at all there
    // is still 1 column.
    const int side = std::min(kMaxCell, std::max(1, (usable - (columns - 1) * kSpacing) / columns));
    for (int i = 0; i < m_cells.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_cells.at(i)->setGeometry(kSpacing + column * (side + kSpacing), kSpacing + row * (side + kSpacing), side, side);
        // The face was made for a cell of 80 and has to be given the size reached here.
        if (QWidget *face = m_cells.at(i)->child())
            face->setFixedSize(side, side);
    }
    // 12 cells in 5 columns of 62 make 3 rows and a height of 15 + 3 * 77 = 246, so a viewport of
    // 208 scrolls by 38. With no cells there are 0 rows and the height is 15.
    const int rows = (int(m_cells.size()) + columns - 1) / columns;
    const int height = kSpacing + rows * (side + kSpacing);
    m_body->resize(width, height);
    m_scroll->verticalScrollBar()->setRange(0, std::max(0, height - m_scroll->viewport()->height()));
    m_scroll->verticalScrollBar()->setPageStep(m_scroll->viewport()->height());
}

void PcFavoriteEmojiWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PcFavoriteEmojiWidget::onTapEmoji(int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    // A copy, since the list may be rebuilt, or this widget deleted, while m_onSent() runs.
    const fendal::CustomEmojiModel emoji = m_shown.at(index);
    const QString thumb = emoji.thumbUrl.value_or(QString());
    // Without a thumbnail there is nothing to send.
    if (thumb.isEmpty())
        return;
    // Looked up before m_onSent() for the same reason: m_pages belongs to this widget.
    PcChatController *chat = PcChatController::find(m_pages.window.registry());
    const QSizeF size(emoji.width ? emoji.width->toDouble() : 0, emoji.height ? emoji.height->toDouble() : 0);
    // The panel closes first; this widget may go with it.
    if (m_onSent)
        m_onSent();
    if (chat)
        fendal::runDetached(chat->sendController().sendCustomEmoji(thumb, emoji.url.value_or(QString()), size), chat,
                            QStringLiteral("PcFavoriteEmojiWidget send"));
}

// ---- the panel ----

PcEmojiWidget::PcEmojiWidget(std::function<void()> onClose, std::function<void(const QString &)> onEmojiSelected, bool showFavourite,
                             std::optional<PageContext> pages, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_onEmojiSelected(std::move(onEmojiSelected)),
      m_showFavourite(showFavourite && pages.has_value()), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("PcEmojiWidget"));
    m_tabs = new QWidget(this);
    m_standard = new QWidget(m_tabs);
    m_pagesStrip = new QWidget(m_standard);
    auto tap = [this](const QString &emoji) { emojiTapped(emoji); };
    m_first = new EmojiGridView(EmojiSet::firstCategory(), tap, m_pagesStrip);
    m_last = new EmojiGridView(EmojiSet::lastCategory(), tap, m_pagesStrip);
    m_dotsRow = new QWidget(m_standard);
    for (int i = 0; i < 2; ++i) {
        auto *dot = new PageDot([this, i] { setPage(i); }, m_dotsRow);
        dot->setObjectName(QStringLiteral("emojiPageDot"));
        m_dots << dot;
    }
    static_cast<PageDot *>(m_dots.at(0))->setMarked(true);

    m_pageAnimation = new AnimationController(kSwitchMs, this);
    connect(m_pageAnimation, &AnimationController::valueChanged, this, [this] { place(); });
    m_tabAnimation = new AnimationController(kSwitchMs, this);
    connect(m_tabAnimation, &AnimationController::valueChanged, this, [this] {
        if (m_tabBar)
            static_cast<SegmentBar *>(m_tabBar)->setPosition(easeInOut(m_tabAnimation->value()));
        place();
    });
    // Without favourites m_favouriteTab and m_tabBar stay null, which is what place() and
    // ensureFavourites() test.
    if (m_showFavourite) {
        m_favouriteTab = new QWidget(m_tabs);
        m_tabBar = new SegmentBar([this](int tab) { setTab(tab); }, this);
    }
    place();
}

PcEmojiWidget::~PcEmojiWidget() = default;

void PcEmojiWidget::emojiTapped(const QString &emoji)
{
    // The panel may go in onClose: both callbacks are taken first.
    const auto selected = m_onEmojiSelected;
    const auto close = m_onClose;
    if (selected)
        selected(emoji);
    if (close)
        close();
}

void PcEmojiWidget::ensureFavourites()
{
    if (m_favourites || !m_favouriteTab || !m_pages)
        return;
    // Built when first shown: the panel opens on the standard tab without waiting for it.
    const QPointer<PcEmojiWidget> self(this);
    // The callback holds a guarded pointer, as the panel may be gone when the favourites call it.
    m_favourites = new PcFavoriteEmojiWidget(*m_pages, [self] {
        if (!self)
            return;
        if (self->m_pages)
            self->m_pages->window.overlay().dismiss();
        if (self->m_onClose)
            self->m_onClose();
    }, m_favouriteTab);
    m_favourites->show();
    // The new widget has no geometry yet, and no resize of the panel will come to bring one.
    place();
}

// m_tab is the target and changes at once, while the strip is still moving. Without favourites the
// clamp turns tab 1 into 0. The favourites are built before the slide starts, so they are there as
// their tab comes into view.
void PcEmojiWidget::setTab(int tab, bool animate)
{
    tab = std::clamp(tab, 0, m_showFavourite ? 1 : 0);
    m_tab = tab;
    if (tab == 1)
        ensureFavourites();
    if (!animate) {
        m_tabAnimation->setValue(tab);
        return;
    }
    if (tab == 1)
        m_tabAnimation->forward();
    else
        m_tabAnimation->reverse();
}

// As with the tabs, m_page and the dots switch at once and the strip follows.
void PcEmojiWidget::setPage(int page, bool animate)
{
    page = std::clamp(page, 0, 1);
    m_page = page;
    for (int i = 0; i < m_dots.size(); ++i)
        static_cast<PageDot *>(m_dots.at(i))->setMarked(i == page);
    if (!animate) {
        m_pageAnimation->setValue(page);
        return;
    }
    if (page == 1)
        m_pageAnimation->forward();
    else
        m_pageAnimation->reverse();
}

// At 400 x 244 with the bar the tabs are 208 high and the grids 190; the dots row starts at 190
// and the bar at 208. Without the bar the grids gain its 36. Children are clipped to their
// parents, so the tab or page that lies beyond the panel's width is not seen.
void PcEmojiWidget::place()
{
    const int w = width();
    const int h = height();
    const int bar = m_tabBar ? kTabBarHeight : 0;
    const int tabsHeight = std::max(0, h - bar);
    const int tabShift = int(std::round(easeInOut(m_tabAnimation ? m_tabAnimation->value() : 0) * w));
    m_tabs->setGeometry(-tabShift, 0, 2 * w, tabsHeight);
    m_standard->setGeometry(0, 0, w, tabsHeight);
    if (m_favouriteTab)
        m_favouriteTab->setGeometry(w, 0, w, tabsHeight);
    if (m_favourites)
        m_favourites->setGeometry(0, 0, w, tabsHeight);
    const int gridHeight = std::max(0, tabsHeight - kDotsHeight);
    // An animation value of 0.25 eases to 0.0625, a shift of 25 at width 400.
    const int pageShift = int(std::round(easeInOut(m_pageAnimation ? m_pageAnimation->value() : 0) * w));
    m_pagesStrip->setGeometry(-pageShift, 0, 2 * w, gridHeight);
    m_first->setGeometry(0, 0, w, gridHeight);
    m_last->setGeometry(w, 0, w, gridHeight);
    m_dotsRow->setGeometry(0, gridHeight, w, kDotsHeight);
    const int dotWidth = kDot + 8;
    // At width 400 the dots start at 184 and 202: each is 14 wide, and the gap of 4 is centred on
    // 200.
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots.at(i)->move(w / 2 - dotWidth - 2 + i * (dotWidth + 4), (kDotsHeight - dotWidth) / 2);
    if (m_tabBar)
        m_tabBar->setGeometry(w / 2 - 70, h - bar, 140, bar);
}

void PcEmojiWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PcEmojiWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glass panel: an opaque dark tint, so the chat under it does not read through the
    // grid, a light rim.
    BoxDecoration glass = BoxDecorationExtension::adaptiveGlassStyle(
        {.borderColor = AppColors::white(0.35), .color = QColor(40, 36, 58), .radius = 12});
    glass.paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void PcEmojiWidget::wheelEvent(QWheelEvent *event)
{
    // A sideways swipe turns the tab.
    const QPoint delta = event->angleDelta();
    // One notch of a common wheel is 120, so 60 is half a notch. Each event is judged alone:
    // (-120, 10) turns to the favourites, while (-40, 0) goes on to the base class.
    if (m_showFavourite && std::abs(delta.x()) > std::abs(delta.y()) && std::abs(delta.x()) >= 60) {
        setTab(delta.x() < 0 ? 1 : 0);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

} // namespace quorvi
