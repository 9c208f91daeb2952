#pragma once

#include "testkit/fake_api_server.h"
#include "testkit/world/world.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace testkit {

class FakeFileStore;
class FakeQrLogin;
class FakeRealtimeServer;

// The world served through the real endpoints: handlers for every path of the endpoint catalogue
// on a FakeApiServer, each answering for the account of the request's token (any other token:
// status 2005), and the changes announced on a FakeRealtimeServer as the client expects them.
// The desktop QR login is the stand-in phone's: it shows the code for the confirmation delay,
// then answers "scanned", then confirms with a token for the main account.
class WorldServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How long the stand-in phone leaves the QR code on screen before it scans.
        int confirmDelayMs = 3000;
        // Where uploads and the world's own files are kept and served from (made when missing).
        QString filesFolder;
    };

    // The world must live as long as this server; `realtime` may be null (nothing is announced).
    WorldServer(World &world, FakeApiServer &api, FakeRealtimeServer *realtime, Options options, QObject *parent = nullptr);
    ~WorldServer() override;

    World &world() { return m_world; }
    FakeFileStore &files() { return *m_files; }
    // Whether a path of the API has a handler of the world.
    bool handles(const QString &path) const { return m_routes.contains(path); }
    QStringList paths() const;

    // Publishes what a change announces; a chat message is kept in the history with the token the
    // realtime service gave it. Returns the stored messages.
    QList<QJsonObject> deliver(const World::Announcements &announcements);
    // The channel groups of every account, as the realtime service must route them.
    void syncChannelGroups();

Q_SIGNALS:
    // A message the client sent was kept (the server's copy).
    void messageSent(qint64 account, const QJsonObject &message);
    // An account exchanged a fresh login token for its data.
    void loggedIn(qint64 account);
    // A long poll of an account's channel group after its handshake.
    void subscribed(qint64 account);
    // A request was answered with a failure status (for the console of the stand-in).
    void refused(const QString &path, qint64 status, const QString &message);

private:
    struct Call;
    using Handler = std::function<ApiReply(Call &)>;
    struct Route {
        bool open = false; // answered without a token
        Handler handler;
    };

    void route(const QString &path, Handler handler, bool open = false);
    ApiReply dispatch(const ApiRequest &request);
    void installAccounts();
    void installFriends();
    void installChannels();
    void installGroups();
    void installMessages();
    void installFiles();
    void installSystem();
    void installRooms();
    QJsonObject publish(const World::Announcement &announcement);

    World &m_world;
    FakeApiServer &m_api;
    QPointer<FakeRealtimeServer> m_realtime;
    Options m_options;
    std::shared_ptr<FakeFileStore> m_files;
    std::unique_ptr<FakeQrLogin> m_qrLogin;
    QHash<QString, Route> m_routes;
};

} // namespace testkit
