/*
 * Runs the conversation pane of the main window against a real store filled with the test world's
 * rows. Changes are written to the store and announced on the event bus; after up to half a second
 * the service reloads its list and the pane shows it, so tests advance the clock and then wait for
 * the result. Row positions change with each reload, which is why rows are looked up by channel.
 * Smaller tests build the list, the pane or the menu alone to check previews, the banner, menu
 * placement and label widths.
 */
#include "main_window_fixture.h"

#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "conversation/conversation_service.h"
#include "database/encrypted_store.h"
#include "database/message_database.h"
#include "database/sqlite/connection.h"
#include "event/im_event_bus.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "theme/styles.h"
#include "features/conversations/club/club_member_view.h"
#include "features/conversations/club/pc_club_send_all_view.h"
#include "features/conversations/conversation_tool.h"
#include "features/conversations/pc_conversation_list.h"
#include "features/conversations/pc_conversation_view.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/pc_chat_menu_view.h"
#include "im_widgets/throttle_button.h"
#include "message/message_service.h"
#include "utils/chat_util.h"

#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

namespace mainwindowtest {

namespace {

QString json(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

// A network state the test sets.
class TestNetwork : public NetworkStatusSource {
public:
    // The three values are set one after another, so an observer may see a mixture in between;
    // tests look at the banner only after the whole call.
    void set(NetworkStatus network, fendal::IMConnectionStatus link, fendal::IMMessageReceivedStatus receiving)
    {
        m_networkStatus.set(network);
        m_imConnectionStatus.set(link);
        m_messageReceivedStatus.set(receiving);
    }
};

// Accepts a throttled button, a widget that contains one, or a plain widget. For the first two the
// tap handler is called directly, without mouse events. The assertion for null leaves only this
// helper, so the calling test goes on after the failure.
void tapButton(QWidget *button)
{
    ASSERT_NE(button, nullptr);
    auto *target = qobject_cast<ThrottleButton *>(button);
    if (!target)
        target = button->findChild<ThrottleButton *>();
    if (target)
        target->onTap();
    else
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class ConversationTest : public MainWindowTest {
protected:
    // Gives null when the left pane holds no conversation view.
    PcConversationView *view(PcMainPage *page) const { return page->chatPage()->leftPane()->findChild<PcConversationView *>(); }

    // Stores the world's rows and opens the page with them listed.
    PcMainPage *openWithWorld()
    {
        // Stored before the page opens, so the first load already finds the rows and no update
        // event is needed.
        store(main(), worldRows(World::mainUserId));
        PcMainPage *page = openMain();
        // An assertion that returns cannot be used in a function with a result, so after a timeout
        // the test is marked as failed but still gets its page.
        EXPECT_TRUE(testkit::waitUntil([&] { return conversations()->conversationList.size() == worldRows(World::mainUserId).size(); }));
        return page;
    }

    // Gives -1 for a channel that is not listed. The index holds only until the next reload, so
    // callers ask again each time they need the row.
    int indexOf(const QString &channel) const
    {
        const auto rows = conversations()->conversationList.value();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).channel == channel)
                return i;
        }
        return -1;
    }
};

TEST_F(ConversationTest, AnEmptyStoreShowsTheEmptyPageAndRowsShowInTheServicesOrder)
{
    PcMainPage *page = openMain();
    PcConversationView *pane = view(page);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return pane->emptyState()->isVisible(); }));
    EXPECT_FALSE(pane->list()->isVisible());
    // The main account: the title, no header, no switch, no banner while connected.
    EXPECT_TRUE(pane->titleBar()->isVisible());
    EXPECT_FALSE(pane->accountHeader()->isVisible());
    EXPECT_FALSE(pane->listSwitch()->isVisible());

    // Writing to the store does not change the shown list by itself; the event starts the reload.
    // Its channel matches none of the stored rows on purpose of the check: the new rows appear all
    // the same.
    store(main(), worldRows(World::mainUserId));
    main().eventBus().emitConversationUpdate(QStringLiteral("any"));
    advance(500);
    ASSERT_TRUE(testkit::waitUntil([&] { return pane->list()->isVisible(); }));
    const auto rows = conversations()->conversationList.value();
    ASSERT_GT(rows.size(), 10);
    // Pinned first (the hikers' group among them), then newest first.
    EXPECT_EQ(rows.first().isTop.value_or(0), 1);
    bool hikersPinned = false;
    // Each row is compared with the one above. With the same pin state the time must not increase
    // downwards; with a different state the lower row must be the unpinned one, so the list can
    // change from pinned to unpinned only once. A missing pin state counts as unpinned and a
    // missing time as 0.
    for (int i = 1; i < rows.size(); ++i) {
        const bool pinned = rows.at(i).isTop.value_or(0) == 1;
        hikersPinned |= pinned && rows.at(i).channel == World::groupChannel(World::hikersGroupId);
        if (pinned == (rows.at(i - 1).isTop.value_or(0) == 1))
            EXPECT_GE(rows.at(i - 1).time.value_or(0), rows.at(i).time.value_or(0)) << i;
        else
            EXPECT_FALSE(pinned) << "a pinned row after an unpinned one at " << i;
    }
    // The loop starts at the second row, so the group being in first place is checked here.
    EXPECT_TRUE(hikersPinned || rows.first().channel == World::groupChannel(World::hikersGroupId));
    // Rows 65 high, 8 above the first.
    EXPECT_EQ(pane->list()->rowRect(0), QRect(0, 8, pane->list()->viewport()->width(), 65));
    EXPECT_EQ(pane->list()->rowRect(1).top(), 8 + 65);
}

