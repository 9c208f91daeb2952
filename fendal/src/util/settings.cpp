/*
 * Builds the settings shared by the whole process and finds the folder that holds its data.
 * Settings::load starts from the member defaults, lays the JSON file over them and then the
 * environment, so the later source wins. Settings::current() runs load() once and hands out the
 * same changeable object from then on. load() may call documentsDir() to find its file, so
 * documentsDir() must not depend on Settings.
 */
#include "util/settings.h"
#include "util/json_reader.h"
#include "util/safe_path.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcUtil, "fendal.util")
}

QString documentsDir()
{
    const QString home = qEnvironmentVariable("TESSBON_HOME");
    QString dir = home.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : home;
    // Everything of every account lives here (tokens included): readable by its user alone.
    // Asked for at every opening of a store: when it is there as it should be, one look only.
    if (isPrivateFolder(dir, true))
        return dir;
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    // Reached for a new folder and for an existing one whose mode is not 0700, so either is
    // narrowed to its owner.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString Settings::baseUrl() const
{
    // The override is taken whole, so it has to bring its own scheme, path and closing slash.
    if (!apiBaseUrl.isEmpty())
        return apiBaseUrl;
    return QStringLiteral("https://") + apiHost + QStringLiteral("/api/");
}

namespace {
void readInto(const JsonReader &r, const QString &key, QString &target)
{
    // Without a value the target keeps its default.
    if (auto v = r.optString(key))
        target = *v;
}

void envInto(const char *name, QString &target)
{
    // A variable set to an empty text counts as set and clears the value; for TESSBON_SETTINGS,
    // empty means absent.
    if (qEnvironmentVariableIsSet(name))
        target = qEnvironmentVariable(name);
}
}

Settings Settings::load()
{
    Settings s;
    QString path = qEnvironmentVariable("TESSBON_SETTINGS");
    if (path.isEmpty())
        path = QDir(documentsDir()).filePath(QStringLiteral("settings.json"));
    QFile file(path);
    // A file that cannot be opened is passed over silently; defaults and environment still apply.
    if (file.open(QIODevice::ReadOnly)) {
        try {
            const JsonReader r(JsonReader::parseObject(file.readAll(), path));
            readInto(r, QStringLiteral("apiHost"), s.apiHost);
            readInto(r, QStringLiteral("apiBaseUrl"), s.apiBaseUrl);
            readInto(r, QStringLiteral("pubnubPublishKey"), s.pubnubPublishKey);
            readInto(r, QStringLiteral("pubnubSubscribeKey"), s.pubnubSubscribeKey);
            readInto(r, QStringLiteral("pubnubCipherKey"), s.pubnubCipherKey);
            readInto(r, QStringLiteral("pubnubOrigin"), s.pubnubOrigin);
            readInto(r, QStringLiteral("agoraAppId"), s.agoraAppId);
            readInto(r, QStringLiteral("messageKeyText"), s.messageKeyText);
            readInto(r, QStringLiteral("userKeyText"), s.userKeyText);
            // Only the low eight bits count: 304 (0x130) becomes 48.
            if (auto v = r.optInt(QStringLiteral("keyFillerByte")))
                s.keyFillerByte = int(*v & 0xff);
            // Zero or a negative number leaves the default ceiling in force.
            if (auto v = r.optInt(QStringLiteral("apiReplyMaxBytes")); v && *v > 0)
                s.apiReplyMaxBytes = *v;
        } catch (const JsonTypeError &e) {
            qCWarning(lcUtil, "settings file ignored: %s", e.what());
        }
    }
    envInto("TESSBON_API_HOST", s.apiHost);
    envInto("TESSBON_API_BASE_URL", s.apiBaseUrl);
    envInto("TESSBON_PUBNUB_PUBLISH_KEY", s.pubnubPublishKey);
    envInto("TESSBON_PUBNUB_SUBSCRIBE_KEY", s.pubnubSubscribeKey);
    envInto("TESSBON_PUBNUB_CIPHER_KEY", s.pubnubCipherKey);
    envInto("TESSBON_PUBNUB_ORIGIN", s.pubnubOrigin);
    envInto("TESSBON_AGORA_APP_ID", s.agoraAppId);
    // toLongLong() gives 0 for an unset or unreadable text, so neither replaces the ceiling.
    if (const qint64 v = qEnvironmentVariable("TESSBON_API_REPLY_MAX_BYTES").toLongLong(); v > 0)
        s.apiReplyMaxBytes = v;
    return s;
}

Settings &Settings::current()
{
    // Changes to the file or the environment after the first call are not seen.
    static Settings s = load();
    return s;
}

Timings &Timings::current()
{
    static Timings t;
    return t;
}

} // namespace fendal
