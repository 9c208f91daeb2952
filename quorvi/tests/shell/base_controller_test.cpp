/*
 * Runs BaseController::callDataService against tasks that fail, return a value or outlive their
 * page, and checks which callbacks run, what the user sees and what the caller gets back. Failures
 * are built as exception factories in a table, rethrown inside a coroutine and handed to the
 * controller, so they reach it the way a failed request would. The effects are then read from
 * shared places: the overlay for toasts and dialogs, the journal for the logout, pageState for the
 * loading state. The later tests cover the loading states, a throwing onSuccess, removal during a
 * request and the choice of instance.
 */
#include "shell_fixture.h"

#include "base/base_controller.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "network/api/user_api.h"
#include "user/user_service.h"
#include "util/clock_timer.h"

#include <QJsonObject>
#include <stdexcept>

namespace shelltest {
namespace {

// Only inherits the constructors; a type of its own gives the registry something to put and remove
// by.
class PageController : public BaseController {
public:
    using BaseController::BaseController;
};

// The exception must come out when the task is awaited, not when this function is called, or it
// would escape before callDataService is even entered.
QCoro::Task<int> failing(std::exception_ptr error)
{
    std::rethrow_exception(error);
    // Never reached, but the co_return is what makes this function a coroutine, so that the
    // exception above is stored in the task.
    co_return 0;
}

// QCoro tasks start at once, so this one has already finished when callDataService receives it; a
// test that needs a pending request has to use something slower.
QCoro::Task<int> value(int v)
{
    co_return v;
}

class CallDataServiceTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The page context exists only after the base SetUp; the registry takes the ownership and
        // the fixture keeps a plain pointer.
        controller = engine->registry().put<PageController>(std::make_unique<PageController>(owner->pageContext()));
    }
    // Gives an empty string both when no toast is up and when the current one is not a TextToast,
    // so an expected "" in the table means that no text was shown.
    QString toast() const
    {
        auto *shown = qobject_cast<TextToast *>(engine->overlay().toasts().current());
        return shown ? shown->text() : QString();
    }
    PageController *controller = nullptr;
};

// Each kind of failure: the error handed to onError, the toast and what else it sets off.
struct FailureCase {
    const char *name;
    // A factory instead of an exception, so that the exception object is made when the test runs
    // and not when the table is built.
    std::function<std::exception_ptr()> error;
    // Texts by error code that replace the error's own message; nullopt means the call passes no
    // map at all.
    std::optional<QHash<qint64, QString>> errorMap;
    bool showError;
    // The three rows that do not raise an IMError expect -1 here.
    qint64 code;
    QString text;
    // Kept apart from the reported text because the two can differ: the time limit reports
    // "Timeout" but shows "Future not completed", and a cancelled request reports its text but
    // shows nothing.
    QString toast;
    // Does not depend on showError: the quiet 2005 row shows no toast and still logs out.
    bool logsOut;
    bool stopDialog;
};

// Takes the concrete type as E, so the stored exception keeps its type and the handlers can tell a
// RequestTimeout from an IMError; the lambda holds its own copy.
template<typename E>
std::function<std::exception_ptr()> raise(E e)
{
    return [e] { return std::make_exception_ptr(e); };
}
fendal::IMError imError(qint64 code, const char *text)
{
    return fendal::IMError(code, QString::fromUtf8(text));
}

class FailureTableTest : public CallDataServiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTableTest, GivesTheErrorTheToastAndTheEffects)
{
    const FailureCase &c = GetParam();
    std::optional<fendal::IMError> reported;
    int completed = 0;
    bool succeeded = false;
    // A failure must not leave callDataService as an exception: the caller gets an empty optional,
    // and the details go to onError.
    const std::optional<int> result = run(controller->callDataService<int>(
        failing(c.error()), {.errorMap = c.errorMap,
                             .onComplete = [&] { ++completed; },
                             .onError = [&](const fendal::IMError &e) { reported = e; },
                             .onSuccess = [&](const int &) { succeeded = true; },
                             .showError = c.showError}));

    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(completed, 1);
    // An assertion that ends the test, since the next lines dereference the optional.
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->code, c.code);
    EXPECT_EQ(reported->message, c.text);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(engine->overlay().dialogs().size(), c.stopDialog ? 1 : 0);
    if (c.logsOut) {
        // The logout goes on after the call has returned, so its effect is waited for instead of
        // being checked at once.
        EXPECT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("badgesCleared")) == 1; }));
    } else {
        // Something that must not happen cannot be waited for, so the event loop gets a short
        // while to bring it out first.
        settle(20);
        EXPECT_EQ(journal.count(QStringLiteral("hideWindow")), 0);
    }
    EXPECT_EQ(controller->pageState.value(), PageState::normal);
}

using Map = QHash<qint64, QString>;

