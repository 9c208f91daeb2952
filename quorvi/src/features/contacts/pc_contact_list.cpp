/*
 * Draws the contact list as four collapsible tiles on one scrolled viewport and turns clicks into
 * controller calls. Flags and lists in the controller drive it: a change runs rebuild(), which
 * flattens the shown sections into parallel arrays of rows and top positions. Painting and hit
 * testing both search those arrays, so they agree on where a row is. Rows hold only an index into
 * the controller's lists or the flattened friends, so the layout has to be rebuilt after a list
 * changes and before its rows are read. A click on a header only flips the flag; the subscription
 * to that flag then starts the animation and changes the rows.
 */
#include "features/contacts/pc_contact_list.h"

#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "features/contacts/contact_controllers.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace quorvi {

namespace {

constexpr int kIconSize = 22;
constexpr int kInner = 14; // text and icons inside a tile

// Indexed by the section number, like the flag, count and row-kind arrays below. Reordering the
// sections means reordering all of them together.
const char *const kTitleKeys[4] = {"new_friend", "group_chat", "service_number", "contacts"};
const char *const kIconNames[4] = {"add_contact_new", "ic_groups", "ic_service_number", "ic_contact"};

int sectionIndex(PcContactList::Section section) { return int(section); }

// Takes the text by value, so the caller's string stays as it is. Each line break becomes one
// space, so "\r\n" gives two.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// A name that can be 10,000 characters long is cut before it is measured.
QString elided(const QString &text, const QFontMetrics &metrics, int width)
{
    // Callers may pass a negative width when the row is too narrow; nothing is drawn then.
    if (width <= 0)
        return {};
    const QString line = oneLine(text);
    // Allows one character per pixel plus a few spare. At width 120 a name of 10,000 characters is
    // cut to 128 before the font metrics see it. The ellipsis added to the head keeps the cut
    // visible even if the head itself fits.
    const qsizetype most = width + 8;
    const QString head = line.size() > most ? line.left(most) + QChar(0x2026) : line;
    return metrics.elidedText(head, Qt::ElideRight, width);
}

} // namespace

// Brings the shown state and the animations in line with the controller's flags, then subscribes
// to the flags and lists. The avatar painter and the animations are children of this widget, so Qt
// deletes them with it.
PcContactList::PcContactList(WindowContext &window, PcContactController &controller, QWidget *parent)
    : RowListArea(kRowHeight / 2, parent), m_window(window), m_controller(&controller), m_avatars(new AvatarPainter(this)),
      m_tapKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("PcContactList"));
    // A changed avatar needs only a repaint, as row sizes don't depend on pictures. The qOverload
    // picks the update() without arguments.
    connect(m_avatars, &AvatarPainter::changed, viewport(), qOverload<>(&QWidget::update));

    Rx<bool> *flags[4] = {&controller.newFriendExpanded, &controller.groupExpanded, &controller.serviceExpanded,
                          &controller.contactExpanded};
    for (int i = 0; i < 4; ++i) {
        const auto section = Section(i);
        auto *run = new AnimationController(kAnimationMs, this);
        m_runs[size_t(i)] = run;
        // A section already open starts with its rows shown and its run at 1. The value is set
        // before the signals are connected, so this start triggers neither a repaint nor the
        // closing step below.
        m_shown[size_t(i)] = flags[i]->value();
        if (flags[i]->value())
            run->setValue(1);
        connect(run, &AnimationController::valueChanged, viewport(), qOverload<>(&QWidget::update));
        connect(run, &AnimationController::statusChanged, this, [this, i](AnimationController::Status status) {
            // Closed: the rows go when the run ends.
            if (status == AnimationController::Status::dismissed && m_controller) {
                // The array is built again from m_controller because the constructor's own array
                // is gone by the time this runs.
                Rx<bool> *open[4] = {&m_controller->newFriendExpanded, &m_controller->groupExpanded,
                                     &m_controller->serviceExpanded, &m_controller->contactExpanded};
                // The flag is read again at the end of the run, so a section that is open by then
                // keeps its rows. The test of m_shown avoids a rebuild when the rows are already
                // gone.
                if (!open[i]->value() && m_shown[size_t(i)]) {
                    m_shown[size_t(i)] = false;
                    rebuild();
                }
            }
        });
        flags[i]->subscribe(this, [this, section](const bool &open) { followFlag(section, open); });
    }
    controller.newFriendList.subscribe(this, [this](const QList<fendal::NewFriendModel> &) { rebuild(); });
    controller.groupList.subscribe(this, [this](const QList<fendal::GroupModel> &) { rebuild(); });
    controller.serviceList.subscribe(this, [this](const QList<fendal::ServiceModel> &) { rebuild(); });
    // Both friend sources are followed: friendList gives the number in the header, groupedFriends
    // gives the rows.
    controller.friendList.subscribe(this, [this](const QList<fendal::UserModel> &) { rebuild(); });
    controller.groupedFriends.subscribe(this, [this](const ContactGroups &) { rebuild(); });
    retranslate();
}

