#pragma once

#include "testkit/fake_api_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>

namespace testkit {

// Canned answers for every path of the API server's endpoint catalogue, installed on a
// FakeApiServer: each path answers {"status":0,"data":<plausible data>} until a test scripts it
// otherwise, so the library's operations run end to end. Lists can be served in pages.
class FakeApiCatalogue {
public:
    // Installs the default answer of every path on `server`.
    explicit FakeApiCatalogue(FakeApiServer &server);

    // Every path of the catalogue, below "api/".
    static QStringList paths();
    // The data a path answers with by default (null for operations whose callers read nothing).
    static QJsonValue defaultData(const QString &path);

    // Sample records, shaped as the server sends them.
    static QJsonObject user(qint64 userId, const QString &nickName = QStringLiteral("user"));
    static QJsonObject group(qint64 groupId, const QJsonArray &members = {});
    static QJsonObject member(qint64 userId, qint64 groupId, const QString &nickName = QStringLiteral("member"));
    static QJsonObject meetingRecord(qint64 summaryId, qint64 roomId = 1);

    // Answers `path` with {"status":0,"data":data}.
    void setData(const QString &path, const QJsonValue &data);
    // Answers `path` with a server failure status.
    void setStatus(const QString &path, qint64 status, const QString &msg = {});

    struct Pages {
        QString listKey = QStringLiteral("list");
        // Adds "more": true while items remain after the page (the friend list's way of paging).
        bool withMore = false;
        // Merged into each page's data; `last` tells the final page (e.g. its "time").
        std::function<QJsonObject(qint64 offset, bool last)> extra;
        // How long the page at an offset takes to arrive.
        std::function<int(qint64 offset)> delayMs;
    };
    // Serves `items` by the request's "offset" (counting items) and "limit" (100 when absent):
    // data {<listKey>: the page, ...extra}. An offset past the end gives an empty page.
    void servePages(const QString &path, const QJsonArray &items, Pages options);

private:
    FakeApiServer &m_server;
};

} // namespace testkit
