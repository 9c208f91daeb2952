// Catching up on 10,000 missed messages across 100 channels from the fake API server: every
// message fetched, stored in the encrypted message store and announced, as after a night offline.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "message/message_management.h"
#include "model/message_model.h"
#include "network/api/conversation_api.h"
#include "storage/login_user_data.h"
#include "storage/message_timestamp_manager.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_message_history.h"
#include "testkit/signed_in.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace fendal;

namespace {

constexpr int kChannels = 100;
constexpr int kPerChannel = 100;
constexpr qint64 kUserId = 4343;
// The position up to which every channel counts as already received. The history's messages are
// all stamped later than this, so all of them are missed ones.
constexpr qint64 kSavedToken = 17'650'000'000'000'000;

QString channelName(int i) { return QStringLiteral("catch-up-%1").arg(i); }

// Builds the whole history once; the rounds share it, and so see the same message ids again.
std::shared_ptr<testkit::FakeMessageHistory> missedMessages()
{
    auto history = std::make_shared<testkit::FakeMessageHistory>();
    int n = 0;
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 1; i <= kPerChannel; ++i) {
            MessageFields f;
            f.channel = channelName(c);
            f.text = QStringLiteral("a message that came in while the desktop was off");
            f.type = 1;
            f.status = 1;
            // Depends on the place in the channel only, so all channels cover the same span:
            // message 1 is 10,000 past the saved token, message 100 is 1,000,000 past it. The
            // local time is derived from this value and has to be set after it.
            f.pubTimeServer = kSavedToken + i * 10'000;
            f.pubTimeLocal = *f.pubTimeServer - 5;
            f.userUUID = QStringLiteral("peer-%1").arg(c);
            f.userID = 9000 + c;
            f.sequence = i;
            // The counter runs on across channels, so the ids 1 to 10,000, padded with zeros to 24
            // digits, are unique in the whole history. The fields are moved away here and built
            // anew for the next message.
            history->add(MessageModel::create(QStringLiteral("%1").arg(++n, 24, 10, QLatin1Char('0')), std::move(f))->toJson());
        }
    }
    return history;
}

// A page of the channels' read states; all of them fit on the first.
QJsonObject channelStates(qint64 offset)
{
    QJsonArray states;
    // Offset 0 yields all 100 channels and offset 100 an empty list, so a client that asks for a
    // further page finds the end.
    for (int c = int(offset); c < kChannels; ++c)
        states.append(QJsonObject{{"channel", channelName(c)}, {"last_read", 0}, {"ch_read", 0}});
    return QJsonObject{{"states", states}, {"time", 1}};
}

void BM_CatchUpOf10000MessagesIn100Channels(benchmark::State &state)
{
    testkit::FakeApiServer api;
    if (!api.start()) {
        state.SkipWithError("the fake API server did not start");
        return;
    }
    // A request without an offset reads as 0 and gets the first page.
    api.on(ConversationApi::channelStatePath, [](const testkit::ApiRequest &request) {
        return testkit::ApiReply::ok(channelStates(request.jsonObject().value("offset").toInteger()));
    });
    testkit::FakeMessageHistory::serve(api, missedMessages());

    double totalSeconds = 0;
    int account = 0;
    for (auto _ : state) {
        // A fresh account each round, so that every message is new to its store.
        state.PauseTiming();
        // The accounts are 4343, 4344 and 4345 over the three rounds.
        const qint64 userId = kUserId + account++;
        std::unique_ptr<Fendal> f = testkit::signedInInstance(
            {.userId = userId, .uuid = QStringLiteral("me-%1").arg(userId), .token = QStringLiteral("token")},
            {.apiBaseUrl = api.baseUrl()});
        // Each save is awaited, so that every channel has its starting point in the store before
        // the catch-up begins.
        for (int c = 0; c < kChannels; ++c)
            testkit::await(MessageTimestampManager::saveTimestamp(channelName(c), f->stores().messageDatabase(), userId, kSavedToken));
        // Awaited here so that this work stays outside the measured time.
        testkit::await(f->stores().messageDatabase().checkDatabase());
        int announced = 0;
        // The counter is captured by reference and lives for this round only; the instance that
        // owns the bus is destroyed further down, while the counter still exists.
        QObject::connect(&f->eventBus(), &ImEventBus::messageReceived, &f->eventBus(), [&announced] { ++announced; });
        MessageManagement &mm = f->messageManagement();
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        // The task is held but not awaited: the loop below runs the events that move it on and
        // decides when the round is over.
        auto catchingUp = mm.loadOfflineMessage();
        QDeadlineTimer deadline(120'000);
        // The last announcement alone does not end the round: the loading flag and the list of
        // loading channels must clear too. WaitForMoreEvents sleeps between events instead of
        // spinning.
        while ((announced < kChannels * kPerChannel || mm.isLoading() || !mm.loadingChannels().isEmpty())
               && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        totalSeconds += seconds;

        state.PauseTiming();
        // An exact match, so a message announced twice fails the round just as a lost one does:
        // 10,001 is not complete either.
        const bool complete = announced == kChannels * kPerChannel;
        // Signed out, so that the next round's instance does not resume this login.
        f->loginUserData().setToken(QString());
        // Destroyed before the result is looked at, so that a failed round cleans up as well.
        testkit::destroyInstance(f);
        state.ResumeTiming();
        if (!complete) {
            for (const auto &r : api.requests())
                qWarning() << r.path << r.jsonObject();
            qWarning() << "announced" << announced;
            state.SkipWithError("the catch-up did not announce every message");
            return;
        }
    }
    // The rate is worked out here from the rounds' own clock, so the counter needs no rate flag:
    // three rounds in 6 s in total give 30,000 / 6 = 5,000.
    state.counters["messages_per_second"] =
        benchmark::Counter(double(kChannels * kPerChannel) * double(state.iterations()) / totalSeconds);
}
// Real time, because a catch-up also waits for replies and the store, which this thread's CPU time
// would not show.
BENCHMARK(BM_CatchUpOf10000MessagesIn100Channels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
