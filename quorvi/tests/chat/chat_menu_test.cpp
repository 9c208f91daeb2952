/*
 * Tests what a right click on a chat message brings up, in two layers. Plain tables first check
 * functions that need no window: which items a message gets and in what rows, which emoji fill the
 * strip, and where the column is placed. A fixture then opens real menus through the chat
 * controller and follows taps, keys and copies to their results in the overlay, on the clipboard
 * and at a test server. The controller's menuMessageTimeToken ties these steps together: it holds
 * the time of the message whose menu is up, and 0 when there is none. Animated steps need the
 * manual clock advanced, and requests need the event loop to run before they are checked.
 */
#include "chat_actions_fixture.h"

#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "features/chat/menu/chat_menu_items.h"
#include "features/chat/menu/pc_emoji_reply_picker.h"
#include "features/chat/menu/pop_menu_widget.h"
#include "im_widgets/throttle_button.h"
#include "model/pin_message_model.h"
#include "theme/animation.h"
#include "network/api/message_api.h"
#include "util/clock.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>

namespace chattest {
namespace {

using fendal::MessageApi;
using fendal::MessageType;
using A = MenuAction;

// --- which items a message's menu offers ---

struct ItemsCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters and
    // digits, without spaces.
    const char *name;
    ChatMenuInputs inputs;
    QList<MenuAction> items;
    // Row lengths from top to bottom. They must add up to items.size(): nine items as 6 + 3, seven
    // as 5 + 2, six as 4 + 2.
    QList<qsizetype> rows;
};

class MenuItemsTest : public ::testing::TestWithParam<ItemsCase> {};

// Compares whole lists, so an item in the wrong place fails just as a missing one does. The split
// is fed the list that was built rather than the expected one, so one wrong item can make both
// checks fail.
TEST_P(MenuItemsTest, OffersTheItemsOfTheMessagesKindInRows)
{
    const ItemsCase &c = GetParam();
    const QList<MenuAction> items = _buildMenuItems(c.inputs);
    EXPECT_EQ(items, c.items);
    QList<qsizetype> rows;
    for (const auto &row : PCChatMenuView::splitIntoRows(items))
        rows << row.size();
    EXPECT_EQ(rows, c.rows);
}

// Builds the inputs of one case from pointers to the bool members to switch on. Flags left out
// keep the defaults of ChatMenuInputs, so a row of the table names just what sets it apart:
// {&I::group, &I::own} sets those two and touches no other flag.
ChatMenuInputs in(MessageType type, std::initializer_list<bool ChatMenuInputs::*> flags, qint64 replyContent = 0)
{
    ChatMenuInputs inputs;
    inputs.type = type;
    inputs.replyContent = replyContent;
    for (bool ChatMenuInputs::*flag : flags)
        inputs.*flag = true;
    return inputs;
}

using I = ChatMenuInputs;

// Several cases are pairs that differ in one flag, which pins down its effect: with the overlay
// open, pinned turns top into cancelTop, and for a reply with content 4, hasFile trades
// saveToOther for copy. Order is part of the expectation too: edit follows multiple for the own
// text but precedes it for the own video.
INSTANTIATE_TEST_SUITE_P(
    Table, MenuItemsTest,
    ::testing::Values(
        ItemsCase{"ownTextInAGroup", in(MessageType::text, {&I::group, &I::own}),
                  {A::copy, A::reply, A::top, A::reSend, A::multiple, A::edit, A::delete_}, {5, 2}},
        ItemsCase{"ownTextPinnedInTheOverlay", in(MessageType::text, {&I::group, &I::own, &I::pinned, &I::overlayOpen}),
                  {A::copy, A::cancelTop, A::reSend, A::delete_}, {4}},
        ItemsCase{"ownTextOverlayNotPinned", in(MessageType::text, {&I::group, &I::own, &I::overlayOpen}),
                  {A::copy, A::top, A::reSend, A::delete_}, {4}},
        ItemsCase{"voiceOneToOne", in(MessageType::audio, {}), {A::reply, A::multiple, A::delete_}, {3}},
        ItemsCase{"anothersCustomEmojiDownloadedInAGroup", in(MessageType::image, {&I::group, &I::hasFile, &I::customEmoji}),
                  {A::copy, A::collectEmoji, A::reply, A::top, A::reSend, A::saveToOther, A::showInFinder, A::multiple, A::delete_},
                  {6, 3}},
        ItemsCase{"ownVideoOnDisk", in(MessageType::video, {&I::own, &I::hasFile}),
                  {A::reply, A::reSend, A::saveToOther, A::showInFinder, A::edit, A::multiple, A::delete_}, {5, 2}},
        ItemsCase{"replyWithAFileNotOnDisk", in(MessageType::reply, {}, 4),
                  {A::reply, A::reSend, A::saveToOther, A::multiple, A::delete_}, {4, 1}},
        ItemsCase{"replyWithAFileOnDisk", in(MessageType::reply, {&I::hasFile}, 4),
                  {A::copy, A::reply, A::reSend, A::multiple, A::delete_}, {4, 1}},
        ItemsCase{"replyWithText", in(MessageType::reply, {&I::group}, 1),
                  {A::copy, A::reply, A::top, A::reSend, A::multiple, A::delete_}, {4, 2}},
        ItemsCase{"card", in(MessageType::card, {&I::group, &I::own}), {A::reply, A::reSend, A::multiple, A::delete_}, {4}},
        ItemsCase{"link", in(MessageType::link, {}), {A::reply, A::reSend, A::multiple, A::delete_}, {4}},
        // Another user's self-destructing message before its countdown: nothing of it leaves.
        ItemsCase{"anothersUnopenedBurnText", in(MessageType::text, {&I::group, &I::unopenedBurn}),
                  {A::top, A::multiple, A::delete_}, {3}},
        ItemsCase{"anothersUnopenedBurnPicture", in(MessageType::image, {&I::unopenedBurn}),
                  {A::saveToOther, A::multiple, A::delete_}, {3}}),
    [](const auto &info) { return std::string(info.param.name); });

// The sort has to be stable and must not merge duplicates: reply, top and reSend keep the order
// they came in, and both delete_ entries survive at the end.
TEST(MenuItems, SortPutsCopyFirstAndDeleteLastKeepingTheRest)
{
    EXPECT_EQ(sortMenuItems({A::delete_, A::reply, A::copy, A::top, A::delete_, A::reSend}),
              (QList<MenuAction>{A::copy, A::reply, A::top, A::reSend, A::delete_, A::delete_}));
}

// --- the strip ---

QString recent(const QStringList &mostUsedFirst)
{
    // Writes the stored form that getEmojiMenuList() parses: an array of objects, each with a
    // nested emoji object and a use count. Counts fall from the list's size to 1, so three emoji
    // get 3, 2 and 1 and no two tie.
    QJsonArray entries;
    int counter = int(mostUsedFirst.size());
    for (const QString &e : mostUsedFirst)
        entries.append(QJsonObject{{QStringLiteral("emoji"), QJsonObject{{QStringLiteral("emoji"), e}, {QStringLiteral("name"), e}}},
                                   {QStringLiteral("counter"), counter--}});
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

struct StripCase {
    const char *name;
    // Raw JSON text as it would be stored; it may be empty, malformed or of the wrong shape.
    QString stored;
    QString emoji;   // the eight cells before the add cell
};

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, RecentThenDefaultSmileysThenTheAddCell)
{
    const QList<MenuEmoji> strip = getEmojiMenuList(GetParam().stored);
    // Has to be fatal: the loop below reads cells 0 to 7 by index and would run past the end of a
    // shorter strip.
    ASSERT_EQ(strip.size(), 9);
    QString cells;
    // Stops before the ninth cell, which is the add cell and is checked on its own.
    for (qsizetype i = 0; i < 8; ++i)
        cells += strip.at(i).emoji;
    EXPECT_EQ(cells, GetParam().emoji);
    EXPECT_TRUE(strip.last().isAddCell());
    EXPECT_EQ(strip.last().name, QStringLiteral("card_add_icon"));
}

// Exactly eight, in the strip's order, since cases without a usable stored list expect this string
// unchanged.
const QString kDefaults = QStringLiteral("😀😃😄😁😆😅🤣😂");

// In "three" the stored counts are 3, 2 and 1, so the strip starts with the last of them, 😀. Five
// defaults then fill it up to eight: 😀 is skipped as already present, and 🤣 and 😂 no longer fit.
// In "tenKeepsEight" the list is turned round before it is cut, so 1️⃣ and 2️⃣ drop out. The last
// three cases show that unusable text falls back to the defaults instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripTest,
    ::testing::Values(StripCase{"none", QString(), kDefaults},
                      // The picker's order (least used first); a default already there is not repeated.
                      StripCase{"three", recent({QStringLiteral("😎"), QStringLiteral("🥳"), QStringLiteral("😀")}),
                                QStringLiteral("😀🥳😎😃😄😁😆😅")},
                      StripCase{"tenKeepsEight", recent({"1️⃣", "2️⃣", "3️⃣", "4️⃣", "5️⃣", "6️⃣", "7️⃣", "8️⃣", "9️⃣", "🔟"}),
                                QStringLiteral("🔟9️⃣8️⃣7️⃣6️⃣5️⃣4️⃣3️⃣")},
                      StripCase{"anObject", QStringLiteral("{\"emoji\":\"😎\"}"), kDefaults},
                      StripCase{"notJson", QStringLiteral("😎,🥳"), kDefaults},
                      StripCase{"entriesOfAnotherShape", QStringLiteral("[\"😎\", {\"emoji\": 5}, {\"emoji\": {\"emoji\": 7}}]"), kDefaults}),
    [](const auto &info) { return std::string(info.param.name); });

