#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>
#include <memory>

namespace testkit {

class FakeApiServer;
class FakeRealtimeServer;

// The server's message history as "core/message/list" serves it: per channel, messages in the
// JSON form of the message model ("c", "_p" the server time token, ...), paged by "from", "limit",
// "offset" and "asc". Ascending pages hold what came after "from", oldest first; descending pages
// what came before it (everything when "from" is 0), newest first. "more" tells that the page
// was cut.
class FakeMessageHistory {
public:
    // A message in the JSON form with its channel ("c") and server time token ("_p").
    void add(const QJsonObject &message);
    int size() const { return m_size; }

    // The reply data {"msgs": [...], "more": bool} for one request body.
    QJsonObject page(const QJsonObject &request) const;
    // The same for one channel's messages by server token (none: an empty page).
    static QJsonObject pageOf(const std::map<qint64, QJsonObject> *messages, qint64 from, qint64 limit, qint64 offset, bool asc);

    // Serves "core/message/list" on `api` from this history (kept alive by the handler).
    static void serve(FakeApiServer &api, std::shared_ptr<FakeMessageHistory> history);
    // Serves "core/message/list" on `api` from what was published to `realtime`, as the service's
    // server stores every message published on its channels.
    static void serveFromRealtime(FakeApiServer &api, FakeRealtimeServer &realtime);

private:
    std::map<QString, std::map<qint64, QJsonObject>> m_channels;
    int m_size = 0;
};

} // namespace testkit