TEST_F(ConversationTest, TheOpenChatsRowIsBlueAtNinetyPercentAndARowOpensItsChat)
{
    PcMainPage *page = openWithWorld();
    PcConversationList *list = view(page)->list();
    // Registered before the click, so that the opening of the chat is written to the journal.
    registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(*owner, journal));
    // A copy, because the list is reloaded later in the test and the row is still needed for the
    // last check.
    const fendal::ConversationModel row = list->rows().at(2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(2).center());
    EXPECT_EQ(chats().currentChatChannel.value(), row.channel);
    EXPECT_EQ(journal.count(QStringLiteral("open ") + row.channel), 1);
    // 90 percent of 255 is 229.5, rounded to 230.
    EXPECT_EQ(PcConversationList::kSelectedColor.alpha(), 230);
    EXPECT_EQ(PcConversationList::kSelectedColor.blue(), 0xF6);

    // A row without its id opens nothing (its description is asked for instead).
    fendal::ConversationModel orphan(QStringLiteral("chnofrom"));
    orphan.name = QStringLiteral("No id");
    // The smallest time among the rows puts this one at the very bottom of the list.
    orphan.time = 1;
    store(main(), {orphan});
    main().eventBus().emitConversationUpdate(orphan.channel);
    advance(500);
    ASSERT_TRUE(testkit::waitUntil([&] { return indexOf(orphan.channel) >= 0; }));
    advance(300);
    const int at = indexOf(orphan.channel);
    // Row rectangles are in viewport coordinates and follow the scrolling, so the list is scrolled
    // to its end before the rectangle is asked for; otherwise the click could fall outside the
    // viewport.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(at).center());
    // The chat opened earlier is still the current one, so the click on the row without an id
    // changed nothing.
    EXPECT_EQ(chats().currentChatChannel.value(), row.channel);
}

struct PreviewCase {
    const char *name;
    QString content;
    QString draft;
    QString draftMessage;
    QString lastMessage;
    // Only empty or not empty matters here. The test builds the expected label from the
    // translation, so the "d" in the cases is never compared.
    QString label;   // expected draft label ("" for none)
    QString line;    // expected second line; "%picture" stands for the translation
};

class PreviewTest : public MainWindowTest, public ::testing::WithParamInterface<PreviewCase> {};

// Passes the fields through the message model, so the JSON has the form the model itself writes.
QString messageJson(fendal::MessageFields fields)
{
    fendal::MessageModel message(QStringLiteral("0123456789abcdef01234567"), std::move(fields));
    return json(message.toJson());
}

QString pictureMessage() { return messageJson({.channel = QStringLiteral("g1"), .type = 2}); }

QString mentionMessage()
{
    // The list is encoded twice: each mention becomes a JSON string, and the array of those
    // strings is again stored as a string. Start 0 and end 5 enclose "@Echo", with the end not
    // included.
    QJsonObject mention{{QStringLiteral("start"), 0}, {QStringLiteral("end"), 5}, {QStringLiteral("userId"), QStringLiteral("3001")},
                        {QStringLiteral("name"), QStringLiteral("Echo")}};
    QJsonArray list{QString::fromUtf8(QJsonDocument(mention).toJson(QJsonDocument::Compact))};
    return messageJson({.channel = QStringLiteral("g1"), .text = QStringLiteral("@Echo hello"),
                        .usersInfos = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), .type = 1});
}

