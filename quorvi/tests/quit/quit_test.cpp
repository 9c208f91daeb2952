// Quitting ends the application every time: the program (App's entry, signed in against stand-in
// servers) quits from the tray's item with its main window shown, hidden and minimised, and with
// the window's quit shortcut on a desktop without a tray. Each run is a process of its own that
// must end with status 0 and leave the account's stores closed (no write-ahead log left behind).
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 20;
// Runs at once: each is a short start, a quit and the stores closing.
constexpr int kTogether = 4;

struct ProbeRun {
    QTemporaryDir home;
    QProcess process;
};

QStringList leftOverLogs(const QString &home)
{
    QStringList found;
    QDirIterator it(home, {QStringLiteral("*-wal")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

class QuitTest : public ::testing::TestWithParam<const char *> {};

TEST_P(QuitTest, EndsTheProcessWithStatusZeroAndClosedStoresEveryTime)
{
    const QString mode = QString::fromLatin1(GetParam());
    int done = 0;
    while (done < kRuns) {
        std::vector<std::unique_ptr<ProbeRun>> runs;
        for (int i = 0; i < kTogether && done + i < kRuns; ++i) {
            auto run = std::make_unique<ProbeRun>();
            ASSERT_TRUE(run->home.isValid());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TESSBON_HOME"), run->home.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            run->process.setProcessEnvironment(env);
            run->process.setProcessChannelMode(QProcess::MergedChannels);
            run->process.start(QStringLiteral(TESSBON_QUIT_PROBE), {mode});
            runs.push_back(std::move(run));
        }
        for (auto &run : runs) {
            const int n = ++done;
            ASSERT_TRUE(run->process.waitForFinished(40000)) << "run " << n << " did not end";
            const QString output = QString::fromUtf8(run->process.readAll());
            EXPECT_EQ(run->process.exitStatus(), QProcess::NormalExit) << "run " << n << ": " << output.toStdString();
            EXPECT_EQ(run->process.exitCode(), 0) << "run " << n << ": " << output.toStdString();
            // The stores were open when the quit came, and nothing of them is left open after.
            EXPECT_TRUE(output.contains(QStringLiteral("open stores: ")) && !output.contains(QStringLiteral("open stores: 0")))
                << "run " << n << ": " << output.toStdString();
            // The account's stores (its user-id folder); the process-wide log store is the process's.
            EXPECT_EQ(leftOverLogs(run->home.path() + QStringLiteral("/1001")), QStringList()) << "run " << n;
            if (mode == QLatin1String("no-tray")) {
                EXPECT_TRUE(output.contains(QStringLiteral("minimised: 1"))) << "closing minimises: " << output.toStdString();
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MainWindow, QuitTest, ::testing::Values("shown", "hidden", "minimised", "no-tray"),
                         [](const auto &info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
