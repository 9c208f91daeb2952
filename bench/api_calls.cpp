// 200 small API calls one after another over TLS, through the whole pipeline (interceptors, the
// envelope), to a loopback server that waits 5 ms before each TLS handshake and before each reply:
// a stand-in for a server some distance away. The server runs on a thread of its own, as a remote
// server would. With `server_closes` the server ends every connection after its reply, so each
// call pays a connection and a handshake of its own, as every call did before connections were
// kept alive (it says so in each reply, as such servers do).
#include "bench_main.h"
#include "network/base_api.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "testkit/signed_in.h"
#include "testkit/test_certificate.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 200;
constexpr int kDistanceMs = 5;

void BM_SequentialApiCalls(benchmark::State &state)
{
    const bool serverCloses = state.range(0) != 0;
    const testkit::TestCertificate certificate = testkit::TestCertificate::make();
    QThread serverThread;
    serverThread.start();
    QObject anchor;
    anchor.moveToThread(&serverThread);
    testkit::FakeApiServer *server = nullptr;
    QString baseUrl;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            server = new testkit::FakeApiServer;
            server->useTls(certificate);
            server->setHandshakeDelayMs(kDistanceMs);
            server->setCloseAfterReply(serverCloses);
            if (!server->start())
                return;
            server->setKeepRequests(false);
            server->setDefaultHandler([serverCloses](const testkit::ApiRequest &) {
                testkit::ApiReply reply = testkit::ApiReply::ok(QJsonObject{{QStringLiteral("id"), 42}}).after(kDistanceMs);
                if (serverCloses)
                    reply.headers.append({QByteArray("Connection"), QByteArray("close")});
                return reply;
            });
            baseUrl = server->baseUrl();
        },
        Qt::BlockingQueuedConnection);
    const auto stopServer = qScopeGuard([&] {
        QMetaObject::invokeMethod(&anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
    });
    if (baseUrl.isEmpty()) {
        state.SkipWithError("no port");
        return;
    }

    std::unique_ptr<fendal::Fendal> instance = testkit::signedInInstance({.token = QStringLiteral("bench")}, {.apiBaseUrl = baseUrl});
    fendal::BaseApi &api = instance->baseApi();
    api.httpClientProvider->client().options.trustedCertificates = certificate.pem;
    qint64 elapsedNs = 0;
    int calls = 0;
    int failed = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCalls; ++i) {
            try {
                testkit::await(api.callApi(api.post(QStringLiteral("core/small"), {.data = QJsonObject{{QStringLiteral("i"), i}}})));
            } catch (...) {
                ++failed;
            }
        }
        elapsedNs += timer.nsecsElapsed();
        calls += kCalls;
    }
    // Signed out, so that the next benchmark's instance does not resume this login.
    instance->loginUserData().setToken(QString());
    testkit::destroyInstance(instance);
    int connections = 0;
    int handshakes = 0;
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            connections = server->connectionsAccepted();
            handshakes = server->handshakes();
        },
        Qt::BlockingQueuedConnection);
    state.counters["ms_per_call"] = calls > 0 ? double(elapsedNs) / 1e6 / calls : 0.0;
    state.counters["connections"] = connections;
    state.counters["handshakes"] = handshakes;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_SequentialApiCalls)->ArgName("server_closes")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