TEST_P(PreviewTest, SecondLineOfARow)
{
    const PreviewCase &c = GetParam();
    fendal::ConversationModel row(QStringLiteral("g70009"));
    // Markup and 200 more characters have to come back unchanged from textsOf: at this point the
    // name is neither interpreted nor shortened.
    row.name = QStringLiteral("<b>Markup</b> ") + QString(200, QLatin1Char('n'));
    row.content = c.content;
    row.draft = c.draft;
    row.draftMessage = c.draftMessage;
    row.lastMessage = c.lastMessage;
    // Worked out from the draft fields, so it has to come after they are assigned.
    row.draftText = ConversationTool::draftText(row);
    PcConversationList list(texts(), [&](const fendal::ConversationModel &r) {
        return ConversationTool::getMessageContent(r, main(), texts());
    });
    list.setRows({row});
    // The list is never shown; its texts can be read without painting.
    const PcConversationList::RowTexts shown = list.textsOf(0);
    EXPECT_EQ(shown.draftLabel, c.label.isEmpty() ? QString() : QLatin1Char('[') + texts().tr(QStringLiteral("Draft")) + QStringLiteral("] "));
    QString line = c.line;
    // The placeholder is filled from the same table the list uses, so the expected line holds in
    // whatever language is set.
    line.replace(QStringLiteral("%picture"), texts().tr(QStringLiteral("picture")));
    EXPECT_EQ(shown.secondLine, line);
    EXPECT_EQ(shown.name, *row.name);
}

