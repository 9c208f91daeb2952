// The multi-window service: windows made, placed, shown and closed at run time, and calls between
// them, all in this process with App's own entry.
#include "channel/method_call.h"
#include "channel/multi_window.h"
#include "channel/multi_window_host.h"
#include "main/app_main.h"
#include "main/window_control.h"
#include "sub_window/sub_window.h"
#include "sub_window/sub_window_app.h"
#include "testkit/await.h"

#include <QVariantMap>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// Plays the main window's side: its messenger carries the window control, the multi-window host
// and the client the tests call. Each later window gets a real owner from appMain in the same
// process.
class MultiWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainWindow.resize(800, 600);
        control = std::make_unique<WindowControl>(&mainMessenger, &mainWindow, WindowControl::Actions{});
        // The host calls this entry for every window it creates. The return value tells it whether
        // the window started, and the arguments are kept so a test can check what the entry was
        // given.
        host = std::make_unique<MultiWindowHost>(mainMessenger, [this](const QStringList &args, ChannelMessenger *messenger) {
            entries << args;
            QObject *owner = appMain(args, messenger);
            owners << owner;
            return owner != nullptr;
        });
    }
    void TearDown() override
    {
        // A window that closed during the test has already cleared its pointer, and deleting null
        // does nothing. The remaining owners go before the host, because they work with messengers
        // it handed them.
        for (const QPointer<QObject> &owner : std::as_const(owners))
            delete owner.data();
        host.reset();
        testkit::settle(5);
    }

    // Counts in order of creation, so sub(0) is window 1. The result is null when no such window
    // was made, it did not start, or its owner is already gone.
    SubWindowApp *sub(int i) const { return qobject_cast<SubWindowApp *>(owners.value(i).data()); }

    // Declared first and so destroyed last, since the control, the host and the client all use it.
    ChannelMessenger mainMessenger;
    QWidget mainWindow;
    std::unique_ptr<WindowControl> control;
    std::unique_ptr<MultiWindowHost> host;
    MultiWindow windows{&mainMessenger};
    QList<QStringList> entries;
    // These pointers do not own. They turn null when an owner is deleted, which is how tests
    // notice that a window's engine has ended.
    QList<QPointer<QObject>> owners;
};

} // namespace

TEST_F(MultiWindowTest, AWindowIsMadePlacedTitledShownAndClosedByItsNumber)
{
    const QString argument = QStringLiteral(R"({"type":"voice_call"})");
    const int id = testkit::await(windows.createWindow(argument));
    // Number 0 belongs to the main window, so the first created one is 1. The entry receives that
    // number as text, between the fixed first word and the untouched argument.
    EXPECT_EQ(id, 1);
    EXPECT_EQ(entries.value(0), (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), argument}));
    ASSERT_NE(sub(0), nullptr);
    QWidget *window = sub(0)->window();
    // The service shows it once it is placed.
    EXPECT_FALSE(window->isVisible());
    // Each later window talks over a messenger of its own; sharing the main one would mix up their
    // handlers.
    EXPECT_NE(host->messenger(1), &mainMessenger);

    testkit::await(windows.setFrame(1, QRect(0, 0, 640, 480)));
    EXPECT_EQ(window->size(), QSize(640, 480));
    testkit::await(windows.setTitle(1, QStringLiteral("Preview Window")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preview Window"));
    testkit::await(windows.center(1));
    testkit::await(windows.show(1));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host->windowIds(), (QList<int>{0, 1}));
    // Shown again (another start of the program) it comes back from the task bar too.
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(window->isMinimized());
    testkit::await(windows.show(1));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    testkit::await(windows.close(1));
    EXPECT_FALSE(host->isOpen(1));
    // The host forgets the window as soon as close is answered, but the owner may be deleted on a
    // later turn, so this has to wait.
    ASSERT_TRUE(testkit::waitUntil([&] { return owners.value(0).isNull(); }));

    // A closed or unknown number: nothing happens, and the caller is answered.
    testkit::await(windows.close(1));
    testkit::await(windows.setTitle(7, QStringLiteral("x")));
    testkit::await(windows.show(42));
    try {
        // Unlike the calls above, a method call needs an answer from the window itself, so a
        // closed target is reported as an error instead of being passed over.
        testkit::await(windows.invokeMethod(1, QStringLiteral("getNext")));
        ADD_FAILURE() << "a closed window answered";
    } catch (const MethodCallError &e) {
        EXPECT_EQ(e.result.errorCode, QStringLiteral("window_closed"));
    }
    // The next window takes a new number.
    EXPECT_EQ(testkit::await(windows.createWindow(argument)), 2);
}

