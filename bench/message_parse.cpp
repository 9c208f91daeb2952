// Receive-form payloads parsed into MessageModels, as the realtime connection does for every
// delivered message. Goal: at least 50,000 payloads per second on one core.
#include "bench_main.h"
#include "model/message_model.h"
#include "model/proto_json.h"

#include <QByteArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The samples differ in encoding on purpose: "t" comes as a name and as the number 2, "_p" as a
// string and as a number. In the raw literals the backslashes reach the parser, so "ei" and "us"
// hold JSON text inside a string.
std::vector<QByteArray> samplePayloads()
{
    return {
        R"({"txt":"See you at 5 — 好的","md":{"v":1,"t":"MSG_TEXT","s":1024,"p":17184093120000001,"_p":"17184093123456789","uid":100234,"st":1,"uuid":"3f1c2a9e-5b7d-4e8f-9a0b-1c2d3e4f5a6b","unn":"Ann","avt":"https://cdn.example.com/a/100234.png","isb":0,"sbt":0,"eid":0}})",
        R"({"txt":"","url":"https://cdn.example.com/f/9a8b7c.jpg","fn":"IMG_2041.jpg","fs":2483921,"turl":"https://cdn.example.com/f/9a8b7c_s.jpg","ei":"{\"width\":3024,\"height\":4032,\"smallImageUrl\":\"https://cdn.example.com/f/9a8b7c_s.jpg\"}","md":{"v":1,"t":2,"s":1025,"p":17184093130000001,"_p":17184093133456789,"uid":100235,"st":1,"uuid":"7d2e","unn":"Bob","avt":"","isb":0}})",
        R"({"txt":"@Ann look","rt":"17184093123456789","us":"[\"{\\\"start\\\":0,\\\"end\\\":4,\\\"userId\\\":\\\"100234\\\",\\\"name\\\":\\\"Ann\\\"}\"]","md":{"v":1,"t":"MSG_REPLY","s":1026,"p":17184093140000001,"_p":"17184093143456789","uid":100236,"st":1,"uuid":"9e4f","unn":"Cy","sbt":1}})",
    };
}

void BM_ParseReceivedPayload(benchmark::State &state)
{
    const auto payloads = samplePayloads();
    std::size_t i = 0;
    for (auto _ : state) {
        // A new message each round keeps the previous payload's fields out of this one.
        im::message::pb::ChannelMessage message;
        // The index wraps, so rounds 0, 1, 2, 3 take samples 0, 1, 2, 0 and the rate averages over
        // all three.
        fendal::mergeFromProto3Json(message, payloads[i++ % payloads.size()]);
        auto model = fendal::MessageModel::fromProtoBuf(message);
        benchmark::DoNotOptimize(model);
    }
    // One payload per iteration, so items per second reads directly against the goal: 50,000 per
    // second leaves 20 microseconds each.
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ParseReceivedPayload);

// The realtime client may hand the payload over already decoded.
void BM_ParseDecodedPayload(benchmark::State &state)
{
    std::vector<QJsonObject> payloads;
    // Decoding stays outside the timed loop. Invalid text would become an empty object without an
    // error, so the samples must remain valid JSON.
    for (const QByteArray &text : samplePayloads())
        payloads.push_back(QJsonDocument::fromJson(text).object());
    std::size_t i = 0;
    for (auto _ : state) {
        im::message::pb::ChannelMessage message;
        fendal::mergeFromProto3Json(message, payloads[i++ % payloads.size()]);
        auto model = fendal::MessageModel::fromProtoBuf(message);
        benchmark::DoNotOptimize(model);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ParseDecodedPayload);

} // namespace

int main(int argc, char **argv) { return bench::runBenchmarks(argc, argv); }
