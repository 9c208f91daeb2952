// Start of the host program with a fresh documents folder until the login window is shown
// (offscreen), against the stand-in servers of this process: the median of 5 starts
// (`startup_ms`), the resident size 10 s after the window (`rss_mib`) and the CPU the idle login
// window takes over the 20 s after that (`idle_cpu_percent`, of one core).
//
// Without a reachable server: the login window of a program whose server refuses connections,
// showing its failure, measured the same way (`idle_cpu_percent`), and one whose server accepts
// connections and never answers, so that the spinner turns for the 10 s measured
// (`spinner_cpu_percent`).
#include "bench_main.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_qr_login.h"
#include "testkit/fake_realtime_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

const QString kShownLine = QStringLiteral("tessbon: first page shown");
const QString kPub = QStringLiteral("pub-c-bench");
const QString kSub = QStringLiteral("sub-c-bench");
const QString kCipher = QStringLiteral("0123456789abcdef");

// Runs the event loop (the servers answer meanwhile) until `condition` holds or `ms` have passed.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Servers {
    testkit::FakeApiServer api;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    std::shared_ptr<testkit::FakeQrLogin> login;
    testkit::FakeRealtimeServer realtime;
    bool start()
    {
        if (!api.start())
            return false;
        api.setDefaultHandler([](const testkit::ApiRequest &) { return testkit::ApiReply::ok(); });
        api.setKeepRequests(false);
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(api);
        // The phone never confirms while the window is measured.
        login = testkit::FakeQrLogin::install(api, {.confirmDelayMs = 1000000000}, &realtime);
        realtime.setKeys(kPub, kSub, kCipher);
        return realtime.listen();
    }
};

// One start: the program runs until stopped; `shownMs` is how long it took to show its first page.
struct Run {
    QTemporaryDir home;
    QProcess process;
    qint64 shownMs = -1;

    bool start(const Servers &servers) { return start(servers.api.baseUrl(), servers.realtime.origin()); }

    bool start(const QString &apiBaseUrl, const QString &realtimeOrigin)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSBON_HOME"), home.path());
        env.insert(QStringLiteral("TESSBON_API_BASE_URL"), apiBaseUrl);
        env.insert(QStringLiteral("TESSBON_PUBNUB_ORIGIN"), realtimeOrigin);
        env.insert(QStringLiteral("TESSBON_PUBNUB_PUBLISH_KEY"), kPub);
        env.insert(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY"), kSub);
        env.insert(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY"), kCipher);
        env.insert(QStringLiteral("TESSBON_STARTUP_REPORT"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(TESSBON_HOST_PROGRAM), {});
        QByteArray output;
        const bool shown = waitFor([&] {
            output += process.readAllStandardOutput();
            return output.contains(kShownLine.toUtf8()) || process.state() == QProcess::NotRunning;
        }, 20000);
        if (!shown || !output.contains(kShownLine.toUtf8()))
            return false;
        shownMs = timer.elapsed();
        return true;
    }
    ~Run()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
};

qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User and system time of the process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

void waitMs(int ms)
{
    waitFor([] { return false; }, ms);
}

void BM_StartUntilTheLoginWindowIsShown(benchmark::State &state)
{
    Servers servers;
    if (!servers.start()) {
        state.SkipWithError("the stand-in servers did not start");
        return;
    }
    for (auto _ : state) {
        QList<qint64> times;
        for (int i = 0; i < 5; ++i) {
            Run run;
            if (!run.start(servers)) {
                state.SkipWithError("the program did not show its first page");
                return;
            }
            times << run.shownMs;
        }
        std::sort(times.begin(), times.end());
        state.counters["startup_ms"] = double(times.at(2));

        Run idle;
        if (!idle.start(servers)) {
            state.SkipWithError("the program did not show its first page");
            return;
        }
        const qint64 pid = idle.process.processId();
        waitMs(10000);
        state.counters["rss_mib"] = double(rssKiB(pid)) / 1024.0;
        const qint64 before = cpuTicks(pid);
        QElapsedTimer timer;
        timer.start();
        waitMs(20000);
        const double seconds = double(timer.elapsed()) / 1000.0;
        const double used = double(cpuTicks(pid) - before) / double(sysconf(_SC_CLK_TCK));
        state.counters["idle_cpu_percent"] = used / seconds * 100.0;
    }
}
BENCHMARK(BM_StartUntilTheLoginWindowIsShown)->Iterations(1)->Unit(benchmark::kMillisecond);

// The share of one core the process used over `ms` of the event loop.
double cpuPercentOver(qint64 pid, int ms)
{
    const qint64 before = cpuTicks(pid);
    QElapsedTimer timer;
    timer.start();
    waitMs(ms);
    const double seconds = double(timer.elapsed()) / 1000.0;
    const double used = double(cpuTicks(pid) - before) / double(sysconf(_SC_CLK_TCK));
    return used / seconds * 100.0;
}

void BM_LoginWindowWithoutAReachableServer(benchmark::State &state)
{
    // A port nobody listens on: every request is refused at once.
    QTcpServer refusing;
    if (!refusing.listen(QHostAddress::LocalHost)) {
        state.SkipWithError("no free port");
        return;
    }
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(refusing.serverPort());
    refusing.close();
    // A server that takes the connection and never answers: the application waits its time-out.
    QTcpServer silent;
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    if (!silent.listen(QHostAddress::LocalHost)) {
        state.SkipWithError("no free port");
        return;
    }
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());

    for (auto _ : state) {
        {
            Run failed;
            if (!failed.start(refused, refused)) {
                state.SkipWithError("the program did not show its first page");
                return;
            }
            waitMs(10000);
            state.counters["idle_cpu_percent"] = cpuPercentOver(failed.process.processId(), 20000);
        }
        {
            Run waiting;
            if (!waiting.start(silentUrl, silentUrl)) {
                state.SkipWithError("the program did not show its first page");
                return;
            }
            waitMs(500);
            state.counters["spinner_cpu_percent"] = cpuPercentOver(waiting.process.processId(), 10000);
        }
    }
}
BENCHMARK(BM_LoginWindowWithoutAReachableServer)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
