/*
 * Tests the paged download of custom emoji and how its answers reach the list in memory, the cache
 * file and the saved sync time. A sync asks for pages of 100, goes on after a full page once 100
 * ms have passed on the library clock, and ends with a short one. It asks from time 0 while the
 * list is empty and from the saved time otherwise. The clock is manual, so a test has to advance
 * it by hand or through runPaced(). The tests at the end call the sort, the merge and the JSON
 * model without a server.
 */
#include "system_fixture.h"

using namespace systemtest;

namespace {
// The update time equals the id, so the highest id is the newest and comes first in a sorted list.
QJsonArray emojiRange(qint64 firstId, qint64 count)
{
    QJsonArray items;
    for (qint64 id = firstId; id < firstId + count; ++id)
        items.append(emoji(id, id));
    return items;
}

// An emoji without an id shows up as -1, so positions in the result still match those in the list.
QList<qint64> ids(const QList<CustomEmojiModel> &list)
{
    QList<qint64> out;
    for (const CustomEmojiModel &e : list)
        out << e.id.value_or(-1);
    return out;
}
} // namespace

TEST_F(SystemTest, FirstSyncReadsFullPagesWithAPauseAfterEach)
{
    saveTimestamp(SystemApi::customEmojiListPath, 500); // ignored: the list is empty
    // 200 entries make two full pages, so a third, empty page is needed to learn that the list has
    // ended.
    serveEmojis(emojiRange(1, 200), 777);
    const QString path = SystemApi::customEmojiListPath;

    auto syncing = system().requestCustomEmojiList();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(path) == 1; }));
    // Lets the reply be handled and the pause begin. Advancing the clock earlier would not count
    // towards the pause.
    settle();
    clock.advanceMs(99);
    settle();
    EXPECT_EQ(server.count(path), 1) << "the next page waits the whole pause";
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(path) == 2; }));
    settle();
    clock.advanceMs(100);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(path) == 3; }));
    const std::optional<QList<CustomEmojiModel>> result = run(std::move(syncing));

    // The offsets are 0, 100 and 200, and "from" stays 0 on each page although 500 was saved.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body(path, i), (QJsonObject{{"limit", 100}, {"offset", 100 * i}, {"from", 0}}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 200);
    EXPECT_EQ(result->first().id, 200); // newest update first
    EXPECT_EQ(result->last().id, 1);
    EXPECT_EQ(system().emojis(), *result);
    // This time comes with the last page and replaces the 500 saved before.
    EXPECT_EQ(timestamp(path), 777);
    // The cache holds the list in the same form and order.
    EXPECT_EQ(fendal->system().core().loadLocalEmojis(), *result);
    // The exact text pins the key order and the number forms: 120 stays an integer, 90.5 a
    // fraction, and the create time is 1000 + 200.
    EXPECT_TRUE(readCache().startsWith(R"([{"id":200,"user_id":1001,"url":"https://cdn.example/e200.png",)"
                                       R"("thumb_url":"https://cdn.example/e200_s.png","status":1,"create_time":1200,)"
                                       R"("update_time":200,"height":120,"width":90.5},{"id":199,)"));
}

TEST_F(SystemTest, ShortPageEndsTheSyncAndLaterSyncsAskFromTheSavedTime)
{
    serveEmojis(emojiRange(1, 37), 900);
    auto first = runPaced(system().requestCustomEmojiList());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 37);
    // 37 entries are fewer than the limit of 100, so no second page is asked for.
    EXPECT_EQ(server.count(SystemApi::customEmojiListPath), 1);
    EXPECT_EQ(timestamp(SystemApi::customEmojiListPath), 900);

    // With emoji in the list only changes since the saved time are asked for.
    server.clearRequests();
    serveEmojis({}, 950);
    const auto second = runPaced(system().requestCustomEmojiList());
    EXPECT_EQ(body(SystemApi::customEmojiListPath), (QJsonObject{{"limit", 100}, {"offset", 0}, {"from", 900}}));
    // An empty optional says that nothing changed; it does not mean that the list is empty.
    EXPECT_FALSE(second.has_value()) << "nothing changed";
    EXPECT_EQ(system().emojis().size(), 37);
}

