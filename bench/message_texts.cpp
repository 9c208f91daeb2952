// Preview texts of received text messages that carry mentions of the older form ("~`" marks in
// the text, entries with "index" and "name"): the 100 KiB payload of a hostile sender, 25,000
// marks and about 1,400 entries, read the way the message manager reads every received message
// (ChatUtil::getMessageToText, which writes the mentions in). Counter: the slowest preview, ms.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "i18n/translations.h"
#include "model/message_model.h"
#include "utils/chat_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

using namespace fendal;

std::unique_ptr<Fendal> g_fendal;

constexpr int kMarks = 25000;
constexpr qsizetype kPayloadBytes = 100 * 1024;

// The text ("a~`" times kMarks) and entries up to the payload's size, their places spread over
// the text, some beyond it.
MessageModel payload()
{
    QString text;
    for (int i = 0; i < kMarks; ++i)
        text += QStringLiteral("a~`");
    QJsonArray entries;
    qsizetype bytes = text.toUtf8().size() + 2;
    for (int n = 0; bytes < kPayloadBytes; ++n) {
        const QJsonObject entry{{QStringLiteral("index"), QString::number((n * 7919) % (kMarks + 40))},
                                {QStringLiteral("name"), QStringLiteral("u%1").arg(n)}};
        const QString item = QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        entries.append(item);
        bytes += QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact).size() - 1;
    }
    MessageFields fields;
    fields.channel = QStringLiteral("c1");
    fields.text = text;
    fields.usersInfos = QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    fields.type = qint64(MessageType::text);
    return MessageModel(QStringLiteral("0123456789abcdef01234567"), fields);
}

void BM_PreviewOf100KiBMentionPayload(benchmark::State &state)
{
    const MessageModel message = payload();
    quorvi::Translations translations;
    double worst = 0, total = 0;
    qsizetype length = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString text = quorvi::ChatUtil::getMessageToText(message, *g_fendal, translations);
        const double ms = timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(text.constData());
        length = text.size();
        worst = std::max(worst, ms);
        total += ms;
    }
    state.counters["max_ms_per_preview"] = worst;
    state.counters["mean_ms_per_preview"] = total / double(state.iterations());
    state.counters["payload_kib"] = double(message.text->toUtf8().size() + message.usersInfos->toUtf8().size()) / 1024.0;
    state.counters["preview_chars"] = double(length);
}
BENCHMARK(BM_PreviewOf100KiBMentionPayload)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] { g_fendal = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")})); },
        [] { g_fendal.reset(); });
}
