/*
 * Shows grouped notifications as a scrolling list with an index bar over its right edge, and turns
 * clicks and touches into controller calls. When the controller signals changed groups, the page
 * resets the model, resizes the bar, lays the list out and reports the visible rows back. Model
 * and delegate then ask the controller, row by row, what to size and paint. A press on the bar
 * goes through the page to the controller, which calls back with the row to jump to. The
 * controller's marked group and touch flag return as subscriptions that move the bubble.
 */
#include "features/notices/notifi_list_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/notices/notifi_message_item.h"
#include "i18n/translations.h"
#include "im_widgets/im_app_bar.h"
#include "theme/styles.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "utils/network_image_loader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvi {

namespace {

const QColor kPageColor{0xF4, 0xF3, 0xF8};
const QColor kTitleColor{0x1F, 0x1A, 0x2E};
const QColor kBadgeColor{0xF7, 0x44, 0x61};
const QColor kIconFallback{0xB9, 0xA8, 0xF5};

// The weight is a number on Qt's 1 to 1000 scale, such as 700 for bold, cast to the enum.
QFont listFont(int pixelSize, int weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A group's icon, or a soft dot while it loads or when it has none.
void drawGroupIcon(QPainter &p, const QRect &rect, const QImage &icon)
{
    // The clip, pen and brush set below would otherwise leak into whatever the caller draws next
    // with the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The corner radius is a quarter of the width, so a 14 wide icon gets 3.5 and a 22 wide one
    // 5.5.
    clip.addRoundedRect(QRectF(rect), rect.width() / 4.0, rect.width() / 4.0);
    p.setClipPath(clip);
    if (!icon.isNull()) {
        p.drawImage(rect, icon);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(kIconFallback);
        // The rounded clip still applies, so this plain rectangle takes the same shape as an icon.
        p.drawRect(rect);
    }
    p.restore();
}

QString groupIconUrl(const fendal::NotifyGroupItemModel &group)
{
    return group.group.iconUrl.value_or(QString());
}

// The bubble beside the index bar: the tip picture holding the marked group's icon.
class IndexBubble : public QWidget {
public:
    // The delegate is held by reference and has to outlive the bubble; the page owns both.
    IndexBubble(NotifiListController &controller, NotifiListDelegate &images, QWidget *parent)
        : QWidget(parent), m_controller(&controller), m_images(images)
    {
        setObjectName(QStringLiteral("notifiBubble"));
        setFixedSize(NotifiListView::kBubbleWidth, NotifiListView::kBubbleHeight);
        // The bubble floats over the list, so mouse events have to pass through to what lies
        // beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tip.load(QStringLiteral(":/assets/common/images/index_bar_tip.webp"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_tip.isNull())
            p.drawImage(rect(), m_tip);
        if (!m_controller)
            return;
        const auto &groups = m_controller->groups();
        const int index = m_controller->currentGroupIndex.value();
        // The marked index and the groups are set separately, so after a reload the index may
        // point past the end of a shorter list.
        if (index < 0 || index >= groups.size())
            return;
        // Inner spacing 8, 6, 16, 6.
        const QRect inner = rect().adjusted(8, 6, -16, -6);
        // With a 40 by 30 bubble the inner area is 16 by 18, so the icon's side is 16.
        const int side = std::min(inner.width(), inner.height());
        // QRect::center() rounds down for even sizes, which the + 1 makes up for: the inner x
        // range 8 to 23 has centre 15, and 15 - 8 + 1 puts the icon back at 8.
        const QRect icon(inner.center().x() - side / 2 + 1, inner.center().y() - side / 2 + 1, side, side);
        drawGroupIcon(p, icon, m_images.image(groupIconUrl(groups.at(index)), side));
    }

private:
    QPointer<NotifiListController> m_controller;
    NotifiListDelegate &m_images;
    QImage m_tip;
};

} // namespace

// ---- NotifiListModel ----

NotifiListModel::NotifiListModel(NotifiListController &controller, QObject *parent)
    : QAbstractListModel(parent), m_controller(&controller)
{
    // One row more than the controller counts, for the space at the end; an empty list gets no
    // such row. Six controller rows give 7 here, none give 0.
    m_rows = controller.itemCount() > 0 ? controller.itemCount() + 1 : 0;
}

int NotifiListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_rows;
}

