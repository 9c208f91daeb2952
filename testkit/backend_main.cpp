// A stand-in backend for trying the client on this machine: every "api/<path>" POST is answered
// with {"status":0,"data":null}. Usage: tessbon-backend [port]   (default 8080)
#include "testkit/fake_api_server.h"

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
        if (!ok || value == 0 || value > 65535) {
            QTextStream(stderr) << "usage: tessbon-backend [port]\n";
            return 2;
        }
        port = quint16(value);
    }

    testkit::FakeApiServer api;
    api.setDefaultHandler([](const testkit::ApiRequest &) { return testkit::ApiReply::ok(); });
    if (!api.start(port)) {
        QTextStream(stderr) << "cannot listen on port " << port << "\n";
        return 1;
    }
    QObject::connect(&api, &testkit::FakeApiServer::requestReceived, [](const QString &path) {
        QTextStream(stdout) << "POST api/" << path << "\n" << Qt::flush;
    });
    QTextStream(stdout) << "API server at " << api.baseUrl() << "\n" << Qt::flush;
    return app.exec();
}
