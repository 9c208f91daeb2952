/*
 * Runs the test program: before each test a listener switches to a new numbered folder under one
 * temporary root, resets the shared stores and then calls the added hooks. It also provides the
 * helpers that run the Qt event loop while a test waits.
 */
#include "testkit/await.h"
#include "testkit/test_env.h"

#include "analytics/log_store_manager.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testkit {

namespace {
std::unique_ptr<QTemporaryDir> g_root;
QString g_home;
int g_counter = 0;

std::vector<std::function<void()>> &hooks()
{
    // Created on first use, so hooks can be added from static initializers in other files,
    // whatever order those run in.
    static std::vector<std::function<void()>> h;
    return h;
}

class FreshHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // The number only grows, so the first test gets "home-1" and none sees files left in an
        // earlier test's folder.
        g_home = QDir(g_root->path()).filePath(QStringLiteral("home-%1").arg(++g_counter));
        QDir().mkpath(g_home);
        qputenv("TESSBON_HOME", g_home.toUtf8());
        fendal::Storage::resetForTests();
        fendal::LogStoreManager::resetForTests();
        for (auto &hook : hooks())
            hook();
    }
};
} // namespace

QString home() { return g_home; }

void addResetHook(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is checked before the deadline, so one that already holds succeeds even
        // with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() alone does not carry out deleteLater() when no event loop is running, so
        // those deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace testkit

int main(int argc, char **argv)
{
    // Has to be set before QApplication picks its platform; a value from the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testkit::g_root = std::make_unique<QTemporaryDir>();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TessbonTests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testkit::FreshHome);
    return RUN_ALL_TESTS();
}
