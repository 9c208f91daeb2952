/*
 * Tests the phrase logic mostly through its controllers: reading stored shortcuts, matching held
 * keys to phrases, the side panel with its add and list pages, sort times and shortcut capture.
 * Apart from the stored shortcuts, a test shows the chat pane first, then calls controller methods
 * and checks their state and the JSON the test server received. Tests of order and capture put
 * their own UsefulExpressionsListController into the registry and wait until it has loaded its
 * phrases, because rows are addressed by index. Where nothing should be sent, a fixed settle()
 * stands in for waiting.
 */
#include "phrase_fixture.h"

#include "features/chat/phrases/useful_phrase.h"
#include "utils/text_editing.h"

namespace chattest {
namespace {

// ---- stored shortcuts ----

struct StoredCase {
    const char *stored;
    const char *parsed;  // the stored form of what was read; "" when no shortcut
};

class StoredShortcutTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredShortcutTest, OnlyACompleteShortcutIsTakenFromTheStoredText)
{
    fendal::UsefulExpressionsModel model;
    model.msgKeyboard = QString::fromUtf8(GetParam().stored);
    // A phrase whose shortcut cannot be read stays in the list, only without keys. Writing the
    // keys back as text gives one comparable form for them.
    const QList<UsefulPhrase> loaded = usefulPhrasesOf({model});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(ShortcutHandler::shortcutText(loaded[0].shortcutKeys), QString::fromUtf8(GetParam().parsed));
}

// Case is evened out and Win is read as Cmd. A shortcut needs at least one modifier and exactly
// one other key, so Ctrl+Ctrl, Cmd, 1 and Cmd+1+2 give none; neither does a JSON list of key
// names.
INSTANTIATE_TEST_SUITE_P(Phrases, StoredShortcutTest,
                         ::testing::Values(StoredCase{"Cmd+1", "Cmd+1"}, StoredCase{"cmd+SHIFT+a", "Cmd+Shift+A"},
                                           StoredCase{"Win+Alt+Z", "Cmd+Alt+Z"}, StoredCase{"Ctrl+Ctrl", ""},
                                           StoredCase{"foo", ""}, StoredCase{"Cmd", ""}, StoredCase{"1", ""},
                                           StoredCase{"Cmd+1+2", ""}, StoredCase{"[\"Control\",\"Digit1\"]", ""},
                                           StoredCase{"", ""}));

// ---- recognising a shortcut in the input area ----

struct KeyCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    QList<LogicalKey> modifiers;  // pressed first, in this order
    QChar key;
    // May disagree with the modifiers pressed above, which is how a release that was never seen is
    // played.
    Qt::KeyboardModifiers held;   // what the key's event reports
    bool handled;
    const char *sends;            // "" when nothing is sent
};

class ShortcutKeyTest : public PhraseTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ShortcutKeyTest, TheHeldKeysSendTheMatchingPhraseOrLeaveTheKeyAlone)
{
    showPane();
    const KeyCase &c = GetParam();
    for (const LogicalKey &modifier : c.modifiers)
        EXPECT_TRUE(phrases().handleUserShortcutKey(modifier, c.held)) << "a modifier is taken";
    EXPECT_EQ(phrases().handleUserShortcutKey(LogicalKey::character(c.key), c.held), c.handled);
    const QString expected = QString::fromUtf8(c.sends);
    if (expected.isEmpty()) {
        testkit::settle(100);
        EXPECT_TRUE(sent().isEmpty());
    } else {
        EXPECT_EQ(sentAfter(1), QStringList{expected});
        EXPECT_TRUE(phrases().heldKeys.isEmpty()) << "a sent shortcut starts over";
    }
}

