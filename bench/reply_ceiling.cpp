// Refusing a 100 MiB API reply: how far the process's resident memory rises above its idle size
// while the HTTP client meets the reply and refuses it at the ceiling (32 MiB by default), with
// the length announced up front and without it (chunked). The fake server runs on a thread of its
// own, as a remote server would, and generates the body as it writes it: what is measured is the
// client's share.
#include "bench_main.h"
#include "process_memory.h"
#include "server_thread.h"
#include "network/http_client.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

using bench::resetPeak;
using bench::statusKiB;

void BM_RefuseOversizedReply(benchmark::State &state)
{
    const auto framing = state.range(0) ? testkit::ApiReply::Framing::chunked : testkit::ApiReply::Framing::announced;
    const bench::ServerThread server([framing](testkit::FakeApiServer &fake) {
        fake.on(QStringLiteral("core/huge"), testkit::ApiReply::streamed(100 * kMiB, framing));
        fake.on(QStringLiteral("core/small"), testkit::ApiReply::ok());
    });
    const QString baseUrl = server.baseUrl();
    if (baseUrl.isEmpty()) {
        state.SkipWithError("no port");
        return;
    }

    fendal::HttpClient client;
    client.options.baseUrl = baseUrl;
    client.options.connectTimeoutMs = 15000;
    client.options.receiveTimeoutMs = 15000;
    client.options.maxReplyBytes = fendal::Settings{}.apiReplyMaxBytes;
    // One small exchange first: Qt's one-time allocations belong to the idle size.
    testkit::await(client.fetch(client.newRequest(QStringLiteral("core/small"))));

    double idleMiB = 0;
    double peakAboveIdleMiB = 0;
    int refused = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 idle = statusKiB("VmRSS:");
        resetPeak();
        try {
            testkit::await(client.fetch(client.newRequest(QStringLiteral("core/huge"))));
        } catch (const fendal::HttpFailure &) {
            ++refused;
        }
        const qint64 peak = statusKiB("VmHWM:");
        idleMiB = double(idle) / 1024.0;
        peakAboveIdleMiB = std::max(peakAboveIdleMiB, double(peak - idle) / 1024.0);
    }
    state.counters["idle_MiB"] = idleMiB;
    state.counters["peak_above_idle_MiB"] = peakAboveIdleMiB;
    state.counters["refused"] = refused;
}
BENCHMARK(BM_RefuseOversizedReply)->ArgName("chunked")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
