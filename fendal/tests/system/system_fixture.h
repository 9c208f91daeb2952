/*
 * Adds to ApiTest what the system tests share: emoji entries in the server's form, direct access
 * to the account's emoji cache file, and help with paged syncs. writeCache() and readCache() go
 * past the service to the same path it uses, so tests can prepare a cache and check what was
 * stored. serveEmojis() sets up the fake server's pages, and runPaced() drives the manual clock
 * while a sync waits between them.
 */
#pragma once

#include "../api/api_fixture.h"
#include "system/system_service.h"
#include "system/system_service_core.h"
#include "storage/storage.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFile>

namespace systemtest {

using namespace apitest;

// Fields derive from the id, so expected values can be worked out: id 200 gets create time 1200. A
// missing update time is sent as null with its key still present.
inline QJsonObject emoji(qint64 id, std::optional<qint64> updateTime, qint64 status = 1)
{
    return QJsonObject{{"id", id},
                       {"user_id", kUserId},
                       {"url", QStringLiteral("https://cdn.example/e%1.png").arg(id)},
                       {"thumb_url", QStringLiteral("https://cdn.example/e%1_s.png").arg(id)},
                       {"status", status},
                       {"create_time", 1000 + id},
                       {"update_time", updateTime ? QJsonValue(*updateTime) : QJsonValue()},
                       {"height", 120},
                       {"width", 90.5}};
}

class SystemTest : public ApiTest {
protected:
    SystemService &system() { return fendal->system(); }

    // The account's stored friend-request flag, nullopt when none is stored.
    std::optional<bool> forbidFlag() const
    {
        const LoginUserStorage &prefs = fendal->user().loginUser().loginUserStorage();
        const QString key = QStringLiteral("forbid_add_friend_from_group");
        return prefs.contains(key) ? std::optional<bool>(prefs.getBool(key)) : std::nullopt;
    }

    static QString cacheFolder() { return testkit::home() + QStringLiteral("/%1/custom_emojis").arg(kUserId); }
    static QString cachePath() { return cacheFolder() + QStringLiteral("/emojis.json"); }

    static void writeCache(const QByteArray &text)
    {
        QDir().mkpath(cacheFolder());
        QFile file(cachePath());
        // A fatal assertion needs a function returning void and leaves just this helper, so the
        // calling test goes on after a failure.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray readCache()
    {
        QFile file(cachePath());
        // The marker text tells a file that cannot be opened from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Awaits a task while moving the manual clock on, so pauses on the library clock pass.
    template<typename T>
    T runPaced(QCoro::Task<T> &&task)
    {
        QTimer pacer;
        QObject::connect(&pacer, &QTimer::timeout, [this] { clock.advanceMs(100); });
        // Every 2 ms of real time the clock moves 100 ms, the length of one pause between pages.
        pacer.start(2);
        return run(std::move(task));
    }

    // Serves the custom emoji list from `items` in pages of 100, the last page with `time`.
    void serveEmojis(const QJsonArray &items, qint64 time)
    {
        testkit::FakeApiCatalogue::Pages pages;
        // Pages before the last carry no time.
        pages.extra = [time](qint64, bool last) { return last ? QJsonObject{{"time", time}} : QJsonObject{}; };
        catalogue->servePages(SystemApi::customEmojiListPath, items, pages);
    }
};

} // namespace systemtest
