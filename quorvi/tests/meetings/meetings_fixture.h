/*
 * Provides the common ground of the meeting tests: JSON builders for meetings and notes, and a
 * test class that serves them from the fake API and inspects the resulting windows. A test
 * normally builds its JSON, registers it with serveMeetings() or serveItems(), and then opens a
 * view, because opening already sends requests. Ids, times and order are tied together, so a
 * higher id means a newer entry and expected values can be worked out from the id. Views run
 * asynchronously, so results are awaited with waitUntil(), and a short settle() is used where
 * nothing is expected to happen.
 */
#pragma once

#include "../shell/shell_fixture.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "database/common_database.h"
#include "database/instance_stores.h"
#include "im_widgets/buttons.h"
#include "network/api/voice_call_api.h"

#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>
#include <memory>

namespace meetingtest {

using namespace shelltest;
using fendal::VoiceCallApi;
using testkit::ApiReply;
using testkit::ApiRequest;

// The default room of meetingJson(), so a test about a foreign room has to pass another id, such
// as kRoomId + 1.
inline constexpr qint64 kRoomId = 77;
inline constexpr qint64 kBase = 1'781'690'400; // 2026-06-17 10:00 UTC

// A meeting as the server sends it.
inline QJsonObject meetingJson(qint64 id, const QString &title, qint64 roomId = kRoomId, std::optional<qint64> end = std::nullopt,
                               int users = 0)
{
    // Meetings are a minute apart by id: meeting 3 is created at kBase + 180, after meeting 2 at
    // kBase + 120.
    QJsonObject m{{"summary_id", id}, {"room_id", roomId}, {"title", title}, {"creator_id", 3001},
                  {"create_time", kBase + id * 60}, {"update_time", kBase + id * 60}};
    // Without an end the key is left out altogether, not sent as null.
    if (end)
        m.insert(QStringLiteral("end_time"), *end);
    QJsonArray list;
    for (int i = 0; i < users; ++i)
        list.append(QJsonObject{{"user_id", 5000 + i}, {"user_nickname", QStringLiteral("User %1").arg(i)},
                                {"user_avatar", QString()}});
    m.insert(QStringLiteral("users"), list);
    return m;
}

// A note as the server sends it.
inline QJsonObject itemJson(qint64 id, qint64 summaryId, const QString &content)
{
    // Notes are a second apart by id, so note 12 is newer than note 11.
    return QJsonObject{{"item_id", id}, {"summary_id", summaryId}, {"content", content}, {"creator_id", 3001},
                       {"creator_name", QStringLiteral("Carla")}, {"create_time", kBase + id}, {"update_time", kBase + id}};
}

// `count` notes of a meeting, newest first (as the server lists them), numbered 1 (oldest) to count.
inline QJsonArray itemsNewestFirst(qint64 summaryId, int count)
{
    // The meeting's id is part of the note's id: for meeting 1 and a count of 3 the ids are 10003,
    // 10002, 10001. Notes of different meetings stay distinct while the count is below 10000.
    QJsonArray items;
    for (int i = count; i >= 1; --i)
        items.append(itemJson(summaryId * 10000 + i, summaryId, QStringLiteral("note %1").arg(i)));
    return items;
}

// A request without a numeric offset is listed as 0, the same as a first page.
inline QList<qint64> offsetsOf(const QList<ApiRequest> &requests)
{
    QList<qint64> offsets;
    for (const ApiRequest &r : requests)
        offsets << r.jsonObject().value(QLatin1String("offset")).toInteger();
    return offsets;
}

// The main window's owner with the signed-in main instance against the fake API server; the
// meeting views are made inside its window.
class MeetingsTest : public ShellTest {
protected:
    void SetUp() override
    {
        // The base must run first, since it sets up the engine whose root is used next.
        ShellTest::SetUp();
        // A fixed size, because tests derive expected positions and heights from it.
        engine->root()->resize(1199, 857);
        // The root has to be shown, since isVisible() of a child is false while an ancestor is
        // hidden.
        engine->root()->show();
    }

    PageContext pages() const { return PageContext{*engine, manager(), nullptr}; }
    OverlayHost &overlay() const { return engine->overlay(); }
    QString tr(const QString &key) const { return engine->translations().tr(key); }

    // The room's meetings, answered newest first from `meetings` (changed by the test at will).
    void serveMeetings(std::shared_ptr<QJsonArray> meetings)
    {
        // The handler shares ownership of the array and reads it on each request, so a change made
        // through the pointer appears in the next reply.
        server.on(VoiceCallApi::summaryListPath, [meetings](const ApiRequest &) {
            return ApiReply::ok(QJsonObject{{"list", *meetings}});
        });
    }
    std::shared_ptr<QJsonArray> serveMeetings(const QJsonArray &meetings)
    {
        // The caller's array is copied. The returned pointer, not the argument, is the one to
        // change later.
        auto shared = std::make_shared<QJsonArray>(meetings);
        serveMeetings(shared);
        return shared;
    }
    void serveItems(const QJsonArray &items, std::function<int(qint64)> delayMs = {})
    {
        // delayMs receives the offset of a requested page and returns its delay, which lets a test
        // slow down one page and not the others.
        testkit::FakeApiCatalogue::Pages pages;
        pages.delayMs = std::move(delayMs);
        catalogue->servePages(VoiceCallApi::itemListPath, items, pages);
    }

    QStringList toasts() const
    {
        QStringList texts;
        // The search covers the whole widget tree below the root, so a toast counts for as long as
        // it exists there.
        for (TextToast *toast : engine->root()->findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }

    // Finds the first open dialog whose content is a T, or null if there is none. Tests wait on
    // both outcomes to see a dialog open and close.
    template<typename T>
    T *dialogContent() const
    {
        for (OverlayDialog *d : overlay().dialogs())
            if (auto *content = qobject_cast<T *>(d->content()))
                return content;
        return nullptr;
    }

    // A voice-call message about meetings.
    fendal::MessageModelPtr meetingMessage(qint64 subType, const QJsonObject &extra)
    {
        // The counter is raised first and padded to four digits, so the ids within a test end in
        // 0001, 0002 and so on, and no two messages are taken for the same one.
        auto m = fendal::MessageModel::create(QStringLiteral("0123456789abcdef0123%1").arg(++m_messages, 4, 10, QLatin1Char('0')));
        m->type = 12;
        m->subType = subType;
        m->channel = QStringLiteral("c-room");
        // The extra data travels as JSON text, so the receiver has to parse it and bad input can
        // be tested.
        m->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        return m;
    }

    static void tap(QWidget *button)
    {
        // ASSERT_NE needs a function returning void and leaves just tap(), not the calling test.
        ASSERT_NE(button, nullptr);
        QWidget *target = button;
        // A CommonButton wraps the real button, and QTest delivers the click to the very widget it
        // is given, so the inner one has to be the target.
        if (auto *common = qobject_cast<CommonButton *>(button))
            target = common->button();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }

    // Returns false when the time runs out, so the caller decides between ASSERT_TRUE and
    // EXPECT_TRUE.
    static bool waitUntil(const std::function<bool()> &condition, int ms = 3000) { return testkit::waitUntil(condition, ms); }

private:
    int m_messages = 0;
};

} // namespace meetingtest
