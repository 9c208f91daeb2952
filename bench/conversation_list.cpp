// The conversation service's sorted list of 5,000 conversations (100 pinned, 300 with drafts),
// read from the encrypted conversation store and ordered, as the conversation page asks for it.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "database/conversation_database.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/sqlite/connection.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace fendal;

namespace {

constexpr int kRows = 5000;
constexpr qint64 kBase = 17'650'000'000'000'000;

void fill(ConversationDatabase &store)
{
    // One store operation, and so one transaction, for all rows.
    auto work = [](sqlite::Connection &db) {
        auto insert = db.prepare(QStringLiteral("INSERT INTO DbConversation (") + DbConversation::columnList()
                                 + QStringLiteral(") VALUES (") + QStringLiteral("?,").repeated(18) + QStringLiteral("?)"));
        for (int i = 0; i < kRows; ++i) {
            DbConversation row(QStringLiteral("channel-%1").arg(i));
            row.name = QStringLiteral("Contact number %1").arg(i);
            row.fromId = QStringLiteral("uuid-%1").arg(i);
            row.avatar = QStringLiteral("https://example.com/avatars/%1.png").arg(i);
            row.content = QStringLiteral("the last thing that was said in this chat");
            // Storage order is not time order: rows arrive as chats become active.
            row.time = kBase + qint64((i * 7919) % kRows) * 10'000'000;
            row.unreadCount = i % 7;
            row.isHidden = 0;
            row.isTop = i % 50 == 0 ? 1 : 0; // 100 pinned
            if (i % 50 == 25 || i % 50 == 10 || i % 50 == 40 || i % 50 == 5 || i % 50 == 45 || i % 50 == 15) {
                // 300 drafts, half saved after the last message
                row.draft = QStringLiteral("{\"text\":\"unsent words\",\"atFriends\":[]}");
                row.draftTime = *row.time + (i % 2 == 0 ? 5'000'000 : -5'000'000);
            }
            row.lastMessage = QStringLiteral("{\"channel\":\"%1\",\"text\":\"the last thing that was said in this chat\",\"type\":1}")
                                  .arg(row.channel);
            row.bindAll(insert);
            insert.exec();
            insert.reset();
        }
    };
    testkit::await(store.handle()->run(std::move(work)));
}

void BM_SortedConversationListOf5000(benchmark::State &state)
{
    auto f = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
    // The benchmark library runs this more than once: each run fills a store of its own.
    static qint64 run = 0;
    f->user().loginUser().setUserId(4343 + run++);
    f->user().loginUser().setUuid(QStringLiteral("me-uuid"));
    ConversationDatabase &store = f->stores().conversationDatabase();
    testkit::await(store.checkDatabase());
    fill(store);

    ConversationService &service = f->conversation();
    double totalMs = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto list = testkit::await(service.fetchConversationList());
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (list.size() != kRows || list.first().isTop != 1)
            state.SkipWithError("unexpected list");
        benchmark::DoNotOptimize(list);
        // Dropping the list is the caller's business, not part of reading it.
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
    state.counters["ms_per_list"] = benchmark::Counter(totalMs / double(state.iterations()));
    f->stores().closeAll();
}
BENCHMARK(BM_SortedConversationListOf5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
