#include "desktop/app_version_manager.h"

#include "analytics/log_store_manager.h"
#include "overlay/common_dialog.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "manager/fendal_manager.h"
#include "system/system_service.h"
#include "util/dropped_failure.h"

#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <exception>

namespace quorvi {

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    SemanticVersion v;
    bool ok1 = false, ok2 = false, ok3 = false;
    v.major = m.captured(1).toLongLong(&ok1);
    v.minor = m.captured(2).toLongLong(&ok2);
    v.patch = m.captured(3).toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    if (m.hasCaptured(4) && !m.captured(4).isEmpty())
        v.preRelease = m.captured(4).split(QLatin1Char('.'));
    v.build = m.captured(5);
    return v;
}

int SemanticVersion::compare(const SemanticVersion &a, const SemanticVersion &b)
{
    auto cmp = [](qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major))
        return c;
    if (int c = cmp(a.minor, b.minor))
        return c;
    if (int c = cmp(a.patch, b.patch))
        return c;
    // A version without a pre-release ranks above one with it.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty())
        return cmp(a.preRelease.isEmpty() ? 1 : 0, b.preRelease.isEmpty() ? 1 : 0);
    for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        bool numA = false, numB = false;
        const qint64 na = a.preRelease[i].toLongLong(&numA);
        const qint64 nb = b.preRelease[i].toLongLong(&numB);
        int c = 0;
        if (numA && numB)
            c = cmp(na, nb);
        else if (numA != numB)
            c = numA ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        else
            c = a.preRelease[i].compare(b.preRelease[i]) < 0 ? -1 : (a.preRelease[i] == b.preRelease[i] ? 0 : 1);
        if (c)
            return c;
    }
    return cmp(a.preRelease.size(), b.preRelease.size());
}

QString AppVersionManager::installedVersion()
{
    return fendal::LogStoreManager::appVersion();
}

QCoro::Task<> AppVersionManager::getAppVersionInfo(WindowContext &window, FendalManager &instances, IMFileUtil &files)
{
    const QPointer<WindowContext> alive(&window);
    try {
        fendal::Fendal *main = instances.main();
        if (!main)
            co_return;
        const QJsonObject body{{QStringLiteral("app_env"), 1}, {QStringLiteral("device_type"), 3}};
        const fendal::VersionModel record = co_await main->system().getAppVersionInfo(body);
        if (!alive || !alive->root())
            co_return;
        const QString serverText = record.appVersion.value_or(QStringLiteral("0.0.0"));
        const std::optional<SemanticVersion> server = SemanticVersion::parse(serverText);
        const std::optional<SemanticVersion> installed = SemanticVersion::parse(installedVersion());
        if (!server || !installed || SemanticVersion::compare(*server, *installed) <= 0)
            co_return;
        showNewVersionAlertDialog(window.overlay(), files, record);
        if (auto *settings = window.registry().find<SettingsPageController>()) {
            settings->hasNewVersion.set(true);
            settings->newVersion.set(serverText);
        }
    } catch (...) {
        fendal::dropFailure("AppVersionManager::getAppVersionInfo");
        // Silent: the next opening of the main window checks again.
    }
}

} // namespace quorvi
