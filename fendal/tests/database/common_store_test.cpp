#include "stores2_fixture.h"

#include "database/sqlite/connection.h"
#include "util/json_reader.h"

#include <QJsonDocument>

using namespace stores2;

namespace {

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

MessageModelPtr message(const QString &text)
{
    MessageFields f;
    f.channel = QStringLiteral("c1");
    f.text = text;
    f.type = 1;
    f.pubTimeServer = 500;
    return MessageModel::create(QStringLiteral("0123456789abcdef01234567"), f);
}

PinMessageModel pin(qint64 token, std::optional<qint64> updateTime, std::optional<qint64> isDeleted = std::nullopt,
                    const QString &text = QStringLiteral("pinned"), const QString &channel = QStringLiteral("c1"))
{
    PinMessageModel p;
    p.id = QStringLiteral("pin-%1-%2-%3").arg(token).arg(updateTime.value_or(-1)).arg(isDeleted.value_or(0));
    p.channel = channel;
    p.pubTimeServer = token;
    p.userId = 7;
    p.isDeleted = isDeleted;
    p.updateTime = updateTime;
    p.message = message(text);
    return p;
}

VoiceRoomUserModel participant(qint64 userId, const QString &nick)
{
    return VoiceRoomUserModel{.nickName = nick, .userId = userId, .userUuid = QStringLiteral("u%1").arg(userId),
                              .channelName = QStringLiteral("room-chan"), .status = 5, .voiceStatus = 2, .shareStatus = 3};
}

MeetingRecordModel record(qint64 id, qint64 createTime, QList<VoiceRoomUserModel> users = {})
{
    return MeetingRecordModel{.summaryId = id, .roomId = 9, .title = QStringLiteral("meeting %1").arg(id), .creatorId = 1,
                              .createTime = createTime, .updateTime = createTime, .users = std::move(users)};
}

MeetingRecordContentModel item(qint64 id, qint64 summaryId, qint64 createTime)
{
    return MeetingRecordContentModel{.itemId = id, .summaryId = summaryId, .content = QStringLiteral("note %1").arg(id),
                                     .creatorId = 1, .creatorName = QStringLiteral("Ann"), .createTime = createTime};
}

QList<qint64> summaryIds(const QList<MeetingRecordModel> &list)
{
    QList<qint64> out;
    for (const MeetingRecordModel &r : list)
        out << r.summaryId.value_or(-1);
    return out;
}

QList<qint64> tokens(const QList<PinMessageModel> &list)
{
    QList<qint64> out;
    for (const PinMessageModel &p : list)
        out << p.pubTimeServer.value_or(-1);
    return out;
}

} // namespace

// ---- the records ----

TEST(PinMessageModelTest, ReadsTheServerFormWithAFreshIdEachTime)
{
    const QJsonObject json = object(R"({"channel": "c1", "_p": 17000000000000001, "user_id": 7, "is_deleted": 0, "update_time": 99,
                                        "msg": {"c": "c1", "txt": "hello", "t": 1, "_p": 17000000000000001}})");
    const PinMessageModel a = PinMessageModel::fromJson(json);
    const PinMessageModel b = PinMessageModel::fromJson(json);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id->size(), 24);
    EXPECT_EQ(a.pubTimeServer, 17000000000000001);
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.message->text, QStringLiteral("hello"));
    EXPECT_FALSE(PinMessageModel::fromJson(object(R"({"channel": "c1", "msg": null})")).message);

    EXPECT_THROW(PinMessageModel::fromJson(object(R"({"_p": "17"})")), JsonTypeError);
    EXPECT_THROW(PinMessageModel::fromJson(object(R"({"msg": "text"})")), JsonTypeError);
    EXPECT_THROW(PinMessageModel::fromJson(object(R"({"update_time": 1.5})")), JsonTypeError);
}

TEST(PinMessageModelTest, WritesItsOwnKeysInOrder)
{
    PinMessageModel p;
    p.id = QStringLiteral("x");
    p.pubTimeServer = 5;
    EXPECT_EQ(p.toJsonText(), QByteArray(R"({"id":"x","channel":null,"pubServerTime":5,"userId":null,"isDeleted":null,)"
                                         R"("update_time":null,"message":null})"));
}

