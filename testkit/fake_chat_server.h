#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

namespace testkit {

class FakeApiServer;
class FakeRealtimeServer;

// The server's side of sending and editing messages: "core/message/send" keeps the message,
// publishes it on its channel (when a realtime server is given) and answers with the server's
// copy; "core/message/edit" publishes the edit as an edit message. A repeated post of one message
// (the same sender, channel and "pubtime_local") is answered with the copy kept the first time
// and neither kept nor published again.
class FakeChatServer {
public:
    static std::shared_ptr<FakeChatServer> install(FakeApiServer &api, FakeRealtimeServer *realtime = nullptr);

    // The server's copies (the message model's JSON form), in the order they were kept.
    QList<QJsonObject> stored() const { return m_stored; }
    int edits() const { return m_edits; }

    QJsonObject send(const QJsonObject &body);
    void edit(const QJsonObject &body);

private:
    qint64 publish(const QString &uuid, const QString &channel, const QJsonObject &content);

    QPointer<FakeRealtimeServer> m_realtime;
    QHash<QString, QJsonObject> m_byKey;
    QHash<QString, qint64> m_sequences;
    QList<QJsonObject> m_stored;
    qint64 m_lastToken = 17000000000000000;
    int m_edits = 0;
};

} // namespace testkit
