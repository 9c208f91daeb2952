#include "storage/storage.h"

#include "config/settings.h"
#include "util/async_lock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace fendal {

namespace {

// The loaded preferences: the in-memory copy and the file it is written to.
struct Prefs {
    QString path;
    QJsonObject values;
};

std::unique_ptr<Prefs> g_prefs;
Storage *g_instance = nullptr;

AsyncLock &creationLock()
{
    static AsyncLock lock;
    return lock;
}

QJsonObject readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        qWarning("preferences file is not a JSON object; starting empty");
        return {};
    }
    return doc.object();
}

bool writeFile(const Prefs &prefs)
{
    QSaveFile file(prefs.path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(prefs.values).toJson(QJsonDocument::Compact));
    return file.commit();
}

QCoro::Task<bool> persisted(bool ok)
{
    co_return ok;
}

std::optional<QCoro::Task<bool>> write(const QString &key, const std::optional<QJsonValue> &value)
{
    if (!g_prefs)
        return std::nullopt;
    if (value)
        g_prefs->values.insert(key, *value);
    else
        g_prefs->values.remove(key);
    // The file is small; writing it whole and atomically keeps it consistent after any crash.
    return persisted(writeFile(*g_prefs));
}

QJsonValue lookup(const QString &key)
{
    if (!g_prefs)
        return QJsonValue::Undefined;
    return g_prefs->values.value(key);
}

} // namespace

QCoro::Task<Storage *> Storage::getInstance()
{
    if (g_instance)
        co_return g_instance;
    auto guard = co_await creationLock().lock();
    if (!g_instance) {
        auto prefs = std::make_unique<Prefs>();
        prefs->path = QDir(documentsDir()).filePath(QStringLiteral("preferences.json"));
        prefs->values = readFile(prefs->path);
        g_prefs = std::move(prefs);
        static Storage storage;
        g_instance = &storage;
    }
    co_return g_instance;
}

bool Storage::isLoaded() { return g_prefs != nullptr; }

QString Storage::getString(const QString &key)
{
    const auto v = lookup(key);
    return v.isString() ? v.toString() : QString();
}

qint64 Storage::getInt(const QString &key)
{
    const auto v = lookup(key);
    return v.isDouble() ? v.toInteger() : 0;
}

bool Storage::getBool(const QString &key, bool defValue)
{
    const auto v = lookup(key);
    return v.isBool() ? v.toBool() : defValue;
}

bool Storage::contains(const QString &key) { return g_prefs && g_prefs->values.contains(key); }

std::optional<QCoro::Task<bool>> Storage::putString(const QString &key, const QString &value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::putInt(const QString &key, qint64 value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::putBool(const QString &key, bool value) { return write(key, QJsonValue(value)); }
std::optional<QCoro::Task<bool>> Storage::remove(const QString &key) { return write(key, std::nullopt); }

void Storage::resetForTests()
{
    g_prefs.reset();
    g_instance = nullptr;
}

QString LoginUserStorage::key(const QString &k) const
{
    return prefix.isEmpty() ? k : prefix + QLatin1Char('_') + k;
}

} // namespace fendal