TEST(VoiceRoomModelsTest, ParticipantNamesFallBackAndKindsAreStrict)
{
    const auto a = VoiceRoomUserModel::fromMap(object(R"({"user_nickname": null, "user_name": "second", "avatar": "av"})"));
    EXPECT_EQ(a.nickName, QStringLiteral("second"));
    EXPECT_EQ(a.avatar, QStringLiteral("av"));
    const auto b = VoiceRoomUserModel::fromMap(
        object(R"({"user_nickname": "first", "user_name": "second", "user_avatar": "ua", "avatar": "av", "channel_name": "ch"})"));
    EXPECT_EQ(b.nickName, QStringLiteral("first"));
    EXPECT_EQ(b.avatar, QStringLiteral("ua"));
    EXPECT_EQ(b.channelName, QStringLiteral("ch"));
    EXPECT_THROW(VoiceRoomUserModel::fromMap(object(R"({"user_id": "1"})")), JsonTypeError);
    EXPECT_THROW(VoiceRoomUserModel::fromMap(object(R"({"user_nickname": 3})")), JsonTypeError);

    VoiceRoomUserModel mute;
    mute.setIsMute(true);
    EXPECT_EQ(mute.voiceStatus, 1);
    mute.setIsMute(false);
    EXPECT_EQ(mute.voiceStatus, 2);
}

TEST(VoiceRoomModelsTest, MeetingRecordsAndItems)
{
    const auto none = MeetingRecordModel::fromJson(object(R"({"summary_id": 1, "title": "t"})"));
    EXPECT_FALSE(none.users);
    EXPECT_FALSE(none.endTime);
    const auto empty = MeetingRecordModel::fromJson(object(R"({"users": []})"));
    ASSERT_TRUE(empty.users);
    EXPECT_TRUE(empty.users->isEmpty());
    const auto two = MeetingRecordModel::fromJson(object(R"({"users": [{"user_id": 1}, {"user_id": 2}], "end_time": 100})"));
    EXPECT_EQ(two.users->size(), 2);
    EXPECT_EQ(two.endTime, 100);
    EXPECT_THROW(MeetingRecordModel::fromJson(object(R"({"users": [1]})")), JsonTypeError);
    EXPECT_THROW(MeetingRecordModel::fromJson(object(R"({"users": {}})")), JsonTypeError);
    EXPECT_THROW(MeetingRecordModel::fromJson(object(R"({"create_time": "1"})")), JsonTypeError);

    const auto it = MeetingRecordContentModel::fromJson(object(R"({"item_id": 3, "summary_id": 1, "content": "c", "operator_id": 4})"));
    EXPECT_EQ(it.operatorId, 4);
    EXPECT_THROW(MeetingRecordContentModel::fromJson(object(R"({"content": 1})")), JsonTypeError);
}

TEST(DbCommonRowsTest, MapFormsNeedTheirKeys)
{
    DBVoiceRoomUser user = DBVoiceRoomUser::fromEJson(QJsonObject{{QStringLiteral("userId"), 1}});
    EXPECT_FALSE(user.isGroupMember);
    DBMeetingRecord record;
    record.summaryId = 2;
    record.userList << user;
    EXPECT_EQ(DBMeetingRecord::fromEJson(record.toEJson()), record);
    EXPECT_ANY_THROW(DBVoiceRoomUser::fromEJson(QJsonObject{{QStringLiteral("nickName"), QStringLiteral("x")}}));
    EXPECT_ANY_THROW(DBMeetingRecord::fromEJson(QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}}));
    EXPECT_ANY_THROW(DBPinMessage::fromEJson(QJsonObject{{QStringLiteral("channel"), QStringLiteral("c")}}));
    EXPECT_ANY_THROW(DBMeetingRecordContent::fromEJson(QJsonObject{{QStringLiteral("itemId"), QStringLiteral("1")}}));
}

// ---- the store ----

class CommonStoreTest : public Stores2Test {
protected:
    QList<PinMessageModel> pins(const QString &channel = QStringLiteral("c1")) { return run(common().queryByChannel(channel)); }
    qint64 count(const QString &sql)
    {
        auto work = [sql](sqlite::Connection &db) { return db.queryInt64(sql).value_or(-1); };
        return run(common().handle()->run(std::move(work)));
    }
};

