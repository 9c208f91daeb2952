// The first sync of a fresh account: the stand-in world of 1,000, 5,000 or 20,000 one-to-one
// conversations (and 2,000 friends) served in this process over loopback, its servers on a
// thread of their own; a signed-in instance starts as the program does with a stored login, and
// runs until the first sync ends: the catch-up has fetched and stored every conversation's newest
// messages, the channel states' sync time is saved and no channel's name is being fetched.
//   seconds               from the instance's start to the end of the first sync (wall clock);
//   cpu_seconds           the processor time of the client's threads over that span (the
//                         servers' thread left out: server_cpu_seconds);
//   peak_rss_mib          the process's resident high-water mark over that span, the world and
//                         its servers included; world_rss_mib is what they held before the start;
//   conversations_synced  conversations whose newest message is in the message store at the end
//                         (of `conversations`, those whose newest page holds a message the client
//                         keeps);
//   max_loop_busy_ms      the most processor time the event loop's thread spent between two turns
//                         of a timer due every 5 ms: the longest the sync's work held it, what a
//                         window's frame would wait for; max_loop_stall_ms is the longest wait
//                         beyond the period by the wall clock (a loaded machine adds its own);
//   list_requests         the message lists asked for.
// BM_FirstSyncOfAFaultyWorld: 1,000 conversations, a tenth of which answer their lists slowly
// (1 s), a tenth with an error (twice) and a tenth not at all (once, until the client's time-out)
// before they answer; seconds_answered is the time until every conversation but the failing
// ones is stored (those wait for their next try), seconds until they are stored too.
#include "bench_main.h"
#include "process_memory.h"
#include "stand_in_account.h"
#include "thread_cpu.h"

#include "database/instance_stores.h"
#include "database/message_database.h"
#include "network/api/message_api.h"
#include "testkit/scoped_timings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using testkit::World;

constexpr int kFriends = 2000;
constexpr int kDeadlineMs = 30 * 60 * 1000;

// What the client keeps of a first page: not edits, not the kinds it drops, not replies (their
// target is not in the page) nor club transfers.
bool storedOnFirstSync(const QJsonObject &m)
{
    const qint64 type = m.value(QLatin1String("t")).toInteger();
    return World::keptByClient(m) && type != 7 && type != 15;
}

// Per conversation of the account, the server token of the newest message its first sync keeps.
QHash<QString, qint64> newestKept(World &world)
{
    QHash<QString, qint64> newest;
    const QString own = world.selfChannel(World::mainUserId);
    for (const QJsonValue &state : world.channelStates(World::mainUserId, 0)) {
        const QString channel = state.toObject().value(QLatin1String("channel")).toString();
        if (channel == own)
            continue;
        const QJsonArray page = world.historyPage(channel, 0, fendal::MessageManagement::firstSyncLimit, 0, false)
                                    .value(QLatin1String("msgs")).toArray();
        qint64 best = 0;
        for (const QJsonValue &m : page) {
            if (storedOnFirstSync(m.toObject()))
                best = std::max(best, m.toObject().value(QLatin1String("_p")).toInteger());
        }
        if (best > 0)
            newest.insert(channel, best);
    }
    return newest;
}

// How long the event loop was held from a timer due every 5 ms: the longest wait beyond the
// period (on a loaded machine that includes time the thread was not running at all), and the
// most processor time the thread spent between two of its turns (the work that held it).
class LoopWatch {
public:
    static constexpr int kPeriodMs = 5;

    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = bench::threadCpuMs();
            m_maxGapNs = std::max(m_maxGapNs, now - m_lastNs);
            m_maxBusyMs = std::max(m_maxBusyMs, cpu - m_lastCpuMs);
            m_lastNs = now;
            m_lastCpuMs = cpu;
        });
        m_clock.start();
        m_lastCpuMs = bench::threadCpuMs();
        m_timer.start();
    }
    double maxStallMs() const { return std::max(0.0, double(m_maxGapNs) / 1e6 - kPeriodMs); }
    double maxBusyMs() const { return m_maxBusyMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_maxGapNs = 0;
    double m_lastCpuMs = 0;
    double m_maxBusyMs = 0;
};

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct SyncFigures {
    double seconds = 0;
    double answeredSeconds = 0;
    double cpuSeconds = 0;
    double serverCpuSeconds = 0;
    double peakMiB = 0;
    double worldMiB = 0;
    double maxStallMs = 0;
    double maxBusyMs = 0;
    int synced = 0;
    int conversations = 0;
    int listRequests = 0;
    bool ended = false;
};

