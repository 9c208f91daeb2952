#include "testkit/world/world_state.h"

#include "util/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testkit {

namespace {
const QString kFormat = QStringLiteral("tessbon-stand-in-backend");
constexpr qint64 kLargest = 512LL * 1024 * 1024;
} // namespace

QString WorldStateFile::defaultPath() { return fendal::documentsDir() + QStringLiteral("/stand-in-backend.json"); }

WorldStateFile::Loaded WorldStateFile::load() const
{
    Loaded out;
    const QByteArray native = QFile::encodeName(m_path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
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
    if (root.value(QLatin1String("version")).toInteger(-1) != version) {
        out.problem = QStringLiteral("it was written by another version");
        return out;
    }
    try {
        out.world = World::fromJson(root.value(QLatin1String("world")).toObject());
    } catch (const WorldRefusal &refusal) {
        out.problem = QStringLiteral("it is damaged (%1)").arg(refusal.message);
        return out;
    }
    const QJsonObject ports = root.value(QLatin1String("ports")).toObject();
    const qint64 api = ports.value(QLatin1String("api")).toInteger();
    const qint64 realtime = ports.value(QLatin1String("realtime")).toInteger();
    out.apiPort = api > 0 && api < 65536 ? quint16(api) : 0;
    out.realtimePort = realtime > 0 && realtime < 65536 ? quint16(realtime) : 0;
    return out;
}

bool WorldStateFile::save(const World &world, quint16 apiPort, quint16 realtimePort, QString *error) const
{
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("ports"), QJsonObject{{QStringLiteral("api"), apiPort}, {QStringLiteral("realtime"), realtimePort}}},
                           {QStringLiteral("world"), world.toJson()}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // mkstemp makes the file for this user alone (0600), beside the target, then it takes its place.
    QByteArray temp = QFile::encodeName(m_path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (fd < 0)
        return fail("cannot make the state file");
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return fail("cannot write the state file");
        }
        written += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.constData());
        return fail("cannot write the state file");
    }
    if (::rename(temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(temp.constData());
        return fail("cannot replace the state file");
    }
    return true;
}

bool WorldStateFile::remove() const
{
    return ::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT;
}

} // namespace testkit