// A LogicalKey of meta goes with Qt::ControlModifier and one of control with Qt::MetaModifier,
// which is why the cases below press metaLeft for Ctrl.
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Left or right keys and the order of Ctrl and Shift make no difference. What the event reports
// wins over what was remembered: in ShiftReleasedUnseen Shift was pressed before, but the event
// carries Ctrl alone, so Ctrl+1 sends Phrase A and not Phrase B. In CtrlReleasedUnseen no modifier
// is left and the 1 is not taken.
INSTANTIATE_TEST_SUITE_P(
    Phrases, ShortcutKeyTest,
    ::testing::Values(
        KeyCase{"LeftCtrl1", {LogicalKey::metaLeft()}, QLatin1Char('1'), kCtrl, true, "Phrase A"},
        KeyCase{"RightCtrl1", {LogicalKey::metaRight()}, QLatin1Char('1'), kCtrl, true, "Phrase A"},
        KeyCase{"CtrlShift1", {LogicalKey::metaLeft(), LogicalKey::shiftLeft()}, QLatin1Char('1'), kCtrlShift, true, "Phrase B"},
        KeyCase{"ShiftRightCtrl1", {LogicalKey::shiftRight(), LogicalKey::metaRight()}, QLatin1Char('1'), kCtrlShift, true,
                "Phrase B"},
        KeyCase{"OneAlone", {}, QLatin1Char('1'), Qt::NoModifier, false, ""},
        KeyCase{"Ctrl2", {LogicalKey::metaLeft()}, QLatin1Char('2'), kCtrl, false, ""},
        KeyCase{"SuperIsNotCtrl", {LogicalKey::controlLeft()}, QLatin1Char('1'), Qt::MetaModifier, false, ""},
        // Ctrl went up while the focus was elsewhere: its release was never seen.
        KeyCase{"CtrlReleasedUnseen", {LogicalKey::metaLeft()}, QLatin1Char('1'), Qt::NoModifier, false, ""},
        KeyCase{"ShiftReleasedUnseen", {LogicalKey::metaLeft(), LogicalKey::shiftLeft()}, QLatin1Char('1'), kCtrl, true,
                "Phrase A"}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST_F(PhraseTest, KeysOfTheInputFieldReachTheShortcutsAndTypedTextStays)
{
    showPane();
    QWidget *field = box()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("hello"));
    // QTest sends the modifiers of a click as key events of their own, so the field sees Ctrl go
    // down before the 1 and up after it.
    QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(sentAfter(1), QStringList{QStringLiteral("Phrase A")});
    EXPECT_EQ(input().textController->text(), QStringLiteral("hello")) << "what was typed is not lost";

    QTest::keyClick(field, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sentAfter(2), (QStringList{QStringLiteral("Phrase A"), QStringLiteral("Phrase B")}));
    // The plain 1 is typed and gives hello1; Ctrl+2 belongs to no phrase and leaves neither a
    // message nor a character.
    QTest::keyClick(field, Qt::Key_1);
    QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier);
    testkit::settle(100);
    EXPECT_EQ(sent().size(), 2);
    EXPECT_EQ(input().textController->text(), QStringLiteral("hello1"));
    EXPECT_TRUE(phrases().heldKeys.isEmpty()) << "every release is seen";
}

TEST_F(PhraseTest, ThePanelsSendButtonSendsInTheChatsReplyMode)
{
    showPane();
    // Three phrases are loaded, so 0 to 2 are valid indexes; 7 and -1 lie on either side.
    phrases().onSendUsefulExpressionsMessageByIndex(2);
    EXPECT_EQ(sentAfter(1), QStringList{QStringLiteral("Phrase C")});
    phrases().onSendUsefulExpressionsMessageByIndex(7);
    phrases().onSendUsefulExpressionsMessageByIndex(-1);
    testkit::settle(100);
    EXPECT_EQ(sent().size(), 1) << "an index outside the list sends nothing";
}

// ---- the side panel and its pages ----