// Caches the texts that painting uses, so paint calls don't look up translations. Row positions
// don't depend on any text, so a repaint is enough and no rebuild is needed.
void PcContactList::retranslate()
{
    const Translations &t = m_window.translations();
    // The titles are appended below, so without this a second call would leave the old language at
    // the indexes that get read.
    m_titles.clear();
    for (const char *key : kTitleKeys)
        m_titles << t.tr(QString::fromLatin1(key));
    m_waiting = t.tr(QStringLiteral("wait_add"));
    viewport()->update();
}

// Opening and closing are not symmetrical. Closing only starts the reverse run and leaves m_shown
// true; the status handler in the constructor drops the rows when that run is dismissed.
void PcContactList::followFlag(Section section, bool open)
{
    const size_t i = size_t(sectionIndex(section));
    if (open) {
        // Opening shows the rows at once.
        m_shown[i] = true;
        m_runs[i]->forward();
        rebuild();
    } else {
        m_runs[i]->reverse();
    }
}

// Tells whether the rows are laid out, which stays true during the closing animation although the
// flag is already false.
bool PcContactList::rowsShown(Section section) const { return m_shown[size_t(sectionIndex(section))]; }

// Keeps the badge short: 0 gives no text and so no badge, 99 gives "99", and 100 or more gives
// "...".
QString PcContactList::badgeText(qsizetype count)
{
    if (count <= 0)
        return {};
    return count <= 99 ? QString::number(count) : QStringLiteral("...");
}

// Only the applications use the badge form, which is empty at zero. The other sections show the
// plain number, including 0 and values above 99.
QString PcContactList::trailingText(Section section) const
{
    if (!m_controller)
        return {};
    switch (section) {
    case Section::newFriends:
        return badgeText(m_controller->newFriendList.size());
    case Section::groups:
        return QString::number(m_controller->groupList.size());
    case Section::services:
        return QString::number(m_controller->serviceList.size());
    case Section::contacts:
        return QString::number(m_controller->friendList.size());
    }
    return {};
}

int PcContactList::rowHeight(RowKind kind) const
{
    switch (kind) {
    case RowKind::header:
        return kHeaderHeight;
    case RowKind::newFriend:
        return kApplicationHeight;
    default:
        return kRowHeight;
    }
}

// Lays out everything from scratch in content coordinates, that is, before scrolling. Row i of
// m_rows has its top at m_tops[i], so the two must always be appended together. Tops rise from row
// to row, which the binary searches in rowAt() and paintEvent() rely on.
void PcContactList::rebuild()
{
    if (!m_controller)
        return;
    // Joins the letter groups into one list in their order, so a friend row needs a single index
    // and no letter.
    m_users.clear();
    for (const auto &[letter, users] : m_controller->groupedFriends.value())
        m_users += users;
    const qsizetype counts[4] = {m_controller->newFriendList.size(), m_controller->groupList.size(),
                                 m_controller->serviceList.size(), m_users.size()};
    const RowKind kinds[4] = {RowKind::newFriend, RowKind::group, RowKind::service, RowKind::user};
    m_rows.clear();
    m_tops.clear();
    int y = 8;
    for (int s = 0; s < 4; ++s) {
        if (s > 0)
            y += kSectionGap;
        Tile &tile = m_tiles[size_t(s)];
        tile.top = y;
        m_rows.append(Row{RowKind::header, Section(s), 0});
        m_tops.append(y);
        y += kHeaderHeight;
        // A closed section still gets its header. With two applications shown, the first header is
        // at 8, the rows are at 8 + kHeaderHeight and one kApplicationHeight further down, and the
        // tile is kHeaderHeight + 2 * kApplicationHeight high.
        if (m_shown[size_t(s)]) {
            for (qsizetype i = 0; i < counts[s]; ++i) {
                m_rows.append(Row{kinds[s], Section(s), int(i)});
                m_tops.append(y);
                y += rowHeight(kinds[s]);
            }
        }
        tile.height = y - tile.top;
    }
    // Ten pixels stay free below the last tile. The height has to be set before the scroll range
    // is updated from the new layout.
    m_contentHeight = y + 10;
    updateScrollRange();
    viewport()->update();
}

