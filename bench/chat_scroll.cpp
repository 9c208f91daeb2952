// Scrolling the desktop chat's message list through 5,000 loaded messages, a wheel step per
// frame, with the list replaced by a reload (new message objects, the same rows) every 300 ms of
// scrolling (18 frames of 16 ms). Counter: the longest frame (`max_frame_ms`: the wheel step,
// the layout of the rows on screen and the paint of the pane), the goal; `mean_frame_ms`.
//
// Building the message rows of the stand-in world's chat of every kind, as the list makes them
// for rows coming on screen: a new row (made, filled and measured at the pane's width) and a
// recycled row of the same kind filled with another message, in main-thread CPU time. Counters:
// the slowest new row (`max_row_build_ms`), the goal; `mean_row_build_ms`; the slowest refill
// (`max_row_rebind_ms`); the slowest new row in wall time (`max_row_build_wall_ms`).
#include "bench_main.h"
#include "engine/controller_registry.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/rows/pc_chat_row_factory.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/chat_fixture.h"
#include "testkit/signed_in.h"
#include "testkit/world/world.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace quorvi;

namespace {

QList<fendal::MessageModelPtr> loaded(int generation)
{
    QList<fendal::MessageModelPtr> rows;
    const qint64 newest = QDateTime::currentMSecsSinceEpoch() * 10'000;
    for (int i = 0; i < 5000; ++i) {
        fendal::MessageFields fields;
        fields.channel = QStringLiteral("c-busy");
        fields.text = QStringLiteral("ordinary chat line number %1 about nothing much (%2)").arg(i).arg(generation);
        fields.type = 1;
        fields.pubTimeServer = newest - qint64(i) * 600'000'000;
        fields.userUUID = i % 3 ? QStringLiteral("peer-uuid") : QStringLiteral("me-uuid");
        rows << fendal::MessageModel::create(QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')), std::move(fields));
    }
    return rows;
}

void BM_ChatScroll(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    NetworkStatusSource network;
    network.networkStatus().set(NetworkStatus::connected);
    auto owned = std::make_unique<PcChatView>(engine, PcChatViewParts{PageContext{engine, &instances, nullptr}, ChatServices{timers, users}, network, {}});
    PcChatView &view = *owned;
    view.resize(791, 857);
    view.show();
    PcChatController &chat = view.controller();
    chat.channel = QStringLiteral("c-busy");
    const QList<fendal::MessageModelPtr> reloads[2] = {loaded(0), loaded(1)};
    chat.messageList.assign(reloads[0]);
    ChatMessageListView *list = view.body()->list();
    QCoreApplication::processEvents();

    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        list->jumpTo(0, 0);
        for (int frame = 0; frame < 1500; ++frame) {
            QElapsedTimer timer;
            timer.start();
            if (frame % 18 == 17)
                chat.messageList.assign(reloads[(frame / 18) % 2]);
            QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, 120), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            view.repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
    }
    if (list->scrollOffset() <= 0)
        state.SkipWithError("the list did not scroll");
    state.counters["max_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    // The pane goes before the window's controllers, as in the main window.
    owned.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

using bench::threadCpuMs;

void BM_RowBuild(benchmark::State &state)
{
    testkit::World world(testkit::WorldOptions{.nowMs = QDateTime::currentMSecsSinceEpoch()});
    const testkit::ChatFixture fixture(world);
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    engine.root()->resize(1199, 857);
    engine.root()->show();
    FendalManager instances;
    instances.setMain(testkit::signedInInstance({.uuid = fixture.me().userUUid}));
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    for (const fendal::UserModel &user : fixture.friends())
        users.updateUserInfo(user);
    const QString channel = fixture.everyKindChannel();
    auto *chat = engine.registry().put<ChatPaneController>(
        std::make_unique<PcChatController>(PageContext{engine, &instances, nullptr}, ChatServices{timers, users}));
    chat->channel = channel;
    PcChatRowFactory factory(engine, &instances, *chat, users);

    // The messages as the chat holds them: replies with their quoted message, reactions on theirs.
    QList<fendal::MessageModelPtr> messages;
    QHash<qint64, fendal::MessageModelPtr> byToken;
    for (const fendal::MessageModelPtr &m : fixture.messages(channel)) {
        byToken.insert(m->pubTimeServer.value_or(0), m);
        if (m->messageType() == fendal::MessageType::emojiReply) {
            if (auto target = byToken.value(m->refPubToken.value_or(QString()).toLongLong())) {
                if (!target->emojiReplies)
                    target->emojiReplies.emplace();
                target->emojiReplies->push_back(m);
            }
            continue;
        }
        if (m->messageType() == fendal::MessageType::reply)
            m->replyMsg = byToken.value(m->refPubToken.value_or(QString()).toLongLong());
        messages << m;
    }
    constexpr int kWidth = 791;
    double worst = 0;
    double total = 0;
    double worstRebind = 0;
    double worstWall = 0;
    qint64 built = 0;
    // Fonts, icons and styles load at their first use: one pass of every row before measuring.
    // Those rows stay (hidden) while the others are built, as the list keeps rows on screen and
    // recycled ones: with no row of a kind alive anywhere, the toolkit lets go of what only that
    // kind used, and the next such row pays to make it again (3–5 ms for the first notice).
    QList<QWidget *> warm;
    for (int i = 0; i < messages.size(); ++i) {
        QWidget *row = factory.create(factory.kindOf(*messages.at(i)), engine.root());
        factory.bind(row, messages.at(i), i);
        row->setGeometry(0, 0, kWidth, std::max(row->heightForWidth(kWidth), 1));
        warm << row;
    }
    engine.root()->repaint();
    for (QWidget *row : std::as_const(warm))
        row->hide();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QList<QWidget *> made;
        QHash<int, QWidget *> byKind;
        for (int i = 0; i < messages.size(); ++i) {
            const fendal::MessageModelPtr &m = messages.at(i);
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            const int kind = factory.kindOf(*m);
            QWidget *row = factory.create(kind, engine.root());
            factory.bind(row, m, i);
            const int h = row->heightForWidth(kWidth);
            row->setGeometry(0, 0, kWidth, std::max(h, 1));
            const double ms = threadCpuMs() - cpuStart;
            worst = std::max(worst, ms);
            worstWall = std::max(worstWall, double(timer.nsecsElapsed()) / 1e6);
            total += ms;
            ++built;
            made << row;
            // A row of this kind made before takes this message, as a recycled row does.
            if (QWidget *earlier = byKind.value(kind)) {
                const double again = threadCpuMs();
                factory.bind(earlier, m, i);
                (void)earlier->heightForWidth(kWidth);
                worstRebind = std::max(worstRebind, threadCpuMs() - again);
            }
            byKind.insert(kind, row);
        }
        state.PauseTiming();
        qDeleteAll(made);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    qDeleteAll(warm);
    QCoreApplication::processEvents();
    if (built == 0)
        state.SkipWithError("no rows were built");
    state.counters["max_row_build_ms"] = worst;
    state.counters["mean_row_build_ms"] = total / double(std::max<qint64>(1, built));
    state.counters["max_row_rebind_ms"] = worstRebind;
    state.counters["max_row_build_wall_ms"] = worstWall;
    state.counters["rows"] = double(messages.size());
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RowBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
