// The host's conversion of a picture to send into a JPEG of at most 4096 pixels a side: the
// largest HEIC it takes (8064 x 6048, one coded image, made once by the benchmark with libheif)
// and a 49-megapixel TIFF, which decodes only at full size. Counters: the rise of the resident
// size's high-water mark over the conversion (`peak_above_start_mib`; the goal is 200 MiB) and
// whether a JPEG was written (`converted`).
#include "bench_main.h"
#include "../host/tests/channels/heic_picture.h"
#include "picture_conversion.h"
#include "process_memory.h"

#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> inputs;

void convert(benchmark::State &state, const QString &source)
{
    double peakMiB = 0;
    bool converted = true;
    for (auto _ : state) {
        QTemporaryDir documents;
        bench::resetPeak();
        const qint64 start = bench::statusKiB("VmRSS:");
        const QString jpeg = host::convertPictureToJpeg(source, documents.path());
        peakMiB = std::max(peakMiB, double(bench::statusKiB("VmHWM:") - start) / 1024.0);
        converted = converted && !jpeg.isEmpty() && QImage(jpeg).width() == host::kMaxOutputSide;
    }
    state.counters["peak_above_start_mib"] = peakMiB;
    state.counters["converted"] = converted ? 1 : 0;
}

void BM_LargestHeic(benchmark::State &state)
{
    convert(state, inputs->filePath(QStringLiteral("largest.heic")));
}
BENCHMARK(BM_LargestHeic)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FortyNineMegapixelTiff(benchmark::State &state)
{
    convert(state, inputs->filePath(QStringLiteral("scan.tiff")));
}
BENCHMARK(BM_FortyNineMegapixelTiff)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QGuiApplication>(
        argc, argv,
        [] {
            inputs = std::make_unique<QTemporaryDir>();
            QFile heic(inputs->filePath(QStringLiteral("largest.heic")));
            const QByteArray coded = hosttest::makeHeic(8064, 6048, true);
            if (coded.isEmpty() || !heic.open(QIODevice::WriteOnly) || heic.write(coded) != coded.size())
                throw std::runtime_error("the HEIC picture could not be made");
            heic.close();
            QImage scan(7000, 7000, QImage::Format_RGB888);
            scan.fill(Qt::darkCyan);
            if (!scan.save(inputs->filePath(QStringLiteral("scan.tiff")), "TIFF"))
                throw std::runtime_error("the TIFF picture could not be made");
        },
        [] { inputs.reset(); });
}