// Gives the row's place in the viewport, with the scroll offset taken off, so it can lie partly or
// wholly outside the visible area. An index out of range gives an empty rectangle, which contains
// no point.
QRect PcContactList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    return {kSideMargin, m_tops.at(index) - verticalScrollBar()->value(), viewport()->width() - 2 * kSideMargin,
            rowHeight(m_rows.at(index).kind)};
}

int PcContactList::rowAt(QPoint pos) const
{
    if (pos.x() < kSideMargin || pos.y() < 0 || pos.x() >= viewport()->width() - kSideMargin || m_rows.isEmpty())
        return -1;
    const int y = pos.y() + verticalScrollBar()->value();
    // Finds the first top below the point; the row before it is the candidate. With no scrolling
    // and y = 5, the first top, 8, is already greater, so the index becomes -1 and there is no
    // row.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    const int index = int(it - m_tops.cbegin()) - 1;
    // The search alone would assign the gap between two tiles to the last row above it. The
    // rectangle test rejects such points, and those below the last row.
    if (index < 0 || !rowRect(index).contains(pos))
        return -1;
    return index;
}

// Searches by kind and section because a header's index moves with the number of rows shown above
// it. Before the first rebuild there is no header and the result is -1.
int PcContactList::headerRow(Section section) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == RowKind::header && m_rows.at(i).section == section)
            return i;
    }
    return -1;
}

// Takes an index into the flattened friends, not a row number, and doesn't check it; callers pass
// the index stored in a user row.
const fendal::UserModel &PcContactList::userAt(int flatIndex) const { return m_users.at(flatIndex); }

QString PcContactList::rowName(int index) const
{
    if (!m_controller || index < 0 || index >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index);
    switch (row.kind) {
    case RowKind::header:
        return m_titles.value(sectionIndex(row.section));
    case RowKind::newFriend:
        return m_controller->newFriendList.at(row.index).nickName.value_or(QString());
    case RowKind::group: {
        const fendal::GroupModel &group = m_controller->groupList.at(row.index);
        // An empty name counts as missing, so such a group also gets its default name.
        return group.name && !group.name->isEmpty() ? *group.name : group.defaultGroupName();
    }
    case RowKind::service:
        return m_controller->serviceList.at(row.index).serviceName.value_or(QString());
    case RowKind::user:
        return userAt(row.index).showName();
    }
    return {};
}

// Only friend rows can be marked as cancelled, by status 4. A friend without a status counts as 0
// and is not marked.
bool PcContactList::isCancelled(int index) const
{
    if (index < 0 || index >= m_rows.size() || m_rows.at(index).kind != RowKind::user)
        return false;
    return userAt(m_rows.at(index).index).status.value_or(0) == 4;
}

// Asks for the icon at the current device pixel ratio, so it stays sharp on scaled displays.
QPixmap PcContactList::icon(const QString &name, int size, QColor color)
{
    return m_icons.icon(name, size, color, devicePixelRatioF());
}