// In "Ann: 'picture'.tr" only the quoted key is translated and the name before it stays. A draft
// is read as JSON only if its text is a string: with {"text":5} the raw draft is shown. A draft
// message without a draft gives the label and an empty line. A last message that can't be parsed
// falls back to the stored content, while one that can be parsed takes precedence over it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewTest,
    ::testing::Values(
        PreviewCase{"TranslatedKey", QStringLiteral("picture.tr"), {}, {}, {}, {}, QStringLiteral("[%picture]")},
        PreviewCase{"QuotedKey", QStringLiteral("Ann: 'picture'.tr"), {}, {}, {}, {}, QStringLiteral("Ann: [%picture]")},
        PreviewCase{"DraftJson", QStringLiteral("x"), QStringLiteral(R"({"text":"hi","atFriends":[]})"), {}, {}, QStringLiteral("d"), QStringLiteral("hi")},
        PreviewCase{"DraftPlain", QStringLiteral("x"), QStringLiteral("hi"), {}, {}, QStringLiteral("d"), QStringLiteral("hi")},
        PreviewCase{"DraftMistyped", QStringLiteral("x"), QStringLiteral(R"({"text":5})"), {}, {}, QStringLiteral("d"), QStringLiteral(R"({"text":5})")},
        PreviewCase{"DraftMessageOnly", QStringLiteral("x"), {}, QStringLiteral("{}"), {}, QStringLiteral("d"), QString()},
        PreviewCase{"LeadingBlanksGo", QStringLiteral("   spaced"), {}, {}, {}, {}, QStringLiteral("spaced")},
        PreviewCase{"UnparsableLastMessage", QStringLiteral("stored"), {}, {}, QStringLiteral("{not json"), {}, QStringLiteral("stored")},
        PreviewCase{"PictureMessage", QStringLiteral("stored"), {}, {}, pictureMessage(), {}, QStringLiteral("[%picture]")},
        PreviewCase{"Mention", QStringLiteral("stored"), {}, {}, mentionMessage(), {}, QStringLiteral("@Echo hello")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversationTest, ASystemRowPreviewsItsSystemText)
{
    // A group row whose last message tells of a new group.
    fendal::ConversationModel row(World::groupChannel(World::hikersGroupId));
    row.name = QStringLiteral("Hikers");
    row.content = QStringLiteral("stored");
    row.lastMessage = messageJson({.channel = row.channel, .text = world->nickOf(World::mainUserId), .type = 10,
                                   .userUUID = world->uuidOf(World::mainUserId), .subType = 2});
    // The expected text is made from the message read back out of the row, so both sides start
    // from the same stored JSON.
    const fendal::MessageModelPtr message = fendal::MessageModel::fromJson(QJsonDocument::fromJson(row.lastMessage->toUtf8()).object());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(ConversationTool::getMessageContent(row, main(), texts()),
              ChatUtil::systemMessageText(*message, QStringLiteral("Hikers"), main(), texts()));
}

TEST_F(ConversationTest, UnreadBadgeText)
{
    // 99 is the last number written out; from 100 on dots take its place. Zero and negative counts
    // give an empty text.
    EXPECT_EQ(PcConversationList::unreadText(99), QStringLiteral("99"));
    EXPECT_EQ(PcConversationList::unreadText(100), QStringLiteral("..."));
    EXPECT_EQ(PcConversationList::unreadText(0), QString());
    EXPECT_EQ(PcConversationList::unreadText(-1), QString());
}

TEST_F(ConversationTest, PinningTwiceUnpinsBecauseTheFirstReloadedTheRow)
{
    openWithWorld();
    const QString channel = testkit::ChatFixture(*world).directChannel();
    ASSERT_GE(indexOf(channel), 0);
    // The toggle acts on the row's current pin state, so the test only makes sense if the row
    // starts out unpinned.
    ASSERT_NE(conversations()->conversationList.at(indexOf(channel)).isTop.value_or(0), 1);
    testkit::await(conversations()->setupTopStatus(conversations()->conversationList.at(indexOf(channel))));
    // Among the pinned rows now, above every unpinned one.
    EXPECT_EQ(conversations()->conversationList.at(indexOf(channel)).isTop.value_or(0), 1);
    // The row above must be pinned as well. If the channel is already first, max(0, -1) gives 0
    // and the row is compared with itself.
    EXPECT_EQ(conversations()->conversationList.at(std::max(0, indexOf(channel) - 1)).isTop.value_or(0), 1);
    // The row is read from the list again: the first call moved it and changed its pin state, and
    // the row that is passed decides between pinning and unpinning.
    testkit::await(conversations()->setupTopStatus(conversations()->conversationList.at(indexOf(channel))));
    EXPECT_NE(conversations()->conversationList.at(indexOf(channel)).isTop.value_or(0), 1);
}

TEST_F(ConversationTest, DeletingAsksFirstThenDeletesTheMessagesAndHidesTheRow)
{
    testkit::ChatFixture fixture(*world);
    testkit::await(fixture.storeInto(main()));
    const QString channel = fixture.groupChannel();
    PcMainPage *page = openMain();
    ASSERT_TRUE(testkit::waitUntil([&] { return indexOf(channel) >= 0; }));
    OverlayHost &overlay = owner->engine().overlay();

    // Waits for the dialog and presses the button with the given object name. It returns early if
    // no dialog came, because last() must not be called on an empty list.
    auto answer = [&](const char *button) {
        EXPECT_TRUE(testkit::waitUntil([&] { return !overlay.dialogs().isEmpty(); }));
        if (overlay.dialogs().isEmpty())
            return;
        tapButton(overlay.dialogs().last()->content()->findChild<QWidget *>(QString::fromLatin1(button)));
    };
    // Cancelled: nothing goes.
    auto cancelled = conversations()->deleteAllMessage(conversations()->conversationList.at(indexOf(channel)));
    answer("cancel");
    EXPECT_FALSE(testkit::await(std::move(cancelled)));
    EXPECT_FALSE(testkit::await(main().message().fetchChannelMessages(channel)).isEmpty());

    // Confirmed: the messages go, then the row.
    advance(300);
    auto confirmed = conversations()->deleteAllMessage(conversations()->conversationList.at(indexOf(channel)));
    answer("ok");
    EXPECT_TRUE(testkit::await(std::move(confirmed)));
    EXPECT_TRUE(testkit::await(main().message().fetchChannelMessages(channel)).isEmpty());
    // The row leaves the shown list only with the next reload, so the clock is moved on before the
    // wait.
    advance(500);
    ASSERT_TRUE(testkit::waitUntil([&] { return indexOf(channel) < 0; }));
    (void)page;
}

// The store refuses to delete the messages: the row stays whole and the user is told.
TEST_F(ConversationTest, ADeleteTheStoreRefusesKeepsTheRowAndSaysItFailed)
{
    testkit::ChatFixture fixture(*world);
    testkit::await(fixture.storeInto(main()));
    const QString channel = fixture.groupChannel();
    openMain();
    ASSERT_TRUE(testkit::waitUntil([&] { return indexOf(channel) >= 0; }));
    // The store's own connection refuses every change of a message from now on (a trigger that
    // lives as long as the connection: the file stays as it was).
    std::shared_ptr<fendal::StoreHandle> store = main().stores().messageDatabase().handle();
    ASSERT_NE(store, nullptr);
    // The trigger fires on UPDATE, so it stops a deletion that is carried out by changing the
    // message rows. RAISE(ABORT) undoes the statement and reports an error, which has to reach
    // deleteAllMessage. A temporary trigger needs the main prefix to name the table in the stored
    // database.
    testkit::await(store->run([](fendal::sqlite::Connection &db) {
        db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_change BEFORE UPDATE ON main.DBMessage "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    }));
    const qsizetype before = testkit::await(main().message().fetchChannelMessages(channel)).size();
    // With no messages at the start, the comparison of the counts at the end would hold even if
    // nothing had been kept.
    ASSERT_GT(before, 0);

    OverlayHost &overlay = owner->engine().overlay();
    auto deleting = conversations()->deleteAllMessage(conversations()->conversationList.at(indexOf(channel)));
    ASSERT_TRUE(testkit::waitUntil([&] { return !overlay.dialogs().isEmpty(); }));
    tapButton(overlay.dialogs().last()->content()->findChild<QWidget *>(QStringLiteral("ok")));
    // False stands for a failed deletion just as for a cancelled one; the toast checked below
    // tells the user which it was.
    EXPECT_FALSE(testkit::await(std::move(deleting)));

    QStringList toasts;
    for (TextToast *toast : overlay.findChildren<TextToast *>())
        toasts << toast->text();
    EXPECT_TRUE(toasts.contains(texts().tr(QStringLiteral("operation_failure")))) << toasts.join(u'|').toStdString();
    EXPECT_EQ(testkit::await(main().message().fetchChannelMessages(channel)).size(), before);
    // Gives a reload the time to drop the row, so its presence afterwards means something.
    advance(500);
    testkit::settle(20);
    EXPECT_GE(indexOf(channel), 0);
    bool listed = false;
    // Asks the store itself as well, because the shown list could still hold a row that is already
    // hidden there.
    for (const fendal::ConversationModel &row : testkit::await(main().conversation().fetchConversationList()))
        listed = listed || row.channel == channel;
    EXPECT_TRUE(listed);
}

TEST_F(ConversationTest, AMessageInAnotherChatReloadsWithinHalfASecondAndKeepsTheScroll)
{
    PcMainPage *page = openWithWorld();
    // A low window leaves enough rows out of view for the list to be scrolled by 200.
    owner->window()->resize(1199, 500);
    testkit::settle(10);
    PcConversationList *list = view(page)->list();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 200);
    list->verticalScrollBar()->setValue(200);
    // Copies of the list and of its last row, taken before the reload, so the old order is still
    // known afterwards.
    const auto before = conversations()->conversationList.value();
    const fendal::ConversationModel last = before.last();

    fendal::ConversationModel moved = last;
    // Later than the times of the other unpinned rows, so the last row has to jump to the top of
    // its group.
    moved.time = worldNowMs() * 10000 + 1;
    moved.content = QStringLiteral("new text");
    store(main(), {moved});
    main().eventBus().emitConversationUpdate(last.channel);
    advance(500);
    // Now the newest of the unpinned rows.
    qsizetype pinned = 0;
    // Pinned rows come first, so their number is also the index of the first unpinned row: with
    // pinned rows at 0 to 2 the moved one must land at 3.
    for (const auto &row : before)
        pinned += row.isTop.value_or(0) == 1 ? 1 : 0;
    ASSERT_TRUE(testkit::waitUntil([&] { return indexOf(last.channel) == pinned; }));
    // The scroll value stays although a row was inserted above the visible part; the reload must
    // not jump back to the top.
    EXPECT_EQ(list->verticalScrollBar()->value(), 200);
    EXPECT_EQ(list->rows().at(pinned).content, QStringLiteral("new text"));
}

TEST_F(ConversationTest, TheBannerSaysConnectingOrReceiving)
{
    openMain();
    // Declared before the pane that refers to it, so it is destroyed after it. The pane is a
    // second one beside the page's own, fed by this network alone.
    TestNetwork network;
    PcConversationView pane(owner->engine(), *conversations(), chats(), instances(), network);
    pane.resize(288, 600);
    pane.show();
    network.set(NetworkStatus::connected, fendal::IMConnectionStatus::connected, fendal::IMMessageReceivedStatus::idle);
    EXPECT_FALSE(pane.banner()->isVisible());
    // Messages are being synced here too, but a broken link comes first, so the text is
    // "connecting".
    network.set(NetworkStatus::connected, fendal::IMConnectionStatus::disconnected, fendal::IMMessageReceivedStatus::syncing);
    EXPECT_TRUE(pane.banner()->isVisible());
    EXPECT_EQ(pane.banner()->text(), texts().tr(QStringLiteral("connecting")));
    EXPECT_EQ(pane.banner()->height(), 26);
    // Either part being down is enough: here the link is up and only the network is missing.
    network.set(NetworkStatus::disconnected, fendal::IMConnectionStatus::connected, fendal::IMMessageReceivedStatus::idle);
    EXPECT_EQ(pane.banner()->text(), texts().tr(QStringLiteral("connecting")));
    network.set(NetworkStatus::connected, fendal::IMConnectionStatus::connected, fendal::IMMessageReceivedStatus::syncing);
    EXPECT_EQ(pane.banner()->text(), texts().tr(QStringLiteral("receiving")));
    // Completed hides the banner just as idle does.
    network.set(NetworkStatus::connected, fendal::IMConnectionStatus::connected, fendal::IMMessageReceivedStatus::completed);
    EXPECT_FALSE(pane.banner()->isVisible());
}

TEST_F(ConversationTest, AChildAccountShowsItsNameAndASupportAccountTheSwitch)
{
    instances().childAccountList.assign(children());
    PcMainPage *page = openMain();
    PcConversationView *pane = view(page);
    // The name in the header comes from the current child account, and the switch between messages
    // and members from the club support flag; both are set after the page is open, so the pane has
    // to follow the changes.
    instances().currentChildUserId.set(World::supportChildId);
    conversations()->isClubSupport.set(true);
    EXPECT_TRUE(pane->accountHeader()->isVisible());
    EXPECT_EQ(pane->accountHeader()->text(), world->nickOf(World::supportChildId));
    EXPECT_FALSE(pane->titleBar()->isVisible());
    EXPECT_TRUE(pane->listSwitch()->isVisible());
    tapButton(pane->listSwitch()->findChild<QWidget *>(QStringLiteral("membersMode")));
    // Mode 1 shows the members and mode 0 the messages.
    EXPECT_EQ(conversations()->paneMode.value(), 1);
    // An account switch returns to the messages.
    conversations()->switchAccount();
    EXPECT_EQ(conversations()->paneMode.value(), 0);
}

TEST_F(ConversationTest, TheClubsSendToAllDialogOffersTheChatsEmojiPanel)
{
    instances().childAccountList.assign(children());
    PcMainPage *page = openMain();
    instances().currentChildUserId.set(World::supportChildId);
    conversations()->isClubSupport.set(true);
    conversations()->paneMode.set(1);
    auto *members = page->findChild<ClubMemberView *>();
    ASSERT_NE(members, nullptr);
    members->openSendAll();
    // Searched for from the window, since the dialog need not lie below the page in the widget
    // tree.
    auto *dialog = page->window()->findChild<PcClubSendAllView *>();
    ASSERT_NE(dialog, nullptr);
    dialog->openEmojiPanel();
    ASSERT_NE(dialog->emojiPanel(), nullptr);
    // The panel's content has to be the same emoji widget type the chat uses; the cast gives null
    // for anything else.
    auto *panel = qobject_cast<PcEmojiWidget *>(dialog->emojiPanel()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), PcClubSendAllView::kEmojiPanelSize);
    // In this dialog the emoji widget comes without its favourites part, so code using it has to
    // cope with null.
    EXPECT_EQ(panel->favourites(), nullptr);
}

struct MenuCase {
    QPoint pointer;
    QPoint expected;
};
class RowMenuPlacement : public ::testing::TestWithParam<MenuCase> {};

TEST_P(RowMenuPlacement, StaysTenInsideAndGoesAboveThePointerNearTheBottom)
{
    // Two items make a menu of 2 * 50 + 4 = 104 by 54, placed in a window of 1199 by 857.
    EXPECT_EQ(PcConversationView::menuPosition(GetParam().pointer, QSize(1199, 857), 2), GetParam().expected);
}

// At x 1150 the menu would end at 1254, beyond the limit of 1189, so it moves to 1199 - 10 - 104 =
// 1085. At y 820 it would end at 874, beyond 847, so it goes above the pointer with a gap of 10,
// to 756. Near the corner both rules apply, and a pointer outside the top left is brought in to
// 10, 10.
INSTANTIATE_TEST_SUITE_P(Edges, RowMenuPlacement,
                         ::testing::Values(MenuCase{{300, 300}, {300, 300}},
                                           MenuCase{{1150, 300}, {1199 - 10 - 104, 300}},
                                           MenuCase{{300, 820}, {300, 820 - 54 - 10}},
                                           MenuCase{{1198, 856}, {1199 - 10 - 104, 856 - 64}},
                                           MenuCase{{-5, -5}, {10, 10}}));

TEST_F(ConversationTest, ARightPressMarksTheRowAndOpensItsMenu)
{
    PcMainPage *page = openWithWorld();
    PcConversationList *list = view(page)->list();
    // Copied before the menu is used, because unpinning reloads the list and another row may then
    // be the first.
    const fendal::ConversationModel pinned = list->rows().at(0);
    ASSERT_EQ(pinned.isTop.value_or(0), 1);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->rowRect(0).center());
    EXPECT_EQ(list->markedChannel(), pinned.channel);
    PCChatMenuView *menu = view(page)->rowMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->items(), (QList<MenuAction>{MenuAction::cancelTop, MenuAction::delete_}));
    EXPECT_EQ(menu->size(), QSize(2 * 50 + 4, 54));
    const QPoint corner = menu->mapTo(owner->window(), QPoint());
    // The clicked point is converted to window coordinates first, as the position is worked out
    // within the window and not within the list.
    EXPECT_EQ(corner, PcConversationView::menuPosition(list->viewport()->mapTo(owner->window(), list->rowRect(0).center()),
                                                       owner->window()->size(), 2));
    EXPECT_EQ(menu->cells().at(0)->label(), texts().tr(QStringLiteral("cancel_top")));
    EXPECT_EQ(menu->cells().at(1)->label(), texts().tr(QStringLiteral("pop_delete")));

    // Choosing unpin closes the menu, unmarks the row and unpins it.
    menu->cells().at(0)->button()->onTap();
    EXPECT_TRUE(list->markedChannel().isEmpty());
    // Unpinning finishes after the tap returns, so the state is polled, with the index looked up
    // anew each time.
    ASSERT_TRUE(testkit::waitUntil([&] { return conversations()->conversationList.at(indexOf(pinned.channel)).isTop.value_or(0) != 1; }));

    // A press on the mask closes it too and unmarks.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->rowRect(3).center());
    ASSERT_NE(view(page)->rowMenu(), nullptr);
    owner->engine().overlay().dismissTop();
    EXPECT_TRUE(list->markedChannel().isEmpty());
}

