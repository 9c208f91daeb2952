// 200 small API calls one after another over TLS, through the whole pipeline (interceptors, the
// envelope), to a loopback server that waits 5 ms before each TLS handshake and before each reply:
// a stand-in for a server some distance away. The server runs on a thread of its own, as a remote
// server would. With `server_closes` the server ends every connection after its reply, so each
// call pays a connection and a handshake of its own, as every call did before connections were
// kept alive (it says so in each reply, as such servers do).
#include "bench_main.h"
#include "server_thread.h"
#include "network/base_api.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "testkit/signed_in.h"
#include "testkit/test_certificate.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kCalls = 200;
constexpr int kDistanceMs = 5;

void BM_SequentialApiCalls(benchmark::State &state)
{
    const bool serverCloses = state.range(0) != 0;
    const testkit::TestCertificate certificate = testkit::TestCertificate::make();
    bench::ServerThread server([&certificate, serverCloses](testkit::FakeApiServer &fake) {
        fake.useTls(certificate);
        fake.setHandshakeDelayMs(kDistanceMs);
        fake.setCloseAfterReply(serverCloses);
        fake.setKeepRequests(false);
        fake.setDefaultHandler([serverCloses](const testkit::ApiRequest &) {
            testkit::ApiReply reply = testkit::ApiReply::ok(QJsonObject{{QStringLiteral("id"), 42}}).after(kDistanceMs);
            if (serverCloses)
                reply.headers.append({QByteArray("Connection"), QByteArray("close")});
            return reply;
        });
    });
    const QString baseUrl = server.baseUrl();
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
    server.run([&](testkit::FakeApiServer &fake) {
        connections = fake.connectionsAccepted();
        handshakes = fake.handshakes();
    });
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