QVariant NotifiListModel::data(const QModelIndex &index, int role) const
{
    // Painting reads the controller directly, so the model only has to supply the accessible text,
    // and of the rows only headers have one.
    if (!m_controller || !index.isValid() || role != Qt::AccessibleTextRole)
        return {};
    if (const auto header = m_controller->getGroupHeaderIndex(index.row()))
        return m_controller->groups().at(*header).group.groupTitle.value_or(QString());
    return {};
}

// The last row is tested first because it lies past the controller's rows. With m_rows at 7, row 6
// is the space and rows 0 to 5 are looked up as header or card.
NotifiListModel::Kind NotifiListModel::kindOf(int row) const
{
    if (row == m_rows - 1)
        return Kind::spacer;
    if (m_controller && m_controller->getGroupHeaderIndex(row))
        return Kind::header;
    return Kind::card;
}

// The stored count has to change between the begin and end calls, so that the view drops its old
// indexes before it sees the new number of rows.
void NotifiListModel::reset()
{
    beginResetModel();
    const int count = m_controller ? m_controller->itemCount() : 0;
    m_rows = count > 0 ? count + 1 : 0;
    endResetModel();
}

// ---- NotifiListDelegate ----

NotifiListDelegate::NotifiListDelegate(NotifiListController &controller, const Translations &translations, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(&controller), m_translations(translations)
{
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this](const QString &, bool ok) {
        // The finished address is not compared with anything: each successful load repaints, and
        // the paint then finds its picture in the cache. A failed load repaints nothing.
        if (ok && m_viewport) {
            m_viewport->update();
            // The index bar and the bubble show the same pictures but lie outside the viewport, so
            // the whole window is updated too.
            if (QWidget *page = m_viewport->window())
                page->update();
        }
    });
}

// Called while painting, so it never waits: it returns a null image at once and the caller draws
// its fallback until the load is done.
QImage NotifiListDelegate::image(const QString &source, int size) const
{
    if (source.isEmpty())
        return {};
    NetworkImageLoader &loader = NetworkImageLoader::instance();
    // Requested at twice the drawn size, so 22 becomes 44 pixels; different sizes of one address
    // are therefore separate requests.
    const int pixels = size * 2;
    const NetworkImageLoader::Request request{source, pixels, pixels, true};
    QImage cached = loader.cached(request);
    // Without the isLoading() test, repaints during a download would start the same request again.
    if (cached.isNull() && !loader.isLoading(request))
        loader.load(request);
    return cached;
}

QSize NotifiListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast is unchecked, so the delegate works only on a view whose model is a NotifiListModel
    // itself, not a proxy around one.
    const auto *model = static_cast<const NotifiListModel *>(index.model());
    const int width = option.rect.width();
    switch (model->kindOf(index.row())) {
    case NotifiListModel::Kind::spacer:
        return {width, NotifiListModel::kSpacerHeight};
    case NotifiListModel::Kind::header:
        return {width, NotifiListModel::kHeaderHeight};
    case NotifiListModel::Kind::card:
        break;
    }
    // A null message is accepted and gives the height of an empty card.
    return {width, NotifiMessageItem::heightFor(m_controller ? m_controller->getModelByIndex(index.row()) : nullptr)};
}

void NotifiListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_controller)
        return;
    const auto *model = static_cast<const NotifiListModel *>(index.model());
    const int row = index.row();
    switch (model->kindOf(row)) {
    case NotifiListModel::Kind::spacer:
        return;
    case NotifiListModel::Kind::card:
        NotifiMessageItem::paint(*painter, option.rect, m_controller->getModelByIndex(row), m_translations,
                                 [this](const QString &source, int size) { return image(source, size); });
        return;
    case NotifiListModel::Kind::header:
        break;
    }
    // The header's row is enough to find its group, since a group's rows include its header.
    const fendal::NotifyGroupItemModel *group = m_controller->groupOfRow(row);
    if (!group)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(NotifiMessageItem::kInset + 2, 0,
                                         -(NotifiMessageItem::kInset + NotifiMessageItem::kBarClearance), 0);
    const QRect icon(r.left(), r.center().y() - 11, 22, 22);
    drawGroupIcon(*painter, icon, image(groupIconUrl(*group), 22));
    const int count = int(group->group.messagegInfo.size());
    const QFont badgeFont = listFont(11, 700);
    const QString countText = QString::number(count);
    // The badge is at least as wide as it is high, 18: a number 6 wide still gets 18, one 20 wide
    // gets 30. Without notifications it takes no width.
    const int badgeWidth = count > 0 ? std::max(18, QFontMetrics(badgeFont).horizontalAdvance(countText) + 10) : 0;
    const QFont titleFont = listFont(15, 700);
    const QFontMetrics titleMetrics(titleFont);
    // The badge and the gaps of 10 and 8 are set aside before the title is shortened, so a long
    // title cannot push the badge out of the row.
    const int titleRoom = std::max(0, r.right() - icon.right() - 10 - badgeWidth - 8);
    const QString title = titleMetrics.elidedText(group->group.groupTitle.value_or(QString()).left(512), Qt::ElideRight, titleRoom);
    painter->setFont(titleFont);
    painter->setPen(kTitleColor);
    const QRect titleRect(icon.right() + 10, r.top(), titleRoom, r.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (count > 0) {
        // Placed after the width of the shortened title, not at the end of its room, so the badge
        // follows short titles closely.
        const QRect badge(icon.right() + 10 + titleMetrics.horizontalAdvance(title) + 8, r.center().y() - 9, badgeWidth, 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kBadgeColor);
        painter->drawRoundedRect(QRectF(badge), 9, 9);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, countText);
    }
    painter->restore();
}

// Hit testing for the painted buttons, which are not widgets. Returning false leaves the event to
// the view.
bool NotifiListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || !m_controller)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int row = index.row();
    const fendal::NotifyMessageModel *message = m_controller->getModelByIndex(row);
    // Headers and the space at the end have no message, so clicks there stop here.
    if (!message)
        return false;
    // Uses the same row rectangle and translations as the painting, which keeps the clickable
    // areas on the drawn buttons.
    const auto buttons = NotifiMessageItem::buttonsIn(*message, option.rect, m_translations);
    if (!buttons)
        return false;
    const QPoint at = mouse->position().toPoint();
    int process = 0;
    if (buttons->agree.contains(at))
        process = NotifiListController::kAgree;
    else if (buttons->refuse.contains(at))
        process = NotifiListController::kRefuse;
    if (process == 0)
        return false;
    // The request runs detached from this handler, so the click returns without waiting for the
    // answer or the reload that follows it.
    fendal::runDetached(m_controller->requestMessageProcess(row, process), m_controller,
                        QStringLiteral("NotifiListController requestMessageProcess"));
    return true;
}

// ---- NotifiIndexBar ----

NotifiIndexBar::NotifiIndexBar(NotifiListView &view, NotifiListController &controller, QWidget *parent)
    : QWidget(parent), m_view(view), m_controller(&controller)
{
    setObjectName(QStringLiteral("notifiIndexBar"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::PointingHandCursor);
}

void NotifiIndexBar::paintEvent(QPaintEvent *)
{
    if (!m_controller)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &groups = m_controller->groups();
    const int marked = m_controller->currentGroupIndex.value();
    for (int i = 0; i < groups.size(); ++i) {
        // The 24 high box sits in its 28 high entry with 2 above and below: entry 3 starts at 84
        // and its box at 86.
        const QRect box(0, i * NotifiListController::kBarEntryHeight + 2, kWidth, kWidth);
        if (i == marked) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x8B, 0x5C, 0xF6, 40));
            p.drawRoundedRect(QRectF(box), 6, 6);
        }
        const QRect icon(box.center().x() - 6, box.center().y() - 6, 14, 14);
        drawGroupIcon(p, icon, m_view.delegate()->image(groupIconUrl(groups.at(i)), 14));
    }
}

