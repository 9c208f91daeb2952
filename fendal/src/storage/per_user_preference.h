#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace fendal {

// A preference that holds integers per signed-in user: {"<user id>": {"<key>": integer}}.
namespace per_user_preference {

// Nothing when the user or the key has none. Throws JsonTypeError when the stored text is not a
// JSON object of objects.
QCoro::Task<std::optional<qint64>> getInt(QString preference, qint64 userId, QString key);
// Read, changed and written without yielding, so overlapping writes keep each other's keys.
QCoro::Task<> putInt(QString preference, qint64 userId, QString key, qint64 value);
// The same for several keys at once: one read and one write of the preference.
QCoro::Task<> putInts(QString preference, qint64 userId, QList<QPair<QString, qint64>> values);

} // namespace per_user_preference
} // namespace fendal
