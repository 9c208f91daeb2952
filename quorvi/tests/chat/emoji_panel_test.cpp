/*
 * Follows emoji from the built-in set through the favourites grid and the tabbed panel to a chat
 * picture being added to the favourites. The account's favourites come from a fake list reply,
 * which CustomEmojiController fetches and the grid shows. Each test sets that reply before it
 * opens the pane, so the first load already finds it. Later steps replace the reply and fetch
 * again, or tap a cell and look at what the chat stored.
 */
#include "input_box_fixture.h"

#include "../show_through.h"

#include "features/chat/input/emoji/custom_emoji_controller.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "im_widgets/throttle_button.h"
#include "utils/emoji/emoji_set.h"

#include <QJsonArray>
#include <QLabel>

namespace chattest {
namespace {

TEST(EmojiSet, CategoriesRunFromSmileysToFlagsAndTonesAreBuilt)
{
    ASSERT_GE(EmojiSet::categoryCount(), 9);
    EXPECT_EQ(EmojiSet::categoryName(EmojiSet::firstCategory()), QStringLiteral("Smileys & Emotion"));
    EXPECT_EQ(EmojiSet::categoryName(EmojiSet::lastCategory()), QStringLiteral("Flags"));
    // Unicode's Component group holds bare modifiers such as skin tones, which are not emoji to
    // pick, so it must not become a category.
    for (int c = 0; c < EmojiSet::categoryCount(); ++c)
        EXPECT_NE(EmojiSet::categoryName(c), QStringLiteral("Component"));
    const Emoji first = EmojiSet::emojiAt(0, 0);
    EXPECT_EQ(first.emoji, QStringLiteral("😀"));
    EXPECT_EQ(first.name, QStringLiteral("grinning face"));
    EXPECT_FALSE(first.hasSkinTone);
    // An index out of range, for the category or for the emoji within it, gives an empty entry
    // instead of reading past the table.
    EXPECT_TRUE(EmojiSet::emojiAt(99, 0).emoji.isEmpty());
    EXPECT_TRUE(EmojiSet::emojiAt(0, 100000).emoji.isEmpty());

    // Thumbs up has tones; no tone variant is listed of its own.
    bool found = false;
    for (int c = 0; c < EmojiSet::categoryCount(); ++c) {
        for (int i = 0; i < EmojiSet::emojiCount(c); ++i) {
            const Emoji e = EmojiSet::emojiAt(c, i);
            // U+1F3FB is the lightest skin tone. One tone is enough to look for, since a list with
            // separate tone variants would include it.
            EXPECT_FALSE(e.emoji.contains(QStringView(u"\U0001F3FB")));
            if (e.emoji == QStringLiteral("👍")) {
                found = true;
                EXPECT_TRUE(e.hasSkinTone);
            }
        }
    }
    EXPECT_TRUE(found);
    // Tones run from 1, the lightest, to 5, the darkest, and are appended to the base emoji.
    EXPECT_EQ(EmojiSet::withSkinTone(u"👍", 1), QStringLiteral("👍🏻"));
    // The base here ends in the variation selector U+FE0F. The tone takes its place, because a
    // selector left between the two would break the sequence.
    EXPECT_EQ(EmojiSet::withSkinTone(u"☝️", 5), QStringLiteral("☝🏿"));
    // The last argument says that the emoji has no tones, so tone 3 is ignored and the text comes
    // back unchanged.
    EXPECT_EQ(EmojiSet::withSkinTone(u"😀", 3, false), QStringLiteral("😀"));
}

// Builds one row of the server's list for the account signed in by the fixture. In these tests
// status 1 is a kept emoji and status 2 a removed one. An empty `thumb` leaves the key out
// altogether, so the row looks like one that has no thumbnail.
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
        // The list is captured by value because the handler outlives this call. Any offset above 0
        // gets an empty page, which lets a client that reads page after page come to an end.
        // Calling the method again replaces the answer for later fetches.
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
    // Of the five entries two remain: 1 is complete and 3 lacks just its thumbnail. Entry 2 has
    // the removed status, 4 has a number where the address belongs, and the last is not an object.
    // A bad entry must not spoil the rest of the list.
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
    // QRect::right() is the last pixel inside the cell, hence the extra 1. A cell at x 0 that is
    // 70 wide has right() 69, so a neighbour at 70 + kSpacing gives exactly kSpacing.
    EXPECT_EQ(grid->cells().at(1)->x() - grid->cells().at(0)->geometry().right() - 1, PcFavoriteEmojiWidget::kSpacing);

    // Without a thumbnail: shown, not sendable.
    grid->onTapEmoji(1);
    // Gives a message sent by mistake time to reach the store before the test checks that there is
    // none.
    testkit::settle(30);
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(storedIn(kDirectChat).isEmpty());

    grid->onTapEmoji(0);
    // The callback has to run within the tap, while the message reaches the store later and is
    // waited for.
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return storedIn(kDirectChat).size() == 1; }));
    const MessageModelPtr message = storedIn(kDirectChat).first();
    // The thumbnail goes as the small picture, the full picture as the message's address.
    EXPECT_EQ(message->url.value_or(QString()), QStringLiteral("https://cdn.invalid/1.png"));
    // The extra info is JSON kept as text, so this match depends on the exact key and on there
    // being no space after the colon.
    EXPECT_TRUE(message->extraInfo.value_or(QString()).contains(QStringLiteral("\"smallImageUrl\":\"https://cdn.invalid/1-small.png\"")))
        << message->extraInfo.value_or(QString()).toStdString();
    // Deleted here although `view` is its parent, because its callback refers to the local `sent`,
    // which ends with this function.
    delete grid;
}

