#include "util/safe_path.h"

#include "util/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace fendal {

namespace {

// The canonical form of a folder; the plain absolute form while it does not exist yet.
QString canonicalFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString &canonicalPath, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString root = canonicalFolder(folder);
    if (root == QLatin1String("/"))
        return false; // a root folder would trust everything
    return canonicalPath.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool isPrivateFolder(const QString &path, bool followLinks)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if ((followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return false;
    // Asked once: this process does not change its user.
    static const uid_t self = ::geteuid();
    return S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == self;
}

bool makePrivateFolder(const QString &path)
{
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The usual case, a folder that is there already as it should be: one look, nothing changed.
    if (isPrivateFolder(clean, false))
        return true;
    // The missing folders, innermost first; each is made on its own so it can be closed at once.
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink(); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &folder : missing) {
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        QFile::setPermissions(folder, kOwnerOnly);
    }
    const QFileInfo info(clean);
    if (info.isSymLink() || !info.isDir())
        return false;
    return QFile::setPermissions(clean, kOwnerOnly);
}

QString privateTempFolder()
{
    const QString folder = documentsDir() + QStringLiteral("/tmp");
    return makePrivateFolder(folder) ? folder : QString();
}

QString fileFolderPath()
{
    return documentsDir() + QStringLiteral("/file");
}

QString safeBaseName(const QString &name)
{
    qsizetype start = 0;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == QLatin1Char('/') || name[i] == QLatin1Char('\\')) {
            start = i + 1;
            break;
        }
    }
    QString base;
    base.reserve(name.size() - start);
    for (qsizetype i = start; i < name.size(); ++i) {
        if (name[i].unicode() >= 0x20 && name[i].unicode() != 0x7f)
            base.append(name[i]);
    }
    if (base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

QString fileFolderPathOf(const QString &name)
{
    const QString base = safeBaseName(name);
    return base.isEmpty() ? QString() : fileFolderPath() + QLatin1Char('/') + base;
}

QString trustedLocalFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isAbsolute())
        return {}; // relative paths would depend on the working folder
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    if (isInside(canonical, fileFolderPath()) || isInside(canonical, privateTempFolder()))
        return canonical;
    return {};
}

bool isTrustedLocalFile(const QString &path) { return !trustedLocalFile(path).isEmpty(); }

} // namespace fendal
