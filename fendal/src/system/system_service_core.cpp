/*
 * Caches one user's custom emoji as a JSON file. Saving and loading both start by resolving the
 * path, which makes the folders and an empty file when needed, and stop when it comes back empty.
 * Loading passes text that does not parse into emoji to setAside, which clears the path for the
 * next lookup to start a new file.
 */
#include "system/system_service_core.h"

#include "context/instance_context.h"
#include "util/detached.h"
#include "util/json_reader.h"
#include "util/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace fendal {

SystemServiceCore::SystemServiceCore(InstanceContext &context) : m_context(context) {}

QString SystemServiceCore::_getEmojiStoragePath()
{
    const qint64 userId = m_context.userId();
    // An id of 0 would otherwise yield "<documents>/0/custom_emojis", a folder of no account.
    if (userId <= 0)
        return {};
    const QString dir = documentsDir() + QLatin1Char('/') + QString::number(userId) + QLatin1Char('/') + folderName;
    if (!QDir().mkpath(dir))
        return {};
    const QString path = dir + QLatin1Char('/') + fileName;
    if (!QFileInfo::exists(path)) {
        // Opening is what creates the file; WriteOnly truncates, hence the exists check before it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
    }
    return path;
}

void SystemServiceCore::saveEmojisToLocal(const QList<CustomEmojiModel> &list)
{
    const QString path = _getEmojiStoragePath();
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(CustomEmojiModel::listToJsonText(list));
    // Without the commit QSaveFile discards what was written and the old file stays.
    file.commit();
}

QList<CustomEmojiModel> SystemServiceCore::loadLocalEmojis()
{
    const QString path = _getEmojiStoragePath();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    file.close();
    // A file just created by the path lookup has no bytes, which is not valid JSON; it must not
    // count as damaged.
    if (text.trimmed().isEmpty())
        return {};

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        setAside(path);
        return {};
    }
    QList<CustomEmojiModel> list;
    // One bad item discards the list: if the third fails, the two already read are dropped too.
    try {
        const QJsonArray array = doc.array();
        for (qsizetype i = 0; i < array.size(); ++i)
            list << CustomEmojiModel::fromJson(JsonReader::toObject(array.at(i), QStringLiteral("emojis[%1]").arg(i)));
    } catch (const JsonTypeError &) {
        setAside(path);
        return {};
    }
    return list;
}

void SystemServiceCore::setAside(const QString &path)
{
    // Kept for a look by hand; only the newest damaged copy is kept.
    const QString aside = path + damagedSuffix;
    // QFile::rename does not overwrite, so an older copy has to go first.
    QFile::remove(aside);
    if (!QFile::rename(path, aside))
        QFile::remove(path);
    runDetached(m_context.logFile().writeToLogFile(QStringLiteral("SystemServiceCore loadLocalEmojis: damaged ") + fileName
                                                   + QStringLiteral(" set aside")),
                &m_context, QStringLiteral("SystemServiceCore setAside"));
}

} // namespace fendal