// One first sync of a fresh account in a fresh documents folder.
// With `failsAtFirst`, the time is also taken when every other conversation is stored and only
// those are left to be asked again.
SyncFigures firstSync(bench::WorldHost &host, const QHash<QString, qint64> &newest,
                      const std::function<bool(const QString &)> &failsAtFirst)
{
    SyncFigures out;
    out.conversations = int(newest.size());
    bench::StandInAccount account(host);
    host.resetCounts();

    malloc_trim(0);
    out.worldMiB = double(bench::statusKiB("VmRSS:")) / 1024.0;
    bench::resetPeak();
    const double serverBefore = host.cpuSeconds();
    const double cpuBefore = processCpuSeconds() - serverBefore;
    QElapsedTimer timer;
    timer.start();
    fendal::Fendal &f = account.start();
    // From here on: the instance's start itself (its stores and services made) is not the sync's.
    std::optional<LoopWatch> watch;
    watch.emplace();
    if (failsAtFirst) {
        fendal::MessageManagement &mm = f.messageManagement();
        const bool onlyFailingLeft = bench::runUntil([&] {
            if (mm.isLoading())
                return false;
            const QStringList due = mm.dueChannels();
            return std::all_of(due.cbegin(), due.cend(), failsAtFirst) && testkit::await(fendal::ApiTimestampManager::getTimestamp(
                                                                                fendal::ConversationApi::channelStatePath, &f));
        }, kDeadlineMs);
        out.answeredSeconds = onlyFailingLeft ? double(timer.nsecsElapsed()) / 1e9 : 0;
    }
    out.ended = account.waitForFirstSync(kDeadlineMs);

    out.seconds = double(timer.nsecsElapsed()) / 1e9;
    const double serverAfter = host.cpuSeconds();
    out.cpuSeconds = processCpuSeconds() - serverAfter - cpuBefore;
    out.serverCpuSeconds = serverAfter - serverBefore;
    out.peakMiB = double(bench::statusKiB("VmHWM:")) / 1024.0;
    out.maxStallMs = watch->maxStallMs();
    out.maxBusyMs = watch->maxBusyMs();
    watch.reset();
    out.listRequests = host.count(fendal::MessageApi::listPath);

    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        const auto stored = testkit::await(f.stores().messageDatabase().selectMessageWithTimeToken(it.key(), {it.value()}));
        if (!stored.isEmpty())
            ++out.synced;
    }
    return out;
}

