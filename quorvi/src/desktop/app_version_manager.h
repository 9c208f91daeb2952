#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvi {

class FendalManager;
class IMFileUtil;
class WindowContext;

// A semantic version: major.minor.patch, an optional pre-release ("-rc.1") and build ("+5") part.
struct SemanticVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    QStringList preRelease;
    QString build;

    // None for anything else (also "1.2" or "v1.2.3").
    static std::optional<SemanticVersion> parse(const QString &text);
    // Precedence: <0, 0 or >0. The build part does not count; a pre-release comes before its release.
    static int compare(const SemanticVersion &a, const SemanticVersion &b);
};

// The check for a newer published version of the desktop application.
class AppVersionManager {
public:
    // Asks the main instance's system service; when the server's version is newer than the
    // installed one, shows the new-version dialog in `window` (its button opens the address
    // through `files`) and marks the settings page. Never fails: any failure ends the check
    // silently. `instances` and `files` outlive the window.
    static QCoro::Task<> getAppVersionInfo(WindowContext &window, FendalManager &instances, IMFileUtil &files);
    // The installed version (the application's, else the build's).
    static QString installedVersion();
};

} // namespace quorvi
