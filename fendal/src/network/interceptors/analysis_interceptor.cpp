/*
 * Measures how long requests take by putting the send time in a request header and reading it back
 * from the options the reply carries. A reply whose time falls between the two slow-request limits
 * gets one line in the instance's log, written without holding up the reply.
 */
#include "network/interceptors/analysis_interceptor.h"
#include "util/json_text.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "util/settings.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

AnalysisInterceptor::AnalysisInterceptor(InstanceContext *f) : context(f) {}

QCoro::Task<> AnalysisInterceptor::onRequest(RequestOptions &options)
{
    // Milliseconds, whatever the header's name says: the server expects it so.
    options.headers.set(QStringLiteral("requestSecond"), QString::number(Clock::nowMs()));
    co_return;
}

qint64 AnalysisInterceptor::bodySize(const HttpResponse &response)
{
    // A body that is not JSON is measured raw: measuring must never fail a reply that succeeded.
    return response.isJson ? compactJsonText(response.data).size() : response.text.toUtf8().size();
}

QCoro::Task<> AnalysisInterceptor::onResponse(HttpResponse &response)
{
    // Without a stamp there is no start time to measure from, so the reply passes unmeasured.
    const auto stamp = response.requestOptions.headers.value(QStringLiteral("requestSecond"));
    if (!stamp || !context)
        co_return;
    bool ok = false;
    const qint64 sentAt = stamp->toLongLong(&ok);
    if (!ok)
        co_return;
    // One clock reading serves both the elapsed time and the time printed in the line. Divided by
    // 1000 it matches the stamp's milliseconds: 5000900 against a stamp of 4200 gives 800.
    const qint64 nowMicros = Clock::nowMicros();
    const qint64 elapsed = nowMicros / 1000 - sentAt;
    const auto &t = Timings::current();
    // Both limits are exclusive: a time equal to either one is not logged.
    if (elapsed > t.slowRequestMinMs && elapsed < t.slowRequestMaxMs) {
        const QString line = logDateTimeText(nowMicros) + QStringLiteral("--网络请求慢：") + response.requestOptions.path
            + QStringLiteral("--耗时：") + QString::number(elapsed) + QStringLiteral("毫秒--数据大小：")
            + QString::number(bodySize(response));
        runDetached(context->logFile().writeToLogFile(line), context.data(), QStringLiteral("AnalysisInterceptor"));
    }
}

} // namespace fendal
