#pragma once

#include "testkit/world/world.h"

#include <QCoroTask>
#include <QList>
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

// The lock beside a state file ("stand-in-backend.json.lock"), so that one stand-in at a time
// serves it: the kernel's lock on the file, held for the holder's life and released however it
// ends, and the holder's process id written in the file, emptied when it lets go. A process id
// left in a file nobody locks is a holder that died: the next one takes it over.
class WorldStateLock {
public:
    explicit WorldStateLock(const QString &statePath) : m_path(statePath + QStringLiteral(".lock")) {}
    ~WorldStateLock() { release(); }
    WorldStateLock(const WorldStateLock &) = delete;
    WorldStateLock &operator=(const WorldStateLock &) = delete;

    enum class Outcome {
        taken,     // nobody held it
        takenOver, // a holder that died left it (previousHolder())
        held,      // a live holder has it (previousHolder())
        failed,    // the file could not be opened or locked (problem())
    };
    Outcome take();
    // Empties the file and lets go; also when the object goes.
    void release();

    QString path() const { return m_path; }
    // The process id found in the file; 0 when none was there.
    qint64 previousHolder() const { return m_previous; }
    QString problem() const { return m_problem; }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_previous = 0;
    QString m_problem;
};

// Forgets what the client keeps in the documents folder of `accounts`, so that a fresh world is
// not mixed with an earlier one's: their folders (stores, the child-account store), their catch-up
// tokens, the stored login when it is one of theirs (as a logout forgets it) and the children's
// own preferences. Nothing is touched while a copy of the client runs with the folder (its
// "tessbon.lock" is held). Answers why it could not, or "" when all went.
QCoro::Task<QString> forgetClientAccounts(QList<qint64> accounts);

} // namespace testkit
