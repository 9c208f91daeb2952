#pragma once

#include "context/login_scope.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace fendal {

class InstanceContext;

// One incremental synchronisation of an account: the time the last complete sync saved under its
// key is where the next one starts, and the page that completes a sync saves the reply's time.
// The syncs differ in their bodies and in how a page says it is the last; what they share is
// here, with their differences as parameters.
class IncrementalSync {
public:
    // What the completing page saves when its reply gives no time (or 0).
    enum class WithoutTime {
        saveZero, // the next sync starts from the beginning again
        saveNow,  // the local clock stands in for the server's time
        saveNothing, // the saved time stays as it was
    };

    // Bound to the login current now: a sync that outlives it saves nothing.
    IncrementalSync(InstanceContext *context, QString key, WithoutTime withoutTime, QString label);

    const QString &key() const { return m_key; }
    bool isCurrent() const { return m_scope.isCurrent(); }

    // The time saved by the last complete sync; nothing on the first. Check isCurrent() after.
    QCoro::Task<std::optional<qint64>> savedTime() const;

    // Saves the completing page's time and waits for it.
    QCoro::Task<> complete(std::optional<qint64> replyTime) const;
    // Saves it without waiting; a failure goes to the log under the sync's label.
    void completeDetached(std::optional<qint64> replyTime) const;

private:
    std::optional<qint64> timeToSave(std::optional<qint64> replyTime) const;

    LoginScope m_scope;
    QString m_key;
    WithoutTime m_withoutTime;
    QString m_label;
};

} // namespace fendal
