#pragma once

#include <QStringList>

namespace testkit {

// The log store's entries, oldest first, without their time.
QStringList logLines();
// How many entries are exactly `line`.
int logCount(const QString &line);

} // namespace testkit
