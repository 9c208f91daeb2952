/*
 * Holds the process-wide settings and loads downloaded language files into the translations. The
 * loader lists the folder in appLanguagePath, which must be set beforehand, and starts one
 * detached load per entry; each load parses on a pool thread and installs its table after
 * resuming. The translations object is held through guarded pointers, since it may be destroyed
 * while a load is suspended.
 */
#include "config/config.h"

#include "util/settings.h"
#include "i18n/language_file.h"
#include "i18n/translations.h"
#include "storage/storage.h"
#include "util/detached.h"

#include <QCoroFuture>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcConfig, "quorvi.config")
}

QString Config::appLanguagePath;

const QStringList Config::supportVideoFileExtends{QStringLiteral("mp4"), QStringLiteral("rmvb"),
                                                  QStringLiteral("avi"), QStringLiteral("mov")};
const QStringList Config::supportImagesFileExtends{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                   QStringLiteral("gif"), QStringLiteral("bmp"),
                                                   QStringLiteral("png"), QStringLiteral("heic")};

const fendal::ServerConfig &Config::releaseConfig()
{
    // Built from the settings at the first call; later changes to the settings do not alter it.
    static const fendal::ServerConfig config{fendal::Settings::current().baseUrl()};
    return config;
}

QString Config::defaultLanguagePath()
{
    return QDir(fendal::documentsDir()).filePath(QStringLiteral("app/lang"));
}

QCoro::Task<> Config::loadLocalDownloadedLanguage(Translations *translations)
{
    QPointer<Translations> target(translations);
    co_await fendal::Storage::getInstance();
    // Written at every start; nothing reads them.
    for (const char *locale : {"en_US", "zh_CN", "zh_TW", "ru_RU"}) {
        if (auto write = fendal::Storage::putInt(QString::fromLatin1(locale), 101))
            fendal::runDetached(std::move(*write), nullptr, QStringLiteral("locale preference"));
    }

    const QString folder = appLanguagePath;
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !target)
        co_return;
    // Entries are started in name order, but the loads run independently, so their tables may land
    // in another order.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.filePath();
        // The whole last path segment is the locale name, extension included: "app/lang/de_DE"
        // gives "de_DE", while "app/lang/de_DE.json" gives "de_DE.json".
        const QString localeName = path.section(QLatin1Char('/'), -1);
        fendal::runDetached(loadLanguageFromFile(target, path, localeName), target,
                            QStringLiteral("loadLanguageFromFile"));
    }
}

QCoro::Task<bool> Config::loadLanguageFromFile(Translations *translations, QString path, QString localeName)
{
    QPointer<Translations> target(translations);
    // Shared with the worker, which fills it in, so the string stays valid for the worker whatever
    // happens to this coroutine's frame.
    auto why = std::make_shared<QString>();
    QFuture<std::optional<TranslationTable>> reading = QtConcurrent::run([path, why] { return readLanguageFile(path, why.get()); });
    std::optional<TranslationTable> table = co_await reading;
    if (!table) {
        // The built-in texts stay.
        qCWarning(lcConfig, "language file %s is not installed: %s", qPrintable(path), qPrintable(*why));
        co_return false;
    }
    if (!target || localeName.isEmpty())
        co_return false;
    target->install(localeName, std::move(*table), path);
    co_return true;
}

} // namespace quorvi