void PcContactList::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int scroll = verticalScrollBar()->value();
    const int width = viewport()->width() - 2 * kSideMargin;
    // The tiles behind their rows. Qt's raster engine hands a fill or stroke of more than about a
    // hundred spans to its thread pool, and waiting for those threads is what made frames slow on
    // a busy machine: so the straight parts are pixel-aligned rectangles in bands one row high (one
    // span a line), and only the rounded ends, a radius high, are antialiased paths.
    constexpr int kRadius = 14;
    constexpr int kBand = 60;
    const QColor fillColor = AppColors::white(0.07);
    const QColor borderColor = AppColors::white(0.12);
    const int height = viewport()->height();
    for (const Tile &tile : m_tiles) {
        const QRect box(kSideMargin, tile.top - scroll, width, tile.height);
        if (box.isEmpty() || box.bottom() < 0 || box.top() > height)
            continue;
        // Limits the radius to half the height, so the two ends of a low tile can't overlap.
        const int radius = std::min(kRadius, box.height() / 2);
        // The straight middle, between the two rounded ends.
        const int middleTop = std::max(box.top() + radius, 0);
        // QRect::bottom() is the last pixel row inside, hence the + 1. For a tile at -20 that is
        // 200 high in a tall viewport, the middle runs from 0 to 166, drawn as bands of 60, 60 and
        // 46 lines; the top end is skipped and the bottom end starts at 166.
        const int middleBottom = std::min(box.bottom() + 1 - radius, height);
        for (int y = middleTop; y < middleBottom; y += kBand) {
            const int h = std::min(kBand, middleBottom - y);
            p.fillRect(QRect(box.left(), y, box.width(), h), fillColor);
            p.fillRect(QRect(box.left(), y, 1, h), borderColor);
            p.fillRect(QRect(box.right(), y, 1, h), borderColor);
        }
        // The rounded ends: each its own small open path, filled (closed implicitly) and outlined.
        const QRectF outline = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal d = 2.0 * radius;
        p.setPen(QPen(borderColor, 1));
        p.setBrush(fillColor);
        // Skipped when the rounded end lies above the viewport. The path stops at the height where
        // the bands begin, as the fill is translucent and would look brighter where it was laid
        // twice.
        if (box.top() + radius >= 0) {
            QPainterPath cap;
            cap.moveTo(outline.left(), box.top() + radius);
            // Qt counts angles anticlockwise from three o'clock, so a negative sweep runs
            // clockwise: from the left side up to the top, and then from the top to the right
            // side.
            cap.arcTo(QRectF(outline.left(), outline.top(), d, d), 180, -90);
            cap.arcTo(QRectF(outline.right() - d, outline.top(), d, d), 90, -90);
            cap.lineTo(outline.right(), box.top() + radius);
            p.drawPath(cap);
        }
        if (box.bottom() + 1 - radius <= height) {
            const int capTop = box.bottom() + 1 - radius;
            QPainterPath cap;
            cap.moveTo(outline.right(), capTop);
            // Goes on clockwise from the right side, down to the bottom and back up to the left.
            cap.arcTo(QRectF(outline.right() - d, outline.bottom() - d, d, d), 0, -90);
            cap.arcTo(QRectF(outline.left(), outline.bottom() - d, d, d), 270, -90);
            cap.lineTo(outline.left(), capTop);
            p.drawPath(cap);
        }
    }
    // Starts at the last row whose top is at or above the scroll position, as it may still be
    // partly visible. At scroll 0 the first top, 8, lies below, and std::max turns the -1 into 0.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), scroll);
    const int first = std::max(0, int(it - m_tops.cbegin()) - 1);
    const int hovered = hoveredRow();
    int painted = 0;
    for (int i = first; i < m_rows.size(); ++i) {
        const QRect r = rowRect(i);
        // Tops only grow, so no later row can be visible. This keeps the cost of a paint tied to
        // the visible rows and not to the length of the list.
        if (r.top() >= viewport()->height())
            break;
        ++painted;
        if (m_rows.at(i).kind == RowKind::header)
            paintHeader(p, m_rows.at(i), r);
        else
            paintRow(p, i, r, i == hovered);
    }
    m_paintedRows = painted;
}