TEST(MenuGrid, EveryLabelIsShownWholeInEveryLanguage)
{
    for (const QString &locale : TranslationService::locales()) {
        const TranslationTable &table = TranslationService::keys().value(locale);
        // Goes through the actions by number, which needs values without gaps from 0 and
        // collectEmoji as the last one; an action added after it would not be checked.
        for (int i = 0; i <= int(MenuAction::collectEmoji); ++i) {
            const auto action = MenuAction(i);
            const QString label = table.value(MenuActionExtension::labelKey(action));
            ASSERT_FALSE(label.isEmpty()) << locale.toStdString() << " " << i;
            // A cell as wide as its label needs, never wider than the widest cell.
            const int width = PCMenuIconItem::widthFor(label, QFont());
            // Strictly less: a label that reached the maximum could have been limited by it and
            // would no longer be sure to fit.
            EXPECT_LT(width, PCMenuIconItem::kMaxWidth) << label.toStdString();
            PCMenuIconItem item(action, label, [] {}, nullptr, width);
            // Applied before the lines and the font are read, so that both belong to the themed
            // item.
            AppTheme::applyTo(&item);
            const QStringList lines = item.shownLabel();
            ASSERT_GE(lines.size(), 1);
            EXPECT_LE(lines.size(), 2);
            const QFontMetrics metrics(item.labelFont());
            QString shown;
            for (const QString &line : lines) {
                EXPECT_FALSE(line.contains(QChar(0x2026))) << locale.toStdString() << ": " << label.toStdString();
                EXPECT_LE(metrics.horizontalAdvance(line), item.width() - 2) << line.toStdString();
                shown += line;
            }
            // Breaking a label into lines may drop the space at the break, so both sides are
            // compared without spaces. The label is copied because remove() changes the string it
            // is called on.
            EXPECT_EQ(shown.remove(QLatin1Char(' ')), QString(label).remove(QLatin1Char(' '))) << locale.toStdString();
        }
    }
}