// The rows also fix which rule wins. Code 2 with the map {2: "mapped"} still reads "Network
// timeout", so the receive timeout beats the map, while 1234 takes its mapped text. A mapped empty
// text reports "" and shows no toast. The host lookup and timed-out rows share code 7 and are told
// apart by their message, whatever its case. The row names become test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTableTest,
    ::testing::Values(
        FailureCase{"TimeLimit", raise(RequestTimeout{}), {}, true, -1, "Timeout", "Future not completed", false, false},
        FailureCase{"ConnectTimeout", raise(imError(0, "x")), {}, true, 0, "Network timeout", "Network timeout", false, false},
        FailureCase{"ReceiveTimeoutOverridesTheMap", raise(imError(2, "x")), Map{{2, "mapped"}}, true, 2,
                    "Network timeout", "Network timeout", false, false},
        FailureCase{"HostLookupAnyCase", raise(imError(7, "Failed: HOST LOOKUP failed")), {}, true, 7,
                    "Network parsing failed", "Network parsing failed", false, false},
        FailureCase{"ConnectionTimedOutAnyCase", raise(imError(7, "Connection Timed Out")), {}, true, 7,
                    "Network timeout", "Network timeout", false, false},
        FailureCase{"CancelledShowsNothing", raise(imError(5, "cancelled")), {}, true, 5, "cancelled", "", false, false},
        FailureCase{"TokenRefused", raise(imError(2005, "token expired")), {}, true, 2005, "token expired",
                    "token expired", true, false},
        FailureCase{"TokenRefusedQuietly", raise(imError(2005, "token expired")), {}, false, 2005, "token expired", "",
                    true, false},
        FailureCase{"ServiceStopped", raise(imError(5001, "stopped")), {}, true, 5001, "stopped", "stopped", false, true},
        FailureCase{"MappedText", raise(imError(1234, "bad")), Map{{1234, "Mapped"}}, true, 1234, "Mapped", "Mapped",
                    false, false},
        FailureCase{"EmptyMappedTextSuppressesTheToast", raise(imError(1234, "bad")), Map{{1234, ""}}, true, 1234, "",
                    "", false, false},
        FailureCase{"OtherException", raise(std::runtime_error("parse failed")), {}, true, -1, "parse failed", "", false,
                    false},
        FailureCase{"LibraryException", raise(fendal::Exception(QStringLiteral("UserService is not initialized"))), {},
                    true, -1, "UserService is not initialized", "", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CallDataServiceTest, LoadingStateAroundTheRequest)
{
    QList<PageState> states;
    // Subscribed before the call, because the loading state is set before callDataService returns
    // its task.
    controller->pageState.subscribe(engine, [&](PageState s) { states << s; });
    // The sleep keeps the request pending, so the loading state can still be seen on the next
    // line.
    auto pending = controller->callDataService<int>(fendal::sleepMs(20).then([] { return 1; }));
    EXPECT_EQ(controller->pageState.value(), PageState::loading);
    EXPECT_EQ(run(std::move(pending)), 1);
    EXPECT_EQ(states, (QList<PageState>{PageState::loading, PageState::normal}));

    // With showLoad off neither a success nor a failure may touch the page state, so the list has
    // to stay empty.
    states.clear();
    EXPECT_EQ(run(controller->callDataService<int>(value(2), {.showLoad = false})), 2);
    EXPECT_FALSE(run(controller->callDataService<int>(failing(std::make_exception_ptr(imError(9, "x"))),
                                                      {.showError = false, .showLoad = false}))
                     .has_value());
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(CallDataServiceTest, SuccessCallsBackAndAThrowingOnSuccessCountsAsAFailure)
{
    int seen = 0;
    int completed = 0;
    EXPECT_EQ(run(controller->callDataService<int>(value(7), {.onComplete = [&] { ++completed; },
                                                               .onSuccess = [&](const int &v) { seen = v; }})),
              7);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(completed, 1);

    completed = 0;
    std::optional<fendal::IMError> reported;
    // The request itself succeeds with 8, but the error thrown by onSuccess takes the failure
    // path: the 8 is lost, onError gets code 1234 and the toast shows its message.
    const auto result = run(controller->callDataService<int>(
        value(8), {.onComplete = [&] { ++completed; },
                   .onError = [&](const fendal::IMError &e) { reported = e; },
                   .onSuccess = [](const int &) { throw fendal::IMError(1234, QStringLiteral("boom")); }}));
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->code, 1234);
    EXPECT_EQ(toast(), QStringLiteral("boom"));
    // onComplete ran inside the guarded block before the failure path ran it again.
    EXPECT_EQ(completed, 1);
}

TEST_F(CallDataServiceTest, AClosedPageGetsOnlyOnComplete)
{
    // The late answer keeps the request open while the page is removed.
    server.on(fendal::UserApi::friendRequestCountPath, testkit::ApiReply::ok(QJsonObject{{"count", 1}}).after(3000));
    bool succeeded = false;
    bool failed = false;
    bool completed = false;
    auto pending = controller->callDataService<qint64>(
        controller->fendal().user().fetchNewFriendsApplyAccount(controller->cancelToken()),
        {.onComplete = [&] { completed = true; },
         .onError = [&](const fendal::IMError &) { failed = true; },
         .onSuccess = [&](const qint64 &) { succeeded = true; }});
    // Without this wait the page could go before the request was sent, and the test would not
    // cover a request in flight.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::UserApi::friendRequestCountPath) == 1; }));

    EXPECT_TRUE(engine->registry().remove<PageController>());
    EXPECT_FALSE(run(std::move(pending)).has_value());
    EXPECT_TRUE(completed);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(failed);
    EXPECT_EQ(toast(), QString());
}

// The instance is looked up once and then kept, so selecting child 77 afterwards does not redirect
// a page that is already in use.
TEST_F(CallDataServiceTest, TheInstanceIsTheSelectedAccountsAtFirstUse)
{
    EXPECT_EQ(&controller->fendal(), &main());
    manager()->currentChildUserId.set(77);
    EXPECT_EQ(&controller->fendal(), &main()); // kept
    EXPECT_FALSE(controller->cancelToken().isCancelled());
    engine->registry().remove<PageController>();
    EXPECT_TRUE(controller->cancelToken().isCancelled());
    EXPECT_FALSE(controller->isActive());
}

} // namespace
} // namespace shelltest
