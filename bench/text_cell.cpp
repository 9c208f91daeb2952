// The text cell of a long message: a 4,000-character text with 50 links and 20 mentions is split
// into spans, made into its cell and laid out at a bubble's width, once per iteration.
// Counter: ms_per_cell, the main thread's CPU time for one cell (what it costs the event loop,
// without the time other processes of a busy machine take from it).
#include "bench_main.h"

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "main/app_engine.h"
#include "theme/styles.h"
#include "manager/fendal_manager.h"
#include "utils/im_file_util.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

namespace {

constexpr int kLength = 4000;
constexpr int kLinks = 50;
constexpr int kMentions = 20;
constexpr int kBubbleWidth = 420;

using bench::threadCpuMs;

class NoLauncher : public quorvi::UrlLauncher {
public:
    bool openUrl(const QUrl &) override { return false; }
};

// The text and its mention list: words, every so often a link or a mention, up to the length.
fendal::MessageModelPtr longMessage()
{
    QString text;
    QJsonArray mentions;
    int links = 0;
    int people = 0;
    int n = 0;
    while (text.size() < kLength) {
        ++n;
        if (n % 3 == 0 && links < kLinks) {
            text += QStringLiteral("https://example.com/docs/page-%1?x=%2 ").arg(links).arg(n);
            ++links;
        } else if (n % 5 == 0 && people < kMentions) {
            const QString name = QStringLiteral("member%1").arg(people);
            const qsizetype start = text.size();
            text += QLatin1Char('@') + name + QLatin1Char(' ');
            mentions.append(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("start"), start},
                                                                        {QStringLiteral("end"), start + name.size() + 1},
                                                                        {QStringLiteral("userId"), QString::number(people)},
                                                                        {QStringLiteral("name"), name}})
                                                  .toJson(QJsonDocument::Compact)));
            ++people;
        } else {
            text += QStringLiteral("word%1 ").arg(n % 31);
        }
    }
    text.truncate(kLength);
    if (links < kLinks || people < kMentions)
        throw std::runtime_error("the text holds too few links or mentions");
    return fendal::MessageModel::create(QStringLiteral("long"),
                                        fendal::MessageFields{.text = text,
                                                              .usersInfos = QString::fromUtf8(QJsonDocument(mentions).toJson(QJsonDocument::Compact)),
                                                              .type = 1});
}

std::unique_ptr<quorvi::AppEngine> engine;
std::unique_ptr<quorvi::FendalManager> instances;
std::unique_ptr<quorvi::IMFileUtil> files;
std::unique_ptr<quorvi::ChatCellContext> context;

void BM_TextCell(benchmark::State &state)
{
    const fendal::MessageModelPtr message = longMessage();
    QWidget window;
    window.resize(1199, 857);
    // The theme's fonts, as every window of the application has them.
    quorvi::AppTheme::applyTo(&window);
    double totalMs = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        auto *cell = new quorvi::CommonChatTextBody(*context, message, &window);
        const int height = cell->heightForWidth(kBubbleWidth);
        cell->setGeometry(0, 0, kBubbleWidth, height);
        benchmark::DoNotOptimize(cell->sizeHint());
        totalMs += threadCpuMs() - start;
        delete cell;
    }
    state.counters["ms_per_cell"] = totalMs / double(state.iterations());
}
BENCHMARK(BM_TextCell)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(
        argc, argv,
        [] {
            engine = std::make_unique<quorvi::AppEngine>(quorvi::WindowContext::Role::main);
            instances = std::make_unique<quorvi::FendalManager>();
            files = std::make_unique<quorvi::IMFileUtil>(std::make_unique<NoLauncher>());
            context = std::make_unique<quorvi::ChatCellContext>(*engine, *instances, *files);
        },
        [] {
            context.reset();
            files.reset();
            instances.reset();
            engine.reset();
        });
}
