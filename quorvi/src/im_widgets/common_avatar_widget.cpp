/*
 * Turns lists of image addresses into round avatars, mosaics and emoji pictures, with bundled
 * pictures standing in while loading or on failure. The mosaic is pure arithmetic in static
 * functions: cellSide gives the cell size, sizedView the margins of a short first row, and
 * avatarGroup wraps both into rectangles. The CommonAvatarWidget constructor then makes one
 * AvatarView per rectangle, in list order. AvatarView and CommonEmojiWidget load through
 * ImageUtils and fill themselves with the resulting view.
 */
#include "im_widgets/common_avatar_widget.h"

#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

namespace {

AssetImageView *defaultAsset(const QString &name, qreal side, BoxFit fit, BorderRadius radius)
{
    return new AssetImageView(QStringLiteral("assets/common/images/") + name,
                              {.fit = fit, .width = side, .height = side, .radius = radius});
}

// The layout makes host the parent of content, so content is deleted together with it.
void fill(QWidget *host, QWidget *content)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

qreal CommonAvatarWidget::cellSide(int count, qreal size, qreal spacing)
{
    // Rounding down gives whole cells that still fit: size 40 and spacing 2 give 19 for up to four
    // avatars and 12 from five on.
    return count <= 4 ? std::floor((size - spacing) / 2) : std::floor((size - 2 * spacing) / 3);
}

QMarginsF CommonAvatarWidget::sizedView(int index, int count, qreal size, qreal spacing)
{
    const qreal c = cellSide(count, size, spacing);
    // One cell is left over beside full rows. Its margins use up the whole width (size 40, count
    // 3: 10.5 + 19 + 10.5 = 40), which forces the next cell into a new row.
    if ((count == 3 || count == 7) && index == 0)
        return {(size - c) / 2, 0, (size - c) / 2, 0};
    // Two cells are left over, so each gets half a cell of space on its outer side, and a third
    // cell no longer fits beside them.
    if (count == 5 || count == 8) {
        if (index == 0)
            return {c / 2, 0, 0, 0};
        if (index == 1)
            return {0, 0, c / 2, 0};
    }
    return {};
}

QList<QRectF> CommonAvatarWidget::avatarGroup(int count, qreal size, qreal spacing)
{
    if (count <= 1)
        return {QRectF(0, 0, size, size)};
    const int n = std::min(count, kMaxCells);
    const qreal c = cellSide(n, size, spacing);
    // A wrapping row: items (a cell with its margins) go left to right, a new row when the next
    // does not fit; rows sit together in the vertical middle.
    QList<QList<std::pair<qreal, QMarginsF>>> rows(1);
    qreal x = 0;
    for (int i = 0; i < n; ++i) {
        const QMarginsF m = sizedView(i, n, size, spacing);
        const qreal w = m.left() + c + m.right();
        // The tiny tolerance keeps rounding errors from wrapping a row that fits exactly. Five
        // avatars in size 40, spacing 2: the first two reach 18 and 38, the third would need 52
        // and wraps, and the last three end at exactly 40.
        if (!rows.last().isEmpty() && x + spacing + w > size + 1e-9) {
            rows.append(QList<std::pair<qreal, QMarginsF>>());
            x = 0;
        }
        if (!rows.last().isEmpty())
            x += spacing;
        rows.last().append({x + m.left(), m});
        x += w;
    }
    const qreal total = rows.size() * c + (rows.size() - 1) * spacing;
    qreal y = (size - total) / 2;
    QList<QRectF> cells;
    for (const auto &row : rows) {
        for (const auto &item : row)
            cells.append(QRectF(item.first, y, c, c));
        y += c + spacing;
    }
    return cells;
}

CommonAvatarWidget::CommonAvatarWidget(QStringList avatars, qreal size, qreal spacing, QWidget *parent)
    : QWidget(parent)
    , m_avatars(std::move(avatars))
{
    setFixedSize(QSizeF(size, size).toSize());
    const int n = int(m_avatars.size());
    const QList<QRectF> rects = avatarGroup(n, size, spacing);
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i];
        // An empty list still yields one rectangle, so m_avatars must not be indexed then; the
        // empty address selects the default picture.
        auto *cell = new AvatarView(n == 0 ? QString() : m_avatars[i], kDefaultAsset, r.width() / 2, this);
        cell->setGeometry(r.toRect());
        m_cells.append(cell);
    }
}

AvatarView::AvatarView(const QString &url, const QString &defaultAssetName, qreal radius, QWidget *parent)
    : QWidget(parent)
{
    const qreal side = radius * 2;
    const BorderRadius round = BorderRadius::circular(radius);
    if (url.isEmpty()) {
        m_content = defaultAsset(defaultAssetName, side, BoxFit::cover, round);
    } else {
        ImageUtils::NetworkOptions o;
        o.fit = BoxFit::cover;
        o.radius = radius;
        o.width = side;
        o.height = side;
        // Placeholder and error view are separate objects because a widget can sit in one parent
        // only.
        o.placeholder = defaultAsset(defaultAssetName, side, BoxFit::cover, round);
        o.errorWidget = defaultAsset(defaultAssetName, side, BoxFit::cover, round);
        m_content = ImageUtils::lowMemoryNetworkImage(url, o);
    }
    fill(this, m_content);
    setFixedSize(QSizeF(side, side).toSize());
}

CommonEmojiWidget::CommonEmojiWidget(const QString &url, qreal size, qreal radius, QWidget *parent)
    : QWidget(parent)
{
    const BorderRadius corners = BorderRadius::circular(radius);
    ImageUtils::NetworkOptions o;
    o.fit = BoxFit::cover;
    o.radius = radius;
    o.width = size;
    o.height = size;
    o.placeholder = defaultAsset(kDefaultAsset, size, BoxFit::cover, corners);
    o.errorWidget = defaultAsset(kDefaultAsset, size, BoxFit::cover, corners);
    m_image = ImageUtils::lowMemoryNetworkImage(url, o);
    fill(this, m_image);
    setFixedSize(QSizeF(size, size).toSize());
}

} // namespace quorvi
