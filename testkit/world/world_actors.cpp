/*
 * Listens to a world server and answers with events: each handler asks the server's World for
 * something to send and passes the result to deliver(). Three signals drive it, a message sent, a
 * login and a subscription; the login puts the account in m_announce and the subscription takes it
 * out again. Unless quiet, group chatter re-arms itself from the constructor on.
 */
#include "testkit/world/world_actors.h"

#include "testkit/world/world_server.h"
#include "util/clock_timer.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace testkit {

WorldActors::WorldActors(WorldServer &server, Options options, QObject *parent)
    : QObject(parent), m_server(server), m_options(options)
{
    connect(&server, &WorldServer::messageSent, this, [this](qint64 account, const QJsonObject &message) {
        if (message.value(QLatin1String("c")).toString() != World::directChannel(account, World::echoUserId))
            return;
        fendal::ClockTimer::singleShot(m_options.echoDelayMs, this, [this, account, message] { echoAnswer(account, message); });
    });
    connect(&server, &WorldServer::loggedIn, this, [this](qint64 account) {
        if (account != World::mainUserId)
            return;
        m_announce.insert(account);
        if (!m_options.quiet)
            fendal::ClockTimer::singleShot(m_options.requestAfterLoginMs, this, [this, account] { strangerAsks(account); });
    });
    connect(&server, &WorldServer::subscribed, this, [this](qint64 account) {
        // remove() is false for an account that was not waiting, so one login brings one
        // announcement even when the client subscribes again.
        if (!m_announce.remove(account))
            return;
        // After the long poll is in place, so that the notices reach it.
        QTimer::singleShot(0, this, [this, account] { announceChildren(account); });
    });
    if (!m_options.quiet)
        scheduleChatter();
}

void WorldActors::echoAnswer(qint64 account, const QJsonObject &message)
{
    m_server.deliver(m_server.world().echoAnswer(account, message));
}

void WorldActors::strangerAsks(qint64 account)
{
    m_server.deliver(m_server.world().strangerAsks(account, QStringLiteral("Hello! Can we be friends?")));
}

void WorldActors::groupChatter()
{
    m_server.deliver(m_server.world().groupChatter());
}

void WorldActors::announceChildren(qint64 account)
{
    m_server.deliver(m_server.world().announceChildren(account));
}

void WorldActors::scheduleChatter()
{
    // bounded() leaves out its upper end, so the + 1 makes chatterMaxMs itself possible: 30000 to
    // 60000 by default.
    const int ms = int(QRandomGenerator::global()->bounded(m_options.chatterMinMs, m_options.chatterMaxMs + 1));
    fendal::ClockTimer::singleShot(ms, this, [this] {
        groupChatter();
        scheduleChatter();
    });
}

} // namespace testkit
