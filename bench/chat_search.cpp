// The chat tab's search over 5,000 stored conversations holding 100,000 messages (20 each; one
// in 40 holds the keyword):
//   ms_to_results   from the keystroke that completes the keyword in the search field to the
//                   painted results (friends, groups and the found messages, newest first);
//   max_frame_ms    the longest the event loop was held while the search ran (the stores search
//                   on their own threads): the slowest frame a user would see.
// The *_cpu_ms twins count the main thread's processor time of the same spans.
#include "bench_main.h"
#include "sign_out.h"
#include "quiet_desktop.h"

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/database_converter.h"
#include "database/db_message.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/sqlite/connection.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/pc_chat_search_widget.h"
#include "features/conversations/search/search_content_widget.h"
#include "im_widgets/pc_search_field.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <ctime>

namespace {

// The product is the number of messages, 100,000. It has to stay a multiple of 40: 5,001
// conversations would give 100,020 messages, of which 2,501 hold the keyword, while the truncating
// division in BM_ChatSearch would expect 2,500.
constexpr int kConversations = 5000;
constexpr int kPerConversation = 20;
constexpr int kRounds = 5;

using bench::threadCpuMs;

using bench::QuietDesktop;

// Every seventh index gets the other prefix: 0 gives g100000, 1 gives ch100001, 7 gives g100007.
// Conversation rows and messages both take their channel from here, which is what ties a message
// to its conversation.
QString channelOf(int i) { return i % 7 == 0 ? QStringLiteral("g%1").arg(100000 + i) : QStringLiteral("ch%1").arg(100000 + i); }

void seed(fendal::Fendal &main)
{
    fendal::ConversationDatabase &conversations = main.stores().conversationDatabase();
    // A fixed point in time, so the seeded times are the same in every run.
    const qint64 now = 17'500'000'000'000'000;
    for (int i = 0; i < kConversations; ++i) {
        fendal::ConversationModel row(channelOf(i));
        row.name = QStringLiteral("Conversation %1 · 会话").arg(i);
        row.fromId = QString::number(100000 + i);
        // Index 0 is the newest conversation, and each later one is a minute older at 10,000 units
        // per millisecond.
        row.time = now - qint64(i) * 600'000'000;
        row.content = QStringLiteral("last words %1").arg(i);
        testkit::await(conversations.save(row));
    }
    // The messages straight into the store's table, in a few large transactions.
    fendal::MessageDatabase &messages = main.stores().messageDatabase();
    testkit::await(messages.checkDatabase());
    auto handle = messages.handle();
    const int total = kConversations * kPerConversation;
    // Four jobs of 25,000 rows, each awaited before the next is queued; min() would shorten the
    // last one if the total were not a multiple of 25,000.
    for (int start = 0; start < total; start += 25000) {
        const int n = std::min(25000, total - start);
        auto work = [start, n, now](fendal::sqlite::Connection &db) {
            // The statement is built from the schema: one "?," for each column but the last, then
            // a closing "?". It is prepared once per job and reused for each row.
            auto insert = db.prepare(QStringLiteral("INSERT INTO DBMessage (") + fendal::DBMessage::columnList()
                                     + QStringLiteral(") VALUES (")
                                     + QStringLiteral("?,").repeated(int(fendal::DBMessage::schema().columns.size()) - 1)
                                     + QStringLiteral("?)"));
            for (int k = start; k < start + n; ++k) {
                // Messages go round the conversations, so conversation 40 gets k = 40, 5040, 10040
                // and so on. As 5,000 is a multiple of 40, all of these hold the keyword: the
                // 2,500 matches fill 125 conversations completely, and the others have none.
                const int conversation = k % kConversations;
                const QString text = k % 40 == 0 ? QStringLiteral("notes from the quarterly review, part %1").arg(k)
                                                 : QStringLiteral("ordinary chat line number %1 about nothing much").arg(k);
                // Tokens fall as k grows, so they are distinct and k = 0 is the newest message.
                const qint64 token = now - qint64(k) * 1000;
                fendal::MessageModel m(QStringLiteral("%1").arg(k, 24, 16, QLatin1Char('0')),
                                       {.channel = channelOf(conversation), .text = text, .type = 1, .pubTimeLocal = token,
                                        .pubTimeServer = token, .userUUID = QStringLiteral("peer-%1").arg(conversation),
                                        .userNickName = QStringLiteral("Peer %1").arg(conversation)});
                const fendal::DBMessage row = fendal::DatabaseConverter::toDbMessage(m);
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes before bindAll.
                insert.reset();
                row.bindAll(insert);
                insert.exec();
            }
        };
        testkit::await(handle->run(std::move(work)));
    }
}

// Handles the events that are pending and returns without waiting for more. Loops around it
// therefore poll, and their spinning counts as main-thread processor time.
void pump() { QApplication::processEvents(); }

void BM_ChatSearch(benchmark::State &state)
{
    double toResults = 0, toResultsCpu = 0, worst = 0, worstCpu = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        quorvi::MainWindowApp owner(quorvi::MainWindowApp::Options{.desktop = std::make_unique<QuietDesktop>()});
        // An account of its own for each run: a repetition starts from empty stores again.
        static qint64 lastUser = 1000;
        owner.fendalManager().setMain(testkit::signedInInstance({.userId = ++lastUser, .uuid = QStringLiteral("bench-uuid"),
                                                                 .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")}));
        // Held by name until the end of the iteration, and declared after owner so that it is
        // destroyed first, while owner still exists.
        const auto signedOut = bench::signOutAtEnd(owner);
        // The stores are filled before the main page opens, so the page starts on the full data
        // and no seeding falls into a measured span.
        seed(*owner.fendalManager().main());
        owner.window()->resize(1199, 857);
        owner.window()->show();
        owner.engine().router()->offAllNamed(quorvi::RoutePages::pcMain);
        // The controller and the widgets are looked up only after the route to the main page has
        // been opened.
        auto *search = owner.engine().registry().find<quorvi::ChatSearchController>();
        auto *field = owner.window()->findChild<quorvi::PcChatSearchWidget *>();
        auto *results = owner.window()->findChild<quorvi::SearchContentWidget *>();
        QLineEdit *edit = field->field()->lineEdit();
        // The pane has read its rows and settled.
        for (int i = 0; i < 200; ++i)
            pump();

        for (int round = 0; round < kRounds; ++round) {
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("quarterl"));
            // The search text can lag behind the field. Waiting for the eight-letter prefix keeps
            // the work of those earlier keys out of the timed span.
            while (search->searchText.value() != QStringLiteral("quarterl"))
                pump();
            // The last keystroke to the painted results.
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = threadCpuMs();
            // Without a modifier this types a lower-case y, which completes "quarterly".
            QTest::keyClick(edit, Qt::Key_Y);
            while (search->searchText.value() != QStringLiteral("quarterly")) {
                // One pass of the event loop counts as a frame. The key click before the loop and
                // the rendering after it are part of ms_to_results but not of max_frame_ms.
                QElapsedTimer frame;
                frame.start();
                const double frameCpu = threadCpuMs();
                pump();
                worst = std::max(worst, frame.nsecsElapsed() / 1e6);
                worstCpu = std::max(worstCpu, threadCpuMs() - frameCpu);
            }
            QImage painted(results->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            // Rendering into an image paints the list at once, so the span ends with painted
            // results and does not depend on when a paint event arrives.
            results->list()->viewport()->render(&painted);
            // The slowest of the rounds is kept, not their mean.
            toResults = std::max(toResults, timer.nsecsElapsed() / 1e6);
            toResultsCpu = std::max(toResultsCpu, threadCpuMs() - cpu0);
            found = search->messageItems.size();
        }
    }
    // 5,000 * 20 / 40 = 2,500 messages, compared with the count left by the last round.
    if (found != kConversations * kPerConversation / 40)
        state.SkipWithError("unexpected number of results");
    state.counters["ms_to_results"] = toResults;
    state.counters["ms_to_results_cpu"] = toResultsCpu;
    state.counters["max_frame_ms"] = worst;
    state.counters["max_frame_cpu_ms"] = worstCpu;
    state.counters["results"] = double(found);
}
// One iteration already holds five rounds. The framework's own time also includes seeding and
// opening the window, so the counters are the figures to read.
BENCHMARK(BM_ChatSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin when the application object is constructed, so this has to
    // come first. It replaces any value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