TEST_F(PhraseTest, HidingThePanelClosesItsPagesAfterTheSlideAndReloads)
{
    fendal::ManualClock clock;
    showPane();
    ChatUsefulExpressionsController &p = phrases();
    p.showPcListView();
    // A second call must leave the panel shown and not toggle it shut.
    p.showPcListView();
    EXPECT_TRUE(p.panelShown.value());
    clock.advanceMs(ChatUsefulExpressionsController::kSlideMs);
    // 0 is fully slid in and 1 fully out, as the last check of this test shows.
    EXPECT_DOUBLE_EQ(p.animation(), 0.0);
    p.onEditListUsefulExpressions();
    p.onAddUsefulExpressions();
    turn();
    ASSERT_NE(listController(), nullptr);
    ASSERT_NE(addController(), nullptr);
    EXPECT_TRUE(listController()->pageShown.value());
    EXPECT_TRUE(addController()->pageShown.value());
    EXPECT_TRUE(p.pageOpen);

    const int loads = server.count(kPhraseList);
    p.hidePcListView();
    EXPECT_FALSE(p.panelShown.value());
    // Stepping to one millisecond short of the delay and then by 1 pins the moment of closing:
    // both pages are still open at the first stop and closed at the second.
    clock.advanceMs(ChatUsefulExpressionsController::kPagesCloseDelayMs - 1);
    EXPECT_TRUE(listController()->pageShown.value());
    clock.advanceMs(1);
    EXPECT_FALSE(listController()->pageShown.value());
    EXPECT_FALSE(addController()->pageShown.value());
    EXPECT_FALSE(p.pageOpen);
    EXPECT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseList) > loads; })) << "the chat's phrases reload";
    clock.advanceMs(ChatUsefulExpressionsController::kSlideMs);
    EXPECT_DOUBLE_EQ(p.animation(), 1.0);
}

TEST_F(PhraseTest, OpeningAnotherChatHidesThePanel)
{
    showPane();
    phrases().showPcListView();
    showPane(3, QStringLiteral("c-phrase-other"));
    EXPECT_FALSE(phrases().panelShown.value());
}

// ---- the add page ----

TEST_F(PhraseTest, AddingSendsTheTextAsTypedBlanksIncludedAndNothingWhenEmptyOrTooLong)
{
    showPane();
    phrases().onEditUsefulExpressions(UsefulPhrase{});  // registers the page's controller
    UsefulExpressionsAddController &add = *addController();
    // onEditUsefulExpressions opened the page for a change to a phrase; after closing it, onOk
    // adds a new one instead.
    add.closePage();

    add.onOk();
    // Set on the controller, the text gets past the field's limit of 200, so onOk has to refuse
    // the 201 characters itself.
    add.textController->setText(QString(201, QLatin1Char('x')));
    EXPECT_EQ(add.textLength.value(), 201);
    add.onOk();
    testkit::settle(100);
    EXPECT_EQ(server.count(kPhraseAdd), 0);

    // The length of a text of blanks is given as 0, but onOk goes by the raw text, which is not
    // empty; the three spaces are therefore sent.
    add.textController->setText(QStringLiteral("   "));
    EXPECT_EQ(add.textLength.value(), 0);
    add.openPage();
    const int loads = server.count(kPhraseList);
    add.onOk();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseAdd) == 1; }));
    EXPECT_EQ(server.requests(kPhraseAdd).first().jsonObject(), (QJsonObject{{"often_message", "   "}}));
    EXPECT_TRUE(testkit::waitUntil([&] { return !add.pageShown.value(); })) << "the page closes after saving";
    EXPECT_EQ(add.textController->text(), QString());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseList) > loads; }));
}

TEST_F(PhraseTest, EditingSendsTheNewTextUnderThePhrasesIdOrZero)
{
    showPane();
    phrases().onEditUsefulExpressions(phrases().phrases.at(1));
    UsefulExpressionsAddController &add = *addController();
    EXPECT_TRUE(add.isEdit);
    EXPECT_TRUE(add.pageShown.value());
    EXPECT_EQ(add.textController->text(), QStringLiteral("Phrase B"));
    add.textController->setText(QStringLiteral("Phrase B2"));
    add.onOk();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    // Only id, status and text go out, so saving an edit leaves the phrase's sort time and
    // shortcut out of the request.
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject(),
              (QJsonObject{{"often_message_id", 2}, {"status", 1}, {"often_message", "Phrase B2"}}));
    ASSERT_TRUE(testkit::waitUntil([&] { return !add.pageShown.value(); }));
    // Closing also ends edit mode, so the next use of the page does not start as a change to
    // Phrase B.
    EXPECT_FALSE(add.isEdit);

    UsefulPhrase withoutId;
    withoutId.model.oftenMessage = QStringLiteral("lost");
    phrases().onEditUsefulExpressions(withoutId);
    add.onOk();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 2; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject().value("often_message_id").toInteger(), 0);
}

