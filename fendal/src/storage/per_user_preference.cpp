/*
 * Keeps integers of many users inside one string preference that holds JSON text. Each call waits
 * for Storage to be loaded and then parses the whole text; a write changes one user's object and
 * stores the full text again, which carries the other users' entries along.
 */
#include "storage/per_user_preference.h"

#include "storage/storage.h"
#include "util/json_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace fendal::per_user_preference {

QCoro::Task<std::optional<qint64>> getInt(QString preference, qint64 userId, QString key)
{
    co_await Storage::getInstance();
    if (!Storage::contains(preference))
        co_return std::nullopt;
    const QString user = QString::number(userId);
    const QJsonObject all = JsonReader::parseObject(Storage::getString(preference).toUtf8(), preference);
    const auto values = JsonReader(all, preference).optObject(user);
    if (!values)
        co_return std::nullopt;
    co_return JsonReader(*values, preference + QLatin1Char('.') + user).optInt(key);
}

QCoro::Task<> putInt(QString preference, qint64 userId, QString key, qint64 value)
{
    QList<QPair<QString, qint64>> changes;
    changes.append(qMakePair(std::move(key), value));
    co_await putInts(std::move(preference), userId, std::move(changes));
}

QCoro::Task<> putInts(QString preference, qint64 userId, QList<QPair<QString, qint64>> changes)
{
    co_await Storage::getInstance();
    const QString user = QString::number(userId);
    QJsonObject all;
    if (Storage::contains(preference))
        all = JsonReader::parseObject(Storage::getString(preference).toUtf8(), preference);
    QJsonObject values;
    // A user without an entry starts from an empty object. With {"a":1} stored, the changes (a,2),
    // (b,3), (b,4) give {"a":2,"b":4}: untouched keys stay and a later duplicate wins.
    if (const auto stored = JsonReader(all, preference).optObject(user))
        values = *stored;
    for (const auto &[key, value] : std::as_const(changes))
        values.insert(key, value);
    all.insert(user, values);
    // The in-memory copy has changed once putString returns; the await only holds the caller until
    // the file write has ended.
    if (auto write = Storage::putString(preference, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))))
        co_await std::move(*write);
}

} // namespace fendal::per_user_preference
