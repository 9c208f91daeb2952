/*
 * Reduces names to one bounded path segment, and accepts a full path only once its links are
 * resolved and the result lies below the file or temporary folder. Names pass through
 * safeBaseName, then fitFileName, which cuts with leftUtf8Bytes. Paths pass through
 * trustedLocalFile, which compares canonical forms in isInside. makePrivateFolder asks
 * isPrivateFolder first and changes the disk only when that answer is no. Failure comes back as
 * false or an empty text.
 */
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
    // canonicalFilePath() is empty for a path that does not exist, so the fallback still gives a
    // root to compare with.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isInside(const QString &canonicalPath, const QString &folder)
{
    // privateTempFolder() gives an empty text when its folder cannot be made; that must match no
    // path.
    if (folder.isEmpty())
        return false;
    const QString root = canonicalFolder(folder);
    if (root == QLatin1String("/"))
        return false; // a root folder would trust everything
    // The added slash ends the match at a folder boundary: with root "/d/file", "/d/file/a.png"
    // passes and "/d/file2/a.png" does not.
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
    // The mask takes in the set-id and sticky bits too, so 01700 fails just as 0755 does.
    return S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == self;
}

bool makePrivateFolder(const QString &path)
{
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // A trailing slash would make lstat follow a link, so the path is cleaned before the first
    // look.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The usual case, a folder that is there already as it should be: one look, nothing changed.
    if (isPrivateFolder(clean, false))
        return true;
    // The missing folders, innermost first; each is made on its own so it can be closed at once.
    QStringList missing;
    // exists() is false for a dangling link, so isSymLink() is asked as well and the climb stops
    // there. For "/a/b/c" with only "/a" present, the list becomes "/a/b", "/a/b/c".
    for (QString at = clean; !QFileInfo::exists(at) && !QFileInfo(at).isSymLink(); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent; without this test the climb would not end there.
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &folder : missing) {
        // A failed mkdir is accepted when the folder is there by now, for instance made by another
        // process.
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        QFile::setPermissions(folder, kOwnerOnly);
    }
    // setPermissions() follows links, so a link in this place must be refused before the call
    // below.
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

bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString withoutDirectionControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionControl(c))
            out.append(c);
    }
    return out;
}

QString leftUtf8Bytes(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character of four bytes and moves i by two; a lone surrogate is
        // counted as three bytes.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char16_t u = text[i].unicode();
        const qsizetype size = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        // With 5 bytes and "a中文", 1 + 3 = 4 fits, the next 3 would make 7, and "a中" is returned.
        if (used + size > bytes)
            break;
        used += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString fitFileName(const QString &name)
{
    if (name.toUtf8().size() <= kMaxFileNameBytes)
        return name;
    // A dot in first place belongs to the stem, so ".profile" has no extension here.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An extension is kept when it is short and leaves a stem: "x.pdf", not a name's long tail.
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const qsizetype extensionBytes = extension.toUtf8().size();
    // The dot counts as part of the extension: ".pdf" takes 4 bytes and leaves 251 for the stem.
    if (!extension.isEmpty() && extensionBytes <= 32)
        return leftUtf8Bytes(name.left(dot), kMaxFileNameBytes - extensionBytes) + extension;
    return leftUtf8Bytes(name, kMaxFileNameBytes);
}

QString safeBaseName(const QString &name)
{
    qsizetype start = 0;
    // A separator at the very end puts start at name.size(), which leaves an empty base.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == QLatin1Char('/') || name[i] == QLatin1Char('\\')) {
            start = i + 1;
            break;
        }
    }
    QString base;
    base.reserve(name.size() - start);
    for (qsizetype i = start; i < name.size(); ++i) {
        if (name[i].unicode() >= 0x20 && name[i].unicode() != 0x7f && !isDirectionControl(name[i]))
            base.append(name[i]);
    }
    // Tested after the filter, because a control character between two dots hides ".." until it is
    // dropped.
    if (base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return fitFileName(base);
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
    // Links and ".." are resolved here, so a link inside the folder is judged by the place it
    // points to.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    // Asking for privateTempFolder() may create it; a path in the file folder is settled before
    // that.
    if (isInside(canonical, fileFolderPath()) || isInside(canonical, privateTempFolder()))
        return canonical;
    return {};
}

bool isTrustedLocalFile(const QString &path) { return !trustedLocalFile(path).isEmpty(); }

} // namespace fendal