// --- placement ---

struct PlaceCase {
    const char *name;
    QSize window;
    // Where the click fell, in the same window coordinates as the expected corner.
    QPoint pointer;
    // Item count, from which the column's height follows: 7 items take 7 * 35 + 50 = 295.
    int items;
    QPoint corner;
};

class PlacementTest : public ::testing::TestWithParam<PlaceCase> {};

// The 9 passed below is the strip's cell count, add cell included; it sets the width, so the cases
// vary just the window, the pointer and the item count.
TEST_P(PlacementTest, KeepsTheMenuInsideTheWindow)
{
    const PlaceCase &c = GetParam();
    EXPECT_EQ(ChatMenuGeometry::place(c.window, c.pointer, 9, c.items), c.corner);
}

// Normally the corner is the pointer moved down by 8. In "neverLeftOfTen" the right edge asks for
// 300 - 324 - 20 = -44, which is raised to 10. "justFits" marks the vertical limit: 542 + 295 + 20
// is exactly 857, so the pointer still counts as fitting and the 8 is added, giving 550. A pointer
// at 600 is past the limit and gets 542 without the 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(PlaceCase{"atThePointer", {1199, 857}, {300, 200}, 7, {300, 208}},
                      // 9 cells of 36 and 20 to spare: 1199 - 324 - 20.
                      PlaceCase{"nearTheRightEdge", {1199, 857}, {1000, 200}, 7, {855, 208}},
                      PlaceCase{"neverLeftOfTen", {300, 857}, {200, 200}, 7, {10, 208}},
                      // 35 a item + 50, and 20 below: 857 - 295 - 20.
                      PlaceCase{"nearTheBottom", {1199, 857}, {300, 600}, 7, {300, 542}},
                      PlaceCase{"justFits", {1199, 857}, {300, 542}, 7, {300, 550}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the open menu ---

class ChatMenuTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The same window size as most placement cases, so a click at the default (300, 200) has
        // room and the corner follows the pointer.
        engine->root()->resize(1199, 857);
        engine->root()->show();
        // The clipboard is shared by the whole process; text left by an earlier test could
        // otherwise satisfy a check here.
        QApplication::clipboard()->clear();
    }

    // Right-clicks `m` at `at` (window coordinates): the menu's dialog, or null.
    OverlayDialog *rightClick(const MessageModelPtr &m, QPoint at = {300, 200})
    {
        // The handler takes a global position, hence the mapping. The result is whichever menu is
        // open after the click, so a click that is refused while a menu is up returns that earlier
        // menu and not null.
        pc->onSecondaryTapMessage(m, engine->root(), engine->root()->mapToGlobal(at));
        return openChatMenu(*pc);
    }
    // Looks the widget up by type in the overlay's tree on each call, so it gives null when there
    // is none. shownItems() turns that into an empty list, while tapItem() needs an open menu.
    PopMenuWidget *grid() const { return engine->overlay().findChild<PopMenuWidget *>(); }
    PopMenuEmojiStrip *strip() const { return engine->overlay().findChild<PopMenuEmojiStrip *>(); }
    QList<MenuAction> shownItems() const { return grid() ? grid()->grid()->items() : QList<MenuAction>{}; }
    // Returns straight after the tap: tapping an item closes the menu, so the loop must not go on
    // over its cells. An item that isn't there is a non-fatal failure, and the test carries on.
    void tapItem(MenuAction action)
    {
        for (PCMenuIconItem *cell : grid()->grid()->cells()) {
            if (cell->action() == action) {
                cell->button()->onTap();
                return;
            }
        }
        ADD_FAILURE() << "no item " << int(action);
    }
    // Lets the entrance run to its end on the manual clock.
    void settleAnimations()
    {
        // Twenty steps of 16 ms make 320 ms of manual time. The event loop runs after each step so
        // that the animation can take its tick before the next one.
        for (int i = 0; i < 20; ++i) {
            clock.advanceMs(16);
            testkit::settle(2);
        }
    }
    fendal::ManualClock clock;
};