// Lays the header out from the right edge inwards: chevron, then badge or count, and the title
// gets the width that remains.
void PcContactList::paintHeader(QPainter &p, const Row &row, const QRect &rect)
{
    const int s = sectionIndex(row.section);
    const int centre = rect.top() + kHeaderHeight / 2;
    p.drawPixmap(QPointF(rect.left() + kInner, centre - kIconSize / 2.0), icon(QString::fromLatin1(kIconNames[s]), kIconSize, Qt::white));
    // The chevron turns with the open state.
    const qreal turn = m_runs[size_t(s)]->value();
    const QPointF chevron(rect.right() - kInner - 5, centre);
    p.save();
    p.translate(chevron);
    // The polyline points right at 0 and, as positive angles turn clockwise, down at 1. The saved
    // painter state keeps the turn and the shift from affecting what is drawn next.
    p.rotate(90 * turn);
    p.setPen(QPen(AppColors::white(0.7), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(-2.5, -5), QPointF(2.5, 0), QPointF(-2.5, 5)});
    p.restore();

    int right = rect.right() - kInner - 16;
    const QString trailing = trailingText(row.section);
    QFont small = font();
    small.setPixelSize(13);
    if (row.section == Section::newFriends) {
        if (!trailing.isEmpty()) {
            QFont badgeFont = font();
            badgeFont.setPixelSize(10);
            badgeFont.setBold(true);
            const int side = 18;
            // At least as wide as it is high, so a single digit sits in a circle; a text 12 pixels
            // wide gives a badge of 20, a pill.
            const int badgeWidth = std::max(side, QFontMetrics(badgeFont).horizontalAdvance(trailing) + 8);
            const QRectF badge(right - badgeWidth, centre - side / 2.0, badgeWidth, side);
            p.setPen(Qt::NoPen);
            p.setBrush(kBadgeColor);
            p.drawRoundedRect(badge, side / 2.0, side / 2.0);
            p.setFont(badgeFont);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, trailing);
            // Moves the title's limit past the badge. With rect.right() at 300, the badge ends at
            // 270, a badge of 18 starts at 252 and the title has to end by 244. Without a badge
            // the limit stays at 270.
            right -= badgeWidth + 8;
        }
    } else {
        p.setFont(small);
        p.setPen(AppColors::white(0.6));
        const int w = QFontMetrics(small).horizontalAdvance(trailing);
        p.drawText(QRect(right - w, rect.top(), w, kHeaderHeight), Qt::AlignRight | Qt::AlignVCenter, trailing);
        right -= w + 8;
    }
    QFont title = font();
    title.setPixelSize(15);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(Qt::white);
    const int left = rect.left() + kInner + kIconSize + 10;
    p.drawText(QRect(left, rect.top(), std::max(0, right - left), kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(m_titles.value(s), Qt::ElideRight, std::max(0, right - left)));
}

