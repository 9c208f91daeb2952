#pragma once

#include "testkit/world/world.h"

#include <QString>
#include <memory>

namespace testkit {

// The stand-in backend's state between runs, in a file of its own (mode 0600): its world with
// every change and issued token, and the ports it listened on. A file that is damaged, written by
// another version or not ours (another owner, readable by others, a link) is never trusted.
class WorldStateFile {
public:
    explicit WorldStateFile(QString path) : m_path(std::move(path)) {}
    // "stand-in-backend.json" in the documents folder.
    static QString defaultPath();

    struct Loaded {
        std::unique_ptr<World> world;
        quint16 apiPort = 0;
        quint16 realtimePort = 0;
        // Why nothing was loaded; empty when the file is simply not there.
        QString problem;
    };
    Loaded load() const;
    // Written whole to a fresh private file that then replaces the old one; false with `error`.
    bool save(const World &world, quint16 apiPort, quint16 realtimePort, QString *error = nullptr) const;
    bool remove() const;
    QString path() const { return m_path; }

    static constexpr int version = 1;

private:
    QString m_path;
};

} // namespace testkit
