// A stand-in backend for trying the client on this machine: the test kit's world (testkit/world/)
// served through the real endpoints on loopback, with a realtime server speaking the service's
// REST protocol on another port. It is for one user on one machine: it listens on 127.0.0.1 only,
// answers only requests under the run's secret (TESSBON_BACKEND_SECRET, which the launcher makes
// and hands to its client in the API address; it is never printed), answers only the tokens it
// issued, and keeps uploads in a folder of this user's alone. Its realtime keys are the ones given
// (TESSBON_PUBNUB_*) or made for the run.
//
// The desktop QR login goes through by itself: the stand-in phone leaves the code on screen for
// the confirmation delay, then scans it, then confirms. The world, its changes and the issued
// tokens are kept in "stand-in-backend.json" in the documents folder, so the next run resumes the
// same signed-in account; --fresh forgets them. One stand-in at a time serves that file: a lock
// beside it ("stand-in-backend.json.lock") refuses a second one.
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_actors.h"
#include "testkit/world/world_server.h"
#include "testkit/world/world_state.h"
#include "util/clock.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kUsage =
    "usage: tessbon-backend [options] [port]\n"
    "  port                    the API server's port, the realtime server's is the next; 0 (default): any free ports\n"
    "  --confirm-delay-ms N    how long the stand-in phone shows the QR code before it scans (default 3000;\n"
    "                          also TESSBON_BACKEND_CONFIRM_DELAY_MS)\n"
    "  --fresh                 forget the state of earlier runs (issued tokens, the world's changes)\n"
    "  --fresh-client          --fresh, and forget what the client keeps of the world's accounts in the\n"
    "                          documents folder too (not while the client runs with it)\n"
    "  --quiet                 nobody writes or asks unasked (Echo still answers)\n"
    "  --seed N                the world's seed (default 1)\n"
    "  --now YYYY-MM-DDTHH:MM  the end of the world's history (default: now)\n"
    "  --conversations N       N more one-to-one conversations (speed checks)\n"
    "  --friends N             N more friends (speed checks)\n"
    "Uploads are kept in TESSBON_BACKEND_FILES when set, else in a private folder made for this run.\n"
    "The API answers only under the secret in TESSBON_BACKEND_SECRET (16 characters or more of A-Z, a-z, 0-9):\n"
    "its address is printed with the variable's name in its place.\n";

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The folder of uploads: the one named, made private, or a fresh private one for this run.
QString filesFolder(bool *temporary)
{
    *temporary = false;
    if (qEnvironmentVariableIsSet("TESSBON_BACKEND_FILES")) {
        const QString folder = qEnvironmentVariable("TESSBON_BACKEND_FILES");
        const QByteArray native = QFile::encodeName(folder);
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                err() << "TESSBON_BACKEND_FILES: " << folder << " is not a folder of this user's (a link, a file or another user's)\n";
                return {};
            }
        } else {
            QDir().mkpath(QFileInfo(folder).absolutePath());
            if (::mkdir(native.constData(), 0700) != 0) {
                err() << "TESSBON_BACKEND_FILES: cannot make " << folder << ": " << std::strerror(errno) << "\n";
                return {};
            }
        }
        ::chmod(native.constData(), 0700);
        return folder;
    }
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tessbon-backend-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        err() << "cannot make a private folder for uploads: " << std::strerror(errno) << "\n";
        return {};
    }
    *temporary = true;
    return QFile::decodeName(pattern);
}

