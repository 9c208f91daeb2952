// A stand-in backend for trying the client on this machine: every "api/<path>" POST is answered
// with the endpoint catalogue's canned success (other paths: {"status":0,"data":null}), and a realtime server speaks the service's REST protocol on the next
// port with the realtime keys of the settings (TESSBON_PUBNUB_* or settings.json). The message
// history ("core/message/list") holds what was published to that realtime server, so a client
// that was offline catches up. The desktop QR login goes through by itself: the stand-in phone
// confirms each login the given time after its application, and the account's data is served for
// the token that login received. Sent messages are published on their channels (a repeated post
// of one message is kept once), edits likewise; uploads (whole or in chunks) are kept in a
// folder (TESSBON_BACKEND_FILES, else "tessbon-backend-files" in the temporary folder) and
// served back with Range support.
// Usage: tessbon-backend [--confirm-delay-ms N] [port]
//   port: default 8080, realtime on port + 1; 0 takes any two free loopback ports
//   --confirm-delay-ms: how long after the application the login is confirmed (default 3000;
//   also TESSBON_BACKEND_CONFIRM_DELAY_MS)
#include "util/settings.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_chat_server.h"
#include "testkit/fake_file_store.h"
#include "testkit/fake_message_history.h"
#include "testkit/fake_qr_login.h"
#include "testkit/fake_realtime_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto usage = [] {
        QTextStream(stderr) << "usage: tessbon-backend [--confirm-delay-ms N] [port]\n";
        return 2;
    };
    quint16 port = 8080;
    testkit::FakeQrLogin::Options login;
    if (qEnvironmentVariableIsSet("TESSBON_BACKEND_CONFIRM_DELAY_MS"))
        login.confirmDelayMs = qEnvironmentVariableIntValue("TESSBON_BACKEND_CONFIRM_DELAY_MS");
    bool portGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        if (args.at(i) == QLatin1String("--confirm-delay-ms")) {
            if (++i >= args.size())
                return usage();
            const int value = args.at(i).toInt(&ok);
            if (!ok || value < 0)
                return usage();
            login.confirmDelayMs = value;
            continue;
        }
        const uint value = args.at(i).toUInt(&ok);
        if (portGiven || !ok || value >= 65535)
            return usage();
        port = quint16(value);
        portGiven = true;
    }

    testkit::FakeApiServer api;
    api.setDefaultHandler([](const testkit::ApiRequest &) { return testkit::ApiReply::ok(); });
    testkit::FakeApiCatalogue catalogue(api);
    if (!api.start(port)) {
        QTextStream(stderr) << "cannot listen on port " << port << "\n";
        return 1;
    }
    QObject::connect(&api, &testkit::FakeApiServer::requestReceived, [](const QString &path) {
        QTextStream(stdout) << "POST api/" << path << "\n" << Qt::flush;
    });

    const fendal::Settings &settings = fendal::Settings::current();
    testkit::FakeRealtimeServer realtime;
    realtime.setKeys(settings.pubnubPublishKey, settings.pubnubSubscribeKey, settings.pubnubCipherKey);
    if (!realtime.listen(port == 0 ? quint16(0) : quint16(port + 1))) {
        QTextStream(stderr) << "cannot listen for the realtime server on port " << (port == 0 ? 0 : port + 1) << "\n";
        return 1;
    }
    testkit::FakeMessageHistory::serveFromRealtime(api, realtime);
    // Uploads can be large: the server keeps no copy of each request.
    api.setKeepRequests(false);
    const auto chat = testkit::FakeChatServer::install(api, &realtime);
    const QString filesFolder = qEnvironmentVariableIsSet("TESSBON_BACKEND_FILES")
        ? qEnvironmentVariable("TESSBON_BACKEND_FILES")
        : QDir::tempPath() + QStringLiteral("/tessbon-backend-files");
    const auto files = testkit::FakeFileStore::install(api, filesFolder);
    const auto qrLogin = testkit::FakeQrLogin::install(api, login, &realtime);

    QTextStream(stdout) << "API server at " << api.baseUrl() << "\n"
                        << "realtime server at " << realtime.origin() << "\n"
                        << "try the client with TESSBON_API_BASE_URL=" << api.baseUrl()
                        << " TESSBON_PUBNUB_ORIGIN=" << realtime.origin() << "\n"
                        << "a QR login is confirmed " << login.confirmDelayMs << " ms after it was applied for\n"
                        << "uploaded files are kept in " << filesFolder << "\n"
                        << Qt::flush;
    return app.exec();
}
