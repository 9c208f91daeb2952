/*
 * Checks calls between the two ends of a named channel, host and app, that share one messenger. A
 * call is queued, the handler at the other end receives the method, the arguments and a reply
 * object, and the answer travels back on a later turn of the event loop. The tests therefore have
 * to let the loop run, through waitUntil or await, before they look at a result. They cover copied
 * arguments, late and repeated answers, errors, channels without a handler, and the separation of
 * the two ends.
 */
#include "channel/method_call.h"
#include "channel/method_channel.h"
#include "testkit/await.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <optional>

using namespace quorvi;

// The messenger is declared before the channels built on it, so it outlives them. The other tests
// keep the same order.
TEST(MethodChannel, ACallAndItsAnswerArriveOnLaterTurnsWithCopiesOfTheValues)
{
    ChannelMessenger messenger;
    MethodChannel host(messenger, QStringLiteral("com.quorvi.channel"), ChannelEnd::host);
    QVariantMap received;
    bool inHandler = false;
    // The handler answers twice on purpose. A reply counts once, and the second answer must be
    // dropped without reaching the caller.
    host.setMethodCallHandler([&](const QString &method, const QVariant &arguments, MethodReply reply) {
        inHandler = true;
        EXPECT_EQ(method, QStringLiteral("heicTranformPng"));
        received = arguments.toMap();
        reply(MethodResult::success(QStringLiteral("/out.jpeg")));
        reply(MethodResult::success(QStringLiteral("second answer is ignored")));
    });

    // Without a third argument the channel is the app's end.
    MethodChannel app(messenger, QStringLiteral("com.quorvi.channel"));
    QVariantMap arguments{{QStringLiteral("heicString"), QStringLiteral("/in.heic")}};
    int answers = 0;
    QVariant value;
    // The answer is written to locals by reference, so the test must not leave before it has
    // arrived.
    app.invokeMethod(QStringLiteral("heicTranformPng"), arguments, [&](MethodResult result) {
        ++answers;
        EXPECT_EQ(result.kind, MethodResult::Kind::success);
        value = result.value;
    });
    arguments.clear(); // the caller's map is its own again at once
    // Nothing has been delivered yet: invokeMethod() returns before the handler runs, even with
    // both ends on the same thread.
    EXPECT_FALSE(inHandler);

    ASSERT_TRUE(testkit::waitUntil([&] { return answers > 0; }));
    // One more turn gives a wrongly forwarded second answer the chance to show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    // The caller emptied its map before the handler ran, so this value can only come from a copy
    // taken at the call.
    EXPECT_EQ(received.value(QStringLiteral("heicString")).toString(), QStringLiteral("/in.heic"));
    EXPECT_EQ(value.toString(), QStringLiteral("/out.jpeg"));
}

TEST(MethodChannel, AwaitedCallsGiveTheValueOrThrowForErrorsAndUnknownChannels)
{
    ChannelMessenger messenger;
    MethodChannel host(messenger, QStringLiteral("IM/Macos/local_notifications"), ChannelEnd::host);
    // Holds a reply beyond the handler's own call, which shows that a handler may answer whenever
    // it is ready.
    std::optional<MethodReply> later;
    host.setMethodCallHandler([&](const QString &method, const QVariant &, MethodReply reply) {
        if (method == QStringLiteral("initialize"))
            later = reply; // answered after the call returned
        else if (method == QStringLiteral("show"))
            reply(MethodResult::error(QStringLiteral("bad"), QStringLiteral("no title")));
        else
            reply(MethodResult::notImplemented());
    });

    MethodChannel app(messenger, QStringLiteral("IM/Macos/local_notifications"));
    auto initialize = callMethod(app, QStringLiteral("initialize"));
    // The handler runs only while the loop turns, so the stored reply must be waited for before it
    // is used.
    ASSERT_TRUE(testkit::waitUntil([&] { return later.has_value(); }));
    (*later)(MethodResult::success(true));
    EXPECT_TRUE(testkit::await(std::move(initialize)).toBool());

    try {
        testkit::await(callMethod(app, QStringLiteral("show")));
        // Reached only if the await returns normally, which would hide the error from the caller.
        FAIL() << "an error answer must throw";
    } catch (const MethodCallError &error) {
        EXPECT_EQ(error.result.errorCode, QStringLiteral("bad"));
        EXPECT_EQ(error.method, QStringLiteral("show"));
    }
    // The handler's last branch answers "not implemented", and callMethod() turns that into the
    // same exception as an error.
    EXPECT_THROW(testkit::await(callMethod(app, QStringLiteral("getAppMemory"))), MethodCallError);

    MethodChannel nobody(messenger, QStringLiteral("no.such.channel"));
    // callMethodForResult() hands over the plain result instead of throwing, so a channel nobody
    // listens on can be told apart by its kind.
    const MethodResult result = testkit::await(callMethodForResult(nobody, QStringLiteral("x")));
    EXPECT_EQ(result.kind, MethodResult::Kind::notImplemented);

    // Removing the handler makes the channel unanswered again.
    host.setMethodCallHandler({});
    EXPECT_FALSE(messenger.hasHandler(QStringLiteral("IM/Macos/local_notifications")));
}

// Each end registers its own handler under the shared name, and a call goes to the opposite end.
// Without that separation a host calling out would hear itself.
TEST(MethodChannel, EachEndAnswersTheOtherOnTheSameChannelName)
{
    ChannelMessenger messenger;
    const QString name = QStringLiteral("IM/Macos/local_notifications");
    MethodChannel host(messenger, name, ChannelEnd::host);
    MethodChannel app(messenger, name);
    QStringList hostHeard;
    QStringList appHeard;
    host.setMethodCallHandler([&](const QString &method, const QVariant &, MethodReply reply) {
        hostHeard << method;
        reply(MethodResult::success(QStringLiteral("host")));
    });

    // App has no handler yet: the host's call is answered "not implemented", not by the host.
    std::optional<MethodResult> first;
    host.invokeMethod(QStringLiteral("didReceiveNotificationResponse"), QVariantMap{},
                      [&](MethodResult r) { first = r; });
    ASSERT_TRUE(testkit::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->kind, MethodResult::Kind::notImplemented);
    // The host had a handler all along, so an empty list proves that its call was not looped back
    // to it.
    EXPECT_TRUE(hostHeard.isEmpty());

    app.setMethodCallHandler([&](const QString &method, const QVariant &, MethodReply reply) {
        appHeard << method;
        reply(MethodResult::success(QStringLiteral("app")));
    });
    // The app's handler is asked for separately from the one that hasHandler() reports.
    EXPECT_TRUE(messenger.hasAppHandler(name));
    EXPECT_EQ(testkit::await(callMethod(app, QStringLiteral("show"))).toString(), QStringLiteral("host"));
    std::optional<MethodResult> second;
    host.invokeMethod(QStringLiteral("didReceiveNotificationResponse"), QVariantMap{},
                      [&](MethodResult r) { second = r; });
    ASSERT_TRUE(testkit::waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second->value.toString(), QStringLiteral("app"));
    // Each list holds just the one method sent by the other side, so setting the app's handler did
    // not disturb the host's.
    EXPECT_EQ(hostHeard, QStringList{QStringLiteral("show")});
    EXPECT_EQ(appHeard, QStringList{QStringLiteral("didReceiveNotificationResponse")});
}
