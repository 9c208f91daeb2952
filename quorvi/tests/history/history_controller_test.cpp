/*
 * Runs the history controller over messages seeded in a local store, with a test server and a
 * recording chat pane around it. A test that needs stored messages builds a ChatHistory, adjusts
 * the returned message objects, calls store() and then openHistory(), which waits for a load, so
 * messages seeded later would miss that load. It then drives the controller through its search,
 * tab, selection and menu calls, and reads the outcome from the controller's observable values,
 * the pane's recorded jumps and saves, the toasts and the requests the server counted. Time tokens
 * serve as message identity in list comparisons.
 */
#include "history_fixture.h"

#include "database/instance_stores.h"
#include "database/message_database.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace historytest {

namespace {

// Gives the token as decimal text, so that a test can look for it inside the body of a remove
// request.
QString tokenText(const fendal::MessageModelPtr &m)
{
    return QString::number(m->timeToken().value());
}

// Keeps order and repeats, so comparing two of these lists checks sorting as well as membership. A
// message without a time token must not be passed, since the value is read unchecked.
QList<qint64> tokens(const QList<fendal::MessageModelPtr> &messages)
{
    QList<qint64> out;
    for (const auto &m : messages)
        out << m->timeToken().value();
    return out;
}

} // namespace

TEST_F(HistoryTest, AnEmptyChannelHasNoMonthsAndEveryTabIsEmpty)
{
    PcHistoryRecordController &h = openHistory();
    EXPECT_TRUE(h.allMessages.isEmpty());
    // With no month to point at, the index is -1, because 0 would already mean the first month.
    EXPECT_EQ(h.calendarIndex.value(), -1);
    EXPECT_TRUE(h.calendarDays.value().isEmpty());
    // These tabs publish their messages through groupedResults, so an empty store has to leave
    // that value empty after each switch.
    for (PcHistorySearchType tab : {PcHistorySearchType::file, PcHistorySearchType::picture, PcHistorySearchType::video}) {
        h.tabIndexChange(tab);
        EXPECT_TRUE(h.groupedResults.value().isEmpty());
    }
}

// Six messages are stored, but those of type 10, 12 and 16 and the one with status 2 must drop
// out, which leaves the text of 9:00 and the picture of 9:05.
TEST_F(HistoryTest, SystemCallReactionAndDeletedMessagesAreNeverListed)
{
    testkit::ChatHistory stored(kDirect);
    const QDate day(2024, 3, 5);
    const auto text = add(stored, 1, day, QTime(9, 0));
    add(stored, 10, day, QTime(9, 1));
    add(stored, 12, day, QTime(9, 2));
    add(stored, 16, day, QTime(9, 3));
    const auto gone = add(stored, 1, day, QTime(9, 4));
    // The status is set on the shared message object before store() writes the history; set
    // afterwards, it would not be part of what the controller loads.
    gone->status = 2;
    const auto picture = add(stored, 2, day, QTime(9, 5));
    store(stored);

    PcHistoryRecordController &h = openHistory();
    // The list runs from newest to oldest, so the picture of 9:05 comes before the text of 9:00.
    EXPECT_EQ(tokens(h.allMessages.value()), tokens({picture, text}));
    ASSERT_EQ(h.calendarDays.value().size(), 1);
    // A month key is month/year without a leading zero, and the two listed messages of 5 March
    // give that day just once.
    EXPECT_EQ(h.calendarDays.value().first().key, QStringLiteral("3/2024"));
    EXPECT_EQ(h.calendarDays.value().first().days, QList<int>{5});
    EXPECT_EQ(h.calendarIndex.value(), 0);
}