TEST_F(SystemTest, ChangesReplaceInPlaceRemoveAndIgnoreOtherStatuses)
{
    // Written oldest first, to show that loading sorts: the update times 30, 20, 10 give 3, 2, 1.
    // Loading also fills the list in memory that the sync below merges into.
    writeCache(CustomEmojiModel::listToJsonText({CustomEmojiModel::fromJson(emoji(1, 10)),
                                                 CustomEmojiModel::fromJson(emoji(2, 20)),
                                                 CustomEmojiModel::fromJson(emoji(3, 30))}));
    ASSERT_EQ(ids(system().loadLocalEmojis()), (QList<qint64>{3, 2, 1}));

    // The update time 5 is older than the cached 20, and the change is still taken: the merge does
    // not compare times.
    QJsonObject changed = emoji(2, 5);
    changed["url"] = "https://cdn.example/new.png";
    QJsonObject ignored = emoji(1, 99, 3);
    // Status 1 adds or replaces, status 2 removes, and status 3 is passed over. So 2 is replaced,
    // 1 stays as it was, 3 goes and 4 is new.
    serveEmojis({changed, ignored, emoji(3, 31, 2), emoji(4, 40)}, 1000);
    const auto result = runPaced(system().requestCustomEmojiList());
    ASSERT_TRUE(result.has_value());
    // Sorted again after the merge, by the update times 40, 10 and 5.
    EXPECT_EQ(ids(*result), (QList<qint64>{4, 1, 2}));
    EXPECT_EQ(result->at(2).url, QStringLiteral("https://cdn.example/new.png"));
    EXPECT_EQ(result->at(1).updateTime, 10) << "status 3 changes nothing";
}

// Removing the last emoji is a change: the caller gets the empty list and the cache empties,
// where "nothing changed" leaves both alone.
TEST_F(SystemTest, RemovingTheLastEmojiIsToldApartFromNoChange)
{
    writeCache(CustomEmojiModel::listToJsonText({CustomEmojiModel::fromJson(emoji(7, 70))}));
    // Fills the list in memory from the cache, so that the sync has an emoji to remove.
    system().loadLocalEmojis();

    serveEmojis({}, 1000);
    EXPECT_FALSE(runPaced(system().requestCustomEmojiList()).has_value());
    EXPECT_EQ(system().emojis().size(), 1);
    EXPECT_TRUE(readCache().startsWith(R"([{"id":7,)"));

    serveEmojis({emoji(7, 71, 2)}, 1100);
    const auto result = runPaced(system().requestCustomEmojiList());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(system().emojis().isEmpty());
    // The emptied list is saved as an empty array, not as a file of zero bytes.
    EXPECT_EQ(readCache(), QByteArray("[]"));
}

TEST_F(SystemTest, EntriesOfTheWrongKindAreSkippedAndStillCountForThePaging)
{
    // A full first page with two entries that are no emoji: the next page is still asked for.
    QJsonArray items = emojiRange(1, 98);
    items.append(QStringLiteral("not an emoji"));
    // A number as the url does not fit the model, so the entry with id 99 is dropped.
    items.append(QJsonObject{{"id", 99}, {"url", 5}, {"status", 1}});
    // With the two odd entries the first page holds 98 + 2 = 100, so these three fall on the
    // second page.
    for (const QJsonValue &e : emojiRange(100, 3))
        items.append(e);
    serveEmojis(items, 900);
    const std::optional<QList<CustomEmojiModel>> result = runPaced(system().requestCustomEmojiList());
    ASSERT_TRUE(result.has_value());
    // 98 from the first page and 3 from the second. Counting only the usable 98 would have taken
    // the first page for a short one and lost the rest.
    EXPECT_EQ(result->size(), 101);
    EXPECT_FALSE(ids(*result).contains(99));
    EXPECT_EQ(server.count(SystemApi::customEmojiListPath), 2);
}

