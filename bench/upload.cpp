// Uploading a 300 MiB file through the chunked upload pool to the stand-in backend (its own
// process, as a remote server would be): how far this process's resident memory rises above its
// size before the upload, and how fast the file goes. Chunks are read from disk while they are
// sent, so the rise stays far below the file's size.
#include "bench_main.h"
#include "process_memory.h"
#include "config/fendal.h"
#include "file/file_service.h"
#include "file/file_utils.h"
#include "file/upload_files_pool.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/world/stand_in_client.h"
#include "util/safe_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kFileBytes = 300 * kMiB;

using bench::resetPeak;
using bench::statusKiB;

bool writeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(kMiB, Qt::Uninitialized);
    for (qint64 i = 0; i < kFileBytes / kMiB; ++i) {
        for (qint64 j = 0; j < kMiB; j += 4096)
            block[j] = char(i + j);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

void uploadThroughThePool(benchmark::State &state)
{
    QTemporaryDir serverFiles;
    const quint16 port = quint16(20000 + QCoreApplication::applicationPid() % 20000);
    QProcess backend;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSBON_BACKEND_FILES"), serverFiles.path());
    env.insert(QStringLiteral("TESSBON_HOME"), serverFiles.path());
    // The run's secret, as a launcher hands it to the stand-in and to its client.
    const QString secret = QStringLiteral("benchUpload%1").arg(QCoreApplication::applicationPid(), 10, 10, QLatin1Char('0'));
    env.insert(QStringLiteral("TESSBON_BACKEND_SECRET"), secret);
    backend.setProcessEnvironment(env);
    backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend.start(QStringLiteral(TESSBON_BACKEND_PROGRAM), {QStringLiteral("--confirm-delay-ms"), QStringLiteral("0"),
                                                            QStringLiteral("--quiet"), QString::number(port)});
    // The stand-in ends with the run, however it ends.
    const auto stop = qScopeGuard([&] {
        backend.kill();
        backend.waitForFinished();
    });
    if (!backend.waitForStarted() || !backend.waitForReadyRead(10000)) {
        state.SkipWithError("the stand-in backend did not start");
        return;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/%2/api/").arg(port).arg(secret);

    // A fresh login each run: a token an earlier run stored would resume its login at initialize,
    // and this instance has no realtime keys to resume it with.
    auto instance = testkit::await(fendal::Fendal::initialize({}, fendal::PubNubConfig{}, fendal::ServerConfig{base}));
    const auto forget = qScopeGuard([&] {
        instance->loginUserData().setToken(QString());
        instance.reset();
    });
    instance->loginUserData().setUserId(1001);
    // The stand-in answers only the tokens it issued: the QR login's.
    const QString token = testkit::standInLogin(base);
    if (token.isEmpty()) {
        state.SkipWithError("the stand-in backend gave no token");
        return;
    }
    instance->loginUserData().setToken(token);
    testkit::await(fendal::FileUtils::setup());
    const QString path = fendal::fileFolderPath() + QStringLiteral("/bench.bin");
    // 300 MiB: gone with the run, not only with the documents folder at the program's end.
    const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
    if (!writeFile(path)) {
        state.SkipWithError("cannot write the file");
        return;
    }

    double growthMiB = 0;
    double mibPerSecond = 0;
    for (auto _ : state) {
        fendal::MessageFields fields;
        fields.fileName = QStringLiteral("bench.bin");
        auto message = fendal::MessageModel::create(QStringLiteral("00000000000000000000b00c"), fields);
        message->recordedLocalPath = path;
        bool done = false;
        bool failed = false;
        malloc_trim(0);
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        fendal::UploadFilesPool::instance().putUploadFiles(
            QStringLiteral("c1"), 3, message, &instance->file(),
            [&](QString, fendal::MessageModelPtr, fendal::UploadFileModel result, QJsonObject) -> QCoro::Task<> {
                failed = result.isError();
                done = true;
                co_return;
            });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const qint64 peak = statusKiB("VmHWM:");
        if (!done || failed) {
            state.SkipWithError("the upload failed");
            return;
        }
        growthMiB = std::max(growthMiB, double(peak - before) / 1024.0);
        mibPerSecond = double(kFileBytes / kMiB) / seconds;
    }
    state.counters["peak_rss_growth_mib"] = growthMiB;
    state.counters["mib_per_second"] = mibPerSecond;
}

void BM_UploadThroughThePool(benchmark::State &state)
{
    // A failure ends this run with its reason; the next repetition starts afresh.
    try {
        uploadThroughThePool(state);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    } catch (...) {
        state.SkipWithError("the run failed");
    }
}
BENCHMARK(BM_UploadThroughThePool)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
