// Meeting records: stored pages first where the service says so, the server otherwise.
#include "voice_call_fixture.h"

#include "database/common_database.h"

using namespace voicetest;

namespace {

// Goes through fromJson, the parser for server JSON, so a stored record and one built from the
// same catalogue entry compare equal. A title replaces the catalogue's own unless it is empty.
MeetingRecordModel record(qint64 id, const QString &title = {})
{
    MeetingRecordModel m = MeetingRecordModel::fromJson(FakeApiCatalogue::meetingRecord(id));
    if (!title.isEmpty())
        m.title = title;
    return m;
}

// The time grows with the id, so item 2 (1700000002) is newer than item 1 (1700000001). The
// itemJson helper uses the same formula: with equal ids the stored and served versions differ just
// in the content a test gives them.
MeetingRecordContentModel item(qint64 id, qint64 summaryId, const QString &content)
{
    return MeetingRecordContentModel{.itemId = id, .summaryId = summaryId, .content = content, .createTime = 1700000000 + id};
}

QJsonObject listData(const QJsonArray &list)
{
    return QJsonObject{{QStringLiteral("list"), list}};
}

QJsonObject itemJson(qint64 id, qint64 summaryId, const QString &content)
{
    return QJsonObject{{"item_id", id}, {"summary_id", summaryId}, {"content", content}, {"create_time", 1700000000 + id}};
}

// Reduces a page to its ids so one comparison checks both membership and order. A record without
// an id shows up as -1 instead of shortening the list.
QList<qint64> ids(const QList<MeetingRecordModel> &records)
{
    QList<qint64> out;
    for (const auto &r : records)
        out << r.summaryId.value_or(-1);
    return out;
}

QList<qint64> ids(const QList<MeetingRecordContentModel> &items)
{
    QList<qint64> out;
    for (const auto &i : items)
        out << i.itemId.value_or(-1);
    return out;
}

} // namespace

class MeetingRecordsTest : public VoiceCallTest {
protected:
    // The database the service itself was built on, so tests can seed it beforehand and read back
    // what the service wrote.
    CommonDatabaseManager &store() { return fendal->stores().commonDatabase(); }
    ImCancelToken token = ImCancelToken{};
};

TEST_F(MeetingRecordsTest, AStoredPageIsAnsweredAtOnceEvenWithTheServerDown)
{
    run(store().saveMeetingRecords({record(1), record(2)}));
    // With the list request failing, the ids below can come from nowhere but the store, which
    // gives the newest first: saved as 1, 2 and read as 2, 1.
    server.on(VoiceCallApi::summaryAllListPath, ApiReply::dropConnection());
    EXPECT_EQ(ids(run(service->fetchAllMeetingRecordList(0, token))), QList<qint64>({2, 1}));
    // The fetch returns without waiting for its own refresh, so the request may arrive later and
    // has to be waited for before its body is read.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::summaryAllListPath) >= 1; }));
    EXPECT_EQ(body(VoiceCallApi::summaryAllListPath), QJsonObject({{"asc", false}, {"limit", 50}, {"offset", 0}}));

    // When the server answers, its page updates the stored records of the same ids and adds new ones.
    QJsonObject renamed = FakeApiCatalogue::meetingRecord(1);
    // Inserting an existing key replaces its value. The id stays 1, so this entry must overwrite
    // the stored record rather than add another.
    renamed.insert(QStringLiteral("title"), QStringLiteral("renamed"));
    catalogue->setData(VoiceCallApi::summaryAllListPath, listData({renamed, FakeApiCatalogue::meetingRecord(3)}));
    // Still the old page: the answer is taken from the store before the refresh lands, and record
    // 3 is visible to later reads.
    EXPECT_EQ(ids(run(service->fetchAllMeetingRecordList(0, token))), QList<qint64>({2, 1}));
    // Two stored records plus two served ones make three, because id 1 is in both. The refresh
    // writes in the background, hence the wait.
    ASSERT_TRUE(testkit::waitUntil([&] { return run(store().queryMeetingRecords(0)).size() == 3; }));
    const auto stored = run(store().queryMeetingRecords(0));
    EXPECT_EQ(ids(stored), QList<qint64>({3, 2, 1}));
    EXPECT_EQ(stored[2].title, QStringLiteral("renamed"));
}

