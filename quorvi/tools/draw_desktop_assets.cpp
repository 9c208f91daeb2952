// Draws the application icon and synthesises the message and call sounds into quorvi/assets.
// Run once from the repository root after changing a drawing or a sound:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_desktop_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <vector>

using draw_tools::draw;
using draw_tools::stroke;

namespace {

constexpr int kRate = 22050;

// One tone: frequency in Hz, start and length in seconds, a short attack and an exponential decay.
struct Tone {
    double hz;
    double start;
    double length;
    double gain = 0.5;
};

void writeWav(const QString &path, double seconds, const std::vector<Tone> &tones)
{
    const int frames = int(seconds * kRate);
    std::vector<double> mix(frames, 0.0);
    for (const Tone &t : tones) {
        const int from = int(t.start * kRate);
        const int count = int(t.length * kRate);
        for (int i = 0; i < count && from + i < frames; ++i) {
            const double time = double(i) / kRate;
            const double attack = std::min(1.0, time / 0.005);
            const double decay = std::exp(-4.0 * time / t.length);
            // A fundamental with a soft octave gives a bell-like colour.
            const double wave = std::sin(2 * M_PI * t.hz * time) + 0.25 * std::sin(4 * M_PI * t.hz * time);
            mix[from + i] += t.gain * attack * decay * wave / 1.25;
        }
    }
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const double v = std::clamp(mix[i], -1.0, 1.0);
        qToLittleEndian<qint16>(qint16(std::lround(v * 32000)), pcm.data() + 2 * i);
    }
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + pcm.size());
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);         // PCM
    u16(1);         // mono
    u32(kRate);
    u32(kRate * 2); // bytes a second
    u16(2);         // bytes a frame
    u16(16);        // bits a sample
    wav.append("data");
    u32(pcm.size());
    wav.append(pcm);
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(wav);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    // A rounded square in the accent blue with a white speech bubble holding three dots.
    draw(QStringLiteral("quorvi/assets/desktop/images/app_icon_128px.png"), {128, 128}, [](QPainter &p, QRectF box) {
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, QColor(0x4F, 0xA8, 0xF7));
        fill.setColorAt(1, QColor(0x1E, 0x6F, 0xD9));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box.adjusted(4, 4, -4, -4), 28, 28);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(24, 30, 80, 56), 22, 22);
        QPainterPath tail;
        tail.moveTo(40, 80);
        tail.lineTo(32, 100);
        tail.lineTo(58, 84);
        tail.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(bubble.united(tail));
        p.setBrush(QColor(0x1E, 0x6F, 0xD9));
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(46 + 18 * i, 58), 6, 6);
    });

    const QString sounds = QStringLiteral("quorvi/assets/sounds/");
    // A short rising chirp.
    writeWav(sounds + "send_message.wav", 0.18, {{880, 0, 0.08, 0.4}, {1320, 0.06, 0.12, 0.4}});
    // A two-note ding.
    writeWav(sounds + "receive_message.wav", 0.45, {{1046.5, 0, 0.3, 0.45}, {1568, 0.12, 0.33, 0.4}});
    // One ring cycle of an outgoing call, played in a loop: two short double tones and a pause.
    writeWav(sounds + "video_chat_tip_sender.wav", 2.0,
             {{660, 0, 0.35, 0.35}, {880, 0, 0.35, 0.25}, {660, 0.45, 0.35, 0.35}, {880, 0.45, 0.35, 0.25}});
    // Three falling notes.
    writeWav(sounds + "hang_up.wav", 0.6, {{784, 0, 0.2, 0.4}, {622, 0.15, 0.2, 0.4}, {494, 0.3, 0.3, 0.4}});
    // Two rising notes.
    writeWav(sounds + "user_join.wav", 0.4, {{659, 0, 0.18, 0.4}, {988, 0.12, 0.28, 0.4}});
    return 0;
}
