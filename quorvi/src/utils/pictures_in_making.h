#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace quorvi {

// True on the application's GUI thread (false without an application).
bool onGuiThread();

// Pictures made on workers ahead of their first use, by key, for a cache of the GUI thread: a
// view starts one while it is built and its first paint takes it. The GUI thread's only.
class PicturesInMaking {
public:
    bool contains(const QString &key) const { return m_making.contains(key); }
    void start(const QString &key, std::function<QImage()> make);
    // The picture made for `key` (waited for while it is still being made), or nothing when none
    // was started; it is taken out.
    std::optional<QImage> take(const QString &key);

private:
    QHash<QString, QFuture<QImage>> m_making;
};

} // namespace quorvi