TEST_F(ChatMenuTest, ARightClickOpensOneMenuAtThePointerAndMarksTheRow)
{
    openPc(kGroup, QStringLiteral("77"), 2);
    const MessageModelPtr mine = message(id(1), kMe, 31);
    // Has to exist before the first click, as a spy records just what is emitted after it is made.
    QSignalSpy asked(pc.data(), &PcChatController::messageMenuRequested);
    OverlayDialog *menu = rightClick(mine);
    ASSERT_NE(menu, nullptr);
    // The mark is the message's own time, the 31 given to message() above.
    EXPECT_EQ(pc->menuMessageTimeToken.value(), 31);
    EXPECT_EQ(shownItems(), (QList<MenuAction>{A::copy, A::reply, A::top, A::reSend, A::multiple, A::edit, A::delete_}));
    // The column's corner: 8 below the pointer, 6 for the overlay's gap.
    auto *layer = qobject_cast<ChatMenuLayer *>(menu->content());
    ASSERT_NE(layer, nullptr);
    // With the click at y 200, 200 + 8 + 6 = 214.
    EXPECT_EQ(layer->column()->mapTo(engine->root(), QPoint()), QPoint(300, 214));
    EXPECT_EQ(strip()->emoji().size(), 9);
    // The strip sits at the top of the column, so what remains of the grid's y after the strip's
    // height is the gap between them.
    EXPECT_EQ(grid()->y() - strip()->height(), ChatMenuGeometry::kStripGap);

    // A second right click, on this or another row, opens nothing more.
    EXPECT_EQ(rightClick(message(id(2), kPeer, 32)), menu);
    EXPECT_EQ(engine->overlay().dialogs().size(), 1);
    // Still one request after two clicks: the second is turned away before the signal, not merely
    // when the dialog would be shown.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(pc->menuMessageTimeToken.value(), 31);

    // While the menu is being prepared (the mark set, nothing shown yet) nothing opens either.
    menu->close();
    // Closing the dialog directly, without choosing an item, clears the mark as well.
    EXPECT_EQ(pc->menuMessageTimeToken.value(), 0);
    pc->setMenuShown(true);
    EXPECT_EQ(showPcChatMenuDialog(*pc, {10, 10}, mine, {}, nullptr, false), nullptr);
    // Must be undone here. With the mark still set, the multi-select check below would get its
    // null for the wrong reason.
    pc->setMenuShown(false);

    // Multi-select mode opens none.
    pc->_onMenuMultiSelect(mine);
    EXPECT_EQ(rightClick(mine), nullptr);
}

