#include "input_box_fixture.h"

#include "features/chat/input/emoji/custom_emoji_controller.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "im_widgets/throttle_button.h"
#include "utils/emoji/emoji_set.h"

#include <QJsonArray>

namespace chattest {
namespace {

TEST(EmojiSet, CategoriesRunFromSmileysToFlagsAndTonesAreBuilt)
{
    ASSERT_GE(EmojiSet::categoryCount(), 9);
    EXPECT_EQ(EmojiSet::categoryName(EmojiSet::firstCategory()), QStringLiteral("Smileys & Emotion"));
    EXPECT_EQ(EmojiSet::categoryName(EmojiSet::lastCategory()), QStringLiteral("Flags"));
    for (int c = 0; c < EmojiSet::categoryCount(); ++c)
        EXPECT_NE(EmojiSet::categoryName(c), QStringLiteral("Component"));
    const Emoji first = EmojiSet::emojiAt(0, 0);
    EXPECT_EQ(first.emoji, QStringLiteral("😀"));
    EXPECT_EQ(first.name, QStringLiteral("grinning face"));
    EXPECT_FALSE(first.hasSkinTone);
    EXPECT_TRUE(EmojiSet::emojiAt(99, 0).emoji.isEmpty());
    EXPECT_TRUE(EmojiSet::emojiAt(0, 100000).emoji.isEmpty());

    // Thumbs up has tones; no tone variant is listed of its own.
    bool found = false;
    for (int c = 0; c < EmojiSet::categoryCount(); ++c) {
        for (int i = 0; i < EmojiSet::emojiCount(c); ++i) {
            const Emoji e = EmojiSet::emojiAt(c, i);
            EXPECT_FALSE(e.emoji.contains(QStringView(u"\U0001F3FB")));
            if (e.emoji == QStringLiteral("👍")) {
                found = true;
                EXPECT_TRUE(e.hasSkinTone);
            }
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(EmojiSet::withSkinTone(u"👍", 1), QStringLiteral("👍🏻"));
    EXPECT_EQ(EmojiSet::withSkinTone(u"☝️", 5), QStringLiteral("☝🏿"));
    EXPECT_EQ(EmojiSet::withSkinTone(u"😀", 3, false), QStringLiteral("😀"));
}

QJsonObject emoji(qint64 id, qint64 status, const QString &thumb, const QString &url, qint64 updated)
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("user_id"), 1001}, {QStringLiteral("status"), status},
                  {QStringLiteral("url"), url}, {QStringLiteral("update_time"), updated}, {QStringLiteral("width"), 120},
                  {QStringLiteral("height"), 90}};
    if (!thumb.isEmpty())
        o.insert(QStringLiteral("thumb_url"), thumb);
    return o;
}

class FavouritesTest : public InputBoxTest {
protected:
    void answerEmoji(QJsonArray list)
    {
        server.on(QStringLiteral("core/config/custom_emoji/list"), [list](const testkit::ApiRequest &request) {
            // Later pages are empty.
            if (request.jsonObject().value(QStringLiteral("offset")).toInteger() > 0)
                return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("list"), QJsonArray()}, {QStringLiteral("time"), 2}});
            return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("time"), 2}});
        });
    }
};

