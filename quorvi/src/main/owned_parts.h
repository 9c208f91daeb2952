#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvi {

// The parts a window's owner holds: each is made after the parts it uses and ends before them,
// in the reverse of the order they were added in.
class OwnedParts {
public:
    OwnedParts() = default;
    ~OwnedParts() { clear(); }
    OwnedParts(const OwnedParts &) = delete;
    OwnedParts &operator=(const OwnedParts &) = delete;

    // Takes `part` (not null) as the newest part and returns it.
    template<typename T>
    T &add(QString name, std::unique_ptr<T> part)
    {
        T &added = *part;
        m_parts.push_back({std::move(name), Holder(part.release(), [](void *p) { delete static_cast<T *>(p); })});
        return added;
    }

    // Ends every part, newest first.
    void clear()
    {
        while (!m_parts.empty()) {
            Part part = std::move(m_parts.back());
            m_parts.pop_back();
            if (onEnd)
                onEnd(part.name);
            part.object.reset();
        }
    }

    // The parts' names, oldest first.
    QStringList names() const
    {
        QStringList out;
        for (const Part &part : m_parts)
            out << part.name;
        return out;
    }

    // Told each part's name just before it ends.
    std::function<void(const QString &name)> onEnd;

private:
    using Holder = std::unique_ptr<void, void (*)(void *)>;
    struct Part {
        QString name;
        Holder object;
    };
    std::vector<Part> m_parts;
};

} // namespace quorvi
