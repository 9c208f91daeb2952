// The main window's conversation pane over 5,000 stored rows (100 pinned, 300 with drafts), each
// with an avatar from the picture cache (200 different pictures, decoded on the workers):
//   first_frame_ms   from opening the main page to the window's first painted frame with the
//                    filled list (the store's read on its worker included);
//   max_frame_ms     the slowest frame while scrolling through every row, half a row a frame;
//   reload_ui_ms     the main thread's share of a reload: the new rows handed to the view and the
//                    next frame painted (the store's read runs on its worker);
//   rss_growth_mib   resident memory after scrolling through all rows, over what it was before.
// The *_cpu_ms twins count the main thread's processor time of the same spans, which the load of
// a shared machine stretches less than the wall clock.
#include "bench_main.h"
#include "sign_out.h"
#include "quiet_desktop.h"
#include "process_memory.h"

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/pc_conversation_list.h"
#include "file/network_image_cache.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <ctime>

namespace {

constexpr int kRows = 5000;
constexpr int kPinned = 100;
constexpr int kDrafts = 300;
constexpr int kPictures = 200;
constexpr int kStepPx = 32;

using bench::threadCpuMs;

using bench::QuietDesktop;

QString pictureUrl(int i) { return QStringLiteral("https://avatars.example/c/%1.jpg").arg(i % kPictures); }

void seedPictures()
{
    QDir().mkpath(QFileInfo(fendal::NetworkImageCache::cachePathFor(QStringLiteral("x"))).path());
    for (int i = 0; i < kPictures; ++i) {
        QImage picture(160, 160, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 150, 210));
        QPainter p(&picture);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(80, 66), 32, 32);
        p.end();
        picture.save(fendal::NetworkImageCache::cachePathFor(pictureUrl(i)), "JPG", 85);
    }
}

QList<fendal::ConversationModel> makeRows(qint64 nowToken)
{
    QList<fendal::ConversationModel> rows;
    for (int i = 0; i < kRows; ++i) {
        fendal::ConversationModel row(i % 7 == 0 ? QStringLiteral("g%1").arg(100000 + i) : QStringLiteral("ch%1").arg(100000 + i));
        row.name = QStringLiteral("Conversation %1 · 会话").arg(i);
        row.fromId = QString::number(100000 + i);
        row.avatar = pictureUrl(i);
        row.time = nowToken - qint64(i) * 600'000'000;
        row.isTop = i < kPinned ? 1 : 0;
        row.isMute = i % 11 == 0 ? 1 : 0;
        row.isAtMe = i % 13 == 0 ? 1 : 0;
        row.unreadCount = i % 5 == 0 ? i % 140 : 0;
        if (i >= kPinned && i < kPinned + kDrafts)
            row.draft = QStringLiteral(R"({"text":"draft %1","atFriends":[]})").arg(i);
        fendal::MessageModel last(QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')),
                                  {.channel = row.channel, .text = QStringLiteral("message %1 with some words").arg(i), .type = 1});
        row.lastMessage = QString::fromUtf8(QJsonDocument(last.toJson()).toJson(QJsonDocument::Compact));
        row.content = QStringLiteral("message %1 with some words").arg(i);
        rows << row;
    }
    return rows;
}

void pump() { QApplication::processEvents(); }

void BM_ConversationPane(benchmark::State &state)
{
    static const bool seeded = (seedPictures(), true);
    (void)seeded;
    double firstFrame = 0, firstFrameCpu = 0, worst = 0, worstCpu = 0, reloadUi = 0, rssGrowth = 0;
    for (auto _ : state) {
        auto desktop = std::make_unique<QuietDesktop>();
        quorvi::MainWindowApp owner(quorvi::MainWindowApp::Options{.desktop = std::move(desktop)});
        owner.fendalManager().setMain(testkit::signedInInstance({.userId = 1001, .uuid = QStringLiteral("bench-uuid"),
                                                                 .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")}));
        const auto signedOut = bench::signOutAtEnd(owner);
        fendal::Fendal &main = *owner.fendalManager().main();
        const QList<fendal::ConversationModel> rows = makeRows(QDateTime::currentMSecsSinceEpoch() * 10000);
        for (const fendal::ConversationModel &row : rows)
            testkit::await(main.stores().conversationDatabase().save(row));
        owner.window()->resize(1199, 857);
        owner.window()->show();
        pump();
        // Stands for the window's backing store, which exists before the page opens: made and
        // touched before the timing, so that the first frame is not charged the fresh memory.
        QImage frame(owner.window()->size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);

        // Opening the page to the first painted frame of the filled list.
        QElapsedTimer timer;
        timer.start();
        const double openCpu = threadCpuMs();
        owner.engine().router()->offAllNamed(quorvi::RoutePages::pcMain);
        auto *controller = owner.engine().registry().find<quorvi::PcConversationController>();
        quorvi::PcConversationList *list = owner.window()->findChild<quorvi::PcConversationList *>();
        while (controller->conversationList.size() < kRows)
            pump();
        // The window's first frame: the page's every pane, the side menu and the filled list.
        owner.window()->render(&frame);
        firstFrame = std::max(firstFrame, timer.nsecsElapsed() / 1e6);
        firstFrameCpu = std::max(firstFrameCpu, threadCpuMs() - openCpu);

        // Scrolling through every row.
        pump();
        const qint64 rssBefore = bench::statusKiB("VmRSS:");
        QScrollBar *bar = list->verticalScrollBar();
        for (int y = kStepPx; y <= bar->maximum() + kStepPx; y += kStepPx) {
            QElapsedTimer step;
            step.start();
            const double cpu = threadCpuMs();
            bar->setValue(y);
            pump();
            list->viewport()->render(&frame);
            worst = std::max(worst, step.nsecsElapsed() / 1e6);
            worstCpu = std::max(worstCpu, threadCpuMs() - cpu);
        }
        rssGrowth = std::max(rssGrowth, (bench::statusKiB("VmRSS:") - rssBefore) / 1024.0);

        // A reload with one row moved to the top of the unpinned ones: the main thread's share.
        QList<fendal::ConversationModel> reloaded = controller->conversationList.value();
        reloaded.move(kRows - 1, kPinned);
        reloaded[kPinned].content = QStringLiteral("a new message");
        bar->setValue(bar->maximum() / 2);
        pump();
        const double cpu0 = threadCpuMs();
        controller->conversationList.assign(reloaded);
        list->viewport()->render(&frame);
        reloadUi = std::max(reloadUi, threadCpuMs() - cpu0);
    }
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["first_frame_cpu_ms"] = firstFrameCpu;
    state.counters["max_frame_ms"] = worst;
    state.counters["max_frame_cpu_ms"] = worstCpu;
    state.counters["reload_ui_ms"] = reloadUi;
    state.counters["rss_growth_mib"] = rssGrowth;
}
BENCHMARK(BM_ConversationPane)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
