#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>

namespace testkit {

class WorldServer;

// The world's live behaviour, on the library's clock (tests step it with a manual clock):
// - Echo reads every message sent to it and answers it 1.5 s later; "call" makes Echo ring the
//   user, "request" brings a friend request from someone new;
// - after a login, the account's child accounts are announced ("createChild") once its realtime
//   subscription is up, and 20 s later a stranger asks to be friends;
// - someone writes in the hikers' group every 30 to 60 s.
// Quiet actors keep Echo and the child accounts but send nothing unasked.
class WorldActors : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool quiet = false;
        int echoDelayMs = 1500;
        int requestAfterLoginMs = 20000;
        int chatterMinMs = 30000;
        int chatterMaxMs = 60000;
    };

    WorldActors(WorldServer &server, Options options, QObject *parent = nullptr);

    // Each behaviour at once, for tests and for the schedule above.
    void echoAnswer(qint64 account, const QJsonObject &message);
    void strangerAsks(qint64 account);
    void groupChatter();
    void announceChildren(qint64 account);

private:
    void scheduleChatter();

    WorldServer &m_server;
    Options m_options;
    // Accounts whose children are announced at their next subscription.
    QSet<qint64> m_announce;
};

} // namespace testkit