TEST_F(SystemTest, FailedPageChangesNothing)
{
    writeCache(CustomEmojiModel::listToJsonText({CustomEmojiModel::fromJson(emoji(1, 10))}));
    system().loadLocalEmojis();
    saveTimestamp(SystemApi::customEmojiListPath, 300);
    int calls = 0;
    // The first page is full, which makes the sync ask again, and the second request fails.
    server.on(SystemApi::customEmojiListPath, [&](const ApiRequest &) {
        if (++calls == 1) {
            QJsonArray full = emojiRange(100, 100);
            return ApiReply::ok(QJsonObject{{"list", full}});
        }
        return ApiReply::status(7001, QStringLiteral("busy"));
    });
    auto syncing = system().requestCustomEmojiList();
    // failureOf() takes the task itself, so the pacer is set up here instead of through
    // runPaced(). Without it the pause after the full page would not end.
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [this] { clock.advanceMs(100); });
    pacer.start(2);
    EXPECT_EQ(failureOf<IMError>(std::move(syncing)).code, 7001);
    // The 100 emoji of the good first page are not merged, so a failed sync leaves no half result,
    // and the unchanged time below lets the next one ask for the same span again.
    EXPECT_EQ(ids(system().emojis()), (QList<qint64>{1}));
    EXPECT_TRUE(readCache().startsWith(R"([{"id":1,)"));
    EXPECT_EQ(timestamp(SystemApi::customEmojiListPath), 300);
}

TEST(EmojiMergeTest, OrderIsNewestUpdateFirstWithoutTimesLast)
{
    QList<CustomEmojiModel> list;
    for (const auto &[id, time] : QList<std::pair<qint64, std::optional<qint64>>>{
             {1, std::nullopt}, {2, 5}, {3, std::nullopt}, {4, 50}, {5, 7}})
        list << CustomEmojiModel::fromJson(emoji(id, time));
    CustomEmojiModel::sortByUpdateTime(list);
    // The times are 50, 7 and 5.
    EXPECT_EQ(ids(list).mid(0, 3), (QList<qint64>{4, 5, 2}));
    // Just the missing time is checked, so the order between 1 and 3 is left open.
    EXPECT_FALSE(list.at(3).updateTime.has_value());
    EXPECT_FALSE(list.at(4).updateTime.has_value());
}

TEST(EmojiMergeTest, RemovalTakesEveryEmojiOfTheIdAndReplacementTheFirst)
{
    QList<CustomEmojiModel> list{CustomEmojiModel::fromJson(emoji(1, 1)), CustomEmojiModel::fromJson(emoji(2, 2)),
                                 CustomEmojiModel::fromJson(emoji(1, 3)), CustomEmojiModel::fromJson(emoji(3, 4))};
    QJsonObject replacement = emoji(3, 9);
    replacement["url"] = "u";
    // A removal without an id matches nothing and must not take an emoji away.
    QJsonObject removalWithoutId = emoji(2, 1, 2);
    removalWithoutId.remove("id");
    // The changes apply in their order: the removal of 1 takes both its entries, 3 is replaced
    // where it stands, and the later 1 is no longer found and goes to the end.
    SystemService::mergeEmojiChanges(list, {CustomEmojiModel::fromJson(emoji(1, 0, 2)),
                                            CustomEmojiModel::fromJson(removalWithoutId),
                                            CustomEmojiModel::fromJson(replacement),
                                            CustomEmojiModel::fromJson(emoji(1, 8))});
    // The merge does not sort. By update time the order would be 3, 1, 2, so sorting is a separate
    // step.
    EXPECT_EQ(ids(list), (QList<qint64>{2, 3, 1}));
    EXPECT_EQ(list.at(1).url, QStringLiteral("u"));
}

TEST(CustomEmojiModelTest, ReadsStrictlyAndWritesTheSameForm)
{
    const QJsonObject json = emoji(5, std::nullopt);
    const CustomEmojiModel e = CustomEmojiModel::fromJson(json);
    EXPECT_FALSE(e.updateTime.has_value());
    // The missing update time is written back as null, not left out.
    EXPECT_EQ(e.toJson(), json);
    EXPECT_EQ(e.width->toDouble(), 90.5);
    // The numbers keep their kind, so an integer height is not turned into a fraction.
    EXPECT_TRUE(e.height->isInteger());
    EXPECT_EQ(CustomEmojiModel::fromJson(QJsonObject{}).toJsonText(),
              QByteArray(R"({"id":null,"user_id":null,"url":null,"thumb_url":null,"status":null,"create_time":null,)"
                         R"("update_time":null,"height":null,"width":null})"));
    // Text holding a number is refused, not converted.
    EXPECT_THROW(CustomEmojiModel::fromJson(QJsonObject{{"id", "5"}}), JsonTypeError);
    EXPECT_THROW(CustomEmojiModel::fromJson(QJsonObject{{"width", "90"}}), JsonTypeError);
}
