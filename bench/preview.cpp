// The media preview of a chat of 1,000 messages (300 of them pictures and videos, the pictures
// local 1920 x 1080 files): from the click to the preview window's first painted frame, stepping
// to the next picture, and the resident growth over 50 opens and closes. The main window's side,
// the multi-window service and the preview window all run in this process, as in the program.
#include "bench_main.h"
#include "channel/multi_window.h"
#include "channel/multi_window_host.h"
#include "features/preview/main_side/preview_statue_singleton.h"
#include "features/preview/main_side/preview_util.h"
#include "features/preview/window/pc_preview_controller.h"
#include "features/preview/window/pc_preview_view.h"
#include "features/preview/window/preview_widgets.h"
#include "file/file_utils.h"
#include "main/app_engine.h"
#include "main/app_main.h"
#include "process_memory.h"
#include "sub_window/sub_window.h"
#include "sub_window/sub_window_app.h"
#include "testkit/await.h"
#include "utils/network_image_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>

namespace {

using namespace quorvi;

// Runs the event loop until `done` (at most 10 s).
void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Chat {
    QList<fendal::MessageModelPtr> messages;
    QList<fendal::MessageModelPtr> pictures;
};

Chat makeChat()
{
    testkit::await(fendal::FileUtils::setup());
    Chat chat;
    for (int i = 0; i < 1000; ++i) {
        fendal::MessageFields f;
        f.channel = QStringLiteral("g1");
        f.pubTimeServer = 17000000000000000LL + i * 10000;
        f.userUUID = QStringLiteral("peer");
        f.sendStatus = 1;
        if (i % 10 < 3) {
            const bool video = i % 10 == 2;
            f.type = video ? 3 : 2;
            f.url = QStringLiteral("https://files.example/%1.%2").arg(i).arg(video ? QStringLiteral("mp4") : QStringLiteral("jpg"));
            auto m = fendal::MessageModel::create(QStringLiteral("m%1").arg(i), f);
            if (!video) {
                // Each picture is its own file: no step is served by the picture cache.
                QImage image(1920, 1080, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
                const QString path = fendal::FileUtils::fileDir() + QStringLiteral("/p%1.jpg").arg(i);
                image.save(path, "JPEG", 85);
                m->recordedLocalPath = path;
                f.userUUID = QStringLiteral("me");
                m->userUUID = QStringLiteral("me");
                chat.pictures << m;
            }
            chat.messages << m;
        } else {
            f.type = 1;
            f.text = QStringLiteral("message %1").arg(i);
            chat.messages << fendal::MessageModel::create(QStringLiteral("m%1").arg(i), f);
        }
    }
    return chat;
}

// The main window's engine with its preview, and the service whose windows run App's entry.
struct World {
    ChannelMessenger messenger;
    AppEngine engine{AppEngine::Role::main};
    QList<QPointer<QObject>> windows;
    MultiWindowHost host{messenger, [this](const QStringList &args, ChannelMessenger *m) {
                             QObject *o = appMain(args, m);
                             windows << o;
                             return o != nullptr;
                         }};
    PreviewUtil util{PageContext{engine}, &messenger};

    World() { engine.root()->resize(1199, 857); }
    PcPreviewView *page() const
    {
        auto *sub = windows.isEmpty() ? nullptr : qobject_cast<SubWindowApp *>(windows.last().data());
        return sub ? sub->page()->preview() : nullptr;
    }
    // Waits for the picture and paints one frame of the window.
    void firstFrame(const QString &url)
    {
        waitFor([&] {
            PcPreviewView *p = page();
            return p && p->imageView() && p->imageView()->source() == url
                && p->imageView()->state() != PreviewImageView::State::loading;
        });
        QWidget *top = page()->window();
        QImage frame(top->size(), QImage::Format_ARGB32_Premultiplied);
        top->render(&frame);
    }
};

void BM_ClickToFirstFrame(benchmark::State &state)
{
    const Chat chat = makeChat();
    World world;
    double total = 0, worst = 0, opened = 0;
    int n = 0, i = 0;
    for (auto _ : state) {
        const fendal::MessageModelPtr clicked = chat.pictures.at((i++ * 37) % chat.pictures.size());
        NetworkImageLoader::instance().clear();
        QElapsedTimer timer;
        timer.start();
        testkit::await(world.util.openPreview(clicked, chat.messages));
        opened += timer.nsecsElapsed() / 1e6;
        world.firstFrame(clicked->localPath());
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
        ++n;
    }
    state.counters["ms_to_first_frame"] = n ? total / n : 0;
    // Of which the window is made, placed and shown (the rest: the picture decoded and painted).
    state.counters["ms_to_window_shown"] = n ? opened / n : 0;
    state.counters["max_ms"] = worst;
}
BENCHMARK(BM_ClickToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StepToNext(benchmark::State &state)
{
    const Chat chat = makeChat();
    World world;
    testkit::await(world.util.openPreview(chat.pictures.first(), chat.messages));
    world.firstFrame(chat.pictures.first()->localPath());
    double total = 0, worst = 0;
    int n = 0;
    for (auto _ : state) {
        PcPreviewController &c = world.page()->controller();
        // Videos between the pictures are stepped over as the user would, without timing them.
        do {
            testkit::await(c.getNext());
        } while (c.data.type != PreviewData::picture && c.data.next);
        QElapsedTimer timer;
        timer.start();
        testkit::await(c.getNext());
        while (c.data.type != PreviewData::picture && c.data.next)
            testkit::await(c.getNext());
        world.firstFrame(c.data.url);
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
        ++n;
    }
    state.counters["ms_per_step"] = n ? total / n : 0;
    state.counters["max_ms"] = worst;
}
BENCHMARK(BM_StepToNext)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_OpenAndCloseFiftyTimes(benchmark::State &state)
{
    const Chat chat = makeChat();
    World world;
    auto openClose = [&](int i) {
        const fendal::MessageModelPtr clicked = chat.pictures.at(i % 10);
        testkit::await(world.util.openPreview(clicked, chat.messages));
        world.firstFrame(clicked->localPath());
        testkit::await(world.util.state()->cancelCurrentWindow());
        settle(1);
    };
    // The first openings fill the caches (the ten pictures decoded in the picture component's
    // memory cache); the growth after them is what each preview leaves behind.
    for (int i = 0; i < 10; ++i)
        openClose(i);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 before = bench::statusKiB("VmRSS:");
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            openClose(i);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(20);
    state.counters["rss_growth_mib"] = (bench::statusKiB("VmRSS:") - before) / 1024.0;
    state.counters["rss_before_mib"] = before / 1024.0;
}
BENCHMARK(BM_OpenAndCloseFiftyTimes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