void report(benchmark::State &state, const QList<SyncFigures> &runs)
{
    SyncFigures sum;
    for (const SyncFigures &r : runs) {
        sum.seconds += r.seconds;
        sum.answeredSeconds += r.answeredSeconds;
        sum.cpuSeconds += r.cpuSeconds;
        sum.serverCpuSeconds += r.serverCpuSeconds;
        sum.peakMiB = std::max(sum.peakMiB, r.peakMiB);
        sum.worldMiB = std::max(sum.worldMiB, r.worldMiB);
        sum.maxStallMs = std::max(sum.maxStallMs, r.maxStallMs);
        sum.maxBusyMs = std::max(sum.maxBusyMs, r.maxBusyMs);
        sum.listRequests += r.listRequests;
    }
    const double n = double(std::max<qsizetype>(1, runs.size()));
    state.counters["seconds"] = sum.seconds / n;
    if (sum.answeredSeconds > 0)
        state.counters["seconds_answered"] = sum.answeredSeconds / n;
    state.counters["cpu_seconds"] = sum.cpuSeconds / n;
    state.counters["server_cpu_seconds"] = sum.serverCpuSeconds / n;
    state.counters["peak_rss_mib"] = sum.peakMiB;
    state.counters["world_rss_mib"] = sum.worldMiB;
    state.counters["max_loop_stall_ms"] = sum.maxStallMs;
    state.counters["max_loop_busy_ms"] = sum.maxBusyMs;
    state.counters["conversations"] = runs.isEmpty() ? 0 : runs.first().conversations;
    int synced = runs.isEmpty() ? 0 : runs.first().synced;
    for (const SyncFigures &r : runs)
        synced = std::min(synced, r.synced);
    state.counters["conversations_synced"] = synced;
    state.counters["list_requests"] = sum.listRequests / n;
}

void syncWorld(benchmark::State &state, int conversations,
               const std::function<void(testkit::FakeApiServer &, World &)> &configure = {},
               const std::function<bool(const QString &)> &failsAtFirst = {})
{
    bench::WorldHost host({.seed = 1, .extraConversations = conversations, .extraFriends = kFriends}, configure);
    if (host.apiBaseUrl().isEmpty() || host.realtimeOrigin().isEmpty()) {
        state.SkipWithError("the stand-in's servers did not start");
        return;
    }
    QHash<QString, qint64> newest;
    host.run([&](World &world) { newest = newestKept(world); });

    QList<SyncFigures> runs;
    for (auto _ : state) {
        const SyncFigures figures = firstSync(host, newest, failsAtFirst);
        runs << figures;
        if (!figures.ended) {
            report(state, runs);
            state.SkipWithError("the first sync did not end");
            return;
        }
        if (figures.synced != figures.conversations) {
            report(state, runs);
            state.SkipWithError("the first sync left conversations out");
            return;
        }
    }
    report(state, runs);
}

void BM_FirstSync(benchmark::State &state) { syncWorld(state, int(state.range(0))); }
BENCHMARK(BM_FirstSync)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Conversations misbehave by the last digit of their channel: 0 answers after 1 s, 1 answers
// with an error twice and 2 not at all once, before they answer.
bool failsAtFirst(const QString &channel)
{
    return channel.endsWith(QLatin1Char('1')) || channel.endsWith(QLatin1Char('2'));
}

void BM_FirstSyncOfAFaultyWorld(benchmark::State &state)
{
    testkit::ScopedTimings timings;
    // Unanswered requests give up sooner than the product's 15 s, so that the run stays short.
    timings->httpTimeoutMs = 2000;
    auto attempts = std::make_shared<QHash<QString, int>>();
    const auto misbehave = [attempts](testkit::FakeApiServer &api, World &) {
        const testkit::ApiHandler world = api.handler(fendal::MessageApi::listPath);
        api.on(fendal::MessageApi::listPath, [world, attempts](const testkit::ApiRequest &request) {
            const QString channel = request.jsonObject().value(QLatin1String("channel")).toString();
            const int attempt = ++(*attempts)[channel];
            if (channel.endsWith(QLatin1Char('0')))
                return world(request).after(1000);
            if (channel.endsWith(QLatin1Char('1')) && attempt <= 2)
                return testkit::ApiReply::status(90002, QStringLiteral("busy"));
            if (channel.endsWith(QLatin1Char('2')) && attempt <= 1)
                return testkit::ApiReply::ok().after(60 * 60 * 1000);
            return world(request);
        });
    };
    syncWorld(state, 1000, misbehave, &failsAtFirst);
}
BENCHMARK(BM_FirstSyncOfAFaultyWorld)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
