// Preview texts of received text messages that carry mentions of the older form ("~`" marks in
// the text, entries with "index" and "name"): the 100 KiB payload of a hostile sender, 25,000
// marks and about 1,400 entries, read the way the message manager reads every received message
// (ChatUtil::getMessageToText, which writes the mentions in). Counter: the slowest preview, ms.
#include "bench_main.h"
#include "testkit/await.h"
#include "testkit/world/hostile_payloads.h"
#include "config/fendal.h"
#include "i18n/translations.h"
#include "model/message_model.h"
#include "utils/chat_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

using namespace fendal;

std::unique_ptr<Fendal> g_fendal;

// The hostile payload of the older mention form (testkit's), as a received text message.
MessageModel payload()
{
    const testkit::HostileText hostile = testkit::legacyMentionPayload();
    MessageFields fields;
    fields.channel = QStringLiteral("c1");
    fields.text = hostile.text;
    fields.usersInfos = hostile.usersInfos;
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