TEST_F(FavouritesTest, KeptEmojiShowWrongKindsAreSkippedAndOnlyThumbnailedOnesSend)
{
    answerEmoji({emoji(1, 1, QStringLiteral("https://cdn.invalid/1-small.png"), QStringLiteral("https://cdn.invalid/1.png"), 30),
                 emoji(2, 2, QStringLiteral("https://cdn.invalid/2-small.png"), QStringLiteral("https://cdn.invalid/2.png"), 20),
                 emoji(3, 1, QString(), QStringLiteral("https://cdn.invalid/3.png"), 10),
                 QJsonObject{{QStringLiteral("id"), 4}, {QStringLiteral("url"), 5}, {QStringLiteral("status"), 1}},
                 QStringLiteral("not an emoji")});
    showPane();
    int sent = 0;
    auto *grid = new PcFavoriteEmojiWidget(pages(), [&] { ++sent; }, view);
    grid->resize(318, 206);
    grid->show();
    ASSERT_TRUE(testkit::waitUntil([&] { return grid->shown().size() == 2; }));
    EXPECT_EQ(grid->shown().at(0).id, 1);
    EXPECT_EQ(grid->shown().at(1).id, 3);
    ASSERT_EQ(grid->cells().size(), 2);
    EXPECT_LE(grid->cells().at(0)->width(), PcFavoriteEmojiWidget::kMaxCell);
    EXPECT_EQ(grid->cells().at(1)->x() - grid->cells().at(0)->geometry().right() - 1, PcFavoriteEmojiWidget::kSpacing);

    // Without a thumbnail: shown, not sendable.
    grid->onTapEmoji(1);
    testkit::settle(30);
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(storedIn(kDirectChat).isEmpty());

    grid->onTapEmoji(0);
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return storedIn(kDirectChat).size() == 1; }));
    const MessageModelPtr message = storedIn(kDirectChat).first();
    // The thumbnail goes as the small picture, the full picture as the message's address.
    EXPECT_EQ(message->url.value_or(QString()), QStringLiteral("https://cdn.invalid/1.png"));
    EXPECT_TRUE(message->extraInfo.value_or(QString()).contains(QStringLiteral("\"smallImageUrl\":\"https://cdn.invalid/1-small.png\"")))
        << message->extraInfo.value_or(QString()).toStdString();
    delete grid;
}

TEST_F(FavouritesTest, RemovingTheLastEmojiEmptiesTheGrid)
{
    answerEmoji({emoji(1, 1, QStringLiteral("https://cdn.invalid/1-small.png"), QStringLiteral("https://cdn.invalid/1.png"), 30)});
    showPane();
    CustomEmojiController &controller = CustomEmojiController::findOrPut(pages());
    ASSERT_TRUE(testkit::waitUntil([&] { return controller.customEmojis.size() == 1; }));
    answerEmoji({emoji(1, 2, QString(), QStringLiteral("https://cdn.invalid/1.png"), 40)});
    testkit::await(controller.fetchCustomEmojis());
    EXPECT_TRUE(controller.customEmojis.isEmpty());
}

TEST_F(FavouritesTest, AFailedSyncKeepsTheListWithoutAWord)
{
    answerEmoji({emoji(1, 1, QStringLiteral("https://cdn.invalid/1-small.png"), QStringLiteral("https://cdn.invalid/1.png"), 30)});
    showPane();
    CustomEmojiController &controller = CustomEmojiController::findOrPut(pages());
    ASSERT_TRUE(testkit::waitUntil([&] { return controller.customEmojis.size() == 1; }));
    server.on(QStringLiteral("core/config/custom_emoji/list"), testkit::ApiReply::status(5000, QStringLiteral("busy")));
    testkit::await(controller.fetchCustomEmojis());
    EXPECT_EQ(controller.customEmojis.size(), 1);
    EXPECT_EQ(toastText(), QString());
}

TEST_F(FavouritesTest, TheTabBarSwitchesToTheFavouritesBuiltOnlyThen)
{
    answerEmoji({});
    showPane();
    fendal::ManualClock clock;
    PcEmojiWidget panel([] {}, [](const QString &) {}, true, pages());
    panel.resize(PcChatInputView::kEmojiBox - QSize(2, 2));
    panel.show();
    EXPECT_EQ(panel.favourites(), nullptr);
    panel.setTab(1);
    ASSERT_NE(panel.favourites(), nullptr);
    clock.advanceMs(PcEmojiWidget::kSwitchMs + 20);
    EXPECT_EQ(panel.currentTab(), 1);
    EXPECT_EQ(panel.favourites()->mapTo(&panel, QPoint(0, 0)).x(), 0);
    panel.setPage(1);
    EXPECT_EQ(panel.currentPage(), 1);
    // A panel without favourites has no tab bar.
    PcEmojiWidget plain([] {}, [](const QString &) {}, false);
    EXPECT_EQ(plain.tabBar(), nullptr);
}

} // namespace
} // namespace chattest
