// One addLog on a full log store (1000 entries): a count, the trim of the oldest and an insert,
// run on the store's thread and awaited from the event loop.
#include "bench_main.h"
#include "testkit/await.h"
#include "analytics/log_store_manager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QCoro::Task<> fill(int n)
{
    for (int i = 0; i < n; ++i)
        co_await fendal::LogStoreManager::instance().addLog(QStringLiteral("fill %1").arg(i));
}

void BM_AddLogOnFullStore(benchmark::State &state)
{
    auto &logs = fendal::LogStoreManager::instance();
    testkit::await(fill(fendal::LogStoreManager::kMaxEntries));
    int i = 0;
    for (auto _ : state)
        testkit::await(logs.addLog(QStringLiteral("UserService fetchLoginUserInfo 语音权限：true %1").arg(++i)));
}
BENCHMARK(BM_AddLogOnFullStore)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv, {}, [] { fendal::LogStoreManager::resetForTests(); });
}
