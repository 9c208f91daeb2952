// The stand-in backend as the program scripts/run starts: its state between runs, its flags.
#include "testkit/test_env.h"
#include "testkit/world/stand_in_client.h"
#include "testkit/world/world.h"
#include "testkit/world/world_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The secret a launcher makes for a run and hands to the stand-in and its client alone.
const QString kSecret = QStringLiteral("s3cr3tOfThisRun0123456789abcdef");

// One run of the program with its own documents folder, until it is stopped.
class Backend {
public:
    explicit Backend(const QString &home, QStringList args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSBON_HOME"), home);
        env.insert(QStringLiteral("TESSBON_BACKEND_FILES"), home + QStringLiteral("/files"));
        env.remove(QStringLiteral("TESSBON_PUBNUB_PUBLISH_KEY"));
        env.remove(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY"));
        env.insert(QStringLiteral("TESSBON_BACKEND_SECRET"), kSecret);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(TESSBON_BACKEND_PROGRAM),
                        QStringList{QStringLiteral("--confirm-delay-ms"), QStringLiteral("0"), QStringLiteral("--quiet")} + args);
        m_process.waitForStarted();
        // Until it says where to find it.
        while (m_process.state() == QProcess::Running && !m_output.contains("try the client with ")) {
            m_process.waitForReadyRead(5000);
            m_output += m_process.readAllStandardOutput();
        }
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("TESSBON_API_BASE_URL=(\\S+)")).match(QString::fromUtf8(m_output));
        // Printed with the variable's name where the secret goes.
        m_api = m.captured(1).replace(QStringLiteral("$TESSBON_BACKEND_SECRET"), kSecret);
    }
    ~Backend() { stop(); }

    // Stopped as scripts/run stops it (SIGTERM): it writes its state first.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(10000);
        m_output += m_process.readAllStandardOutput();
    }

    // Ended as a crash ends it (SIGKILL): nothing of its own runs.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 processId() const { return m_process.processId(); }

    QString api() const { return m_api; }
    QString output() const { return QString::fromUtf8(m_output); }
    qint64 userOf(const QString &token) const
    {
        const QJsonObject reply = testkit::postJson(m_api + QStringLiteral("usercenter/user/user_info"), {}, token);
        return reply.value(QLatin1String("status")).toInteger() == 0
            ? reply.value(QLatin1String("data")).toObject().value(QLatin1String("userId")).toInteger()
            : -reply.value(QLatin1String("status")).toInteger();
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_api;
};

QString statePath(const QString &home) { return home + QStringLiteral("/stand-in-backend.json"); }

// The state file's bytes and when it was last written.
QByteArray stateFingerprint(const QString &home)
{
    QFile f(statePath(home));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll() + QByteArray::number(QFileInfo(f).lastModified().toMSecsSinceEpoch());
}

} // namespace