// All but one of the messages contain "hello" in some casing, yet only type 1 and type 7 with
// subType 1 are matched; types 8 and 6 stay out although their text would fit.
TEST_F(HistoryTest, KeywordSearchFindsTextAndTextRepliesInAnyCase)
{
    testkit::ChatHistory stored(kDirect);
    const QDate day(2024, 3, 5);
    const auto lower = add(stored, 1, day, QTime(9, 0), QStringLiteral("we said hello world"));
    const auto reply = stored.add({.type = 7, .sender = kMe, .day = day, .time = QTime(9, 1),
                                   .text = QStringLiteral("Say HeLLo there"), .subType = 1});
    // The store keeps a reply only with the message it quotes.
    reply->refPubToken = QString::number(lower->pubTimeServer.value_or(0));
    reply->replyMsg = lower;
    add(stored, 8, day, QTime(9, 2), QStringLiteral("hello https://example.com"));
    add(stored, 6, day, QTime(9, 3), QStringLiteral("hello mention"));
    const auto blanks = add(stored, 1, day, QTime(9, 4), QStringLiteral("two  blanks"));
    store(stored);
    PcHistoryRecordController &h = openHistory();

    QCoro::waitFor(h.searchValueChanged(QStringLiteral("HELLO")));
    EXPECT_EQ(tokens(h.searchResults.value()), tokens({reply, lower}));
    EXPECT_TRUE(h.hasSearchText.value());

    // A keyword of two blanks is neither trimmed nor taken as empty. It matches "two  blanks"
    // alone, since the other texts have single blanks only.
    QCoro::waitFor(h.searchValueChanged(QStringLiteral("  ")));
    EXPECT_EQ(tokens(h.searchResults.value()), tokens({blanks}));

    // An empty keyword ends the search with an empty result list; it does not match everything.
    QCoro::waitFor(h.searchValueChanged(QString()));
    EXPECT_TRUE(h.searchResults.isEmpty());
    EXPECT_FALSE(h.hasSearchText.value());
    EXPECT_TRUE(h.searchKey.value().isEmpty());
}

TEST_F(HistoryTest, ATabChangeEmptiesTheKeywordButNotTheField)
{
    testkit::ChatHistory stored(kDirect);
    add(stored, 1, QDate(2024, 3, 5), QTime(9, 0), QStringLiteral("hello"));
    // The picture gets the helper's default text "hello" too, so the single hit expected below
    // also shows that a picture's text is not searched.
    add(stored, 2, QDate(2024, 3, 5), QTime(9, 1));
    store(stored);
    PcHistoryRecordController &h = openHistory();
    QCoro::waitFor(h.searchValueChanged(QStringLiteral("hello")));
    ASSERT_EQ(h.searchResults.size(), 1);

    // The tab switch clears searchKey, which does the filtering, while searchText, which backs the
    // input field, keeps what was typed.
    h.tabIndexChange(PcHistorySearchType::picture);
    EXPECT_TRUE(h.searchKey.value().isEmpty());
    EXPECT_EQ(h.searchText, QStringLiteral("hello"));
    EXPECT_EQ(h.groupedResults.value().size(), 1);
    // Returning to the first tab does not run the search again from the text left in the field,
    // hence no results.
    h.tabIndexChange(PcHistorySearchType::all);
    EXPECT_TRUE(h.searchResults.isEmpty());
    EXPECT_EQ(h.searchText, QStringLiteral("hello"));
}

// ---- plain content with mentions ----

struct ContentCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and made of
    // characters GoogleTest accepts there.
    const char *name;
    QString text;
    // A JSON array whose items are themselves strings of JSON, which is why the cases escape the
    // inner quotes. nullopt leaves the message without mention data.
    std::optional<QString> usersInfos;
    QString expected;
};

// Needs no history fixture, because the content is worked out from the message object alone,
// without store, chat or engine.
class HistoryContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(HistoryContent, WritesTheMentionsOut)
{
    const ContentCase &c = GetParam();
    auto m = MessageModel::create(QStringLiteral("m"), fendal::MessageFields{.text = c.text, .usersInfos = c.usersInfos, .type = 1});
    EXPECT_EQ(RecordCommonUtil::_getContent(*m), c.expected);
}