TEST_F(MeetingRecordsTest, AnEmptyStoreWaitsForTheServerAndStoresItsPage)
{
    // The delayed answer shows that the fetch waits: returning early would give an empty list
    // instead of 5, 4.
    server.on(VoiceCallApi::summaryAllListPath,
              ApiReply::ok(listData({FakeApiCatalogue::meetingRecord(5), FakeApiCatalogue::meetingRecord(4)})).after(100));
    EXPECT_EQ(ids(run(service->fetchAllMeetingRecordList(50, token))), QList<qint64>({5, 4}));
    EXPECT_EQ(body(VoiceCallApi::summaryAllListPath), QJsonObject({{"asc", false}, {"limit", 50}, {"offset", 50}}));
    // The page was requested at server offset 50 but is read back at offset 0, since the store
    // counts from the rows it holds.
    ASSERT_TRUE(testkit::waitUntil([&] { return run(store().queryMeetingRecords(0)).size() == 2; }));

    // With nothing stored, the server's failure is the caller's.
    run(store().deleteMeetingRecord(5));
    // Both rows have to go. One left behind would be a stored page, and the fetch would answer
    // with it instead of failing with 5002.
    run(store().deleteMeetingRecord(4));
    catalogue->setStatus(VoiceCallApi::summaryAllListPath, 5002, QStringLiteral("busy"));
    EXPECT_EQ(failureOf<IMError>(service->fetchAllMeetingRecordList(0, token)).code, 5002);
}

TEST_F(MeetingRecordsTest, ContentItemsComeFromTheServerUnlessLocalFirstFindsAStoredPage)
{
    // Item 1 exists on both sides with different content, so the content tells which side
    // answered.
    run(store().saveMeetingRecordContents({item(1, 9, QStringLiteral("stored"))}));
    catalogue->setData(VoiceCallApi::itemListPath, listData({itemJson(1, 9, QStringLiteral("server")), itemJson(2, 9, QStringLiteral("new"))}));

    // Without isLocalFirst the server's page, even with a stored one.
    const auto fromServer = run(service->fetchMeetingRecordContentList(9, 0, token));
    // The order tells the source too: the server's page keeps the order it was sent in, 1 then 2,
    // while the store returns 2 then 1.
    EXPECT_EQ(ids(fromServer), QList<qint64>({1, 2}));
    EXPECT_EQ(fromServer[0].content, QStringLiteral("server"));
    EXPECT_EQ(body(VoiceCallApi::itemListPath), QJsonObject({{"summary_id", 9}, {"limit", 100}, {"offset", 0}}));
    // A server read also fills the store, item 1 being overwritten and item 2 added. The
    // local-first read below depends on both being there.
    ASSERT_TRUE(testkit::waitUntil([&] { return run(store().queryMeetingRecordContents(9, 0)).size() == 2; }));

    // With it, the stored page at once, refreshed behind it; a failing refresh is nobody's business.
    server.clearRequests();
    server.on(VoiceCallApi::itemListPath, ApiReply::status(5003));
    // The requests were cleared first, so the count that follows covers this read's refresh alone.
    // Its 5003 does not reach the caller, who already has the stored page.
    EXPECT_EQ(ids(run(service->fetchMeetingRecordContentList(9, 0, token, true))), QList<qint64>({2, 1}));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::itemListPath) == 1; }));

    // An empty stored page sends even a local-first read to the server.
    EXPECT_EQ(failureOf<IMError>(service->fetchMeetingRecordContentList(10, 0, token, true)).code, 5003);
}

