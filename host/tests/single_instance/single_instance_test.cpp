// One running copy per documents folder: the host program is started as child processes, each
// with its own documents folder ($TESSBON_HOME) and the test's private buses.
#include "channel/method_channel.h"
#include "channel/multi_window_host.h"
#include "single_instance.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_qr_login.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/private_session_bus.h"
#include "testkit/private_system_bus.h"
#include "testkit/test_env.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>

namespace {

using host::SingleInstance;

// Looked for in a child's standard output: present, the copy got as far as its first page; absent,
// it gave way before showing anything.
const QString kShownLine = QStringLiteral("tessbon: first page shown");
// No socket exists at this path, so connecting fails. It must not be empty, since start() replaces
// an empty address with the private bus.
const QString kNoBus = QStringLiteral("unix:path=/nonexistent/tessbon-test-bus");

// Every file under `folder` with its size and modification time.
QMap<QString, QString> snapshot(const QString &folder)
{
    // Two snapshots are compared as whole maps, so an added, a removed or a rewritten file makes
    // them differ. Directories themselves are not recorded.
    QMap<QString, QString> files;
    // Hidden files are listed too, so a name with a leading dot cannot escape the comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

// Gives each test its own buses and in-process fake servers. The test process can itself be a
// running copy by making a SingleInstance on busConnection, or leave that to a child made with
// start(). In both cases the event loop has to keep running, because the fake servers and the
// claimed instance live in this process.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so no child is started against a bus or
        // server that is not there.
        ASSERT_TRUE(sessionBus.isRunning() && systemBus.isRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(api.start());
        api.setDefaultHandler([](const testkit::ApiRequest &) { return testkit::ApiReply::ok(); });
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(api);
        // The phone never confirms: the copies stay on the login window.
        login = testkit::FakeQrLogin::install(api, {.confirmDelayMs = 1000000000}, &realtime);
        // Must be the same three values that start() hands to the children in their environment.
        realtime.setKeys(QStringLiteral("pub-c-host"), QStringLiteral("sub-c-host"), QStringLiteral("0123456789abcdef"));
        ASSERT_TRUE(realtime.listen());
        busConnection = sessionBus.connect();
    }

    void TearDown() override
    {
        for (auto &p : processes) {
            if (p->state() != QProcess::NotRunning) {
                // Asks politely first and kills only after ten seconds, then waits once more so
                // that the killed child is reaped before its QProcess is destroyed.
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString folder(const QString &name) const { return QDir(testkit::home()).filePath(name); }

    // Starts the host program on `home`; `sessionAddress` empty: the private session bus.
    QProcess &start(const QString &home, const QString &sessionAddress = {}, const QStringList &args = {})
    {
        // The child inherits the test's environment, and the entries below then replace whatever
        // would lead it to the real buses, servers or documents folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSBON_HOME"), home);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress.isEmpty() ? sessionBus.address() : sessionAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        env.insert(QStringLiteral("TESSBON_API_BASE_URL"), api.baseUrl());
        env.insert(QStringLiteral("TESSBON_PUBNUB_ORIGIN"), realtime.origin());
        env.insert(QStringLiteral("TESSBON_PUBNUB_PUBLISH_KEY"), QStringLiteral("pub-c-host"));
        env.insert(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY"), QStringLiteral("sub-c-host"));
        env.insert(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY"), QStringLiteral("0123456789abcdef"));
        env.insert(QStringLiteral("TESSBON_STARTUP_REPORT"), QStringLiteral("1"));
        // The offscreen platform lets the children open windows on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Held by pointer so that the returned reference stays valid when a later start() makes
        // the vector grow.
        processes.push_back(std::make_unique<QProcess>());
        QProcess &p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TESSBON_HOST_PROGRAM), args);
        return p;
    }

    // The event loop runs meanwhile: this process may be the copy that answers.
    static bool finished(QProcess &p) { return testkit::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000); }
    // Waits until some process holds the bus name of `home`. It does not tell which one.
    bool owned(const QString &home) const
    {
        return testkit::waitUntil([&] { return busConnection.interface()->isServiceRegistered(SingleInstance::busName(home)).value(); }, 60000);
    }
    static bool shownFirstPage(QProcess &p)
    {
        // The line may arrive in pieces, so the output is gathered over all polls. A child that
        // ends early stops the wait at once instead of after 60 seconds, and the last check tells
        // the two endings apart. The output read here is gone for later readers.
        QByteArray out;
        return testkit::waitUntil([&] {
            out += p.readAllStandardOutput();
            return out.contains(kShownLine.toUtf8()) || p.state() == QProcess::NotRunning;
        }, 60000) && out.contains(kShownLine.toUtf8());
    }

    testkit::PrivateSessionBus sessionBus;
    testkit::PrivateSystemBus systemBus;
    // Starts as an unconnected placeholder, because the real connection can be made only once the
    // bus is known to run.
    QDBusConnection busConnection{QString()};
    testkit::FakeApiServer api;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    std::shared_ptr<testkit::FakeQrLogin> login;
    testkit::FakeRealtimeServer realtime;
    // Declared last and therefore destroyed first, while the buses and servers still exist.
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartShowsEveryWindowOfTheRunningCopyAndEndsTouchingNoFile)
{
    // This process runs the folder, with App's end of the main window's channel and a later
    // window (the media preview) whose engine records the host's orders.
    const QString home = folder(QStringLiteral("home"));
    SingleInstance running(home, busConnection);
    // The claim must come before the child starts, or the child would become the first copy
    // itself.
    ASSERT_EQ(running.claim(), SingleInstance::Outcome::first);
    using C = quorvi::MultiWindowChannel;
    quorvi::ChannelMessenger messenger;
    QStringList appCalls;
    // Records each call and answers it, as App would. The list is later compared exactly, so an
    // unexpected extra call by then fails the test.
    messenger.setAppHandler(QStringLiteral("com.quorvi.channel"), [&](const QString &method, const QVariant &, quorvi::MethodReply reply) {
        appCalls << method;
        reply(quorvi::MethodResult::success());
    });
    QStringList previewOrders;
    quorvi::MultiWindowHost windows(messenger, [&](const QStringList &, quorvi::ChannelMessenger *window) {
        // Stores the order together with the window id it names, so the test can see that the
        // right window was addressed.
        window->setAppHandler(C::kWindowName, [&](const QString &method, const QVariant &arguments, quorvi::MethodReply reply) {
            previewOrders << method + QLatin1Char(' ') + arguments.toMap().value(C::kWindowId).toString();
            reply(quorvi::MethodResult::success());
        });
        return true;
    });
    QVariant created;
    messenger.invoke(C::kName, C::kCreateWindow, QStringLiteral("{}"), [&](quorvi::MethodResult result) { created = result.value; });
    ASSERT_TRUE(testkit::waitUntil([&] { return created.isValid(); }));
    // The id is fixed here because the expected order below is written as "show" for window 1.
    ASSERT_EQ(created.toInt(), 1);
    // With the messenger as context object the connection ends when the messenger is destroyed,
    // which happens before `running` goes, as locals are destroyed in reverse order.
    QObject::connect(&running, &SingleInstance::activateRequested, &messenger,
                     [&] { SingleInstance::showEveryWindow(messenger, windows); });
    // Fills the folder as a used one would be, so there is something the second copy could
    // disturb.
    QDir(home).mkpath(QStringLiteral("1001/database"));
    QFile preferences(QDir(home).filePath(QStringLiteral("preferences.json")));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.write("{}");
    preferences.close();
    const auto before = snapshot(home);
    // Proves that the lock file is part of the snapshot, so the later comparison also covers the
    // second copy's attempt to take the lock.
    ASSERT_TRUE(before.contains(QDir(home).filePath(SingleInstance::kLockFileName)));

    QProcess &second = start(home);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The child may end before its request has been handled here, so the effects are waited for
    // and not read at once.
    EXPECT_TRUE(testkit::waitUntil([&] { return appCalls == QStringList{SingleInstance::kShowMainWindow}; }));
    EXPECT_TRUE(testkit::waitUntil([&] { return previewOrders == QStringList{C::kShow + QStringLiteral(" 1")}; }))
        << previewOrders.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(snapshot(home), before);
    EXPECT_FALSE(second.readAllStandardOutput().contains(kShownLine.toUtf8()));
}

TEST_F(SingleInstanceTest, TheRunningHostProgramAnswersASecondStart)
{
    const QString home = folder(QStringLiteral("home"));
    QProcess &first = start(home);
    ASSERT_TRUE(shownFirstPage(first));
    // The first page and the bus name are separate signs of a running copy; the second start can
    // reach the first only through the name.
    ASSERT_TRUE(owned(home));

    QProcess &second = start(home);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // Answering a second start must not end the copy that answers.
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, WithoutASessionBusTheLockAloneRefusesTheSecondCopy)
{
    const QString home = folder(QStringLiteral("home"));
    // An unconnected bus leaves only the lock file to decide, and the claim still succeeds as the
    // first.
    SingleInstance running(home, QDBusConnection(QString()));
    ASSERT_EQ(running.claim(), SingleInstance::Outcome::first);
    const auto before = snapshot(home);

    QProcess &second = start(home, kNoBus);
    ASSERT_TRUE(finished(second));
    // With a bus the second copy hands over and exits with 0; here it cannot reach the first, so
    // it reports an error and exits with 1.
    EXPECT_EQ(second.exitCode(), 1);
    // Keeps only the lines with this exact spelling, so messages from libraries on the same stream
    // do not disturb the count.
    const QStringList lines = QString::fromLocal8Bit(second.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(QStringLiteral("Tessbon"));
    ASSERT_EQ(lines.size(), 1);
    // The message names the resolved path, so the expectation must resolve links in `home` the
    // same way.
    EXPECT_EQ(lines[0], QStringLiteral("Tessbon is already running with the documents folder %1 (no session bus to reach it)")
                            .arg(QFileInfo(home).canonicalFilePath()));
    EXPECT_EQ(snapshot(home), before);
}

TEST_F(SingleInstanceTest, TwoFoldersAreTwoCopies)
{
    SingleInstance one(folder(QStringLiteral("one")), busConnection);
    ASSERT_EQ(one.claim(), SingleInstance::Outcome::first);
    // This process holds "one" while the child starts on "two" over the same session bus, so a
    // name or lock shared between folders would stop the child.
    QProcess &two = start(folder(QStringLiteral("two")));
    ASSERT_TRUE(shownFirstPage(two));
    EXPECT_TRUE(owned(folder(QStringLiteral("two"))));
    EXPECT_EQ(two.state(), QProcess::Running);
    EXPECT_NE(SingleInstance::busName(folder(QStringLiteral("one"))), SingleInstance::busName(folder(QStringLiteral("two"))));
    // Two spellings of one folder are one copy.
    EXPECT_EQ(SingleInstance::busName(folder(QStringLiteral("one"))), SingleInstance::busName(folder(QStringLiteral("two/../one/"))));
}

TEST_F(SingleInstanceTest, TheLockOfAKilledCopyIsTakenOver)
{
    const QString home = folder(QStringLiteral("home"));
    // The copy must be fully up, with lock and name held, before it is killed; otherwise there
    // would be nothing to take over.
    QProcess &killed = start(home);
    ASSERT_TRUE(shownFirstPage(killed));
    ASSERT_TRUE(owned(home));
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(finished(killed));
    // SIGKILL leaves the process no chance to tidy up, so the lock file is still there and the
    // next claim has to see that its holder is dead.
    ASSERT_TRUE(QFileInfo::exists(QDir(home).filePath(SingleInstance::kLockFileName)));

    SingleInstance next(home, busConnection);
    EXPECT_EQ(next.claim(), SingleInstance::Outcome::first);
    // The bus drops the dead copy's name when its connection closes. The name's owner must become
    // this connection's unique name, which shows that the name was really taken and not only the
    // lock.
    EXPECT_TRUE(testkit::waitUntil([&] {
        return busConnection.interface()->serviceOwner(SingleInstance::busName(home)).value() == busConnection.baseService();
    }));
}

// The arguments of the installed desktop entry's "Quit" action (its Exec line without the program).
QStringList quitActionArguments()
{
    QFile entry(QStringLiteral(TESSBON_DESKTOP_ENTRY));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    // The current group has to be remembered because a desktop entry may have an Exec line in
    // several groups; only the one under the Quit action counts here.
    QString group;
    QStringList actions;
    QStringList exec;
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            group = line;
        else if (group == QLatin1String("[Desktop Entry]") && line.startsWith(QLatin1String("Actions=")))
            actions = line.mid(8).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (group == QLatin1String("[Desktop Action Quit]") && line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // value(0) gives an empty string for an empty list, so a missing Exec line ends here too. The
    // empty result then fails the caller's comparison.
    if (!actions.contains(QLatin1String("Quit")) || exec.value(0) != QLatin1String("Tessbon"))
        return {};
    return exec.mid(1);
}

TEST_F(SingleInstanceTest, TheDesktopEntrysQuitActionEndsTheRunningProgram)
{
    const QStringList quit = quitActionArguments();
    // Ties the installed entry to the argument the program understands: changing one without the
    // other fails here.
    ASSERT_EQ(quit, QStringList{SingleInstance::kQuitArgument});
    const QString home = folder(QStringLiteral("home"));
    QProcess &running = start(home);
    ASSERT_TRUE(shownFirstPage(running));
    ASSERT_TRUE(owned(home));

    QProcess &action = start(home, {}, quit);
    ASSERT_TRUE(finished(action));
    EXPECT_EQ(action.exitCode(), 0) << action.readAllStandardError().toStdString();
    EXPECT_FALSE(action.readAllStandardOutput().contains(kShownLine.toUtf8()));
    // The action may end before the copy it asked to quit, so that copy is waited for separately.
    // It must leave by a normal exit and not by a signal.
    ASSERT_TRUE(finished(running));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
}

TEST_F(SingleInstanceTest, QuitWithNoCopyRunningStartsNothingAndMakesNothing)
{
    const QString home = folder(QStringLiteral("home"));
    QProcess &action = start(home, {}, {SingleInstance::kQuitArgument});
    ASSERT_TRUE(finished(action));
    EXPECT_EQ(action.exitCode(), 0) << action.readAllStandardError().toStdString();
    EXPECT_FALSE(action.readAllStandardOutput().contains(kShownLine.toUtf8()));
    // Not even the documents folder may be created when there is nothing to quit.
    EXPECT_FALSE(QFileInfo::exists(home));

    // A lock left by a copy that ended is no running copy either.
    QDir().mkpath(home);
    // The temporary file object closes at the end of the statement, leaving an empty lock file
    // that no process holds.
    QFile(QDir(home).filePath(SingleInstance::kLockFileName)).open(QIODevice::WriteOnly);
    const auto before = snapshot(home);
    QProcess &again = start(home, {}, {SingleInstance::kQuitArgument});
    ASSERT_TRUE(finished(again));
    EXPECT_EQ(again.exitCode(), 0);
    // The leftover lock is neither removed nor rewritten.
    EXPECT_EQ(snapshot(home), before);
}