TEST_F(ChatMenuTest, ATapOutsideRunsTheAnimationBackThenCloses)
{
    openPc(kDirect);
    OverlayDialog *menu = rightClick(message(id(1), kPeer, 31));
    ASSERT_NE(menu, nullptr);
    auto *layer = qobject_cast<ChatMenuLayer *>(menu->content());
    PopMenuScaleFade *fade = layer->column();
    // The entrance starts after the first frame: from half size and 0.6 opacity.
    EXPECT_DOUBLE_EQ(fade->scale(), 0.5);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.6);
    // Paints at once instead of waiting for the event loop. The entrance waits for a first frame,
    // so without this the clock could advance with nothing running yet.
    fade->repaint();
    testkit::settle(5);
    settleAnimations();
    EXPECT_DOUBLE_EQ(fade->scale(), 1.0);
    EXPECT_DOUBLE_EQ(fade->opacity(), 1.0);

    // Turns null if the dialog is destroyed, so the checks below can tell a dialog that is gone
    // from one that is merely closed without touching freed memory.
    const QPointer<OverlayDialog> alive(menu);
    // Well outside the column, which starts at x 300 and is 9 * 36 = 324 wide.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(900, 700));
    EXPECT_TRUE(alive && !alive->isClosed()) << "the way out is animated";
    // Being open is not enough to prove an animated exit, since an ignored press would leave it
    // open too; the reversed status shows that the press was taken.
    EXPECT_EQ(fade->animation().status(), AnimationController::Status::reverse);
    settleAnimations();
    EXPECT_TRUE(!alive || alive->isClosed());
    EXPECT_EQ(pc->menuMessageTimeToken.value(), 0);
}

