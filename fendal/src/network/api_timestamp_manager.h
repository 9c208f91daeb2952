#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace fendal {

class InstanceContext;

// Per account and per synchronisation key (an endpoint path), the server time of the last
// complete synchronisation, kept in the preference "api_timestamps" as
// {"<user id>": {"<key>": time}}. It outlives logouts.
class ApiTimestampManager {
public:
    static inline const QString kPreferenceKey = QStringLiteral("api_timestamps");

    // Fails with "UserService is not initialized" without a user service, and with JsonTypeError
    // when the stored text is not a JSON object of objects.
    static QCoro::Task<> saveTimestamp(QString key, InstanceContext *context, qint64 time);
    // Nothing when the account or the key has no time yet.
    static QCoro::Task<std::optional<qint64>> getTimestamp(QString key, InstanceContext *context);
};

} // namespace fendal
