/*
 * Keeps a simulated backend's world and its two ports in a private JSON file, and guards that file
 * with a lock. Loading checks the file itself before its contents and turns each refusal it
 * detects into a readable reason; saving writes a temporary file with the mode and owner that
 * loading later insists on, then renames it into place. The lock relies on the kernel's flock,
 * while the process id written in the lock file only informs the next starter. A separate
 * coroutine clears the client's folders and preferences for given accounts, and first checks that
 * no client holds its own lock.
 */
#include "testkit/world/world_state.h"

#include "network/api_timestamp_manager.h"
#include "storage/login_user_data.h"
#include "storage/message_timestamp_manager.h"
#include "storage/storage.h"
#include "util/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testkit {

namespace {
// Both sides use this marker: changing it makes load() refuse the files saved before.
const QString kFormat = QStringLiteral("tessbon-stand-in-backend");
// 536870912 bytes; a file of exactly this size still passes. load() reads the whole file into
// memory, so the size is checked before it is opened.
constexpr qint64 kLargest = 512LL * 1024 * 1024;
} // namespace

QString WorldStateFile::defaultPath() { return fendal::documentsDir() + QStringLiteral("/stand-in-backend.json"); }

// The checks run from the file's kind, owner and mode to its marker, version and world, and the
// first one that fails sets `problem`. On each of those returns `world` is still null and both
// ports are 0.
WorldStateFile::Loaded WorldStateFile::load() const
{
    Loaded out;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info {};
    // lstat describes a link itself rather than its target, so a link fails the plain-file test
    // below.
    if (::lstat(native.constData(), &info) != 0) {
        // A missing file leaves `problem` empty, which is how a caller tells a first run from a
        // file that was refused.
        if (errno != ENOENT)
            out.problem = QStringLiteral("cannot read it (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.problem = QStringLiteral("it is not a plain file");
        return out;
    }
    if (info.st_uid != ::geteuid()) {
        out.problem = QStringLiteral("it belongs to another user");
        return out;
    }
    // 077 covers the group's and others' bits: 0600 gives 0 and passes, 0640 gives 040 and is
    // refused with "mode 640".
    if ((info.st_mode & 077) != 0) {
        out.problem = QStringLiteral("others may read or change it (mode %1)").arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return out;
    }
    if (info.st_size > kLargest) {
        out.problem = QStringLiteral("it is too large");
        return out;
    }
    // Opened without following a link that may have appeared since the check.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when its open succeeds, so here it has to be closed
        // by hand.
        if (fd >= 0)
            ::close(fd);
        out.problem = QStringLiteral("cannot open it");
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.problem = QStringLiteral("it is damaged (%1)").arg(error.errorString());
        return out;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != kFormat) {
        out.problem = QStringLiteral("it is not a stand-in backend's state");
        return out;
    }
    // A missing version reads as -1, which never equals `version`, so it is refused like a
    // different one.
    if (root.value(QLatin1String("version")).toInteger(-1) != version) {
        out.problem = QStringLiteral("it was written by another version");
        return out;
    }
    // World::fromJson reports a world it refuses by throwing; here that becomes a `problem` like
    // the others.
    try {
        out.world = World::fromJson(root.value(QLatin1String("world")).toObject());
    } catch (const WorldRefusal &refusal) {
        out.problem = QStringLiteral("it is damaged (%1)").arg(refusal.message);
        return out;
    }
    const QJsonObject ports = root.value(QLatin1String("ports")).toObject();
    const qint64 api = ports.value(QLatin1String("api")).toInteger();
    const qint64 realtime = ports.value(QLatin1String("realtime")).toInteger();
    // A missing or unusable port does not spoil the file: 8080 is kept, while 70000 or -1 becomes
    // 0 and the world is still returned.
    out.apiPort = api > 0 && api < 65536 ? quint16(api) : 0;
    out.realtimePort = realtime > 0 && realtime < 65536 ? quint16(realtime) : 0;
    return out;
}

// Until the rename, the old state file stays untouched, so a failure on the way costs only the new
// state.
bool WorldStateFile::save(const World &world, quint16 apiPort, quint16 realtimePort, QString *error) const
{
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("ports"), QJsonObject{{QStringLiteral("api"), apiPort}, {QStringLiteral("realtime"), realtimePort}}},
                           {QStringLiteral("world"), world.toJson()}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // mkstemp makes the file for this user alone (0600), beside the target, then it takes its place.
    QByteArray temp = QFile::encodeName(m_path) + ".XXXXXX";
    // mkstemp replaces the X's inside `temp` itself, so the later unlink and rename use the name
    // it really chose.
    const int fd = ::mkstemp(temp.data());
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (fd < 0)
        return fail("cannot make the state file");
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // write may take fewer bytes than offered: of 10000 bytes a first call may take 4096, and the
    // next one goes on from there with 5904.
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal that came before anything was written is no failure: the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop could spin without getting further.
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return fail("cannot write the state file");
        }
        written += n;
    }
    // The data is forced to disk before the rename, so that after a crash the state's name does
    // not lead to contents that were never written.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.constData());
        return fail("cannot write the state file");
    }
    // The temporary file lies in the same folder, so the rename replaces the old file in one step:
    // a reader finds either the old state or the new one.
    if (::rename(temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(temp.constData());
        return fail("cannot replace the state file");
    }
    return true;
}

bool WorldStateFile::remove() const
{
    // A file that is already gone counts as removed.
    return ::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT;
}