TEST_F(ChatMenuTest, AnItemClosesTheMenuThenRunsItsAction)
{
    openPc(kDirect);
    const MessageModelPtr theirs = message(id(1), kPeer, 31);
    ASSERT_NE(rightClick(theirs), nullptr);
    pc->selectedText = QStringLiteral("picked");
    tapItem(A::reply);
    // Checked before the event loop runs again, so the tap itself must have closed the menu,
    // cleared the mark and entered reply mode.
    EXPECT_EQ(openChatMenu(*pc), nullptr);
    EXPECT_EQ(pc->menuMessageTimeToken.value(), 0);
    EXPECT_TRUE(pc->isReplyMode.value());
    EXPECT_EQ(pc->replyMessage, theirs);
    testkit::settle(5);
    // The grid's end forgets the selection.
    EXPECT_TRUE(pc->selectedText.isEmpty());

    ASSERT_NE(rightClick(theirs), nullptr);
    tapItem(A::multiple);
    EXPECT_TRUE(pc->isMultiSelect.value());
    EXPECT_EQ(openChatMenu(*pc), nullptr);
}

TEST_F(ChatMenuTest, TheStripReactsAndItsAddCellOpensThePicker)
{
    openPc(kDirect);
    const MessageModelPtr theirs = message(id(1), kPeer, 31);
    // The reaction is a message of its own: its text is the emoji, and refPubToken names the time
    // of the message it belongs to, here 31.
    const MessageModelPtr own = message(id(9), kMe, 90, {.channel = kDirect, .text = QStringLiteral("😃"), .refPubToken = QStringLiteral("31"), .type = 16});
    theirs->emojiReplies = std::vector<MessageModelPtr>{own};
    ASSERT_NE(rightClick(theirs), nullptr);
    // 😃 is the second of the default smileys, hence index 1.
    EXPECT_EQ(strip()->ownIndex(), 1) << "the own reaction's cell is lit";

    // A new emoji changes the own reaction.
    strip()->tap(0);
    EXPECT_EQ(openChatMenu(*pc), nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->edits() == 1; }));

    ASSERT_NE(rightClick(theirs), nullptr);
    // The add cell is the last one, index 8 of 9; it opens the full picker instead of reacting.
    strip()->tap(int(strip()->emoji().size()) - 1);
    EXPECT_EQ(openChatMenu(*pc), nullptr);
    EXPECT_TRUE(engine->overlay().isShowing(PcEmojiReplyPicker::kTag));
}

