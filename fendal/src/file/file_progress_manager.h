#pragma once

#include "util/observable.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

namespace fendal {

using ProgressValue = Observable<double>;

// The progress of uploads and downloads by id (a message's local id), for the message cells.
// One for the whole process. Holders keep the value they got; a finished entry (1.0 or more) is
// dropped from the registry a short while later (Timings::finishedProgressKeepMs).
class FileProgressManager : public QObject {
    Q_OBJECT
public:
    static FileProgressManager &instance();

    // The id's value, made at 0.0 when missing.
    std::shared_ptr<ProgressValue> getProgress(const QString &id);
    void updateProgress(const QString &id, double value);
    // Back to 0.0; nothing for an unknown id.
    void stopProgress(const QString &id);
    void removeProgress(const QString &id);
    // A view lets go of the value it held for `id` (and `held` becomes null): the entry goes
    // unless someone else still holds it (an open download card listening, another view).
    void releaseProgress(const QString &id, std::shared_ptr<ProgressValue> &held);
    bool contains(const QString &id) const { return m_values.contains(id); }

private:
    FileProgressManager() = default;
    QHash<QString, std::shared_ptr<ProgressValue>> m_values;
};

} // namespace fendal
