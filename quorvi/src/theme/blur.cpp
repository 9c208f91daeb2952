#include "theme/blur.h"

#include "theme/styles.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvi {

namespace {

// A pixel's four channels side by side, so that each step works on all four at once: SSE2
// registers on x86-64 (where every processor has them), the compiler's vector types elsewhere.
#if defined(__SSE2__)
struct Lanes {
    __m128i v;
    Lanes &operator+=(Lanes o)
    {
        v = _mm_add_epi32(v, o.v);
        return *this;
    }
    friend Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_epi32(a.v, b.v)}; }
};

Lanes channels(quint32 pixel)
{
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero), zero)};
}

// The mean of a box's channel sums, truncated as an integer division is. (sum + ½) / n lies at
// least ½ / n away from the next whole number, far beyond a float's rounding for the sums a box
// of up to a few thousand pixels can hold, so the float product truncates to the exact quotient.
struct BoxMean {
    explicit BoxMean(int window) : inverse(_mm_set1_ps(1.0f / float(window))) {}
    quint32 operator()(Lanes sum) const
    {
        const __m128i mean = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum.v), _mm_set1_ps(0.5f)), inverse));
        const __m128i words = _mm_packs_epi32(mean, mean);
        return quint32(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
    __m128 inverse;
};
#else
using Ints4 = qint32 __attribute__((vector_size(16)));
using Floats4 = float __attribute__((vector_size(16)));

struct Lanes {
    Ints4 v;
    Lanes &operator+=(Lanes o)
    {
        v += o.v;
        return *this;
    }
    friend Lanes operator-(Lanes a, Lanes b) { return {a.v - b.v}; }
};

Lanes channels(quint32 pixel)
{
    return {Ints4{qint32(pixel & 0xff), qint32((pixel >> 8) & 0xff), qint32((pixel >> 16) & 0xff), qint32(pixel >> 24)}};
}

// As above: the float product truncates to the exact quotient.
struct BoxMean {
    explicit BoxMean(int window) : inverse(Floats4{} + 1.0f / float(window)) {}
    quint32 operator()(Lanes sum) const
    {
        const Ints4 m = __builtin_convertvector((__builtin_convertvector(sum.v, Floats4) + 0.5f) * inverse, Ints4);
        return quint32(m[0]) | (quint32(m[1]) << 8) | (quint32(m[2]) << 16) | (quint32(m[3]) << 24);
    }
    Floats4 inverse;
};
#endif

// One box pass of width 2r+1 along each row, on premultiplied pixels; `line` holds a row.
void rowPass(QImage &img, int r, std::vector<quint32> &line)
{
    const int w = img.width(), h = img.height();
    const BoxMean mean(2 * r + 1);
    line.resize(size_t(w));
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(img.scanLine(y));
        std::copy(row, row + w, line.begin());
        Lanes sum{};
        for (int i = -r; i <= r; ++i)
            sum += channels(line[std::clamp(i, 0, w - 1)]);
        for (int x = 0; x < w; ++x) {
            row[x] = mean(sum);
            sum += channels(line[std::min(x + r + 1, w - 1)]) - channels(line[std::max(x - r, 0)]);
        }
    }
}

// The same along each column, in place, walking the rows in order (one running sum per column)
// so that memory is read line by line rather than a pixel per line. A row written is still
// needed by the next r rows' sums: its original waits in a ring of r + 1 lines (no copy of the
// whole picture, whose fresh pages cost more than the pass itself).
void columnPass(QImage &img, int r, std::vector<Lanes> &sums, std::vector<quint32> &ring)
{
    const int w = img.width(), h = img.height();
    const BoxMean mean(2 * r + 1);
    const int kept = r + 1;
    sums.assign(size_t(w), Lanes{});
    ring.resize(size_t(w) * size_t(kept));
    // The original of row `y` (clamped to the picture) while rows before `written` are overwritten.
    auto original = [&](int y, int written) {
        y = std::clamp(y, 0, h - 1);
        return y < written ? &ring[size_t(y % kept) * size_t(w)]
                           : reinterpret_cast<const quint32 *>(std::as_const(img).constScanLine(y));
    };
    for (int i = -r; i <= r; ++i) {
        const quint32 *row = original(i, 0);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += channels(row[x]);
    }
    for (int y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<quint32 *>(img.scanLine(y));
        std::copy(out, out + w, ring.begin() + ptrdiff_t(y % kept) * w);
        for (int x = 0; x < w; ++x)
            out[x] = mean(sums[size_t(x)]);
        if (y == h - 1)
            break;
        const quint32 *in = original(y + r + 1, y + 1);
        const quint32 *gone = original(y - r, y + 1);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += channels(in[x]) - channels(gone[x]);
    }
}

} // namespace

void blurInPlace(QImage &image, qreal sigma)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || image.isNull())
        return;
    // Three box passes of this radius have about the variance of the Gaussian.
    const int r = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma / 3 + 1) / 2)));
    std::vector<quint32> line, ring;
    std::vector<Lanes> sums;
    for (int i = 0; i < 3; ++i) {
        rowPass(image, r, line);
        columnPass(image, r, sums, ring);
    }
}

QImage blurred(const QImage &image, qreal sigma)
{
    QImage out = image;
    blurInPlace(out, sigma);
    return out;
}

} // namespace quorvi
