#pragma once

#include "context/config_types.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quorvi {

class Translations;

// Process-wide settings of the application that more than one part reads.
class Config {
public:
    // Every library instance of the process, main or child, talks to this server.
    static const fendal::ServerConfig &releaseConfig();
    static fendal::ServerConfig _getEnvConfig() { return releaseConfig(); }

    // Folder of the language files ("<documents>/app/lang"); empty until the start-up sets it.
    static QString appLanguagePath;

    static constexpr qint64 maxSendFileSize = 314572800;
    static constexpr qint64 maxSendVideoFileSize = 314572800;
    static const QStringList supportVideoFileExtends;
    static const QStringList supportImagesFileExtends;

    // "<documents>/app/lang".
    static QString defaultLanguagePath();

    // Writes the four locale preferences and starts loading every file of appLanguagePath into
    // `translations` without waiting; each file lands when it has been read.
    static QCoro::Task<> loadLocalDownloadedLanguage(Translations *translations);
    // True when the file's table was installed under `localeName`, replacing that whole table.
    // The file is read and parsed off the event loop.
    static QCoro::Task<bool> loadLanguageFromFile(Translations *translations, QString path, QString localeName);
};

} // namespace quorvi