TEST_F(CommonStoreTest, AnOldPinFileBecomesTheCommonStoreWithItsPins)
{
    run(common().saveAll({pin(1, 10, std::nullopt, QStringLiteral("from the old file"))}));
    closeAndWait();
    ASSERT_TRUE(QFile::rename(storePath(QStringLiteral("common_db.realm")), storePath(QStringLiteral("older.tmp"))));

    // Meanwhile a common store exists that an unclean end left with commits only in its log.
    run(common().saveAll({pin(2, 10, std::nullopt, QStringLiteral("stale"))}));
    const QByteArray staleFile = fileBytes(storePath(QStringLiteral("common_db.realm")));
    const QByteArray staleLog = fileBytes(storePath(QStringLiteral("common_db.realm-wal")));
    ASSERT_FALSE(staleLog.isEmpty());
    closeAndWait();
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("common_db.realm"), staleFile},
                                      std::pair{QStringLiteral("common_db.realm-wal"), staleLog}}) {
        QFile f(storePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    ASSERT_TRUE(QFile::rename(storePath(QStringLiteral("older.tmp")), storePath(QStringLiteral("pin_message_db.realm"))));

    const QList<PinMessageModel> moved = pins();
    EXPECT_EQ(tokens(moved), (QList<qint64>{1}));
    EXPECT_EQ(moved.at(0).message->text, QStringLiteral("from the old file"));
    EXPECT_FALSE(QFile::exists(storePath(QStringLiteral("pin_message_db.realm"))));
    EXPECT_TRUE(testkit::waitUntil([&] {
        return logText().contains(QStringLiteral("CommonDatabaseManager 文件已成功迁移到: ") + storePath(QStringLiteral("common_db.realm")));
    }));
}

TEST_F(CommonStoreTest, WithoutAnOldFileOpeningMovesAndLogsNothing)
{
    EXPECT_TRUE(pins().isEmpty());
    EXPECT_TRUE(QFile::exists(storePath(QStringLiteral("common_db.realm"))));
    QCoreApplication::processEvents();
    EXPECT_FALSE(logText().contains(QStringLiteral("CommonDatabaseManager")));
}

TEST_F(CommonStoreTest, MergeFollowsTheUpdateTime)
{
    run(common().saveAll({pin(1, 10, std::nullopt, QStringLiteral("first text"))}));
    const QString storedId = pins().at(0).id.value();

    // A newer change raises only the time; the text stays the one first stored.
    run(common().saveAll({pin(1, 20, 0, QStringLiteral("second text"))}));
    auto now = pins();
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].updateTime, 20);
    EXPECT_EQ(now[0].id, storedId);
    EXPECT_EQ(now[0].message->text, QStringLiteral("first text"));

    // Equal or older changes and removals change nothing.
    run(common().saveAll({pin(1, 20, std::nullopt, QStringLiteral("third")), pin(1, 5), pin(1, 20, 1), pin(1, 15, 1)}));
    now = pins();
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].updateTime, 20);

    // A removal without time counts 0: it deletes nothing with a positive time.
    run(common().saveAll({pin(1, std::nullopt, 1)}));
    EXPECT_EQ(pins().size(), 1);

    // A newer removal deletes; a removal of a pin not stored does nothing.
    run(common().saveAll({pin(1, 30, 1), pin(8, 30, 1)}));
    EXPECT_TRUE(pins().isEmpty());
}

TEST_F(CommonStoreTest, PinsComeNewestFirstAndWithoutTimeLast)
{
    run(common().saveAll({pin(1, std::nullopt), pin(2, 50), pin(3, 70), pin(4, 60, std::nullopt, QStringLiteral("x"), QStringLiteral("c2"))}));
    EXPECT_EQ(tokens(pins()), (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(tokens(pins(QStringLiteral("c2"))), (QList<qint64>{4}));
    EXPECT_TRUE(pins(QStringLiteral("c-none")).isEmpty());
}

TEST_F(CommonStoreTest, EmptyPagesOpenNothing)
{
    run(common().saveAll({}));
    run(common().saveMeetingRecords({}));
    run(common().saveMeetingRecordContents({}));
    EXPECT_FALSE(common().isReamInitialized());
    EXPECT_FALSE(QFile::exists(storePath(QStringLiteral("common_db.realm"))));
}

TEST_F(CommonStoreTest, UpdateReplacesByIdAndNeedsAChannel)
{
    PinMessageModel p = pin(1, 10);
    run(common().update(p));
    p.updateTime = 40;
    p.message = nullptr;
    run(common().update(p));
    const auto stored = pins();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].updateTime, 40);
    EXPECT_FALSE(stored[0].message); // stored without message, read back without one

    PinMessageModel noChannel = pin(2, 10);
    noChannel.channel = QString("");
    run(common().update(noChannel));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DBPinMessage")), 1);
}

TEST_F(CommonStoreTest, UnreadableStoredMessageFailsTheQuery)
{
    run(common().update(pin(1, 10)));
    auto corrupt = [](sqlite::Connection &db) { db.exec(QStringLiteral("UPDATE DBPinMessage SET messageJson = '[1]'")); };
    run(common().handle()->run(std::move(corrupt)));
    EXPECT_ANY_THROW(pins());
}

TEST_F(CommonStoreTest, MeetingRecordsComeInPagesNewestFirst)
{
    EXPECT_TRUE(run(common().queryMeetingRecords(0)).isEmpty());
    QList<MeetingRecordModel> all;
    for (int i = 1; i <= 120; ++i)
        all << record(i, 1000 + i);
    run(common().saveMeetingRecords(all));

    const auto first = run(common().queryMeetingRecords(0));
    ASSERT_EQ(first.size(), 50);
    EXPECT_EQ(first.front().summaryId, 120);
    EXPECT_EQ(first.back().summaryId, 71);
    EXPECT_EQ(run(common().queryMeetingRecords(50)).size(), 50);
    const auto last = run(common().queryMeetingRecords(100));
    ASSERT_EQ(last.size(), 20);
    EXPECT_EQ(last.back().summaryId, 1);
    EXPECT_TRUE(run(common().queryMeetingRecords(121)).isEmpty());
    EXPECT_TRUE(run(common().queryMeetingRecords(-1)).isEmpty());
}