TEST_F(MultiWindowTest, ACallReachesTheTargetWindowsHandlerAndItsAnswerComesBackAsACopy)
{
    testkit::await(windows.createWindow(QStringLiteral(R"({"type":"voice_call"})")));
    // Stands for code running in window 1, because it uses the messenger the host gave that
    // window.
    MultiWindow second(host->messenger(1));
    bool inHandler = false;
    QVariantMap received;
    second.setMethodHandler([&](const QString &method, const QVariant &arguments, MethodReply reply) {
        inHandler = true;
        received = arguments.toMap();
        reply(MethodResult::success(QVariantMap{{QStringLiteral("method"), method}}));
    });
    windows.setMethodHandler([](const QString &method, const QVariant &, MethodReply reply) {
        reply(MethodResult::success(QStringLiteral("main:") + method));
    });

    QVariantMap arguments{{QStringLiteral("n"), 5}};
    auto calling = windows.invokeMethod(1, QStringLiteral("ping"), arguments);
    // Delivered on a later turn, with a copy of the arguments.
    EXPECT_FALSE(inHandler);
    // Emptied while the call is still under way. The handler can see n as 5 only if the call
    // carries its own copy.
    arguments.clear();
    const QVariant answer = testkit::await(std::move(calling));
    EXPECT_EQ(answer.toMap().value(QStringLiteral("method")).toString(), QStringLiteral("ping"));
    EXPECT_EQ(received.value(QStringLiteral("n")).toInt(), 5);

    // And back from the later window to window 0.
    EXPECT_EQ(testkit::await(second.invokeMethod(0, QStringLiteral("getNext"))).toString(), QStringLiteral("main:getNext"));
}

TEST_F(MultiWindowTest, TheUsersCloseOfALaterWindowEndsItsEngineAndTheServiceForgetsIt)
{
    testkit::await(windows.createWindow(QStringLiteral(R"({"type":"voice_call"})")));
    testkit::await(windows.show(1));
    // Closes the widget directly instead of asking the service, as a user would. The host has to
    // learn of it from the window's side.
    sub(0)->window()->close();
    ASSERT_TRUE(testkit::waitUntil([&] { return owners.value(0).isNull(); }));
    EXPECT_FALSE(host->isOpen(1));
}

TEST_F(MultiWindowTest, TheMainWindowIsShownAndClosedByItsEngineAndStaysWindowZero)
{
    testkit::await(windows.show(0));
    EXPECT_TRUE(mainWindow.isVisible());
    // Closing window 0 only hides it: the host still lists it as open, and the widget belongs to
    // the fixture.
    testkit::await(windows.close(0));
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_TRUE(host->isOpen(0));
}

TEST_F(MultiWindowTest, AWindowWhoseEngineCannotStartIsNotKept)
{
    // Created on the same messenger after the fixture's host, this one answers the createWindow
    // call below. Its entry reports failure, so the caller gets an error and no number, and only
    // window 0 remains listed.
    MultiWindowHost failing(mainMessenger, [](const QStringList &, ChannelMessenger *) { return false; });
    try {
        testkit::await(windows.createWindow(QString()));
        ADD_FAILURE() << "a window that did not start was numbered";
    } catch (const MethodCallError &e) {
        EXPECT_EQ(e.result.errorCode, QStringLiteral("create_failed"));
    }
    EXPECT_EQ(failing.windowIds(), QList<int>{0});
}
