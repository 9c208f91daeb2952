/*
 * Runs picture-making functions on Qt's global thread pool and holds their futures by key until
 * each is taken.
 */
#include "utils/pictures_in_making.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent>

namespace quorvi {

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PicturesInMaking::start(const QString &key, std::function<QImage()> make)
{
    // Starting a key again replaces its future; the earlier work is not cancelled, but its picture
    // is lost.
    m_making.insert(key, QtConcurrent::run(std::move(make)));
}

std::optional<QImage> PicturesInMaking::take(const QString &key)
{
    const auto it = m_making.find(key);
    if (it == m_making.end())
        return std::nullopt;
    QImage image = it->result();
    m_making.erase(it);
    return image;
}

} // namespace quorvi
