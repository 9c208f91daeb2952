// A painted list of 1,000 rows with avatars from the picture cache, scrolled through once per
// iteration: every frame is timed (its painting, plus the event-loop turn that takes finished
// decodes in). The disk cache holds every avatar; the memory cache starts empty each pass, so
// the pass also decodes all of them on the workers. Counter: the slowest frame.
#include "bench_main.h"
#include "file/network_image_cache.h"
#include "im_widgets/avatar_painter.h"
#include "utils/network_image_loader.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

// At 64 px a row the list is 64,000 px tall, so a pass in steps of 32 px takes just under 2,000
// frames.
constexpr int kRows = 1000;

using bench::threadCpuMs;
constexpr int kRowHeight = 64;
constexpr int kAvatar = 44;
// A quick scroll: half a row a frame.
constexpr int kStepPx = 32;

// Draws a row straight from the model's URL string. The painter is borrowed, not owned, so it must
// outlive the view that this delegate belongs to.
class AvatarRowDelegate : public QStyledItemDelegate {
public:
    explicit AvatarRowDelegate(quorvi::AvatarPainter *avatars, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_avatars(avatars)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {360, kRowHeight}; }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const QString url = index.data().toString();
        // Centred in the row: (64 - 44) / 2 leaves 10 px above and below. The text starts at 16 +
        // 44 + 12 = 72 px.
        m_avatars->paint(*p, QRectF(r.left() + 16, r.top() + (kRowHeight - kAvatar) / 2.0, kAvatar, kAvatar), url,
                         kAvatar / 2.0, false, p->device()->devicePixelRatioF());
        p->setPen(Qt::black);
        p->drawText(r.adjusted(16 + kAvatar + 12, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    QStringLiteral("Member %1").arg(index.row()));
    }

private:
    quorvi::AvatarPainter *m_avatars;
};

// Writes a JPEG for each row at the path the cache gives for its URL. The folder is made first,
// because QImage::save does not create one; the URL "x" serves only to learn where it is.
QStringList seedAvatars()
{
    QStringList urls;
    QDir().mkpath(QFileInfo(fendal::NetworkImageCache::cachePathFor(QStringLiteral("x"))).path());
    for (int i = 0; i < kRows; ++i) {
        const QString url = QStringLiteral("https://avatars.example/u/%1.jpg").arg(i);
        QImage picture(256, 256, QImage::Format_RGB32);
        // 37 shares no factor with 360, so a hue comes back only after 360 rows; row 10 gets 370 %
        // 360 = 10.
        picture.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        QPainter p(&picture);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(128, 110), 50, 50);
        p.end();
        picture.save(fendal::NetworkImageCache::cachePathFor(url), "JPG", 85);
        urls << url;
    }
    return urls;
}

void BM_ScrollAvatarList(benchmark::State &state)
{
    // Static, so that the files are written once even if the library calls this function again,
    // and ahead of the loop, so that writing them is not timed.
    static const QStringList urls = seedAvatars();
    QStringListModel model(urls);
    double worst = 0, worstCpu = 0, total = 0;
    int frames = 0, slow = 0;
    for (auto _ : state) {
        quorvi::NetworkImageLoader::instance().clear();
        // Declared before the view, so that it is destroyed after the view and the delegate that
        // points to it.
        quorvi::AvatarPainter avatars;
        QListView view;
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setItemDelegate(new AvatarRowDelegate(&avatars, &view));
        view.setModel(&model);
        view.resize(400, 720);
        view.show();
        // Repaints the rows when the painter reports a change; the update is only posted, so a
        // later event-loop turn carries it out.
        QObject::connect(&avatars, &quorvi::AvatarPainter::changed, view.viewport(), qOverload<>(&QWidget::update));
        QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = view.verticalScrollBar();
        // Opening the list is not a scroll frame.
        QApplication::processEvents();
        view.viewport()->render(&frame);
        // The bound lies one step past the end because the maximum need not be a multiple of 32,
        // and setValue clamps. With a maximum of 100, y runs 32, 64, 96, 128 and the last frame
        // shows position 100.
        for (int y = kStepPx; y <= bar->maximum() + kStepPx; y += kStepPx) {
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = threadCpuMs();
            bar->setValue(y);
            QApplication::processEvents();
            view.viewport()->render(&frame);
            const double ms = timer.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            worstCpu = std::max(worstCpu, threadCpuMs() - cpu0);
            slow += ms >= 16 ? 1 : 0;
            total += ms;
            ++frames;
        }
    }
    // The figures run on over all iterations, so the maximum is the slowest frame of the three
    // passes together.
    state.counters["max_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["frames"] = frames;
    state.counters["frames_over_16ms"] = slow;
    state.counters["max_frame_cpu_ms"] = worstCpu;
}
BENCHMARK(BM_ScrollAvatarList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Set before runBenchmarks constructs the QApplication, which picks its platform plugin at
    // that moment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
