// Scrolling the desktop chat's message list through 300 picture and video rows to the oldest, a
// wheel step per frame, with the event loop run in each frame (pictures decoded on the workers arrive
// there). Half the pictures and thumbnails are the message's own files on disk (decoded within
// the chat's 102,400-byte budget), half come from a fake server on a thread of its own; the
// stand-in world's photographs and the video's thumbnail. Counters: the longest frame
// (`max_frame_ms`: the events, the wheel step, the layout of the rows on screen and the paint of
// the pane), a goal; `mean_frame_ms`; the growth of the resident size's high-water mark over
// the scrolling (`peak_rss_growth_mib`), a goal.
#include "bench_main.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "process_memory.h"
#include "server_thread.h"
#include "testkit/signed_in.h"
#include "testkit/world/world_fixtures.h"
#include "util/safe_path.h"
#include "utils/network_image_loader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

using namespace quorvi;

namespace {

const QStringList kPictures{QStringLiteral("photo-harbour.jpg"), QStringLiteral("photo-lanterns.jpg"),
                            QStringLiteral("photo-square.png"), QStringLiteral("clip-sunrise-thumb.jpg")};

// Each fixture as a file of this installation (a copy per message, as sent files are).
QString ownCopy(const QString &fixture, int index)
{
    QDir().mkpath(fendal::fileFolderPath());
    const QString path = QDir(fendal::fileFolderPath()).filePath(QStringLiteral("m%1-%2").arg(index).arg(fixture));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(testkit::worldFixtureBytes(fixture));
    file.close();
    return QFileInfo(path).canonicalFilePath();
}

QList<fendal::MessageModelPtr> mediaRows(const QString &baseUrl)
{
    QList<fendal::MessageModelPtr> rows;
    const qint64 newest = QDateTime::currentMSecsSinceEpoch() * 10'000;
    for (int i = 0; i < 300; ++i) {
        const QString picture = kPictures.at(i % kPictures.size());
        const testkit::WorldFixture f = testkit::worldFixture(picture);
        const bool video = i % 2 == 1;
        const bool local = (i / 2) % 2 == 0;
        const QString address = baseUrl + QStringLiteral("files/") + picture;
        fendal::MessageFields fields;
        fields.channel = QStringLiteral("c-media");
        fields.text = i % 5 == 0 ? QStringLiteral("caption of row %1").arg(i) : QString();
        fields.type = video ? 3 : 2;
        fields.url = baseUrl + QStringLiteral("files/clip-%1.avi").arg(i);
        fields.pubTimeServer = newest - qint64(i) * 600'000'000;
        fields.userUUID = i % 3 ? QStringLiteral("peer-uuid") : QStringLiteral("me-uuid");
        QJsonObject extra{{QStringLiteral("width"), f.width}, {QStringLiteral("height"), f.height}};
        extra.insert(video ? QStringLiteral("videoThumbUrl") : QStringLiteral("smallImageUrl"), address);
        fields.extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        auto m = fendal::MessageModel::create(QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')), std::move(fields));
        if (local) {
            if (video)
                m->recordedVideoThumbLocalPath = ownCopy(picture, i);
            else
                m->recordedLocalPath = ownCopy(picture, i);
        }
        rows << m;
    }
    return rows;
}

void BM_ChatMediaScroll(benchmark::State &state)
{
    bench::ServerThread server([](testkit::FakeApiServer &s) {
        for (const QString &name : kPictures)
            s.on(QStringLiteral("files/") + name, testkit::ApiReply::text(testkit::worldFixtureBytes(name), "image/jpeg"));
    });
    if (server.baseUrl().isEmpty()) {
        state.SkipWithError("the server did not listen");
        return;
    }
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    NetworkStatusSource network;
    network.networkStatus().set(NetworkStatus::connected);
    auto owned = std::make_unique<PcChatView>(engine, PcChatViewParts{PageContext{engine, &instances, nullptr},
                                                                      ChatServices{timers, users}, network, {}});
    PcChatView &view = *owned;
    view.resize(791, 857);
    view.show();
    PcChatController &chat = view.controller();
    chat.channel = QStringLiteral("c-media");
    const QList<fendal::MessageModelPtr> rows = mediaRows(server.baseUrl());
    ChatMessageListView *list = view.body()->list();
    QCoreApplication::processEvents();

    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    double growth = 0;
    int scrolled = 0;
    for (auto _ : state) {
        // Each pass starts with nothing decoded: every picture is read and decoded again.
        NetworkImageLoader::instance().clear();
        chat.messageList.assign(rows);
        list->jumpTo(0, 0);
        QCoreApplication::processEvents();
        const qint64 before = bench::statusKiB("VmRSS:");
        bench::resetPeak();
        // To the oldest row: until the list stops moving (the row heights it learns on the way
        // extend it).
        int still = 0;
        int last = -1;
        for (int frame = 0; frame < 4000 && still < 20; ++frame) {
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents();
            QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, 120), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            view.repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
            still = list->scrollOffset() == last ? still + 1 : 0;
            last = list->scrollOffset();
        }
        scrolled = std::max(scrolled, list->scrollOffset());
        const qint64 peak = bench::statusKiB("VmHWM:");
        if (before > 0 && peak > 0)
            growth = std::max(growth, double(peak - before) / 1024.0);
    }
    if (list->scrollOffset() <= 0)
        state.SkipWithError("the list did not scroll");
    state.counters["max_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    state.counters["peak_rss_growth_mib"] = growth;
    state.counters["scrolled_px"] = scrolled;
    state.counters["frames"] = double(frames);
    owned.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatMediaScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