TEST_F(MeetingRecordsTest, ADeletedMeetingDoesNotComeBackFromTheStoredPage)
{
    run(store().saveMeetingRecords({record(1), record(2)}));
    // Items 11 and 21 belong to meetings 1 and 2, so deleting one meeting can be told apart from
    // wiping the contents.
    run(store().saveMeetingRecordContents({item(11, 1, QStringLiteral("a")), item(21, 2, QStringLiteral("b"))}));
    // Keeps the list refresh from writing meeting 1 back, and leaves the store as the sole source
    // of the list read after the deletion.
    server.on(VoiceCallApi::summaryAllListPath, ApiReply::dropConnection());

    // Refused by the server: nothing changes.
    catalogue->setStatus(VoiceCallApi::summaryDeletePath, 4010);
    // The server is asked first and the store is touched after it agrees, so a refusal leaves both
    // records in place.
    EXPECT_EQ(failureOf<IMError>(service->deleteMeetingRecord(1, token)).code, 4010);
    EXPECT_EQ(ids(run(store().queryMeetingRecords(0))), QList<qint64>({2, 1}));

    // A successful answer whose data is null is enough for a deletion; the result is still true.
    catalogue->setData(VoiceCallApi::summaryDeletePath, QJsonValue::Null);
    EXPECT_TRUE(run(service->deleteMeetingRecord(1, token)));
    // Index 1, because the refused attempt above was the first request to this path.
    EXPECT_EQ(body(VoiceCallApi::summaryDeletePath, 1), QJsonObject({{"summary_id", 1}}));
    EXPECT_EQ(ids(run(service->fetchAllMeetingRecordList(0, token))), QList<qint64>({2}));
    // The meeting's content items leave the store together with its record.
    EXPECT_TRUE(run(store().queryMeetingRecordContents(1, 0)).isEmpty());

    // The service gets just the item id, yet the stored row under meeting 2 has to go as well.
    EXPECT_TRUE(run(service->deleteMeetingRecordContent(21, token)));
    EXPECT_EQ(body(VoiceCallApi::itemDeletePath), QJsonObject({{"item_id", 21}}));
    EXPECT_TRUE(run(store().queryMeetingRecordContents(2, 0)).isEmpty());
}

TEST_F(MeetingRecordsTest, CreatingAndRenamingNeedTheSummary)
{
    const MeetingRecordModel created = run(service->createMeetingRecord(4, QStringLiteral("Plan"), token));
    EXPECT_EQ(created, record(1));
    EXPECT_EQ(body(VoiceCallApi::summaryCreatePath), QJsonObject({{"room_id", 4}, {"title", "Plan"}}));
    run(service->updateMeetingRecord(1, QStringLiteral("Plan B"), token));
    EXPECT_EQ(body(VoiceCallApi::summaryUpdatePath), QJsonObject({{"summary_id", 1}, {"title", "Plan B"}}));

    // Neither an empty object nor one with an unrelated key holds a record, and both calls report
    // that as a type error rather than returning an empty model.
    catalogue->setData(VoiceCallApi::summaryCreatePath, QJsonObject{});
    catalogue->setData(VoiceCallApi::summaryUpdatePath, QJsonObject{{QStringLiteral("other"), 1}});
    EXPECT_THROW(run(service->createMeetingRecord(4, QStringLiteral("Plan"), token)), JsonTypeError);
    EXPECT_THROW(run(service->updateMeetingRecord(1, QStringLiteral("x"), token)), JsonTypeError);
    // Creating and renaming leave the store alone.
    EXPECT_TRUE(run(store().queryMeetingRecords(0)).isEmpty());
}

TEST_F(MeetingRecordsTest, ContentItemsAndTheRoomList)
{
    const auto created = run(service->createMeetingRecordContent(1, QStringLiteral("note"), token));
    EXPECT_EQ(created.itemId, 1);
    EXPECT_EQ(body(VoiceCallApi::itemCreatePath), QJsonObject({{"summary_id", 1}, {"content", "note"}}));
    catalogue->setData(VoiceCallApi::itemCreatePath, QJsonObject{});
    // Unlike creating a meeting, creating an item accepts an empty answer and yields a model with
    // nothing set.
    EXPECT_EQ(run(service->createMeetingRecordContent(1, QStringLiteral("note"), token)), MeetingRecordContentModel{});

    EXPECT_TRUE(run(service->updateMeetingRecordContent(3, QStringLiteral("changed"), token)));
    EXPECT_EQ(body(VoiceCallApi::itemUpdatePath), QJsonObject({{"item_id", 3}, {"content", "changed"}}));

    catalogue->setData(VoiceCallApi::summaryListPath, listData({FakeApiCatalogue::meetingRecord(8, 4)}));
    EXPECT_EQ(ids(run(service->fetchMeetingRecordList(4, token))), QList<qint64>({8}));
    EXPECT_EQ(body(VoiceCallApi::summaryListPath), QJsonObject({{"room_id", 4}, {"limit", 100}, {"offset", 0}}));
    // A missing list reads as no meetings here, not as an error.
    catalogue->setData(VoiceCallApi::summaryListPath, QJsonObject{});
    EXPECT_TRUE(run(service->fetchMeetingRecordList(4, token)).isEmpty());
    // Something that must not happen cannot be waited for, so a background save gets 50 ms to show
    // itself. Room lists, unlike the list of all meetings, are not stored.
    settle(50);
    EXPECT_TRUE(run(store().queryMeetingRecords(0)).isEmpty());
}
