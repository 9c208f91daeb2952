// One reload of the open chat, as every message update of its channel starts it: the newest 200
// messages read from a store of 100,000 messages of the channel, the unread line placed, the day
// separators built and the list replaced (its views told). Counters: main-thread CPU time per
// reload (`ms_per_reload`, the goal) and wall time (`wall_ms`, the store's worker included).
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/sqlite/connection.h"
#include "engine/controller_registry.h"
#include "features/chat/chat_base_controller.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/signed_in.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace quorvi;

namespace {

constexpr int kMessages = 100'000;
const QString kChannel = QStringLiteral("c-busy");

using bench::threadCpuMs;

// The shared chat logic with nothing of a pane: no read reports (a blurred window).
class BenchChat : public ChatBaseController {
public:
    using ChatBaseController::ChatBaseController;
    void setupChannel(QString, QString, QString, qint64) override {}
    void focusInput() override {}
    void updateReadTime() override {}
};

// The newest message is now; one every 20 minutes before it, so the newest 200 span three days.
qint64 tokenOf(int i)
{
    constexpr qint64 step = 20LL * 60 * 1000 * 10'000;
    static const qint64 newest = QDateTime::currentMSecsSinceEpoch() * 10'000;
    return newest - qint64(kMessages - 1 - i) * step;
}

void fill(fendal::Fendal &f)
{
    auto handle = f.stores().messageDatabase().handle();
    for (int start = 0; start < kMessages; start += 50'000) {
        const int n = std::min(50'000, kMessages - start);
        auto work = [start, n](fendal::sqlite::Connection &db) {
            auto insert = db.prepare(QStringLiteral("INSERT INTO DBMessage (") + fendal::DBMessage::columnList() +
                                     QStringLiteral(") VALUES (") +
                                     QStringLiteral("?,").repeated(int(fendal::DBMessage::schema().columns.size()) - 1) +
                                     QStringLiteral("?)"));
            for (int i = start; i < start + n; ++i) {
                fendal::MessageFields fields;
                fields.channel = kChannel;
                fields.text = QStringLiteral("ordinary chat line number %1 about nothing much").arg(i);
                fields.type = 1;
                fields.status = 1;
                fields.pubTimeServer = tokenOf(i);
                fields.pubTimeLocal = tokenOf(i) - 3;
                fields.sequence = i + 1;
                fields.userUUID = i % 3 ? QStringLiteral("peer-uuid") : QStringLiteral("me-uuid");
                fields.userID = 7;
                fields.userNickName = QStringLiteral("Peer");
                const auto message = fendal::MessageModel::create(QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')), std::move(fields));
                const fendal::DBMessage row = fendal::DatabaseConverter::toDbMessage(*message);
                insert.reset();
                row.bindAll(insert);
                insert.exec();
            }
        };
        testkit::await(handle->run(std::move(work)));
    }
}

void BM_ChatReload(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    // An account of its own for each run: a repetition starts from an empty store again.
    static qint64 lastUser = 1000;
    instances.setMain(testkit::signedInInstance({.userId = ++lastUser}));
    fendal::Fendal &main = *instances.main();
    testkit::await(main.stores().messageDatabase().checkDatabase());
    fill(main);
    fendal::ConversationModel row(kChannel);
    row.name = QStringLiteral("Busy chat");
    row.fromId = QStringLiteral("peer-uuid");
    row.unreadCount = 5;
    row.readTime = tokenOf(kMessages - 6);
    testkit::await(main.stores().conversationDatabase().save(row));

    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    auto *chat = engine.registry().put<ChatPaneController>(
        std::make_unique<BenchChat>(PageContext{engine, &instances, nullptr}, ChatServices{timers, users}));
    auto *base = static_cast<BenchChat *>(chat);
    base->channel = kChannel;
    base->targetId = QStringLiteral("peer-uuid");
    testkit::await(base->getLocalConversationInfo());
    int views = 0;
    QObject::connect(&base->messageList, &fendal::ObservableBase::changed, [&] { ++views; });

    double cpuMs = 0;
    double wallMs = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        testkit::await(base->getLocalMessage());
        cpuMs += threadCpuMs() - cpu;
        wallMs += double(wall.nsecsElapsed()) / 1e6;
    }
    if (base->messageList.size() < 200 || views < 1)
        state.SkipWithError("the reload did not replace the list");
    state.counters["ms_per_reload"] = cpuMs / double(state.iterations());
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["rows"] = double(base->messageList.size());
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatReload)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