namespace {
// The process id written in the open lock file; 0 when there is none.
qint64 readHolder(int fd)
{
    // At most 31 bytes are read, so the text stays terminated; "4321\n" is trimmed and gives 4321.
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(n)).trimmed().toLongLong(&ok);
    // Text that is no number, or not a positive one, counts as no holder.
    return ok && pid > 0 ? pid : 0;
}
} // namespace

WorldStateLock::Outcome WorldStateLock::take()
{
    // A second take() on the same object must let go first: flock treats a new open of the file as
    // a different holder, and the object would be shut out by itself.
    release();
    m_previous = 0;
    m_problem.clear();
    // Never through a link; close-on-exec keeps programs started from here from holding it.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, as the read and the close that follow may change errno.
        const int error = errno;
        // May be 0 although the lock is held, when the holder has not written its id yet.
        m_previous = readHolder(fd);
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::held;
        m_problem = QString::fromLocal8Bit(std::strerror(error));
        return Outcome::failed;
    }
    m_fd = fd;
    // Must be read before the truncation below erases it.
    m_previous = readHolder(fd);
    const QByteArray own = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied before writing, or a shorter id would leave old digits behind: "77\n" over "12345\n"
    // would read "77\n45\n". A failure here only sets the problem text, because the exclusion
    // comes from flock and not from the id.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, own.constData(), size_t(own.size()), 0) != own.size())
        m_problem = QString::fromLocal8Bit(std::strerror(errno));
    // release() empties the file, so an id still found under a free lock means its holder never
    // got that far.
    return m_previous ? Outcome::takenOver : Outcome::taken;
}

void WorldStateLock::release()
{
    // -1 means nothing is held, which lets take() and the destructor call this at any time. The
    // file is emptied before the close, since after it another process may already have written
    // its own id.
    if (m_fd < 0)
        return;
    // Emptied, not removed: removing would let two starts lock two different files.
    [[maybe_unused]] const int emptied = ::ftruncate(m_fd, 0);
    ::close(m_fd);
    m_fd = -1;
}

// The list is taken by value because the coroutine may be suspended, and a reference could outlive
// the caller's list. An early return leaves done what was already removed.
QCoro::Task<QString> forgetClientAccounts(QList<qint64> accounts)
{
    const QDir folder(fendal::documentsDir());
    // The client's own lock: held while a copy runs with this folder, whose stores are open.
    const int lock = ::open(QFile::encodeName(folder.filePath(QStringLiteral("tessbon.lock"))).constData(), O_RDONLY | O_CLOEXEC);
    if (lock >= 0) {
        // A shared, non-blocking request fails with EWOULDBLOCK while another process holds the
        // lock exclusively. The descriptor is closed right after this probe, so the lock is not
        // kept.
        const bool running = ::flock(lock, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(lock);
        if (running)
            co_return QStringLiteral("Tessbon runs with %1").arg(folder.path());
    }
    for (const qint64 account : std::as_const(accounts)) {
        const QString path = folder.filePath(QString::number(account));
        struct stat info {};
        // A link or a file of that name is not the client's folder: left alone.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (!QDir(path).removeRecursively())
            co_return QStringLiteral("cannot remove %1").arg(path);
    }

    // The preferences: written whole before the client starts.
    co_await fendal::Storage::getInstance();
    // The writes are gathered here and awaited together at the end, where the first one that fails
    // decides the answer.
    std::vector<QCoro::Task<bool>> writes;
    const auto keep = [&writes](std::optional<QCoro::Task<bool>> write) {
        if (write)
            writes.push_back(std::move(*write));
    };
    // How far the catch-up and the syncs went in the earlier world: {"<user id>": {"<key>": token}}.
    for (const QString &preference : {fendal::MessageTimestampManager::kPreferenceKey, fendal::ApiTimestampManager::kPreferenceKey}) {
        // With accounts {7}, {"7":{...},"9":{...}} becomes {"9":{...}}. A missing or unreadable
        // preference gives an empty object, so nothing changes and nothing is written.
        QJsonObject perUser = QJsonDocument::fromJson(fendal::Storage::getString(preference).toUtf8()).object();
        bool changed = false;
        for (const qint64 account : std::as_const(accounts)) {
            const QString key = QString::number(account);
            if (perUser.contains(key)) {
                perUser.remove(key);
                changed = true;
            }
        }
        if (changed)
            keep(fendal::Storage::putString(preference, QString::fromUtf8(QJsonDocument(perUser).toJson(QJsonDocument::Compact))));
    }
    // The stored login, when it is one of these accounts: forgotten as a logout forgets it.
    fendal::LoginUserData login;
    if (accounts.contains(login.userId()))
        login.removeLoginData();
    // A child's own preferences are its user id and "_" before each key.
    for (const qint64 account : std::as_const(accounts)) {
        const fendal::LoginUserStorage child(QString::number(account));
        // Walks the enum by number, so its values must run without gaps from 0 up to `count`.
        for (int key = 0; key < int(fendal::LoginUserData::Key::count); ++key) {
            const QString name = fendal::LoginUserData::keyName(fendal::LoginUserData::Key(key));
            if (child.contains(name))
                keep(child.remove(name));
        }
    }
    for (QCoro::Task<bool> &write : writes) {
        if (!co_await std::move(write))
            co_return QStringLiteral("cannot write the preferences");
    }
    co_return QString();
}

} // namespace testkit
