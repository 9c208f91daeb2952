#pragma once

#include "utils/image_utils.h"

#include <QList>
#include <QRectF>
#include <QStringList>

namespace quorvi {

// One round avatar, or a mosaic of up to nine member avatars in a square of `size`.
class CommonAvatarWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCells = 9;
    static inline const QString kDefaultAsset = QStringLiteral("default_avatar.webp");

    CommonAvatarWidget(QStringList avatars, qreal size = 40, qreal spacing = 2, QWidget *parent = nullptr);

    // Side of one mosaic cell for `count` avatars (2 to 4: two a row, 5 up: three a row).
    static qreal cellSide(int count, qreal size, qreal spacing);
    // Where the cells of `count` avatars lie in the square (at most nine); one cell for 0 or 1.
    static QList<QRectF> avatarGroup(int count, qreal size, qreal spacing);
    // The empty space around cell `index` of `count` that centres a short first row.
    static QMarginsF sizedView(int index, int count, qreal size, qreal spacing);

    const QStringList &avatars() const { return m_avatars; }
    QList<QWidget *> cells() const { return m_cells; }

private:
    QStringList m_avatars;
    QList<QWidget *> m_cells;
};

// One round avatar cell: the network picture with `defaultAsset` (of the common pictures) while
// it loads and when it fails, or the asset alone for an empty address.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    AvatarView(const QString &url, const QString &defaultAsset, qreal radius, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

// One custom emoji of the emoji panel: a square picture with rounded corners, "image_default.webp"
// while it loads and when it fails.
class CommonEmojiWidget : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDefaultAsset = QStringLiteral("image_default.webp");
    CommonEmojiWidget(const QString &url, qreal size = 80, qreal radius = 8, QWidget *parent = nullptr);
    CachedImage *image() const { return m_image; }

private:
    CachedImage *m_image;
};

} // namespace quorvi