void NotifiIndexBar::mousePressEvent(QMouseEvent *event)
{
    m_dragged = false;
    // The group is marked before the touch flag is set, so the bubble does not first appear beside
    // the previously marked entry.
    m_view.touchIndexBarPosition(event->position().y());
    if (m_controller)
        m_controller->isTouchingIndexBar.set(true);
    event->accept();
}

void NotifiIndexBar::mouseMoveEvent(QMouseEvent *event)
{
    // A move event has no button of its own; buttons() tells which ones are held.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_dragged = true;
    m_view.touchIndexBarPosition(event->position().y());
    if (m_controller)
        m_controller->isTouchingIndexBar.set(true);
    event->accept();
}

// A drag hides the bubble at once, while a plain tap keeps it for kReleaseMs, or it would vanish
// before it could be seen.
void NotifiIndexBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_controller)
        return;
    if (m_dragged) {
        // The end of a drag: the bubble goes at once.
        m_controller->isTouchingIndexBar.set(false);
        return;
    }
    // The callback holds a QPointer to the controller and not the bar, so it does not touch a bar
    // destroyed in the meantime.
    fendal::ClockTimer::singleShot(kReleaseMs, m_controller, [controller = m_controller] {
        if (controller)
            controller->isTouchingIndexBar.set(false);
    });
}

// ---- NotifiListView ----

NotifiListView::NotifiListView(WindowContext &window, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("NotifiListView"));
    // The route has to register the controller before the page is built; the members created below
    // take a reference to it.
    m_controller = window.registry().find<NotifiListController>();
    if (!m_controller)
        throw fendal::Exception(QStringLiteral("the notification list's route registers its controller"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kPageColor);
    setPalette(palette);

    IMAppBar::Options options;
    options.title = translate(QStringLiteral("message"));
    QLabel *title = plainLabel(*options.title, IMTextStyle::textStyle(Qt::black, 17, IMFontWeight::semiBold));
    title->setObjectName(QStringLiteral("notifiTitle"));
    options.titleWidget = title;
    options.titleColor = Qt::black;
    options.backgroundColor = Qt::white;
    m_appBar = new IMAppBar(options, nullptr, this);
    layout->addWidget(m_appBar);

    m_body = new QWidget(this);
    layout->addWidget(m_body, 1);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("notifiList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The index bar holds the right edge; the wheel and the bar move the list.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(false);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, kPageColor);
    m_list->setPalette(listPalette);
    m_model = new NotifiListModel(*m_controller, this);
    m_delegate = new NotifiListDelegate(*m_controller, window.translations(), this);
    // Until the viewport is set, finished downloads repaint nothing.
    m_delegate->setView(m_list->viewport());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    bodyLayout->addWidget(m_list);

    // Bar and bubble are children of the body but not in its layout, so they can overlap the list;
    // placeOverlays() positions them by hand.
    m_bar = new NotifiIndexBar(*this, *m_controller, m_body);
    m_bubble = new IndexBubble(*m_controller, *m_delegate, m_body);
    m_bubble->hide();

    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportPositions(); });
    connect(m_controller, &NotifiListController::rebuildRequested, this, [this] { rebuild(); });
    // Subscribed after the bar and bubble exist, because the callbacks use both.
    m_controller->currentGroupIndex.subscribe(this, [this](const int &) {
        m_bar->update();
        placeOverlays();
    });
    m_controller->isTouchingIndexBar.subscribe(this, [this](const bool &) { placeOverlays(); });
    // Shows groups the controller may already hold, for which no signal will come.
    rebuild();
}

int NotifiListView::indexBarTop() const
{
    const int groups = m_controller ? int(m_controller->groups().size()) : 0;
    // Centred in the body, then 22 higher, but not above its top. A body of 600 with 10 groups
    // gives (600 - 280) / 2 - 22 = 138; with 30 groups the result is negative and becomes 0.
    return std::max(0, (m_body->height() - NotifiListController::kBarEntryHeight * groups) / 2 - 22);
}