// The marker ~` cuts this text into segment 0, "seg0 " with its trailing blank, and segment 1,
// "seg1".
const QString kSplit = QStringLiteral("seg0 ~`seg1");
// An entry's index names the segment that "@name " is put in front of: index 1 gives "seg0 " + "@N
// " + "seg1", index 0 gives "@N " + "seg0 " + "seg1". The index may be a number or numeric text,
// and a missing name leaves a bare "@". Data that is no array, or that has an item which is not an
// object in string form, inserts nothing, even for a good entry beside it; an index past the
// segments is ignored. The marker disappears in all of these cases. Entries with start and end add
// nothing, as the text already holds the mention, and outer blanks are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Mentions, HistoryContent,
    ::testing::Values(
        ContentCase{"IndexOne", kSplit, QStringLiteral(R"(["{\"index\":1,\"name\":\"N\"}"])"), QStringLiteral("seg0 @N seg1")},
        ContentCase{"IndexZero", kSplit, QStringLiteral(R"(["{\"index\":0,\"name\":\"N\"}"])"), QStringLiteral("@N seg0 seg1")},
        ContentCase{"IndexAsText", kSplit, QStringLiteral(R"(["{\"index\":\"1\",\"name\":\"N\"}"])"), QStringLiteral("seg0 @N seg1")},
        ContentCase{"NoName", kSplit, QStringLiteral(R"(["{\"index\":1}"])"), QStringLiteral("seg0 @ seg1")},
        ContentCase{"NotAnArray", kSplit, QStringLiteral(R"({"index":1})"), QStringLiteral("seg0 seg1")},
        ContentCase{"NonObjectItem", kSplit, QStringLiteral(R"([1, "{\"index\":1,\"name\":\"N\"}"])"), QStringLiteral("seg0 seg1")},
        ContentCase{"TextNotAnObject", kSplit, QStringLiteral(R"(["[1]"])"), QStringLiteral("seg0 seg1")},
        ContentCase{"HugeIndex", kSplit, QStringLiteral(R"(["{\"index\":1000000000,\"name\":\"N\"}"])"), QStringLiteral("seg0 seg1")},
        ContentCase{"CurrentForm", QStringLiteral("  @Bo hi  "),
                    QStringLiteral(R"(["{\"start\":0,\"end\":3,\"userId\":5,\"name\":\"Bo\"}"])"), QStringLiteral("@Bo hi")},
        ContentCase{"Markup", QStringLiteral("<b>bold</b>"), std::nullopt, QStringLiteral("<b>bold</b>")}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the menu ----

struct MenuCase {
    const char *name;
    PcHistorySearchType tab;
    qint64 type;
    // Matters for type 7, where it tells what kind of reply the message is; the other cases leave
    // it unset.
    std::optional<qint64> subType;
    // Only selects which channel id the history is opened with; the controller is handed no
    // separate group flag.
    bool group;
    bool localFile;
    // Compared as a list, so the order of the entries counts as well as their presence.
    QList<MenuAction> expected;
};

// HistoryTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HistoryMenu : public HistoryTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(HistoryMenu, OffersTheEntriesOfTheTabAndKind)
{
    const MenuCase &c = GetParam();
    PcHistoryRecordController &h = openHistory(c.group ? kGroup : kDirect);
    // The tab has to be set before menuItems() is called, because the same message gets different
    // entries per tab: type 4 offers copy in the first tab but not in the file tab.
    h.tabIndexChange(c.tab);
    auto m = MessageModel::create(QStringLiteral("m"), fendal::MessageFields{.fileName = QStringLiteral("a.pdf"),
                                                                                 .type = c.type, .subType = c.subType});
    // Writes a real file and records its path on the message; without this the message knows no
    // local copy.
    if (c.localFile)
        m->recordedLocalPath = localFile(QStringLiteral("a.pdf"));
    EXPECT_EQ(h.menuItems(*m), c.expected);
}

using A = MenuAction;
// In the picture tab, multiple is offered in the direct chat and missing in the group. In the file
// tab, a file with a local copy gets findFileLocation where one without gets save, while a file
// reply gets neither, even with a local copy. The first tab offers copy whether or not the file is
// on disk.
INSTANTIATE_TEST_SUITE_P(
    Entries, HistoryMenu,
    ::testing::Values(
        MenuCase{"AllText", PcHistorySearchType::all, 1, {}, false, false, {A::locate, A::reSend, A::copy, A::delete_}},
        MenuCase{"PictureDirect", PcHistorySearchType::picture, 2, {}, false, false,
                 {A::locate, A::reSend, A::multiple, A::saveToOther, A::delete_}},
        MenuCase{"PictureGroup", PcHistorySearchType::picture, 2, {}, true, false, {A::locate, A::reSend, A::saveToOther, A::delete_}},
        MenuCase{"VideoGroup", PcHistorySearchType::video, 3, {}, true, false, {A::locate, A::reSend, A::saveToOther, A::delete_}},
        MenuCase{"FileMissing", PcHistorySearchType::file, 4, {}, false, false, {A::locate, A::reSend, A::save, A::delete_}},
        MenuCase{"FileOnDisk", PcHistorySearchType::file, 4, {}, false, true,
                 {A::locate, A::reSend, A::findFileLocation, A::delete_}},
        MenuCase{"FileReply", PcHistorySearchType::file, 7, 4, false, true, {A::locate, A::reSend, A::delete_}},
        MenuCase{"FileInAllTab", PcHistorySearchType::all, 4, {}, false, true, {A::locate, A::reSend, A::copy, A::delete_}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HistoryTest, CopyPutsTheContentTheIdOrTheFileItself)
{
    // The returned reference is not needed, but the call is: runMenu() works through the history
    // pointer that it sets.
    openHistory();
    QClipboard *clipboard = QApplication::clipboard();

    // The text splits into " a" and "b ". Putting "@N " before segment 1 gives " a@N b ", and
    // trimming the ends gives the "a@N b" expected on the clipboard.
    auto text = MessageModel::create(QStringLiteral("t"), fendal::MessageFields{
        .text = QStringLiteral(" a~`b "), .usersInfos = QStringLiteral(R"(["{\"index\":1,\"name\":\"N\"}"])"), .type = 1});
    runMenu(MenuAction::copy, text);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a@N b"));

    // This message has no text to copy, so its id goes to the clipboard instead.
    auto card = MessageModel::create(QStringLiteral("0123456789abcdef01234567"), fendal::MessageFields{.type = 5});
    runMenu(MenuAction::copy, card);
    EXPECT_EQ(clipboard->text(), QStringLiteral("0123456789abcdef01234567"));

    auto picture = MessageModel::create(QStringLiteral("p"), fendal::MessageFields{.url = QStringLiteral("https://x/p.png"), .type = 2});
    // With a local copy present, copying hands over the file as a local URL, not the message's web
    // address.
    picture->recordedLocalPath = localFile(QStringLiteral("p.png"));
    runMenu(MenuAction::copy, picture);
    ASSERT_NE(clipboard->mimeData(), nullptr);
    EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(picture->localPath())});
    EXPECT_TRUE(toasts().contains(tr("copy")));
}

TEST_F(HistoryTest, SaveToFolderStartsInDownloadsAndUsesThePickedFolderAsItIs)
{
    PcHistoryRecordController &h = openHistory();
    h.tabIndexChange(PcHistorySearchType::picture);
    auto picture = MessageModel::create(QStringLiteral("p"), fendal::MessageFields{.url = QStringLiteral("https://x/p.png"), .type = 2});
    // The fixture's picker returns this value when asked, so it must be set before the menu action
    // runs.
    picked = QStringLiteral("/home/someone/Users/pictures");
    runMenu(MenuAction::saveToOther, picture);
    // Comparing the whole list also checks that the picker was opened exactly once.
    EXPECT_EQ(pickerStarts, QStringList{QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)});
    ASSERT_EQ(pane().saves.size(), 1);
    // The pane records the folder it was given, which shows that the path arrives unchanged,
    // including its "Users" part.
    EXPECT_EQ(pane().saves.first().second, QStringLiteral("/home/someone/Users/pictures"));

    // A cancelled picker saves nothing.
    picked.reset();
    runMenu(MenuAction::saveToOther, picture);
    // The count is still the one from the first run, so the cancelled pick never reached the
    // pane's save.
    EXPECT_EQ(pane().saves.size(), 1);
}

TEST_F(HistoryTest, TheChatSavesIntoThePickedFolderUnderASafeBaseName)
{
    // The reply must be in place before the save, which downloads the message's url from the test
    // server.
    server.on(QStringLiteral("files/p.bin"), testkit::ApiReply::text("picture bytes", "application/octet-stream"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The message carries two candidate names, each with ".." in it. The phonePath in extraInfo
    // wins over fileName, and only its last part is used, so the file lands directly in the folder
    // as y.png.
    auto m = MessageModel::create(QStringLiteral("m"), fendal::MessageFields{
        .url = server.baseUrl() + QStringLiteral("files/p.bin"), .fileName = QStringLiteral("../../x.png"),
        .extraInfo = QStringLiteral(R"({"phonePath":"/phone/../y.png"})"), .type = 2});
    // The chat's own save, not the recording one of the fixture.
    QCoro::waitFor(static_cast<TestChat &>(pane()).ChatBaseController::handleFileSave(m, folder.path()));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("y.png")});
    EXPECT_TRUE(toasts().contains(tr("save_success")));
    // The loading indicator has to be gone once the save has been awaited.
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // An "originUrl" naming a local file saves nothing.
    m->extraInfo = QStringLiteral(R"({"originUrl":"file:///etc/passwd"})");
    QCoro::waitFor(static_cast<TestChat &>(pane()).ChatBaseController::handleFileSave(m, folder.path()));
    EXPECT_TRUE(toasts().contains(tr("save_fail")));
    // The one file is y.png from the first save; the second call added none.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(HistoryTest, LocateClosesTheWindowAndJumpsInTheChat)
{
    PcHistoryRecordController &h = openHistory();
    pane().isShowSettingPanel.set(true);
    QSignalSpy closing(&h, &PcHistoryRecordController::closeRequested);
    // With a server time of 0 the message's token falls back to its local time, so the jump
    // expected below is to 77.
    auto m = MessageModel::create(QStringLiteral("m"), fendal::MessageFields{.type = 1, .pubTimeLocal = 77, .pubTimeServer = 0});
    runMenu(MenuAction::locate, m);
    EXPECT_EQ(closing.size(), 1);
    EXPECT_FALSE(pane().isShowSettingPanel.value());
    EXPECT_EQ(pane().jumps, QList<qint64>{77});
}

// ---- selection and deletion ----

class HistoryDelete : public HistoryTest {
protected:
    // The base set-up comes first because it creates the engine and the chat. All four messages
    // are the user's own and a minute apart, so index 0 of each list is the older one, and they
    // are stored before the history opens.
    void SetUp() override
    {
        HistoryTest::SetUp();
        const QDate day(2024, 3, 5);
        pictures << add(stored, 2, day, QTime(9, 0)) << add(stored, 2, day, QTime(9, 1));
        videos << add(stored, 3, day, QTime(9, 2)) << add(stored, 3, day, QTime(9, 3));
        store(stored);
        openHistory();
    }
    // Confirms the history's own alert.
    void confirmAlert()
    {
        PCCommonAlterDialog *alert = nullptr;
        // Polls, since the alert may not exist yet when this is called. A failed assertion here
        // only leaves the helper, so the calling test continues.
        ASSERT_TRUE(testkit::waitUntil([&] {
            alert = engine->overlay().findChild<PCCommonAlterDialog *>();
            return alert != nullptr;
        }));
        QWidget *target = alert->confirmButton()->button();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // Counts all remove requests since the server started, so a test compares it with a running
    // total.
    int removes() const { return server.count(QStringLiteral("core/message/remove")); }

    // Kept as a member so that the set-up can fill it while the tests use the message objects it
    // returned.
    testkit::ChatHistory stored{kDirect};
    QList<fendal::MessageModelPtr> pictures;
    QList<fendal::MessageModelPtr> videos;
};

TEST_F(HistoryDelete, TicksOfAnotherTabStayButOnlyTheTabsTickedMessagesGo)
{
    PcHistoryRecordController &h = *history;
    h.tabIndexChange(PcHistorySearchType::picture);
    runMenu(MenuAction::multiple, pictures[0]);
    ASSERT_TRUE(h.isMultiSelect.value());
    h.selectedMessage(pictures[0]->timeToken().value());
    h.selectedMessage(pictures[1]->timeToken().value());
    h.tabIndexChange(PcHistorySearchType::video);
    EXPECT_TRUE(h.isMultiSelect.value()) << "the bar stays";
    // Ticks are keyed by time token and outlive the tab switch, so the pictures are still marked
    // while the video tab is open.
    EXPECT_TRUE(h.selectedMap.value().value(pictures[0]->timeToken().value()));

    // None of the videos ticked: nothing happens.
    h.deleteSelectedMessages();
    // Gives an alert time to appear, so that finding none afterwards means something.
    testkit::settle(20);
    EXPECT_EQ(engine->overlay().findChild<PCCommonAlterDialog *>(), nullptr);
    EXPECT_TRUE(h.isMultiSelect.value());

    h.selectedMessage(videos[1]->timeToken().value());
    h.deleteSelectedMessages();
    EXPECT_FALSE(h.isMultiSelect.value()) << "the mode ends before the answer";
    confirmAlert();
    // changeCount rises once the deletion has gone through, which makes it the point to wait for
    // before looking at the request and the lists.
    ASSERT_TRUE(testkit::waitUntil([&] { return h.changeCount.value() == 1; }));
    ASSERT_EQ(removes(), 1);
    const QString body = QString::fromUtf8(server.requests(QStringLiteral("core/message/remove")).first().body);
    // Both pictures are still ticked at this point, yet the request names only the video, because
    // the deletion takes just the ticked messages of the open tab.
    EXPECT_TRUE(body.contains(tokenText(videos[1])));
    EXPECT_FALSE(body.contains(tokenText(pictures[0])));
    // One of the four stored messages is gone, and the tab's own list has shrunk to the remaining
    // video.
    EXPECT_EQ(h.allMessages.size(), 3);
    EXPECT_EQ(tokens(h.searchResults.value()), tokens({videos[0]}));
    EXPECT_TRUE(toasts().contains(QStringLiteral("删除成功")));
}

TEST_F(HistoryDelete, ARefusalReloadsNothing)
{
    PcHistoryRecordController &h = *history;
    // Has to be set before the alert is confirmed, as the confirmation sends the request that this
    // reply answers.
    server.on(QStringLiteral("core/message/remove"), testkit::ApiReply::status(7001, QStringLiteral("no")));
    h.tabIndexChange(PcHistorySearchType::video);
    runMenu(MenuAction::multiple, videos[0]);
    h.selectedMessage(videos[0]->timeToken().value());
    h.deleteSelectedMessages();
    confirmAlert();
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(QStringLiteral("删除失败")); }));
    // Checked only after the failure toast, when the attempt has ended, so an unchanged count
    // shows that no reload followed.
    EXPECT_EQ(h.changeCount.value(), 0);
    EXPECT_EQ(h.allMessages.size(), 4);
}

TEST_F(HistoryDelete, OneMessageIsConfirmedInTheChatsPopUp)
{
    PcHistoryRecordController &h = *history;
    h.tabIndexChange(PcHistorySearchType::picture);
    // This test calls clickMenu() directly: runMenu() waits for menuActionDone, which comes only
    // after the pop-up is answered, so it would wait in vain.
    QSignalSpy done(&h, &PcHistoryRecordController::menuActionDone);
    // The newest pop-up's button: an answered one may still be fading out.
    auto press = [&](const char *name) {
        QWidget *button = nullptr;
        ASSERT_TRUE(testkit::waitUntil([&] {
            const QList<OverlayDialog *> shown = engine->overlay().dialogs();
            button = shown.isEmpty() ? nullptr : shown.last()->findChild<QWidget *>(QString::fromLatin1(name));
            return button != nullptr;
        }));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };

    // "cancel" is no failure: nothing is said, nothing deleted.
    h.clickMenu(MenuAction::delete_, pictures[1]);
    press("cancel");
    ASSERT_TRUE(testkit::waitUntil([&] { return !done.isEmpty(); }));
    // Leaves time for a late toast or request before their absence is checked.
    testkit::settle(50);
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(removes(), 0);
    EXPECT_EQ(h.changeCount.value(), 0);

    // The spy still holds the signal of the cancelled run; without clearing it the next wait would
    // end at once.
    done.clear();
    h.clickMenu(MenuAction::delete_, pictures[1]);
    press("ok");
    ASSERT_TRUE(testkit::waitUntil([&] { return !done.isEmpty(); }));
    EXPECT_EQ(h.changeCount.value(), 1);
    EXPECT_EQ(tokens(h.searchResults.value()), tokens({pictures[0]}));
}

TEST_F(HistoryTest, AnotherSendersMessageIsRefusedByTheChat)
{
    testkit::ChatHistory stored(kDirect);
    // The sender is the peer instead of the default kMe, which is what makes the deletion fail.
    const auto theirs = add(stored, 2, QDate(2024, 3, 5), QTime(9, 0), QStringLiteral("x"), kPeer);
    store(stored);
    PcHistoryRecordController &h = openHistory();
    h.tabIndexChange(PcHistorySearchType::picture);
    runMenu(MenuAction::multiple, theirs);
    h.selectedMessage(theirs->timeToken().value());
    h.deleteSelectedMessages();
    // Looked up without waiting, so the alert must already exist when deleteSelectedMessages()
    // returns.
    auto *alert = engine->overlay().findChild<PCCommonAlterDialog *>();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alert->confirmButton()->button(), Qt::LeftButton, {}, alert->confirmButton()->button()->rect().center());
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(QStringLiteral("删除失败")); }));
    EXPECT_TRUE(toasts().contains(tr("message_not_be_deleted_by")));
    // The refusal is decided locally: the reason and the general failure are both shown, but no
    // remove request is sent.
    EXPECT_EQ(server.count(QStringLiteral("core/message/remove")), 0);
}

// ---- days ----

TEST_F(HistoryTest, TheFirstMessageOfADayIsWhereTheCalendarJumps)
{
    testkit::ChatHistory stored(kDirect);
    // The days are chosen to leave April 2023 empty between two months, to put two messages on 10
    // May, and to include 29 February of a leap year.
    add(stored, 1, QDate(2023, 3, 10), QTime(8, 0));
    const auto first = add(stored, 1, QDate(2023, 5, 10), QTime(7, 30));
    add(stored, 1, QDate(2023, 5, 10), QTime(9, 0));
    const auto leap = add(stored, 1, QDate(2024, 2, 29), QTime(12, 0));
    store(stored);
    PcHistoryRecordController &h = openHistory();
    QList<QString> keys;
    for (const CalendarMonth &m : h.calendarDays.value())
        keys << m.key;
    // Months run by year and then month, so 2/2024 follows 5/2023, and April 2023 is absent
    // because it has no messages.
    EXPECT_EQ(keys, (QList<QString>{QStringLiteral("3/2023"), QStringLiteral("5/2023"), QStringLiteral("2/2024")}));
    // Index 2 is the last of the three months, so the calendar opens on the newest one.
    EXPECT_EQ(h.calendarIndex.value(), 2);

    // 10 May has messages at 7:30 and 9:00, and the jump goes to the earlier.
    QCoro::waitFor(h.jumpToChatPage(QStringLiteral("5/2023"), 10));
    QCoro::waitFor(h.jumpToChatPage(QStringLiteral("2/2024"), 29));
    // Days and keys that the index does not hold do nothing.
    QCoro::waitFor(h.jumpToChatPage(QStringLiteral("4/2023"), 10));
    // The month is in the index but has nothing on day 11, unlike the calls around it, whose keys
    // are not in the index at all.
    QCoro::waitFor(h.jumpToChatPage(QStringLiteral("5/2023"), 11));
    QCoro::waitFor(h.jumpToChatPage(QStringLiteral("x/2023"), 10));
    // Exactly two jumps in call order, so the three lookups that found nothing added none.
    EXPECT_EQ(pane().jumps, (QList<qint64>{first->timeToken().value(), leap->timeToken().value()}));
}

TEST_F(HistoryTest, MessagesWithoutTimeTokensShareTheFirstMonthOnce)
{
    testkit::ChatHistory stored(kDirect);
    add(stored, 1, QDate(2024, 3, 5));
    store(stored);
    // Two messages stored without any time token.
    for (const char *id : {"aaaaaaaaaaaaaaaaaaaaaaa1", "aaaaaaaaaaaaaaaaaaaaaaa2"}) {
        // Neither a server nor a local publish time is given. The message is saved straight to the
        // database because the fixture's add() takes a day and time.
        auto m = MessageModel::create(QString::fromLatin1(id), fendal::MessageFields{.channel = kDirect, .text = QStringLiteral("x"),
                                                                                      .type = 1, .userUUID = kMe});
        testkit::await(main().stores().messageDatabase().save(m));
    }
    PcHistoryRecordController &h = openHistory();
    // Computed in local time, since the epoch falls in January 1970 or, west of UTC, in December
    // 1969.
    const QString epochMonth = RecordCommonUtil::monthKey(QDateTime::fromMSecsSinceEpoch(0).date());
    // Counts the matching months, so a month listed twice would give 2 and a missing one 0.
    int found = 0;
    for (const CalendarMonth &m : h.calendarDays.value())
        found += m.key == epochMonth ? 1 : 0;
    EXPECT_EQ(found, 1);
}

} // namespace historytest
