// A stand-in backend for trying the client on this machine: every "api/<path>" POST is answered
// with the endpoint catalogue's canned success (other paths: {"status":0,"data":null}), and a realtime server speaks the service's REST protocol on the next
// port with the realtime keys of the settings (TESSBON_PUBNUB_* or settings.json). The message
// history ("core/message/list") holds what was published to that realtime server, so a client
// that was offline catches up.
// Usage: tessbon-backend [port]   (default 8080; realtime on port + 1)
#include "util/settings.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_message_history.h"
#include "testkit/fake_realtime_server.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 port = 8080;
    if (args.size() > 1) {
        bool ok = false;
        const uint value = args.at(1).toUInt(&ok);
        if (!ok || value == 0 || value >= 65535) {
            QTextStream(stderr) << "usage: tessbon-backend [port]\n";
            return 2;
        }
        port = quint16(value);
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
    if (!realtime.listen(quint16(port + 1))) {
        QTextStream(stderr) << "cannot listen on port " << port + 1 << "\n";
        return 1;
    }
    testkit::FakeMessageHistory::serveFromRealtime(api, realtime);

    QTextStream(stdout) << "API server at " << api.baseUrl() << "\n"
                        << "realtime server at " << realtime.origin() << "\n"
                        << "try the client with TESSBON_API_BASE_URL=" << api.baseUrl()
                        << " TESSBON_PUBNUB_ORIGIN=" << realtime.origin() << "\n"
                        << Qt::flush;
    return app.exec();
}