TEST_F(ChatMenuTest, DeletingFromTheOverlayUnpinsOnlyAfterAConfirmedAllowedDelete)
{
    openPc(kGroup, QStringLiteral("77"), 2);
    pc->pinList.assign({[] {
        fendal::PinMessageModel p;
        p.channel = kGroup;
        // The same time as the message built below; this is what makes that message count as
        // pinned.
        p.pubTimeServer = 31;
        p.userId = 555;
        return p;
    }()});
    const MessageModelPtr theirs = message(id(1), kPeer, 31);
    pc->pinnedListShown.set(true);

    // Cancelled: nothing is unpinned or deleted.
    ASSERT_NE(rightClick(theirs), nullptr);
    tapItem(A::delete_);
    press("cancel");
    // A request that must not happen can be ruled out only after the event loop has had time to
    // send it, so the counts are read after settling.
    testkit::settle(30);
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 0);
    EXPECT_EQ(server.count(MessageApi::removePath), 0);
    EXPECT_FALSE(toasts().contains(tr("can_not_pin_others")));

    // Confirmed but not allowed (a member, another's message): the refusal, and no unpin.
    ASSERT_NE(rightClick(theirs), nullptr);
    tapItem(A::delete_);
    press("ok");
    // Waiting for the refusal shows that the confirmed delete was really decided. Zero counts
    // alone would also pass if "ok" had done nothing yet.
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("message_not_be_deleted_by")); }));
    testkit::settle(30);
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 0);
    EXPECT_EQ(server.count(MessageApi::removePath), 0);
}

TEST_F(ChatMenuTest, AnOwnerDeletingAPinnedMessageUnpinsItThenDeletesIt)
{
    // The last argument is 1 here and 2 in the refused case above; with the same peer message,
    // that role is what lets the delete through.
    openPc(kGroup, QStringLiteral("77"), 1);
    fendal::PinMessageModel pin;
    pin.channel = kGroup;
    pin.pubTimeServer = 31;
    pin.userId = 555;
    pc->pinList.assign({pin});
    ASSERT_NE(rightClick(message(id(1), kPeer, 31)), nullptr);
    EXPECT_TRUE(shownItems().contains(A::cancelTop));
    tapItem(A::delete_);
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 0) << "nothing before the confirmation";
    press("ok");
    // Waits for the removal because it is the later of the two requests; by then the unpin must
    // already have been counted.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::removePath) == 1; }));
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 1);
    const QList<testkit::ApiRequest> all = server.requests();
    // Index of the first request whose path ends this way, or the number of requests if there is
    // none. The counts checked above make sure that both are present, so the comparison is between
    // real positions.
    const auto at = [&](const QString &path) {
        return std::find_if(all.cbegin(), all.cend(), [&](const testkit::ApiRequest &r) { return r.path.endsWith(path); }) - all.cbegin();
    };
    EXPECT_LT(at(MessageApi::pinRemovePath), at(MessageApi::removePath));
}

// --- copying ---

TEST_F(ChatMenuTest, CopyTakesTheSelectionFirstThenTheText)
{
    openPc(kDirect);
    const MessageModelPtr text = message(id(1), kPeer, 31, {.text = QStringLiteral("whole text")});
    // The action is called directly, with no menu open, so these tests depend on the message and
    // the selection alone.
    testkit::await(_handleCopyAction(*pc, text));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("whole text"));
    EXPECT_TRUE(toasts().contains(tr("copy")));

    // Selected text wins, even on a picture.
    pc->selectedText = QStringLiteral("part");
    // Has neither a url nor a file, so the selected text is the one thing here that could be
    // copied.
    const MessageModelPtr picture = message(id(2), kPeer, 32, {.type = 2});
    testkit::await(_handleCopyAction(*pc, picture));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("part"));
    // Without this the selection would win again and the reply below would copy "part".
    pc->clearSelection();

    // A reply copies its own text.
    const MessageModelPtr reply = message(id(3), kPeer, 33, {.text = QStringLiteral("my answer"), .type = 7, .subType = 4});
    testkit::await(_handleCopyAction(*pc, reply));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("my answer"));
}

TEST_F(ChatMenuTest, CopyOfAPictureNotOnDiskDownloadsItUnderTheMaskThenCopiesTheFile)
{
    openPc(kDirect);
    server.on(QStringLiteral("files/p.png"), testkit::ApiReply::text("png bytes", "image/png"));
    const MessageModelPtr picture = message(id(1), kPeer, 31, {.url = server.baseUrl() + QStringLiteral("files/p.png"), .fileName = QStringLiteral("p.png"), .type = 2});
    auto copying = _handleCopyAction(*pc, picture);
    // Read before the await: the mask has to be up as soon as the copy starts, and gone once it
    // has finished.
    EXPECT_TRUE(engine->overlay().isLoadingShown());
    testkit::await(std::move(copying));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    // The picture arrives as a link to a local file, not as image data. Reading that file back
    // proves that it holds the downloaded bytes.
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().first().isLocalFile());
    QFile copied(data->urls().first().toLocalFile());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("png bytes"));
    EXPECT_TRUE(toasts().contains(tr("copy")));
}

