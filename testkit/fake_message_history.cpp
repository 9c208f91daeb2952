/*
 * Answers "core/message/list" from one ordered map per channel, keyed by server time token. add
 * fills the maps, page reads the request's fields, and pageOf selects and cuts the messages. With
 * serve the test supplies the history; serveFromRealtime makes its own and, before answering each
 * request, copies in what the realtime server has received since the last one.
 */
#include "testkit/fake_message_history.h"

#include "pubnub/pubnub_service.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"

#include <QJsonArray>
#include <QPointer>

namespace testkit {

// A message with a token the channel already holds replaces the old one and leaves the size
// unchanged.
void FakeMessageHistory::add(const QJsonObject &message)
{
    auto &channel = m_channels[message.value(QStringLiteral("c")).toString()];
    const qint64 token = message.value(QStringLiteral("_p")).toInteger();
    if (!channel.contains(token))
        ++m_size;
    channel[token] = message;
}

QJsonObject FakeMessageHistory::page(const QJsonObject &request) const
{
    const QString channel = request.value(QStringLiteral("channel")).toString();
    const qint64 from = request.value(QStringLiteral("from")).toInteger();
    const qint64 limit = request.contains(QStringLiteral("limit")) ? request.value(QStringLiteral("limit")).toInteger() : 100;
    const qint64 offset = qMax<qint64>(0, request.value(QStringLiteral("offset")).toInteger());
    const bool asc = request.value(QStringLiteral("asc")).toBool();
    const auto it = m_channels.find(channel);
    // find() leaves the map untouched, so asking for an unknown channel does not create it; the
    // null pointer becomes an empty page.
    return pageOf(it == m_channels.end() ? nullptr : &it->second, from, limit, offset, asc);
}

// `from` itself is excluded in both directions. With tokens 10, 20 and 30 and `from` 20, ascending
// selects 30 and descending selects 10.
QJsonObject FakeMessageHistory::pageOf(const std::map<qint64, QJsonObject> *messages, qint64 from, qint64 limit,
                                       qint64 offset, bool asc)
{
    QList<const QJsonObject *> selected;
    if (messages) {
        if (asc) {
            for (auto m = messages->upper_bound(from); m != messages->end(); ++m)
                selected << &m->second;
        } else {
            // A reverse iterator made from `end` starts at the element before it, so the walk
            // begins with the newest message older than `from`.
            auto end = from > 0 ? messages->lower_bound(from) : messages->end();
            for (auto m = std::make_reverse_iterator(end); m != messages->rend(); ++m)
                selected << &m->second;
        }
    }
    offset = qMax<qint64>(0, offset);
    QJsonArray msgs;
    for (qint64 i = offset; i < selected.size() && i < offset + limit; ++i)
        msgs.append(*selected[i]);
    // With five messages selected and a limit of 2, offset 2 gives 4 < 5, so more follow; offset 4
    // gives 6 < 5, so that page is the last.
    return {{QStringLiteral("msgs"), msgs}, {QStringLiteral("more"), offset + limit < selected.size()}};
}

void FakeMessageHistory::serve(FakeApiServer &api, std::shared_ptr<FakeMessageHistory> history)
{
    api.on(QStringLiteral("core/message/list"),
           [history](const ApiRequest &request) { return ApiReply::ok(history->page(request.jsonObject())); });
}

void FakeMessageHistory::serveFromRealtime(FakeApiServer &api, FakeRealtimeServer &realtime)
{
    // Messages are read into the history as they are asked for, each once.
    auto history = std::make_shared<FakeMessageHistory>();
    // The highest token read so far, kept between requests by the handler. It relies on the server
    // listing its messages in token order.
    auto seen = std::make_shared<qint64>(0);
    // Becomes null when the realtime server is destroyed; requests are then still answered from
    // what was read before.
    QPointer<FakeRealtimeServer> server(&realtime);
    api.on(QStringLiteral("core/message/list"), [history, seen, server](const ApiRequest &request) {
        if (server) {
            const auto messages = server->messages();
            for (const FakeRealtimeServer::Message &m : messages) {
                if (m.timetoken <= *seen || m.type != 0 || m.channel.endsWith(QLatin1String("-pnpres")))
                    continue;
                fendal::RealtimeEnvelope envelope;
                envelope.payload = server->plainPayload(m);
                envelope.channel = m.channel;
                envelope.timetoken = m.timetoken;
                try {
                    history->add(fendal::PubnubService::messageFromEnvelope(envelope)->toJson());
                } catch (...) {
                    // Not a chat message ("ping" and the like): the server keeps no history of it.
                }
            }
            // The mark also moves past skipped messages, so they are not examined again at the
            // next request.
            if (!messages.isEmpty())
                *seen = qMax(*seen, messages.last().timetoken);
        }
        return ApiReply::ok(history->page(request.jsonObject()));
    });
}

} // namespace testkit