TEST_F(PhraseTest, AFailedSaveKeepsThePageOpenWithItsText)
{
    showPane();
    catalogue->setStatus(kPhraseAdd, 90003, QStringLiteral("request_param_error"));
    phrases().onEditUsefulExpressions(UsefulPhrase{});
    UsefulExpressionsAddController &add = *addController();
    // Turns the page opened for editing into one that adds, as the count of kPhraseAdd below
    // relies on, and leaves it open.
    add.pcResetPage();
    add.textController->setText(QStringLiteral("kept"));
    add.onOk();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseAdd) == 1; }));
    // The count rises when the request arrives; the pause lets the answer be handled before the
    // page is checked.
    testkit::settle(100);
    EXPECT_TRUE(add.pageShown.value());
    EXPECT_EQ(add.textController->text(), QStringLiteral("kept"));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_FALSE(toastText().isEmpty()) << "the failure is told";
}

// ---- the list page: order ----

// Five phrases with sort times 50, 40, 30, 20, 10.
QJsonArray fivePhrases()
{
    // P1 has id 11 and P5 id 15; i = 2, for example, gives P3 with id 13 and 50 - 20 = 30.
    QJsonArray list;
    for (int i = 0; i < 5; ++i)
        list.append(phrase(11 + i, QStringLiteral("P%1").arg(i + 1), 50 - 10 * i));
    return list;
}

struct MoveCase {
    int from;
    int to;  // the drop gap, counted before the phrase is taken out
    // One less than the gap when the phrase moves down, because taking it out shifts the later
    // ones up: from 0 to gap 3 lands at 2.
    int landsAt;
    double sortTime;
};

class PhraseReorderTest : public PhraseTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PhraseReorderTest, AMovedPhraseGetsTheMeanOfItsNewNeighboursOrOneBeyondTheEnd)
{
    serve(fivePhrases());
    showPane(5);
    auto *list = new UsefulExpressionsListController(pages());
    engine->registry().put<UsefulExpressionsListController>(std::unique_ptr<UsefulExpressionsListController>(list));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->phrases.size() == 5; }));
    const MoveCase &c = GetParam();
    const QString moved = list->phrases.at(c.from).text();
    list->onReorder(c.from, c.to);
    EXPECT_EQ(list->phrases.at(c.landsAt).text(), moved);
    EXPECT_TRUE(list->phrases.at(c.landsAt).model.isSortChanged);
    // -1 stands in for a missing new sort time and matches none of the cases.
    EXPECT_DOUBLE_EQ(list->phrases.at(c.landsAt).model.newSortTime.value_or(-1), c.sortTime);
}

// P3 to the top gets 50 + 1 = 51, and to the bottom 10 - 1 = 9. P1 into gap 3 lies between P3 and
// P4: (30 + 20) / 2 = 25. P5 into gap 3 has the same neighbours and gets 25 too.
INSTANTIATE_TEST_SUITE_P(Phrases, PhraseReorderTest,
                         ::testing::Values(MoveCase{2, 0, 0, 51}, MoveCase{2, 5, 4, 9}, MoveCase{0, 3, 2, 25},
                                           MoveCase{4, 3, 3, 25}));

