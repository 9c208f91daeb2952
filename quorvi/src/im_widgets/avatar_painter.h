#pragma once

#include "utils/network_image_loader.h"

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>

class QPainter;

namespace quorvi {

// Avatars of painted lists (conversations, contacts, members): the choice of ImageLoad drawn
// straight into a row, no widget per row. Network pictures come from the picture component,
// decoded at the size they are drawn; a finished load asks the list to repaint (`changed`).
class AvatarPainter : public QObject {
    Q_OBJECT
public:
    explicit AvatarPainter(QObject *parent = nullptr, NetworkImageLoader *loader = nullptr);

    // Draws the avatar of `source` into `rect` with corners of `radius` (cover fit); the default
    // avatar for none, "" or "null" and for a picture that failed; the placeholder while it loads.
    // Only an http(s) address loads, unless `localFile` says the source is a file of our own.
    void paint(QPainter &painter, const QRectF &rect, const QString &source, qreal radius, bool isGroup = false,
               qreal devicePixelRatio = 1.0, bool localFile = false);

Q_SIGNALS:
    void changed();

private:
    QPixmap rounded(const QString &cacheKey, const QImage &image, QSize device, qreal radius, qreal dpr);
    QPixmap placeholder(QSize device, qreal radius, qreal dpr);
    // Keeps a drawn picture (device pixels) under `key` and returns it.
    QPixmap keep(const QString &key, const QImage &canvas, qreal dpr);

    QPointer<NetworkImageLoader> m_loader;
    // Finished pictures already rounded at their drawn size.
    QCache<QString, QPixmap> m_rounded;
    // Requests this list made (it repaints for these) and those that failed in its lifetime.
    QSet<QString> m_waiting;
    QSet<QString> m_failed;
};

} // namespace quorvi