void NotifiListView::rebuild()
{
    m_model->reset();
    const int groups = m_controller ? int(m_controller->groups().size()) : 0;
    m_bar->setVisible(groups > 0);
    // The height follows the groups, 140 for 5; the minimum of 1 covers the hidden bar of an empty
    // list.
    m_bar->setFixedSize(NotifiIndexBar::kWidth, std::max(1, NotifiListController::kBarEntryHeight * groups));
    placeOverlays();
    // Laid out right away, because reportPositions() asks the list which rows lie where.
    m_list->doItemsLayout();
    reportPositions();
}

void NotifiListView::placeOverlays()
{
    const bool hasGroups = m_controller && !m_controller->groups().isEmpty();
    const int top = indexBarTop();
    m_bar->move(m_body->width() - NotifiIndexBar::kWidth, top);
    m_bar->raise();
    const bool touching = hasGroups && m_controller->isTouchingIndexBar.value();
    if (touching) {
        // The bubble ends 6 left of the 24 wide bar. It is 30 high against 28 for an entry, so
        // starting 1 higher centres it: entry 3 gives top + 83.
        m_bubble->move(m_body->width() - 30 - kBubbleWidth,
                       top + NotifiListController::kBarEntryHeight * m_controller->currentGroupIndex.value() - 1);
        m_bubble->raise();
        // The marked group may have changed, so the icon inside has to be drawn again.
        m_bubble->update();
    }
    m_bubble->setVisible(touching);
}

void NotifiListView::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeOverlays();
    reportPositions();
}

// Takes the rows at the top and bottom edges of the viewport and reports the whole run between
// them, partly visible rows included. The extra space row is left out.
void NotifiListView::reportPositions()
{
    if (!m_controller)
        return;
    const int count = m_controller->itemCount();
    const int viewportHeight = m_list->viewport()->height();
    if (count == 0 || viewportHeight <= 0) {
        m_controller->itemPositionsListener()->report({});
        return;
    }
    const int first = m_list->indexAt(QPoint(1, 0)).row();
    // No row at the top edge gives -1, and the space row has the index count; neither is a row of
    // the controller.
    if (first < 0 || first >= count) {
        m_controller->itemPositionsListener()->report({});
        return;
    }
    int last = m_list->indexAt(QPoint(1, viewportHeight - 1)).row();
    // The bottom edge can hit the space row or the blank area below a short list. With 6 rows that
    // yields 6 or -1, and both become 5.
    if (last < 0 || last >= count)
        last = count - 1;
    QList<int> rows;
    rows.reserve(last - first + 1);
    for (int row = first; row <= last; ++row)
        rows << row;
    m_controller->itemPositionsListener()->report(std::move(rows));
}

void NotifiListView::touchIndexBarPosition(qreal dy)
{
    if (m_controller)
        m_controller->touchIndexBarPosition(dy, [this](int row) { jumpTo(row); });
}

void NotifiListView::jumpTo(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_list->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtTop);
    // Scrolling reports by itself only if the scroll bar's value changes; this call covers a jump
    // that moves nothing.
    reportPositions();
}

void NotifiListView::retranslate()
{
    if (auto *title = m_appBar->findChild<QLabel *>(QStringLiteral("notifiTitle")))
        title->setText(translate(QStringLiteral("message")));
    // The button labels are translated while painting and do not affect row heights, so a repaint
    // is enough and no new layout is needed.
    m_list->viewport()->update();
}

RouteDefinition notificationListRoute(const PageContext &pages)
{
    // The context is captured by value, since the factories run after this function has returned.
    // The page looks up the controller that the second function registers.
    return {RoutePages::notificationList, [](WindowContext &window) -> Page * { return new NotifiListView(window); },
            [pages](RouteControllers &controllers) {
                controllers.lazyPut<NotifiListController>([pages] { return std::make_unique<NotifiListController>(pages); });
            }};
}

} // namespace quorvi