TEST_F(PhraseTest, SavingTheOrderSendsEveryMovedPhraseAgainOnEachPress)
{
    serve(fivePhrases());
    showPane(5);
    auto *list = engine->registry().put<UsefulExpressionsListController>(std::make_unique<UsefulExpressionsListController>(pages()));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->phrases.size() == 5; }));
    list->onSort();
    list->onReorder(2, 0);
    list->onPcEditComplete();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject(),
              (QJsonObject{{"often_message_id", 13}, {"status", 1}, {"sort_time", 51}}));
    EXPECT_FALSE(list->sortMode.value());

    const int loads = server.count(kPhraseList);
    // The order is now P3 51, P1 50, P2 40, P4 20, P5 10. P5 goes into gap 2, between P1 and P2,
    // and gets (50 + 40) / 2 = 45. P3 is sent again with its 51, so this press makes two updates
    // and the total becomes three.
    list->onSort();
    list->onReorder(4, 2);
    list->onPcEditComplete();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 3; }));
    // A map keyed by id makes the order in which the two saves arrive irrelevant; mid(1) leaves
    // out the first press. The name hides the fixture's sent() in this test.
    QMap<qint64, double> sent;
    for (const auto &request : server.requests(kPhraseUpdate).mid(1))
        sent.insert(request.jsonObject().value("often_message_id").toInteger(), request.jsonObject().value("sort_time").toDouble());
    EXPECT_EQ(sent, (QMap<qint64, double>{{13, 51}, {15, 45}}));
    EXPECT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseList) >= loads + 2; })) << "each save reloads the chat's";
}

// ---- the list page: shortcuts ----

struct CaptureCase {
    const char *name;
    int row;
    QList<LogicalKey> keys;
    const char *snack;   // "" when saved
    const char *saved;   // the stored form sent, "" when nothing
};

class PhraseCaptureTest : public PhraseTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(PhraseCaptureTest, ACapturedShortcutIsSavedUnlessTheSystemOrAnotherPhraseHasIt)
{
    showPane();
    auto *list = engine->registry().put<UsefulExpressionsListController>(std::make_unique<UsefulExpressionsListController>(pages()));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->phrases.size() == 3; }));
    const CaptureCase &c = GetParam();
    // Shortcut mode comes first, then the row, and only then the keys; the row decides which
    // phrase they are saved to.
    list->onPcEditKey();
    list->onTapEditKeyIndex(c.row);
    const int loads = server.count(kPhraseList);
    // Keys are taken even when the shortcut is refused in the end; a refusal shows up as a
    // message, not as false.
    for (const LogicalKey &key : c.keys)
        EXPECT_TRUE(list->addLogicalKey(key));
    EXPECT_EQ(list->editIndex, -1) << "the capture ends";
    EXPECT_TRUE(list->capturedKeys.isEmpty());
    const QString snack = QString::fromUtf8(c.snack);
    if (!snack.isEmpty()) {
        EXPECT_TRUE(snackTexts().contains(tr(snack)));
        testkit::settle(100);
        EXPECT_EQ(server.count(kPhraseUpdate), 0);
        return;
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject(),
              (QJsonObject{{"often_message_id", list->phrases.at(c.row).model.id.value_or(-1)},
                           {"status", 1},
                           {"msg_keyboard", QString::fromUtf8(c.saved)}}));
    EXPECT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseList) > loads; })) << "the chat's phrases reload";
}

