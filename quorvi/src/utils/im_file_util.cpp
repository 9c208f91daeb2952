/*
 * Decides which texts and paths may go to the system's opener, and passes them on through a
 * UrlLauncher. openFileMethod relies on allowedUrl, which takes https addresses with a host, or
 * resolves a local path with insideRoots and then refuses what isRunnable recognises. openWebLink
 * relies on allowedWebUrl, which also takes http but no local files. The launcher and the root
 * folders are set once, at construction.
 */
#include "utils/im_file_util.h"

#include "util/settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace quorvi {

namespace {

// Names that run something when opened.
const QSet<QString> &runnableSuffixes()
{
    // Entries are lower case and have no dot, because isRunnable looks up lower-cased pieces of a
    // name split at its dots.
    static const QSet<QString> suffixes{
        "sh", "bash", "zsh", "csh", "ksh", "fish", "command", "run", "bin", "out", "elf", "exe", "com", "bat", "cmd",
        "msi", "ps1", "psm1", "vbs", "vbe", "js", "jse", "mjs", "wsf", "wsh", "scr", "pif", "cpl", "hta", "jar",
        "jnlp", "py", "pyc", "pyw", "pl", "rb", "php", "lua", "tcl", "desktop", "appimage", "app", "apk", "deb", "rpm",
        "dmg", "pkg", "so", "dylib", "reg", "lnk", "url", "scpt", "applescript", "workflow", "action", "terminal",
        "ko", "service", "flatpakref", "snap"};
    return suffixes;
}

// Types that the system runs rather than shows.
const QStringList &runnableTypes()
{
    static const QStringList types{
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-shellscript", "application/x-desktop", "application/x-ms-dos-executable",
        "application/x-msdownload", "application/vnd.microsoft.portable-executable", "application/x-msi",
        "application/x-perl", "text/x-python", "text/x-python3", "application/x-ruby", "application/x-php",
        "application/javascript", "text/javascript", "application/java-archive", "application/x-java-jnlp-file",
        "application/x-appimage", "application/x-iso9660-appimage", "application/x-csh", "text/x-script",
        "application/x-python-bytecode", "application/x-executable-script", "application/x-deb",
        "application/x-rpm", "application/vnd.android.package-archive", "application/x-ms-shortcut"};
    return types;
}

// inherits() matches the type itself, its aliases and its ancestors, so a type derived from a
// listed one counts without an entry of its own.
bool isRunnableType(const QMimeType &type)
{
    for (const QString &name : runnableTypes()) {
        if (type.inherits(name))
            return true;
    }
    return false;
}

} // namespace

bool DesktopUrlLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// A null launcher is replaced here, so the methods use m_launcher without checking it.
IMFileUtil::IMFileUtil(std::unique_ptr<UrlLauncher> launcher, QStringList roots)
    : m_launcher(launcher ? std::move(launcher) : std::make_unique<DesktopUrlLauncher>())
    , m_roots(roots.isEmpty() ? QStringList{fendal::documentsDir()} : std::move(roots))
{
}

IMFileUtil::~IMFileUtil() = default;

std::optional<QString> IMFileUtil::insideRoots(const QString &path) const
{
    // Resolves links and ".." first, so a link inside a root is judged by where it points. The
    // result is empty for a path that does not exist, which is therefore refused.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    for (const QString &root : m_roots) {
        const QString base = QFileInfo(root).canonicalFilePath();
        // The added slash keeps "/data/docs2/a" from matching the root "/data/docs"; the root
        // folder itself does not match either. A root that does not exist is skipped, since its
        // empty base would match every absolute path.
        if (!base.isEmpty() && canonical.startsWith(base + QLatin1Char('/')))
            return canonical;
    }
    return std::nullopt;
}

bool IMFileUtil::isRunnable(const QString &canonicalPath)
{
    const QFileInfo info(canonicalPath);
    if (info.isExecutable())
        return true;
    // Every suffix counts: "report.sh.pdf" is a document, "photo.jpg.sh" is not.
    const QStringList parts = info.fileName().toLower().split(QLatin1Char('.'));
    // Starts at 1 because the piece before the first dot is no suffix: a plain "run" is not
    // matched here, while ".sh" splits into "" and "sh" and is.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (runnableSuffixes().contains(parts[i]))
            return true;
    }
    const QMimeDatabase types;
    // Name and contents are asked separately and either one is enough, so a script's contents
    // count even under a picture's name. The contents come last because that check has to read the
    // file.
    return isRunnableType(types.mimeTypeForFile(info, QMimeDatabase::MatchExtension))
           || isRunnableType(types.mimeTypeForFile(info, QMimeDatabase::MatchContent));
}

std::optional<QUrl> IMFileUtil::allowedUrl(const QString &text) const
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        if (url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    QString path;
    // A plain path such as "/a/b" has no scheme, so it is not a local-file URL and falls to the
    // next branch.
    if (url.isValid() && url.isLocalFile())
        path = url.toLocalFile();
    else if (QDir::isAbsolutePath(trimmed) && !trimmed.contains(QLatin1String("://")))
        path = trimmed;
    else
        return std::nullopt;
    const std::optional<QString> canonical = insideRoots(path);
    // Folders are refused by isFile(). The tests look at the resolved path, so a link is judged by
    // its target's name and mode.
    if (!canonical || !QFileInfo(*canonical).isFile() || isRunnable(*canonical))
        return std::nullopt;
    // Hands on the resolved path that was checked, not the text given, which may lead through a
    // link.
    return QUrl::fromLocalFile(*canonical);
}

QCoro::Task<bool> IMFileUtil::openFileMethod(QString text)
{
    const std::optional<QUrl> url = allowedUrl(text);
    if (!url)
        co_return false;
    co_return m_launcher->openUrl(*url);
}

std::optional<QUrl> IMFileUtil::allowedWebUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    return url;
}

bool IMFileUtil::openWebLink(const QString &text)
{
    const std::optional<QUrl> url = allowedWebUrl(text);
    return url && m_launcher->openUrl(*url);
}

QCoro::Task<> IMFileUtil::showInFinder(QString path)
{
    // The folder is opened, never the file: nothing is run.
    const std::optional<QString> canonical = insideRoots(path);
    if (!canonical)
        co_return;
    // For "/docs/a/b.txt" this opens "/docs/a"; a file directly in a root opens the root.
    m_launcher->openUrl(QUrl::fromLocalFile(QFileInfo(*canonical).absolutePath()));
}

// Finishes without suspending, so a caller that awaits it goes straight on.
QCoro::Task<bool> PermissionUtil::onlyCheckStorageAndPhotos()
{
    co_return true;
}

QCoro::Task<std::optional<int>> PermissionUtil::checkStorageAndPhotosPermission()
{
    co_return std::nullopt;
}

} // namespace quorvi
