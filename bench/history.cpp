// The chat-history window over a channel of 10,000 stored messages (2,000 of them pictures, the
// rest texts of a few lines with the odd mention). Counters:
// - `ms_to_first_frame`: the window made (its controller registered, the store read, the all
//   tab's rows laid out) until its first frame is painted; goal 150.
// - `ms_per_search`: one keystroke of the search (the keyword grows by a letter, the results and
//   the list are rebuilt, the frame painted); goal 16.
// - `max_frame_ms`: the longest frame while scrolling the all tab and then the picture grid, a
//   wheel step per frame; goal 16.
// The *_cpu twins count the main thread's processor time of the same spans.
#include "bench_main.h"
#include "thread_cpu.h"
#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "features/history/controller/pc_history_record_controller.h"
#include "features/history/tabs/history_tabs.h"
#include "features/history/window/pc_history_record_view.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "message/message_service.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "model/object_id.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

using namespace quorvi;
using bench::threadCpuMs;

namespace {

const QString kChannel = QStringLiteral("ch_1001_3010");

QList<fendal::MessageModelPtr> history()
{
    static const QStringList words{QStringLiteral("morning"), QStringLiteral("meeting"), QStringLiteral("photos"),
                                   QStringLiteral("Weekend"), QStringLiteral("dinner"), QStringLiteral("release"),
                                   QStringLiteral("travel"), QStringLiteral("budget")};
    QList<fendal::MessageModelPtr> rows;
    const qint64 newest = QDateTime::currentMSecsSinceEpoch() * 10'000;
    for (int i = 0; i < 10000; ++i) {
        fendal::MessageFields fields;
        fields.channel = kChannel;
        const bool picture = i % 5 == 0;
        fields.type = picture ? 2 : 1;
        if (picture) {
            fields.url = QStringLiteral("file:///nowhere/%1.png").arg(i);
            fields.extraInfo = QStringLiteral(R"({"smallImageUrl":""})");
        } else {
            fields.text = QStringLiteral("%1 about the %2 and the %3, message %4%5")
                              .arg(words[i % 8], words[(i / 8) % 8], words[(i / 64) % 8])
                              .arg(i)
                              .arg(i % 7 == 0 ? QStringLiteral(" ~`and more") : QString());
            if (i % 7 == 0)
                fields.usersInfos = QStringLiteral(R"(["{\"index\":1,\"name\":\"Alice\"}"])");
        }
        fields.status = 1;
        // An hour apart: the history spans more than a year.
        fields.pubTimeServer = newest - qint64(i) * 36'000'000'000;
        fields.pubTimeLocal = fields.pubTimeServer;
        fields.userUUID = i % 3 ? QStringLiteral("peer-uuid") : QStringLiteral("me-uuid");
        fields.userNickName = i % 3 ? QStringLiteral("Alice") : QStringLiteral("Me");
        rows << fendal::MessageModel::create(fendal::newObjectId(), std::move(fields));
    }
    return rows;
}

// The slowest of `frames` wheel steps, each with its paint; `worstCpu` takes the slowest main-thread time.
double scrollFrames(QAbstractScrollArea *area, QWidget *paint, int frames, double *sum, double *worstCpu)
{
    double worst = 0;
    for (int frame = 0; frame < frames; ++frame) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(area->viewport(), &wheel);
        paint->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        *worstCpu = std::max(*worstCpu, threadCpuMs() - cpu);
        *sum += ms;
    }
    return worst;
}

void BM_History(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    // An account of its own for each run: a repetition starts from an empty store again, not
    // with the earlier run's 10,000 messages beside its own.
    static qint64 lastUser = 1000;
    instances.setMain(testkit::signedInInstance({.userId = ++lastUser}));
    testkit::await(instances.main()->stores().messageDatabase().saveList(history(), false, false));
    const PageContext pages{engine, &instances, nullptr};

    double firstFrame = 0, search = 0, worst = 0, storeRead = 0, listWorst = 0, gridWorst = 0, frameSum = 0;
    double firstFrameCpu = 0, searchCpu = 0, worstCpu = 0;
    qint64 runs = 0, keystrokes = 0;
    for (auto _ : state) {
        {
            // The store's own part of the opening: reading the channel.
            QElapsedTimer read;
            read.start();
            testkit::await(instances.main()->message().fetchChannelMessages(kChannel));
            storeRead += double(read.nsecsElapsed()) / 1e6;
        }
        QElapsedTimer timer;
        timer.start();
        const double openCpu = threadCpuMs();
        auto view = std::make_unique<PcHistoryRecordView>(engine, HistoryRecordParts{pages, {}, {}}, kChannel, QStringList{},
                                                          QStringLiteral("Alice"), false);
        view->resize(1199 - 440, 857 - 138);
        view->show();
        PcHistoryRecordController &h = view->controller();
        while (h.allMessages.isEmpty() && timer.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        view->repaint();
        firstFrame += double(timer.nsecsElapsed()) / 1e6;
        firstFrameCpu += threadCpuMs() - openCpu;
        if (h.allMessages.size() != 10000) {
            state.SkipWithError("the history did not load");
            break;
        }

        // Typing "meeting", a letter per keystroke.
        const QString word = QStringLiteral("meeting");
        for (int i = 1; i <= word.size(); ++i) {
            QElapsedTimer key;
            key.start();
            const double keyCpu = threadCpuMs();
            view->searchField()->setText(word.left(i));
            QCoreApplication::processEvents();
            view->repaint();
            search += double(key.nsecsElapsed()) / 1e6;
            searchCpu += threadCpuMs() - keyCpu;
            ++keystrokes;
        }
        view->searchField()->clear();
        QCoreApplication::processEvents();

        auto *all = qobject_cast<PcListRecordView *>(view->body());
        if (!all) {
            state.SkipWithError("no all tab");
            break;
        }
        listWorst = std::max(listWorst, scrollFrames(all->list(), view.get(), 300, &frameSum, &worstCpu));
        h.tabIndexChange(PcHistorySearchType::picture);
        QCoreApplication::processEvents();
        auto *pictures = qobject_cast<PcPictureRecordView *>(view->body());
        if (!pictures) {
            state.SkipWithError("no picture tab");
            break;
        }
        gridWorst = std::max(gridWorst, scrollFrames(pictures->grid(), view.get(), 300, &frameSum, &worstCpu));
        worst = std::max(listWorst, gridWorst);
        if (pictures->grid()->verticalScrollBar()->value() <= 0)
            state.SkipWithError("the grid did not scroll");
        view.reset();
        QCoreApplication::processEvents();
        ++runs;
    }
    state.counters["ms_to_first_frame"] = firstFrame / double(std::max<qint64>(1, runs));
    state.counters["ms_per_search"] = search / double(std::max<qint64>(1, keystrokes));
    state.counters["max_frame_ms"] = worst;
    state.counters["list_max_frame_ms"] = listWorst;
    state.counters["grid_max_frame_ms"] = gridWorst;
    state.counters["mean_frame_ms"] = frameSum / double(std::max<qint64>(1, runs * 600));
    state.counters["ms_store_read"] = storeRead / double(std::max<qint64>(1, runs));
    state.counters["ms_to_first_frame_cpu"] = firstFrameCpu / double(std::max<qint64>(1, runs));
    state.counters["ms_per_search_cpu"] = searchCpu / double(std::max<qint64>(1, keystrokes));
    state.counters["max_frame_cpu_ms"] = worstCpu;
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_History)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
