// The host's conversion of a picture to send into a JPEG of at most 4096 pixels a side: the
// largest HEIC it takes (8064 x 6048, one coded image, made once by the benchmark with libheif)
// and a 49-megapixel TIFF, which decodes only at full size. Counters: the rise of the resident
// size's high-water mark over the conversion (`peak_above_start_mib`; the goal is 200 MiB) and
// whether a JPEG was written (`converted`).
#include "bench_main.h"
#include "picture_conversion.h"
#include "process_memory.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> inputs;

// A picture with detail everywhere (no flat areas the coder could skip), coded quickly.
bool writeHeic(const QString &path, int width, int height)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    if (!encoder) {
        heif_context_free(context);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 30);
    heif_encoder_set_parameter(encoder, "preset", "ultrafast");
    heif_image *image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *p = pixels + qsizetype(y) * stride + x * 3;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x ^ y);
        }
    }
    const heif_error encoded = heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    const heif_error written = encoded.code == heif_error_Ok ? heif_context_write_to_file(context, QFile::encodeName(path).constData()) : encoded;
    heif_context_free(context);
    return written.code == heif_error_Ok;
}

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
            if (!writeHeic(inputs->filePath(QStringLiteral("largest.heic")), 8064, 6048))
                throw std::runtime_error("the HEIC picture could not be made");
            QImage scan(7000, 7000, QImage::Format_RGB888);
            scan.fill(Qt::darkCyan);
            if (!scan.save(inputs->filePath(QStringLiteral("scan.tiff")), "TIFF"))
                throw std::runtime_error("the TIFF picture could not be made");
        },
        [] { inputs.reset(); });
}