bool isSecret(const QString &text)
{
    if (text.size() < 16 || text.size() > 128)
        return false;
    for (const QChar c : text) {
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

QString randomKey(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString key;
    for (int i = 0; i < length; ++i)
        key += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return key;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The documents folder is the client's: the same application name.
    QCoreApplication::setApplicationName(QStringLiteral("Tessbon"));
    const QStringList args = app.arguments();
    const auto usage = [] {
        err() << kUsage;
        err().flush();
        return 2;
    };

    testkit::WorldOptions worldOptions;
    testkit::WorldServer::Options serverOptions;
    testkit::WorldActors::Options actorOptions;
    if (qEnvironmentVariableIsSet("TESSBON_BACKEND_CONFIRM_DELAY_MS")) {
        bool ok = false;
        serverOptions.confirmDelayMs = qEnvironmentVariable("TESSBON_BACKEND_CONFIRM_DELAY_MS").toInt(&ok);
        if (!ok || serverOptions.confirmDelayMs < 0)
            return usage();
    }
    quint16 port = 0;
    bool portGiven = false, fresh = false, freshClient = false, worldGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const auto number = [&](qint64 low, qint64 high) -> std::optional<qint64> {
            bool ok = false;
            if (++i >= args.size())
                return std::nullopt;
            const qint64 v = args.at(i).toLongLong(&ok);
            if (!ok || v < low || v > high)
                return std::nullopt;
            return v;
        };
        if (a == QLatin1String("--confirm-delay-ms")) {
            const auto v = number(0, 3600000);
            if (!v)
                return usage();
            serverOptions.confirmDelayMs = int(*v);
        } else if (a == QLatin1String("--fresh")) {
            fresh = true;
        } else if (a == QLatin1String("--fresh-client")) {
            fresh = true;
            freshClient = true;
        } else if (a == QLatin1String("--quiet")) {
            actorOptions.quiet = true;
        } else if (a == QLatin1String("--seed")) {
            const auto v = number(0, std::numeric_limits<qint64>::max());
            if (!v)
                return usage();
            worldOptions.seed = quint64(*v);
            worldGiven = true;
        } else if (a == QLatin1String("--now")) {
            if (++i >= args.size())
                return usage();
            const QDateTime when = QDateTime::fromString(args.at(i), Qt::ISODate);
            if (!when.isValid())
                return usage();
            worldOptions.nowMs = when.toMSecsSinceEpoch();
            worldGiven = true;
        } else if (a == QLatin1String("--conversations") || a == QLatin1String("--friends")) {
            const auto v = number(0, 200000);
            if (!v)
                return usage();
            (a == QLatin1String("--friends") ? worldOptions.extraFriends : worldOptions.extraConversations) = int(*v);
            worldGiven = true;
        } else {
            bool ok = false;
            const uint value = a.toUInt(&ok);
            if (portGiven || !ok || value >= 65535)
                return usage();
            port = quint16(value);
            portGiven = true;
        }
    }

    // The world of the last run, unless it is to be forgotten or another world was asked for.
    testkit::WorldStateFile state(testkit::WorldStateFile::defaultPath());
    const QString documents = QFileInfo(state.path()).absolutePath();
    if (!QFileInfo::exists(documents) && QDir().mkpath(documents))
        QFile::setPermissions(documents, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A second stand-in on the same state would rewrite it (other ports) under the first.
    testkit::WorldStateLock lock(state.path());
    switch (lock.take()) {
    case testkit::WorldStateLock::Outcome::taken:
        break;
    case testkit::WorldStateLock::Outcome::takenOver:
        out() << "taking over the stand-in's state in " << state.path() << " from a stand-in (process "
              << lock.previousHolder() << ") that ended without letting it go\n";
        break;
    case testkit::WorldStateLock::Outcome::held:
        err() << "another stand-in (process " << lock.previousHolder() << ") serves the state in " << state.path()
              << "; this one does not start\n";
        return 1;
    case testkit::WorldStateLock::Outcome::failed:
        err() << "cannot lock " << lock.path() << ": " << lock.problem() << "\n";
        return 1;
    }
    if (fresh)
        state.remove();
    // The client's messages of an earlier world would mix with the new one's.
    if (freshClient) {
        const QString problem = QCoro::waitFor(testkit::forgetClientAccounts(testkit::World::clientAccounts()));
        if (!problem.isEmpty())
            out() << "not forgetting the client's data of the stand-in's accounts: " << problem << "\n";
    }
    testkit::WorldStateFile::Loaded loaded = state.load();
    if (!loaded.problem.isEmpty())
        out() << "ignoring the stand-in's state in " << state.path() << ": " << loaded.problem << "; starting fresh\n";
    if (loaded.world && worldGiven) {
        const testkit::WorldOptions &kept = loaded.world->options();
        if (kept.seed != worldOptions.seed || kept.extraConversations != worldOptions.extraConversations
            || kept.extraFriends != worldOptions.extraFriends || (worldOptions.nowMs && kept.nowMs != worldOptions.nowMs)) {
            out() << "the stand-in's state in " << state.path() << " is of another world; starting fresh\n";
            loaded.world.reset();
        }
    }
    const bool resumed = bool(loaded.world);

    bool temporaryFolder = false;
    serverOptions.filesFolder = filesFolder(&temporaryFolder);
    if (serverOptions.filesFolder.isEmpty())
        return 1;
    const auto cleanUp = [&] {
        if (temporaryFolder)
            QDir(serverOptions.filesFolder).removeRecursively();
    };

    // The run's secret: the API's address holds it, so only the client it was handed to can ask for
    // a login. Without one, one is made for the run (and nobody but this process knows it).
    QString secret = qEnvironmentVariable("TESSBON_BACKEND_SECRET");
    const bool secretGiven = !secret.isEmpty();
    if (secretGiven && !isSecret(secret)) {
        err() << "TESSBON_BACKEND_SECRET: 16 characters or more of A-Z, a-z and 0-9, please\n";
        return 2;
    }
    if (!secretGiven)
        secret = randomKey(32);

    testkit::FakeApiServer api;
    api.setKeepRequests(false);
    api.setPathSecret(secret, {QStringLiteral("files/")});
    // The ports of the last run first, so that the addresses the client keeps still answer.
    const bool started = portGiven ? api.start(port) : ((loaded.apiPort && api.start(loaded.apiPort)) || api.start(0));
    if (!started) {
        err() << "cannot listen on port " << port << "\n";
        cleanUp();
        return 1;
    }

    // The realtime keys the client is given; made for this run when none are configured.
    fendal::Settings &settings = fendal::Settings::current();
    if (settings.pubnubPublishKey.isEmpty())
        settings.pubnubPublishKey = QStringLiteral("pub-c-") + randomKey(24);
    if (settings.pubnubSubscribeKey.isEmpty())
        settings.pubnubSubscribeKey = QStringLiteral("sub-c-") + randomKey(24);
    if (settings.pubnubCipherKey.isEmpty())
        settings.pubnubCipherKey = randomKey(16);
    testkit::FakeRealtimeServer realtime;
    realtime.setKeys(settings.pubnubPublishKey, settings.pubnubSubscribeKey, settings.pubnubCipherKey);
    const quint16 realtimePort = portGiven && port != 0 ? quint16(port + 1) : 0;
    const bool listening = realtimePort ? realtime.listen(realtimePort)
                                        : ((loaded.realtimePort && realtime.listen(loaded.realtimePort)) || realtime.listen(0));
    if (!listening) {
        err() << "cannot listen for the realtime server on port " << realtimePort << "\n";
        cleanUp();
        return 1;
    }

    worldOptions.filesBase = api.publicBaseUrl() + QStringLiteral("files/");
    std::unique_ptr<testkit::World> world =
        resumed ? std::move(loaded.world) : std::make_unique<testkit::World>(worldOptions);
    testkit::WorldServer server(*world, api, &realtime, serverOptions);
    testkit::WorldActors actors(server, actorOptions);
    QObject::connect(&api, &testkit::FakeApiServer::requestReceived, [](const QString &path) {
        out() << "POST api/" << path << "\n" << Qt::flush;
    });
    QObject::connect(&server, &testkit::WorldServer::refused, [](const QString &path, qint64 status, const QString &message) {
        out() << "  refused api/" << path << ": " << status << " " << message << "\n" << Qt::flush;
    });

    // The state is written shortly after each change, and when the program ends.
    const auto save = [&] {
        QString error;
        if (!state.save(*world, api.port(), realtime.port(), &error))
            err() << "cannot keep the stand-in's state in " << state.path() << ": " << error << "\n" << Qt::flush;
    };
    QTimer saveSoon;
    saveSoon.setSingleShot(true);
    saveSoon.setInterval(200);
    QObject::connect(&saveSoon, &QTimer::timeout, save);
    world->setChangeListener([&saveSoon] {
        if (!saveSoon.isActive())
            saveSoon.start();
    });
    save();

    if (::pipe(g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal);
    }

    // The address with the secret's variable in its place: a shell that has it can use the line.
    const QString apiAddress = api.publicBaseUrl().replace(QStringLiteral("/api/"), QStringLiteral("/$TESSBON_BACKEND_SECRET/api/"));
    if (!secretGiven)
        out() << "no TESSBON_BACKEND_SECRET was given: the API answers under a secret made for this run alone\n";
    out() << "API server at " << apiAddress << "\n"
          << "realtime server at " << realtime.origin() << "\n"
          << "try the client with TESSBON_API_BASE_URL=" << apiAddress << " TESSBON_PUBNUB_ORIGIN=" << realtime.origin()
          << " TESSBON_PUBNUB_PUBLISH_KEY=" << settings.pubnubPublishKey
          << " TESSBON_PUBNUB_SUBSCRIBE_KEY=" << settings.pubnubSubscribeKey
          << " TESSBON_PUBNUB_CIPHER_KEY=" << settings.pubnubCipherKey << "\n"
          << "the stand-in phone shows a QR code for " << serverOptions.confirmDelayMs << " ms, then scans it and confirms\n"
          << (resumed ? "resumed the world of " : "a new world, kept in ") << state.path() << "\n"
          << "uploaded files are kept in " << serverOptions.filesFolder << "\n"
          << "for one user on one machine: loopback only, the run's secret and the tokens it issued only\n"
          << Qt::flush;
    const int status = app.exec();
    saveSoon.stop();
    save();
    cleanUp();
    return status;
}
