/*
 * Fetches the log afresh for each call and strips the time from its lines, so that tests can
 * compare and count entries by exact text.
 */
#include "testkit/log_lines.h"

#include "analytics/log_store_manager.h"
#include "testkit/await.h"

namespace testkit {

QStringList logLines()
{
    QStringList lines;
    const QStringList raw = await(fendal::LogStoreManager::instance().findLog()).split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        // The last marker counts: "a time=1 b time=2" becomes "a time=1 b". A line without one
        // gives -1 and is dropped.
        const qsizetype at = line.lastIndexOf(QLatin1String(" time="));
        if (at > 0)
            lines << line.left(at);
    }
    return lines;
}

int logCount(const QString &line) { return int(logLines().count(line)); }

} // namespace testkit