TEST_F(CommonStoreTest, RecordsShareParticipantRows)
{
    VoiceRoomUserModel ann = participant(1, QStringLiteral("Ann"));
    run(common().saveMeetingRecords({record(1, 100, {ann, participant(2, QStringLiteral("Bo"))})}));
    ann.nickName = QStringLiteral("Ann renamed");
    ann.shareStatus = 4;
    run(common().saveMeetingRecords({record(2, 200, {ann})}));

    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DBVoiceRoomUser")), 2);
    const auto records = run(common().queryMeetingRecords(0));
    ASSERT_EQ(summaryIds(records), (QList<qint64>{2, 1}));
    const VoiceRoomUserModel fromOld = records[1].users->at(0);
    EXPECT_EQ(fromOld.nickName, QStringLiteral("Ann renamed"));
    EXPECT_EQ(fromOld.status, 5);
    EXPECT_EQ(fromOld.shareStatus, 4);
    EXPECT_EQ(fromOld.channelName, QStringLiteral("room-chan"));
    EXPECT_EQ(fromOld.userUuid, QStringLiteral("u1"));
    EXPECT_EQ(records[1].users->at(1).nickName, QStringLiteral("Bo"));

    // Saving a record again replaces its title and participant list.
    MeetingRecordModel again = record(1, 100, {participant(2, QStringLiteral("Bo"))});
    again.title = QStringLiteral("new title");
    run(common().saveMeetingRecords({again}));
    const auto back = run(common().queryMeetingRecords(0));
    EXPECT_EQ(back[1].title, QStringLiteral("new title"));
    EXPECT_EQ(back[1].users->size(), 1);
    EXPECT_TRUE(back[0].users); // present even when empty
}

TEST_F(CommonStoreTest, SavesAreAllOrNothing)
{
    run(common().saveMeetingRecords({record(1, 100)}));
    // A write that the database refuses half way through the page.
    auto refuse = [](sqlite::Connection &db) {
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON DBMeetingRecord WHEN NEW.title = 'boom' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    };
    run(common().handle()->run(std::move(refuse)));
    MeetingRecordModel boom = record(3, 300);
    boom.title = QStringLiteral("boom");
    EXPECT_ANY_THROW(run(common().saveMeetingRecords({record(2, 200, {participant(5, QStringLiteral("Eve"))}), boom})));
    EXPECT_EQ(summaryIds(run(common().queryMeetingRecords(0))), (QList<qint64>{1}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM DBVoiceRoomUser")), 0);
}

TEST_F(CommonStoreTest, ContentItemsPerRecordNewestFirst)
{
    QList<MeetingRecordContentModel> items;
    for (int i = 1; i <= 130; ++i)
        items << item(i, 1, i);
    items << item(500, 2, 999);
    MeetingRecordContentModel noId = item(0, 3, 5);
    noId.itemId = std::nullopt;
    items << noId;
    run(common().saveMeetingRecordContents(items));

    const auto page = run(common().queryMeetingRecordContents(1, 0));
    ASSERT_EQ(page.size(), 100);
    EXPECT_EQ(page.front().itemId, 130);
    EXPECT_EQ(page.front().creatorName, QStringLiteral("Ann"));
    EXPECT_EQ(run(common().queryMeetingRecordContents(1, 100)).size(), 30);
    const auto other = run(common().queryMeetingRecordContents(2, 0));
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].itemId, 500);
    EXPECT_EQ(run(common().queryMeetingRecordContents(3, 0)).at(0).itemId, 0);
}

TEST_F(CommonStoreTest, FileHoldsNoMessageTextOrTitleInTheClear)
{
    const QString text = QStringLiteral("Xanadu-Pinned-秘密消息");
    const QString title = QStringLiteral("Zeppelin-Agenda-会议");
    run(common().saveAll({pin(1, 10, std::nullopt, text)}));
    MeetingRecordModel r = record(1, 10, {participant(1, QStringLiteral("Ozymandias-Guest"))});
    r.title = title;
    run(common().saveMeetingRecords({r}));
    const QStringList secrets{text, title, QStringLiteral("Ozymandias-Guest")};
    EXPECT_EQ(clearTexts(secrets), QStringList());
    closeAndWait();
    EXPECT_EQ(clearTexts(secrets), QStringList());
    EXPECT_EQ(pins().at(0).message->text, text);
}
