#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

namespace testkit {

class FakeApiServer;
class FakeRealtimeServer;

// The server's side of the desktop QR login for one stand-in account: an application gets a
// login id; polls of that id answer "scanned" (status 3) until the confirmation delay has passed
// since the application, then the account's fresh token (status 1), as if the phone had
// confirmed. The token exchange ("auto_login") and the profile ("user_info") answer with the
// account's record for that token only; any other token gets status 2005.
// As the stand-in's phone (`phoneShowsCodeFirst`), nobody scans until the delay has passed: polls
// answer without data, the next poll "scanned", and the one after that confirms.
class FakeQrLogin {
public:
    struct Options {
        // How long after the application the phone confirms.
        int confirmDelayMs = 3000;
        qint64 userId = 1001;
        QString uuid = QStringLiteral("uuid-1001");
        QString nickName = QStringLiteral("Tester");
        QString channel = QStringLiteral("chsf-1001");
        // Login ids of 128 random bits instead of "temp-1", "temp-2", ...
        bool unguessableIds = false;
        bool phoneShowsCodeFirst = false;
        // Makes the token of a confirmed login; by default a fresh one this object remembers.
        std::function<QString()> issueToken;
    };

    // Installs the four login paths on `api` (kept alive by their handlers). With `realtime`, the
    // account's channel group is set up there too.
    static std::shared_ptr<FakeQrLogin> install(FakeApiServer &api, Options options, FakeRealtimeServer *realtime = nullptr);

    explicit FakeQrLogin(Options options) : m_options(std::move(options)) {}

    QJsonObject apply();
    // The reply of one poll: {"status": ..., "data": ...}; an unknown id is status 90004.
    QJsonObject poll(const QString &tempLoginId);
    // The account's record for a token this login handed out; empty for any other.
    QJsonObject account(const QString &token) const;
    // The account's record without its token.
    QJsonObject profile() const;
    const Options &options() const { return m_options; }

private:
    struct Pending {
        qint64 appliedAtMs = 0;
        bool scanned = false;
        QString token; // set once confirmed
    };
    Options m_options;
    QHash<QString, Pending> m_pending;
    QList<QString> m_order; // application order, to forget the oldest
    QHash<QString, bool> m_tokens;
    int m_serial = 0;
};

} // namespace testkit