TEST(StandInBackend, ASecondRunResumesTheSignedInAccountAndFreshForgetsIt)
{
    const QString home = testkit::home();
    QString token;
    QString firstApi;
    {
        Backend first(home);
        ASSERT_FALSE(first.api().isEmpty()) << first.output().toStdString();
        firstApi = first.api();
        EXPECT_TRUE(first.output().contains(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY=")));
        EXPECT_TRUE(first.output().contains(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY=")));
        token = testkit::standInLogin(first.api());
        ASSERT_FALSE(token.isEmpty());
        EXPECT_EQ(first.userOf(token), testkit::World::mainUserId);
        // A change of the world, kept with it.
        EXPECT_EQ(testkit::postJson(first.api() + QStringLiteral("core/channel/friend/remark"),
                                    {{"user_id", 3010}, {"remark", "Ali"}}, token)
                      .value(QLatin1String("status")).toInteger(),
                  0);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(statePath(home)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    {
        Backend second(home);
        EXPECT_TRUE(second.output().contains(QStringLiteral("resumed the world of")));
        EXPECT_EQ(second.api(), firstApi); // the same port, so the addresses the client keeps still answer
        EXPECT_EQ(second.userOf(token), testkit::World::mainUserId);
        const QJsonArray friends = testkit::postJson(second.api() + QStringLiteral("core/channel/friend/list"), {{"limit", 100}}, token)
                                       .value(QLatin1String("data")).toObject().value(QLatin1String("friends")).toArray();
        bool remarked = false;
        for (const QJsonValue &f : friends)
            remarked = remarked || f.toObject().value(QLatin1String("remark")).toString() == QStringLiteral("Ali");
        EXPECT_TRUE(remarked);
    }
    {
        Backend fresh(home, {QStringLiteral("--fresh")});
        EXPECT_EQ(fresh.userOf(token), -2005);
    }
}

// Only a client handed the run's secret reaches the API, a QR login included; the secret is never
// printed; the pictures' addresses need none; the realtime keys are made for the run unless given.
TEST(StandInBackend, OnlyTheRunsSecretOpensTheApi)
{
    QString keys[2];
    for (int run = 0; run < 2; ++run) {
        Backend backend(testkit::home() + QStringLiteral("/run%1").arg(run));
        ASSERT_TRUE(backend.api().contains(kSecret)) << backend.output().toStdString();
        EXPECT_FALSE(backend.output().contains(kSecret));
        EXPECT_TRUE(backend.output().contains(QStringLiteral("/$TESSBON_BACKEND_SECRET/api/")));
        const QString open = QString(backend.api()).replace(kSecret + QLatin1Char('/'), QString());
        EXPECT_EQ(testkit::postJson(open + QStringLiteral("usercenter/user/pc/apply_login"), {{"userid", 0}}).value("http").toInt(), 404)
            << "no answer without the secret";
        EXPECT_EQ(testkit::postJson(QString(backend.api()).replace(kSecret, QStringLiteral("guessed0123456789")) +
                                        QStringLiteral("usercenter/user/pc/apply_login"), {{"userid", 0}})
                      .value("http").toInt(),
                  404);
        EXPECT_FALSE(testkit::standInLogin(backend.api()).isEmpty());
        const QRegularExpressionMatch key =
            QRegularExpression(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY=(sub-c-\\S{24})")).match(backend.output());
        ASSERT_TRUE(key.hasMatch()) << backend.output().toStdString();
        keys[run] = key.captured(1);
    }
    EXPECT_NE(keys[0], keys[1]);
}

// A state file that is damaged, another version's or not ours is ignored with one line, and the
// run starts fresh.
struct BadState {
    const char *name;
    std::function<void(const QString &path)> make;
    const char *reason;
};

class UntrustedState : public ::testing::TestWithParam<BadState> {};

TEST_P(UntrustedState, IsIgnoredWithOneLineAndStartedFresh)
{
    const QString home = testkit::home();
    QString token;
    {
        Backend first(home);
        token = testkit::standInLogin(first.api());
        ASSERT_FALSE(token.isEmpty());
    }
    GetParam().make(statePath(home));

    const testkit::WorldStateFile::Loaded loaded = testkit::WorldStateFile(statePath(home)).load();
    EXPECT_FALSE(loaded.world);
    EXPECT_TRUE(loaded.problem.contains(QString::fromLatin1(GetParam().reason))) << loaded.problem.toStdString();

    Backend second(home);
    EXPECT_EQ(second.output().count(QStringLiteral("ignoring the stand-in's state")), 1) << second.output().toStdString();
    EXPECT_EQ(second.userOf(token), -2005);
    second.stop();
    // Its own state replaces what it ignored, private again.
    EXPECT_TRUE(testkit::WorldStateFile(statePath(home)).load().world);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedState,
    ::testing::Values(
        BadState{"Damaged", [](const QString &path) {
                     QFile f(path);
                     f.open(QIODevice::ReadWrite);
                     f.resize(f.size() / 2);
                 }, "damaged"},
        BadState{"AnotherVersion", [](const QString &path) {
                     QFile f(path);
                     f.open(QIODevice::ReadOnly);
                     QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
                     f.close();
                     root.insert(QStringLiteral("version"), 99);
                     f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                     f.write(QJsonDocument(root).toJson());
                 }, "another version"},
        BadState{"NotAState", [](const QString &path) {
                     QFile f(path);
                     f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                     f.write("{\"format\":\"something else\"}");
                 }, "not a stand-in"},
        BadState{"ReadableByOthers", [](const QString &path) { ::chmod(QFile::encodeName(path).constData(), 0644); }, "others may read"},
        BadState{"ALink", [](const QString &path) {
                     QFile::rename(path, path + QStringLiteral(".real"));
                     QFile::link(path + QStringLiteral(".real"), path);
                 }, "not a plain file"}),
    [](const auto &info) { return std::string(info.param.name); });

// One stand-in at a time serves a documents folder's state: a second one is refused with one line
// and touches nothing; the lock of one that died is taken over with one line.
TEST(StandInBackend, ASecondStandInIsRefusedAndADeadOnesLockTakenOver)
{
    const QString home = testkit::home();
    // Quiet: nothing changes its world unasked, so its state stays as written at the start.
    auto first = std::make_unique<Backend>(home);
    ASSERT_FALSE(first->api().isEmpty()) << first->output().toStdString();
    const QByteArray before = stateFingerprint(home);
    ASSERT_FALSE(before.isEmpty());

    for (const QStringList &args : {QStringList{}, QStringList{QStringLiteral("--fresh")}}) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSBON_HOME"), home);
        env.insert(QStringLiteral("TESSBON_BACKEND_FILES"), home + QStringLiteral("/files"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TESSBON_BACKEND_PROGRAM), args);
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitCode(), 1);
        const QString refusal = QString::fromUtf8(second.readAllStandardError());
        EXPECT_EQ(refusal.count(QLatin1Char('\n')), 1) << refusal.toStdString();
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("another stand-in (process %1) serves the state in ").arg(first->processId())))
            << refusal.toStdString();
        EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
        EXPECT_EQ(stateFingerprint(home), before);
        // The first still answers (an unknown token, refused as ever).
        EXPECT_EQ(first->userOf(QStringLiteral("no-such-token")), -2005);
    }

    // A stand-in that dies leaves its process id in the lock; the next takes it over, once.
    const qint64 dead = first->processId();
    first->kill();
    first.reset();
    Backend next(home);
    ASSERT_FALSE(next.api().isEmpty()) << next.output().toStdString();
    EXPECT_EQ(next.output().count(QStringLiteral("taking over the stand-in's state")), 1) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains(QStringLiteral("(process %1)").arg(dead)));
    EXPECT_TRUE(next.output().contains(QStringLiteral("resumed the world of")));
    next.stop();
    // Let go cleanly: the start after it takes nothing over.
    Backend after(home);
    EXPECT_FALSE(after.output().contains(QStringLiteral("taking over"))) << after.output().toStdString();
}

TEST(StandInBackend, BadFlagsPrintTheUsageAndExitWith2)
{
    for (const QStringList &args : {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("--conversations"), QStringLiteral("x")},
                                    QStringList{QStringLiteral("--confirm-delay-ms")}, QStringList{QStringLiteral("70000")},
                                    QStringList{QStringLiteral("--now"), QStringLiteral("yesterday")}}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSBON_HOME"), testkit::home());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TESSBON_BACKEND_PROGRAM), args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(process.readAllStandardError().startsWith("usage: tessbon-backend"));
    }
}

TEST(StandInBackend, AFilesFolderThatIsNotItsOwnIsRefused)
{
    const QString home = testkit::home();
    QDir().mkpath(home + QStringLiteral("/elsewhere"));
    QFile::link(home + QStringLiteral("/elsewhere"), home + QStringLiteral("/files"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSBON_HOME"), home);
    env.insert(QStringLiteral("TESSBON_BACKEND_FILES"), home + QStringLiteral("/files"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSBON_BACKEND_PROGRAM), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("not a folder of this user's"));

    // Without a folder named, a private one is made for the run and goes with it.
    env.remove(QStringLiteral("TESSBON_BACKEND_FILES"));
    env.insert(QStringLiteral("TMPDIR"), home);
    QProcess own;
    own.setProcessEnvironment(env);
    own.start(QStringLiteral(TESSBON_BACKEND_PROGRAM), {QStringLiteral("--quiet")});
    ASSERT_TRUE(own.waitForStarted());
    QByteArray output;
    while (own.state() == QProcess::Running && !output.contains("for one user on one machine")) {
        own.waitForReadyRead(5000);
        output += own.readAllStandardOutput();
    }
    const QString folder = QRegularExpression(QStringLiteral("uploaded files are kept in (\\S+)")).match(QString::fromUtf8(output)).captured(1);
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << output.toStdString();
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    own.terminate();
    own.waitForFinished(10000);
    EXPECT_FALSE(QFileInfo::exists(folder));
}