TEST_F(ChatMenuTest, AFailedDownloadCopiesNothingSilently)
{
    openPc(kDirect);
    server.on(QStringLiteral("files/gone.png"), testkit::ApiReply::text("gone", "text/plain", 404));
    // A known text to find again afterwards; an empty clipboard could not show whether the failed
    // copy had cleared it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const MessageModelPtr picture = message(id(1), kPeer, 31, {.url = server.baseUrl() + QStringLiteral("files/gone.png"), .type = 2});
    testkit::await(_handleCopyAction(*pc, picture));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(toasts().contains(tr("copy")));
}

TEST_F(ChatMenuTest, CtrlQWhileTheGridIsUpCopiesTheMessagesFileAndNothingElseTakesIt)
{
    openPc(kDirect);
    const MessageModelPtr file = message(id(1), kPeer, 31, {.fileName = QStringLiteral("a.pdf"), .type = 4});
    file->recordedLocalPath = ownFile(QStringLiteral("menu-a.pdf"));
    ASSERT_NE(rightClick(file), nullptr);
    PopMenuWidget *widget = grid();
    ASSERT_TRUE(widget->hotKeyRegistered());

    // Qt sends ShortcutOverride before it matches shortcuts, and accepting it makes the key arrive
    // as an ordinary key press. It is sent by hand here so that its acceptance can be checked
    // apart from the copy.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(widget, &override);
    EXPECT_TRUE(override.isAccepted()) << "the window's own Ctrl+Q does not fire meanwhile";
    QTest::keyClick(widget, Qt::Key_Q, Qt::ControlModifier);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().first().toLocalFile(), file->localPath());
    EXPECT_TRUE(toasts().contains(tr("copy")));
    EXPECT_NE(openChatMenu(*pc), nullptr) << "the key leaves the menu open";

    // Without a file on disk the key does nothing.
    openChatMenu(*pc)->close();
    testkit::settle(5);
    // Replaces the file link left by the first half, so an unchanged clipboard can be recognised.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_NE(rightClick(message(id(2), kPeer, 32, {.type = 4})), nullptr);
    QTest::keyClick(grid(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ChatMenuTest, InputsReadTheMessage)
{
    openPc(kGroup, QStringLiteral("77"), 2);
    MessageModelPtr burn = message(id(1), kPeer, 31, {.isBurn = 1});
    EXPECT_TRUE(ChatMenuInputs::of(*burn, kMe, true, false, false).unopenedBurn);
    // The same message is read again with just this flag changed, so the lock must depend on the
    // countdown having started and not on isBurn alone.
    burn->isBurnStarted = true;
    EXPECT_FALSE(ChatMenuInputs::of(*burn, kMe, true, false, false).unopenedBurn);
    EXPECT_FALSE(ChatMenuInputs::of(*message(id(2), kMe, 32, {.isBurn = 1}), kMe, true, false, false).unopenedBurn)
        << "one's own is never locked";

    // The flag is the number 1 in the JSON text, not true, and must still be read as set.
    const MessageModelPtr emoji = message(id(3), kPeer, 33, {.extraInfo = QStringLiteral("{\"isCustomEmoji\":1}"), .type = 2});
    emoji->recordedLocalPath = ownFile(QStringLiteral("menu-e.png"));
    const ChatMenuInputs read = ChatMenuInputs::of(*emoji, kMe, true, false, false);
    EXPECT_TRUE(read.customEmoji);
    EXPECT_TRUE(read.hasFile);
    EXPECT_FALSE(read.own);
    // Extra information of another shape is no custom emoji, and no failure.
    const MessageModelPtr odd = message(id(4), kPeer, 34, {.extraInfo = QStringLiteral("[1,2]"), .type = 2});
    EXPECT_FALSE(ChatMenuInputs::of(*odd, kMe, true, false, false).customEmoji);
}

} // namespace
} // namespace chattest
