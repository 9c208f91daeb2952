/*
 * Plays the message back end on top of the fake API server. A posted body is parsed into a
 * protobuf message, published under a growing token and, for a send, kept as the server's copy.
 * Sends and edits draw on the same token counter, so their order of arrival shows in their tokens.
 */
#include "testkit/fake_chat_server.h"

#include "model/message_model.h"
#include "model/proto_json.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"

namespace testkit {

namespace {
im::message::pb::ChannelMessage contentOf(const QJsonObject &body)
{
    im::message::pb::ChannelMessage content;
    fendal::mergeFromProto3Json(content, body.value(QStringLiteral("content")).toObject());
    return content;
}
} // namespace

std::shared_ptr<FakeChatServer> FakeChatServer::install(FakeApiServer &api, FakeRealtimeServer *realtime)
{
    auto server = std::make_shared<FakeChatServer>();
    server->m_realtime = realtime;
    // Both handlers capture the shared pointer, so the server lives as long as either handler
    // does, even if the caller drops the returned one.
    api.on(QStringLiteral("core/message/send"), [server](const ApiRequest &request) {
        try {
            return ApiReply::ok(QJsonObject{{QStringLiteral("msg"), server->send(request.jsonObject())}});
        } catch (...) {
            return ApiReply::status(90003, QStringLiteral("bad message"));
        }
    });
    api.on(QStringLiteral("core/message/edit"), [server](const ApiRequest &request) {
        try {
            server->edit(request.jsonObject());
            return ApiReply::ok();
        } catch (...) {
            return ApiReply::status(90003, QStringLiteral("bad edit"));
        }
    });
    return server;
}

qint64 FakeChatServer::publish(const QString &uuid, const QString &channel, const QJsonObject &content)
{
    // The token always grows: with 17000000000000005 as the last one, a realtime result of
    // 17000000000000003 yields 17000000000000006. Without a realtime server, or once it is
    // destroyed and the QPointer is null, tokens just count up by one.
    if (m_realtime)
        m_lastToken = qMax(m_lastToken + 1, m_realtime->publishAs(uuid, channel, content));
    else
        ++m_lastToken;
    return m_lastToken;
}

QJsonObject FakeChatServer::send(const QJsonObject &body)
{
    const QString channel = body.value(QStringLiteral("channel")).toString();
    const im::message::pb::ChannelMessage content = contentOf(body);
    const QString uuid = QString::fromStdString(content.meta_data().user_uuid());
    // A missing "pubtime_local" reads as 0, so two such messages from one sender on one channel
    // count as the same message.
    const QString key = uuid + QLatin1Char('|') + channel + QLatin1Char('|') + QString::number(content.meta_data().pubtime_local());
    if (m_byKey.contains(key))
        return m_byKey.value(key);
    const qint64 token = publish(uuid, channel, body.value(QStringLiteral("content")).toObject());
    fendal::MessageModelPtr copy = fendal::MessageModel::fromProtoBuf(content);
    copy->channel = channel;
    copy->pubTimeServer = token;
    // A channel seen for the first time starts from 0, so its first message gets 1. Edits take no
    // number.
    copy->sequence = ++m_sequences[channel];
    copy->status = 1;
    const QJsonObject json = copy->toJson();
    m_byKey.insert(key, json);
    m_stored.append(json);
    return json;
}

void FakeChatServer::edit(const QJsonObject &body)
{
    const QString channel = body.value(QStringLiteral("channel")).toString();
    im::message::pb::ChannelMessage content = contentOf(body);
    im::message::pb::MetaData *meta = content.mutable_meta_data();
    // The edit names the message it replaces; its content keeps the kind the message shows.
    if (meta->sub_type() == 0)
        meta->set_sub_type(int(meta->type()));
    // Must follow the copy into sub_type, which would otherwise receive the edit type. A message
    // of type 2 with sub_type 0 leaves with sub_type 2.
    meta->set_type(im::message::pb::MSG_EDIT);
    // toInteger keeps all 64 bits; tokens of this size exceed 2^53, where a double loses
    // exactness. A missing "msg_pub" becomes "0".
    content.set_ref_pubtoken(std::to_string(body.value(QStringLiteral("msg_pub")).toInteger()));
    ++m_edits;
    publish(QString::fromStdString(meta->user_uuid()), channel, fendal::toCustomJsonMap(content));
}

} // namespace testkit