TEST(MenuGrid, ItemsPerRowAndLabels)
{
    // The result is the room in a row and not the number of items: two items get a row for three.
    // Above five items the values checked here spread them over two rows, so 7 gives 5.
    EXPECT_EQ(PCChatMenuView::itemsPerRow(2), 3);
    EXPECT_EQ(PCChatMenuView::itemsPerRow(4), 5);
    EXPECT_EQ(PCChatMenuView::itemsPerRow(6), 4);
    EXPECT_EQ(PCChatMenuView::itemsPerRow(7), 5);
    EXPECT_EQ(PCChatMenuView::itemsPerRow(9), 6);
    // Seven times the same action, as the split goes by the number of items: five in the first row
    // and the remaining two in the second.
    QList<MenuAction> seven(7, MenuAction::copy);
    const auto rows = PCChatMenuView::splitIntoRows(seven);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).size(), 5);
    EXPECT_EQ(rows.at(1).size(), 2);
    // The indices other windows keep.
    EXPECT_EQ(int(MenuAction::delete_), 5);
    EXPECT_EQ(int(MenuAction::copy), 8);
    EXPECT_EQ(int(MenuAction::collectEmoji), 15);
    EXPECT_EQ(MenuActionExtension::labelKey(MenuAction::keep), QStringLiteral("chat_action_keep"));
    EXPECT_EQ(MenuActionExtension::labelKey(MenuAction::findFileLocation), QStringLiteral("pop_show_in_finder"));
    EXPECT_EQ(MenuActionExtension::labelKey(MenuAction::collectEmoji), QStringLiteral("add"));
    EXPECT_EQ(MenuActionExtension::iconSize(MenuAction::showInFinder), 16);
}

