#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace quorvi {

// What hands an address to the system's default handler (the desktop's URL opener behind it;
// a recording fake in tests).
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // True when the system accepted the address.
    virtual bool openUrl(const QUrl &url) = 0;
};

class DesktopUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override;
};

// Opens files and web addresses with their default handler, and shows a file in its folder.
// Only https addresses and regular files inside the application's own folders are handed on,
// and never a program or a script, whatever its name says.
class IMFileUtil {
public:
    // `roots`: the folders whose files may be opened (the documents folder when empty).
    explicit IMFileUtil(std::unique_ptr<UrlLauncher> launcher = nullptr, QStringList roots = {});
    ~IMFileUtil();

    // True when the system accepted the address; false for anything refused.
    QCoro::Task<bool> openFileMethod(QString text);
    // Opens a web link from a message: an http or https address with a host, nothing else (no
    // file, script or other scheme). True when the system accepted it.
    bool openWebLink(const QString &text);
    static std::optional<QUrl> allowedWebUrl(const QString &text);
    // Opens the folder that holds `path` (a file inside our folders); ignores the result.
    QCoro::Task<> showInFinder(QString path);

    // The address `text` may be opened as, or nothing when it is refused.
    std::optional<QUrl> allowedUrl(const QString &text) const;
    // The canonical path of `path` when it lies inside one of our folders (links resolved).
    std::optional<QString> insideRoots(const QString &path) const;
    // True for a program or a script: the executable bit, an executable name, or contents or a
    // name that the system's type database calls one.
    static bool isRunnable(const QString &canonicalPath);

private:
    std::unique_ptr<UrlLauncher> m_launcher;
    QStringList m_roots;
};

// Storage and photo permissions: nothing to ask on the desktop.
class PermissionUtil {
public:
    static QCoro::Task<bool> onlyCheckStorageAndPhotos();
    // No status; never prompts and never fails.
    static QCoro::Task<std::optional<int>> checkStorageAndPhotosPermission();
};

} // namespace quorvi