std::vector<CaptureCase> captureCases()
{
    std::vector<CaptureCase> cases;
    static const char *names[] = {"CtrlC", "CtrlV", "CtrlX", "CtrlZ", "CtrlA", "CtrlQ", "CtrlM", "CtrlH"};
    const char letters[] = {'C', 'V', 'X', 'Z', 'A', 'Q', 'M', 'H'};
    // Names and letters are paired by index, so both arrays need the eight entries the loop runs
    // over.
    for (int i = 0; i < 8; ++i)
        cases.push_back({names[i], 2, {LogicalKey::metaLeft(), LogicalKey::character(QLatin1Char(letters[i]))}, "system_shortcuts_same", ""});
    cases.push_back({"TakenByAnother", 2, {LogicalKey::metaRight(), LogicalKey::shiftLeft(), LogicalKey::character(QLatin1Char('1'))},
                     "keyboard_shortcuts_same", ""});
    // A phrase's present shortcut is refused like one held by another phrase, although it is its
    // own.
    cases.push_back({"ItsOwn", 0, {LogicalKey::metaLeft(), LogicalKey::character(QLatin1Char('1'))}, "keyboard_shortcuts_same", ""});
    // Ctrl+Q is reserved, but with Shift added it is free. The lower case q is saved as Q.
    cases.push_back({"Free", 2, {LogicalKey::metaLeft(), LogicalKey::shiftLeft(), LogicalKey::character(QLatin1Char('q'))}, "",
                     "Cmd+Shift+Q"});
    cases.push_back({"FreeWithAlt", 1, {LogicalKey::altRight(), LogicalKey::character(QLatin1Char('7'))}, "", "Alt+7"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Phrases, PhraseCaptureTest, ::testing::ValuesIn(captureCases()),
                         [](const ::testing::TestParamInfo<CaptureCase> &info) { return std::string(info.param.name); });

TEST_F(PhraseTest, CaptureShowsTheHeldKeysAndLettersAloneAreNotTaken)
{
    showPane();
    auto *list = engine->registry().put<UsefulExpressionsListController>(std::make_unique<UsefulExpressionsListController>(pages()));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->phrases.size() == 3; }));
    EXPECT_EQ(list->shortcutTextByIndex(0), QStringLiteral("Ctrl+1")) << "Cmd reads as this platform's Ctrl";
    // Row 2 has no shortcut and row 3 is past the end; both read as empty.
    EXPECT_EQ(list->shortcutTextByIndex(2), QString());
    EXPECT_EQ(list->shortcutTextByIndex(3), QString());
    list->onPcEditKey();
    list->onTapEditKeyIndex(2);
    EXPECT_FALSE(list->addLogicalKey(LogicalKey::character(QLatin1Char('k')))) << "a letter alone is typed, not captured";
    EXPECT_TRUE(list->addLogicalKey(LogicalKey::metaLeft()));
    EXPECT_EQ(list->currentEditShortcutText(), QStringLiteral("Ctrl"));
    list->removeLogicalKey(LogicalKey::metaLeft());
    EXPECT_EQ(list->currentEditShortcutText(), QString());
    // Unlike matching, the text keeps the order of pressing: Shift first gives Shift+Ctrl+8 on
    // screen and Shift+Cmd+8 in the request.
    EXPECT_TRUE(list->addLogicalKey(LogicalKey::shiftRight()));
    EXPECT_TRUE(list->addLogicalKey(LogicalKey::metaRight()));
    EXPECT_TRUE(list->addLogicalKey(LogicalKey::character(QLatin1Char('8'))));
    EXPECT_EQ(list->shortcutTextByIndex(2), QStringLiteral("Shift+Ctrl+8"));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject().value("msg_keyboard").toString(), QStringLiteral("Shift+Cmd+8"));
}

TEST_F(PhraseTest, AShortcutTheServerRefusesIsNotShownAsSaved)
{
    showPane();
    catalogue->setStatus(kPhraseUpdate, 90004, QStringLiteral("no_exit"));
    auto *list = engine->registry().put<UsefulExpressionsListController>(std::make_unique<UsefulExpressionsListController>(pages()));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->phrases.size() == 3; }));
    list->onPcEditKey();
    list->onTapEditKeyIndex(0);
    list->addLogicalKey(LogicalKey::metaLeft());
    list->addLogicalKey(LogicalKey::character(QLatin1Char('5')));
    // The new keys show at once, while the save is under way; after the refusal the row falls back
    // to Ctrl+1, the shortcut it had.
    EXPECT_EQ(list->shortcutTextByIndex(0), QStringLiteral("Ctrl+5"));
    ASSERT_TRUE(testkit::waitUntil([&] { return list->shortcutTextByIndex(0) == QStringLiteral("Ctrl+1"); }));
}

} // namespace
} // namespace chattest