// A reload keeps a row's worked-out preview while its stored texts stay, and works it out again
// as soon as one of them changed; rows that left do not keep it.
TEST_F(ConversationTest, AReloadKeepsPreviewsOnlyWhileTheStoredTextsStay)
{
    // Counts how often the list asks for a preview, which tells a kept one from one made again.
    int made = 0;
    PcConversationList list(texts(), [&](const fendal::ConversationModel &r) {
        ++made;
        return r.content.value_or(QString()) + QStringLiteral("!");
    });
    fendal::ConversationModel a(QStringLiteral("ch1")), b(QStringLiteral("ch2"));
    a.name = QStringLiteral("A");
    a.content = QStringLiteral("one");
    b.name = QStringLiteral("B");
    b.content = QStringLiteral("two");
    list.setRows({a, b});
    EXPECT_EQ(list.textsOf(0).secondLine, QStringLiteral("one!"));
    EXPECT_EQ(list.textsOf(1).secondLine, QStringLiteral("two!"));
    EXPECT_EQ(made, 2);
    // The same rows in another order: nothing is worked out again.
    list.setRows({b, a});
    // The index follows the new order, so row a is now at 1, and its preview has moved along with
    // it.
    EXPECT_EQ(list.textsOf(1).secondLine, QStringLiteral("one!"));
    EXPECT_EQ(made, 2);
    // A new message, a renamed row: made again.
    a.content = QStringLiteral("three");
    b.name = QStringLiteral("Bee");
    list.setRows({a, b});
    EXPECT_EQ(list.textsOf(0).secondLine, QStringLiteral("three!"));
    EXPECT_EQ(list.textsOf(1).secondLine, QStringLiteral("two!"));
    EXPECT_EQ(list.textsOf(1).name, QStringLiteral("Bee"));
    // Two more than before: one for the new content and one for the renamed row, although its
    // second line stayed the same.
    EXPECT_EQ(made, 4);
    // A row that left and came back with other texts shows them.
    list.setRows({b});
    b.content = QStringLiteral("four");
    list.setRows({a, b});
    EXPECT_EQ(list.textsOf(1).secondLine, QStringLiteral("four!"));
}

} // namespace mainwindowtest