TEST_F(FavouritesTest, RemovingTheLastEmojiEmptiesTheGrid)
{
    answerEmoji({emoji(1, 1, QStringLiteral("https://cdn.invalid/1-small.png"), QStringLiteral("https://cdn.invalid/1.png"), 30)});
    showPane();
    CustomEmojiController &controller = CustomEmojiController::findOrPut(pages());
    ASSERT_TRUE(testkit::waitUntil([&] { return controller.customEmojis.size() == 1; }));
    // The reply is not empty: it holds the same id with status 2 and a later update time, 40 after
    // 30. The sync has to act on that row and drop the emoji it already has.
    answerEmoji({emoji(1, 2, QString(), QStringLiteral("https://cdn.invalid/1.png"), 40)});
    testkit::await(controller.fetchCustomEmojis());
    EXPECT_TRUE(controller.customEmojis.isEmpty());
}

TEST_F(FavouritesTest, AFailedSyncKeepsTheListWithoutAWord)
{
    answerEmoji({emoji(1, 1, QStringLiteral("https://cdn.invalid/1-small.png"), QStringLiteral("https://cdn.invalid/1.png"), 30)});
    showPane();
    CustomEmojiController &controller = CustomEmojiController::findOrPut(pages());
    // The first load runs without a fetch from the test. It has to be finished before the reply
    // changes, or there would be no list to keep.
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
    // Created before the panel so that the tab switch below can be moved forward by hand.
    fendal::ManualClock clock;
    PcEmojiWidget panel([] {}, [](const QString &) {}, true, pages());
    panel.resize(PcChatInputView::kEmojiBox - QSize(2, 2));
    panel.show();
    // Opaque: the chat under the panel does not read through its grid.
    EXPECT_LT(testkit::showThrough(panel, panel.rect().adjusted(12, 12, -12, -12)), 0.02);
    // The favourites do not exist until their tab is first chosen, so callers have to expect null
    // before that.
    EXPECT_EQ(panel.favourites(), nullptr);
    panel.setTab(1);
    ASSERT_NE(panel.favourites(), nullptr);
    // Goes 20 ms past the length of the switch, so the slide is over and the favourites lie at the
    // panel's left edge, x 0.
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

namespace chattest {
namespace {

// The texts a dialog shows (its labels).
QStringList dialogTexts(OverlayHost &overlay)
{
    QStringList texts;
    for (OverlayDialog *dialog : overlay.dialogs()) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
    }
    return texts;
}

// The full picture is the message's address, while the small one sits inside the extra info as
// JSON. Collecting has to send the first as `url` and the second as `thumb_url`.
MessageModelPtr pictureMessage()
{
    return MessageModel::create(QStringLiteral("pic"),
                                fendal::MessageFields{.channel = kDirectChat, .url = QStringLiteral("https://cdn.invalid/big.png"),
                                                      .extraInfo = QStringLiteral(R"({"smallImageUrl":"https://cdn.invalid/small.png","width":64,"height":48})"),
                                                      .type = 2, .pubTimeServer = 5, .userUUID = kPeer});
}

// The two fields go together: a case with a refusal needs a dialog key, since an empty key selects
// the checks for success.
struct CollectCase {
    const char *name;
    std::optional<qint64> status;   // the server's refusal; none adds
    QString dialogKey;              // "" for the success toast
};

class CollectTest : public FavouritesTest, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(CollectTest, ThePictureIsAddedOrTheRefusalIsExplained)
{
    answerEmoji({});
    showPane();
    if (GetParam().status)
        server.on(QStringLiteral("core/config/custom_emoji/add"), testkit::ApiReply::status(*GetParam().status, QStringLiteral("no")));
    testkit::await(pc->handleCollectEmojiMessage(pictureMessage()));
    // value(0) yields an empty request if none was sent, so the checks below fail cleanly instead
    // of reading past the list.
    const testkit::ApiRequest add = server.requests(QStringLiteral("core/config/custom_emoji/add")).value(0);
    EXPECT_EQ(add.jsonObject().value(QStringLiteral("url")).toString(), QStringLiteral("https://cdn.invalid/big.png"));
    EXPECT_EQ(add.jsonObject().value(QStringLiteral("thumb_url")).toString(), QStringLiteral("https://cdn.invalid/small.png"));
    if (GetParam().dialogKey.isEmpty()) {
        EXPECT_EQ(pc->collectEmojiState.value(), CustomEmojiAddState::success);
        EXPECT_EQ(toastText(), tr(QStringLiteral("add_success")));
        EXPECT_NE(engine->registry().find<CustomEmojiController>(), nullptr);
    } else {
        // After a refusal the state has to return to none, and the user is told by a dialog and
        // not by a toast.
        EXPECT_EQ(pc->collectEmojiState.value(), CustomEmojiAddState::none);
        EXPECT_TRUE(dialogTexts(engine->overlay()).contains(tr(GetParam().dialogKey))) << dialogTexts(engine->overlay()).join('|').toStdString();
        EXPECT_EQ(toastText(), QString());
    }
}

// The refusal's status picks the text: 90009 has a dialog of its own for a full collection, while
// 90003 gets the general failure text.
INSTANTIATE_TEST_SUITE_P(Cases, CollectTest,
                         ::testing::Values(CollectCase{"added", std::nullopt, {}},
                                           CollectCase{"collection_full", 90009, QStringLiteral("emoji_pack_reach_limit")},
                                           CollectCase{"refused", 90003, QStringLiteral("emoji_add_failed")}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace chattest
