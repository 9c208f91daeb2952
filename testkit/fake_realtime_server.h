#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <QJsonObject>

#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;

namespace testkit {

// A loopback stand-in for the realtime service, speaking its REST protocol: subscribe long polls
// with time tokens and regions, publish, signal, channel groups, presence (join on handshake,
// leave), heartbeat and time, with the same AES-CBC payload encryption as the client.
// Tests publish as another client and break the wire on purpose: hold or drop the long polls,
// refuse or leave publishes unanswered, inject bad replies, cut every connection, refuse connections.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;              // as sent: percent-encoded path and query
        QStringList path;               // decoded segments
        QList<QPair<QString, QString>> query; // decoded, in order
        QByteArray body;
        QString kind;                   // subscribe, publish, signal, leave, heartbeat, channel-group, time, unknown
        QString param(const QString &key) const;
        bool hasParam(const QString &key) const;
    };
    struct Message {
        qint64 timetoken = 0;
        QString channel;
        QJsonValue payload;             // "d" as published (ciphertext text when encrypted)
        int type = 0;                   // 0 message, 1 signal
        QString publisher;
    };

    explicit FakeRealtimeServer(QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString origin() const; // "http://127.0.0.1:<port>"

    void setKeys(const QString &publishKey, const QString &subscribeKey, const QString &cipherKey);
    QString publishKey() const { return m_publishKey; }
    QString subscribeKey() const { return m_subscribeKey; }
    QString cipherKey() const { return m_cipherKey; }
    void setRegion(int region) { m_region = region; }
    int region() const { return m_region; }
    // How long an idle long poll is held before an empty reply.
    void setHoldMs(int ms) { m_holdMs = ms; }

    void addChannelsToGroup(const QString &group, const QStringList &channels);
    QStringList channelsOfGroup(const QString &group) const;
    QSet<QString> occupants(const QString &channel) const { return m_occupants.value(channel); }

    // As another client: encrypted with the cipher key when one is set (header format). The time
    // token, or 0 when the service refuses the message (a payload of 32 KiB or more).
    qint64 publishAs(const QString &uuid, const QString &channel, const QJsonValue &message);
    qint64 signalAs(const QString &uuid, const QString &channel, const QJsonValue &message);
    // Stores `payload` as the envelope's "d" verbatim.
    qint64 publishRawPayload(const QString &channel, const QJsonValue &payload, int type = 0,
                             const QString &uuid = QString());

    // Wire faults.
    void injectEnvelope(const QJsonValue &raw);                 // verbatim into the next long-poll reply
    void injectReplyBody(const QByteArray &body, int status = 200); // replaces the next long-poll reply
    void setHoldLongPolls(bool hold);                           // no replies, even with messages waiting
    void dropLongPolls();                                       // waiting long polls: connection closed, no reply
    void setPublishFailure(int status);                         // publishes and signals fail with this status; 0 ends it
    void setPublishesUnanswered(bool unanswered);               // publishes and signals get no reply at all
    void setLeavesUnanswered(bool unanswered);                  // leave requests get no reply at all
    void cutAllConnections();
    void setRefusingConnections(bool refusing);                 // stops listening (connection refused) and cuts

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &kind) const;
    QList<Message> messages() const { return m_messages; }
    // A published payload as its sender meant it (decrypted when it was encrypted).
    QJsonValue plainPayload(const Message &message) const;
    int waitingLongPolls() const { return int(m_polls.size()); }
    int openConnections() const { return int(m_connections.size()); }

    // The latest time token handed out.
    qint64 currentTimetoken() const { return m_lastTimetoken; }

Q_SIGNALS:
    void requestReceived(const testkit::FakeRealtimeServer::Request &request);

private:
    struct Connection {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        bool busy = false; // a request on it waits for its reply
    };
    struct Poll {
        QTcpSocket *socket = nullptr;
        QStringList channels;
        QStringList groups;
        qint64 timetoken = 0;
        QTimer *holdTimer = nullptr;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    void handle(QTcpSocket *socket, Request request);
    void respond(QTcpSocket *socket, int status, const QByteArray &body);
    void respondJson(QTcpSocket *socket, int status, const QJsonValue &value);

    void handleSubscribe(QTcpSocket *socket, const Request &request);
    void handlePublish(QTcpSocket *socket, const Request &request, int type);
    void handlePresence(QTcpSocket *socket, const Request &request);
    void handleChannelGroup(QTcpSocket *socket, const Request &request);

    qint64 nextTimetoken();
    qint64 store(Message message);
    void join(const QString &uuid, const QStringList &channels);
    void leave(const QString &uuid, const QStringList &channels);
    QStringList memberChannels(const QStringList &channels, const QStringList &groups) const;
    // The subscription name ("b") through which `channel` reaches the poll; nullopt when it does not.
    std::optional<QString> route(const Poll &poll, const QString &channel) const;
    bool tryAnswer(QTcpSocket *socket, bool force);
    void answerWaiting();
    void endPoll(QTcpSocket *socket);
    QJsonObject envelope(const Message &message, const QString &subscription) const;

    QTcpServer m_server;
    quint16 m_port = 0;
    QString m_publishKey = QStringLiteral("pub-c-fake");
    QString m_subscribeKey = QStringLiteral("sub-c-fake");
    QString m_cipherKey;
    int m_region = 12;
    int m_holdMs = 280000;
    qint64 m_lastTimetoken = 0;

    QHash<QTcpSocket *, Connection> m_connections;
    QHash<QTcpSocket *, Poll> m_polls;
    QSet<QTcpSocket *> m_unansweredPublishes;
    QHash<QString, QStringList> m_groups;
    QHash<QString, QSet<QString>> m_groupMembers; // the same, for membership tests
    QHash<QString, QSet<QString>> m_occupants;
    QList<Message> m_messages;
    QList<Request> m_requests;
    QList<QJsonValue> m_injectedEnvelopes;
    std::optional<QPair<int, QByteArray>> m_injectedBody;
    bool m_holdLongPolls = false;
    int m_publishFailure = 0;
    bool m_publishesUnanswered = false;
    bool m_leavesUnanswered = false;
};

} // namespace testkit