// Draws any row but a header. The painter is shared by all rows, so pens, brushes and fonts are
// set here before each use.
void PcContactList::paintRow(QPainter &p, int index, const QRect &rect, bool hovered)
{
    const Row &row = m_rows.at(index);
    if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.08));
        p.drawRoundedRect(QRectF(rect).adjusted(4, 1, -4, -1), 10, 10);
    }
    const int height = rowHeight(row.kind);
    const int avatarSize = row.kind == RowKind::newFriend ? kApplicationAvatarSize : kAvatarSize;
    const QRectF avatar(rect.left() + kInner, rect.top() + (height - avatarSize) / 2.0, avatarSize, avatarSize);
    QString source;
    bool group = false;
    switch (row.kind) {
    case RowKind::newFriend:
        source = m_controller->newFriendList.at(row.index).avatar.value_or(QString());
        break;
    case RowKind::group:
        group = true; // the default group picture
        break;
    case RowKind::service:
        source = m_controller->serviceList.at(row.index).serviceAvatar.value_or(QString());
        break;
    case RowKind::user:
        source = userAt(row.index).avatar.value_or(QString());
        break;
    case RowKind::header:
        return;
    }
    // Half the size as the radius makes the avatar round.
    m_avatars->paint(p, avatar, source, avatarSize / 2.0, group, devicePixelRatioF());

    const int left = int(avatar.right()) + 10;
    const int right = rect.right() - kInner;
    QFont nameFont = font();
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::Medium);
    const QFontMetrics nameMetrics(nameFont);
    const QString name = rowName(index);

    if (row.kind == RowKind::newFriend) {
        const fendal::NewFriendModel &apply = m_controller->newFriendList.at(row.index);
        QFont small = font();
        small.setPixelSize(12);
        const QFontMetrics smallMetrics(small);
        // The waiting text is measured first and the name gets what is left of its line. The
        // application's message below has the full width.
        const int waitWidth = smallMetrics.horizontalAdvance(m_waiting);
        p.setFont(small);
        p.setPen(AppColors::white(0.6));
        p.drawText(QRect(right - waitWidth, rect.top() + 10, waitWidth, 20), Qt::AlignRight | Qt::AlignVCenter, m_waiting);
        p.setFont(nameFont);
        p.setPen(Qt::white);
        const int nameWidth = std::max(0, right - waitWidth - 8 - left);
        p.drawText(QRect(left, rect.top() + 10, nameWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, elided(name, nameMetrics, nameWidth));
        p.setFont(small);
        p.setPen(AppColors::white(0.6));
        p.drawText(QRect(left, rect.top() + 32, std::max(0, right - left), 18), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(apply.content.value_or(QString()), smallMetrics, right - left));
        return;
    }

    int nameWidth = std::max(0, right - left);
    int markWidth = 0;
    QFont markFont = font();
    markFont.setPixelSize(13);
    const bool cancelled = isCancelled(index);
    if (cancelled) {
        markWidth = QFontMetrics(markFont).horizontalAdvance(kCancelledText);
        // Room for the mark is taken off before the name is shortened, so a long name can't push
        // the mark out of the row.
        nameWidth = std::max(0, nameWidth - markWidth - 4);
    }
    const QString shown = elided(name, nameMetrics, nameWidth);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    const QRect nameRect(left, rect.top(), nameWidth, height);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (cancelled) {
        // The mark follows the drawn name and not the right edge. With 200 pixels and a mark of
        // 50, the name may use 146; a name of 80 puts the mark at left + 84, and one of 146 puts
        // it at left + 150, ending exactly at the limit.
        const int after = left + std::min(nameWidth, nameMetrics.horizontalAdvance(shown)) + 4;
        p.setFont(markFont);
        p.setPen(kCancelledColor);
        p.drawText(QRect(after, rect.top(), markWidth, height), Qt::AlignLeft | Qt::AlignVCenter, kCancelledText);
    }
}

// Carries out a click on a row. Headers and friends share one throttle key, so a click on either
// also holds back the other for the throttle time; applications and groups don't use the key.
void PcContactList::press(int index)
{
    if (!m_controller || index < 0 || index >= m_rows.size())
        return;
    // A copy, because changing a flag can lead through followFlag() to rebuild(), which clears
    // m_rows and would leave a reference dangling.
    const Row row = m_rows.at(index);
    ThrottleTable &taps = m_window.throttle();
    switch (row.kind) {
    case RowKind::header: {
        // Throttled like the tile's header.
        if (taps.contains(m_tapKey))
            return;
        taps.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
        Rx<bool> *flags[4] = {&m_controller->newFriendExpanded, &m_controller->groupExpanded,
                              &m_controller->serviceExpanded, &m_controller->contactExpanded};
        Rx<bool> &flag = *flags[sectionIndex(row.section)];
        // Only the flag changes here. The subscription made in the constructor does the rest, so a
        // flag set from elsewhere has the same effect as a click.
        flag.set(!flag.value());
        return;
    }
    case RowKind::newFriend: {
        const fendal::NewFriendModel apply = m_controller->newFriendList.at(row.index);
        // The application becomes the selection and the selected friend is reset to an empty model
        // before the review opens, so the two are not selected together.
        m_controller->selectedApply.update([&](fendal::NewFriendModel &held) { held = apply; });
        m_controller->selectedUser.update([](fendal::UserModel &held) { held = fendal::UserModel{}; });
        m_controller->goAudit(apply);
        return;
    }
    case RowKind::group:
        m_controller->gotoGroupChat(m_controller->groupList.at(row.index));
        return;
    case RowKind::service:
        return; // a service account opens nothing here
    case RowKind::user: {
        if (taps.contains(m_tapKey))
            return;
        taps.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
        m_controller->showUserInfo(userAt(row.index));
        return;
    }
    }
}

// Acts on the press, not on the release. Other buttons, and clicks in the margins or gaps, go on
// to QAbstractScrollArea.
void PcContactList::mousePressEvent(QMouseEvent *event)
{
    const int index = rowAt(event->position().toPoint());
    if (index < 0 || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    press(index);
    event->accept();
}

} // namespace quorvi
