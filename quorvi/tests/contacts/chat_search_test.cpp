/*
 * Exercises chat search on a real main window, from the typed keyword to the opened chat. The
 * fixture first stores two conversations, ten messages and three friends; a test then opens the
 * main page, starts a search and compares the controller's friend, group and message lists with
 * what the stored data allows. Keywords go straight to the search controller or through the search
 * field's key events, and results are opened through the results widget. Controllers that record
 * their calls write to a shared journal, and have to be registered before the main page is opened.
 * The last test overwrites the message store's file, which leaves it unusable for further
 * searches.
 */
#include "../main_window/main_window_fixture.h"

#include "database/message_database.h"
#include "database/user_database.h"
#include "features/conversations/pc_conversation_list.h"
#include "features/conversations/pc_conversation_view.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/pc_chat_search_widget.h"
#include "features/conversations/search/search_content_widget.h"
#include "im_widgets/buttons.h"
#include "im_widgets/pc_search_field.h"

#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace mainwindowtest {

namespace {

// The chat pane's controller: records what opening and jumping asked.
// The real chat controller, registered before the pane is made so that the hosted pane uses it:
// records the openings and jumps the search asks for.
class RecordingChat : public PcChatController {
public:
    // The journal is kept by reference, so it has to outlive this controller.
    RecordingChat(MainWindowApp &owner, Journal &journal)
        : PcChatController(owner.pageContext(), ChatServices{owner.burningTimers(), owner.userInfo()}), journal(journal)
    {
    }
    // Records the opening, then really opens the chat, so that the current channel changes as it
    // would in use. The journal line is built first because the call below it moves the name and
    // target id away. Opening Alice's message gives "open ch-alice alice-uuid 300".
    void setupChannel(QString channel, QString name, QString targetId, qint64 time) override
    {
        journal.add(QStringLiteral("open %1 %2 %3").arg(channel, targetId).arg(time));
        PcChatController::setupChannel(channel, std::move(name), std::move(targetId), time);
    }
    // Records without calling the base, so the count shows each request to jump, even one for time
    // 0 that the real chat would ignore.
    void jumpToMessageByTime(qint64 time) override { journal.add(QStringLiteral("jump %1").arg(time)); }
    Journal &journal;
};

class RecordingClub : public ClubMemberListController {
public:
    // Takes the place of the club member list: switching accounts does nothing here, and a filter
    // text is only written to the journal.
    explicit RecordingClub(Journal &journal) : journal(journal) {}
    void switchAccount() override {}
    void searchValueChanged(QString text) override { journal.add(QStringLiteral("club ") + text); }
    Journal &journal;
};

// Channels of the two stored conversations. Alice's is also the channel of the stored friend,
// which ties the friend result to the same chat as her messages.
const QString kAlice = QStringLiteral("ch-alice");
const QString kGroup = QStringLiteral("g9001");

// Builds a message from the values the tests vary. The named parameters are written over the copy
// of extra, so a channel, text, type, time or user uuid set in extra is lost. A null text leaves
// the field unset, which is not the same as an empty text.
fendal::MessageModelPtr message(const QString &channel, std::optional<qint64> server, qint64 type, const QString &text,
                                fendal::MessageFields extra = {})
{
    // Counts on through the whole test process, so no two messages share an id. It is written as
    // 24 hexadecimal digits: the tenth message ends in 00a.
    static int next = 0;
    fendal::MessageFields fields = extra;
    fields.channel = channel;
    fields.text = text.isNull() ? std::optional<QString>() : std::optional<QString>(text);
    fields.type = type;
    fields.pubTimeServer = server;
    // The local time is one past the server time, and 1 for a message that has no server time.
    // That makes "Alpha caps" the oldest stored message by local time.
    fields.pubTimeLocal = server.value_or(0) + 1;
    fields.userUUID = QStringLiteral("peer-uuid");
    return fendal::MessageModel::create(QStringLiteral("%1").arg(++next, 24, 16, QLatin1Char('0')), fields);
}

QStringList titles(const QList<SearchItem> &items)
{
    QStringList out;
    for (const SearchItem &item : items)
        out << item.title;
    return out;
}
QStringList excerpts(const QList<SearchItem> &items)
{
    QStringList out;
    for (const SearchItem &item : items)
        out << item.excerpt;
    return out;
}

} // namespace

// Fills the stores before a test opens the main page. A test that needs its own controller
// registers it between SetUp and openMain.
class ChatSearchTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        fendal::ConversationModel alice(kAlice);
        alice.name = QStringLiteral("Alice");
        alice.fromId = QStringLiteral("alice-uuid");
        alice.avatar = QStringLiteral("https://example.invalid/alice.png");
        alice.time = 300;
        alice.content = QStringLiteral("alpha one");
        fendal::ConversationModel group(kGroup);
        group.name = QStringLiteral("Planners");
        group.fromId = QStringLiteral("9001");
        // The second avatar is blank on purpose: the result has to keep it as an empty entry, so
        // that the list still has two places.
        group.avatars = QStringLiteral(R"(["https://example.invalid/m1.png",""])");
        group.time = 400;
        group.content = QStringLiteral("alpha in group");
        store(main(), {alice, group});

        fendal::MessageDatabase &messages = main().stores().messageDatabase();
        // All ten contain "alpha" in some case, in the text or the file name, but only four may be
        // found: the two plain texts of Alice, the group's file and the group's plain text. The
        // others differ from these by type or by the burn flag.
        const QList<fendal::MessageModelPtr> stored{
            message(kAlice, 300, 1, QStringLiteral("alpha one")),
            message(kAlice, 310, 2, QStringLiteral("alpha picture")),
            message(kAlice, 320, 3, QStringLiteral("alpha video")),
            message(kAlice, 330, 11, QStringLiteral("alpha voice")),
            message(kAlice, 340, 1, QStringLiteral("alpha burn"), {.isBurn = 1}),
            message(kAlice, 350, 7, QStringLiteral("alpha reply to a picture"), {.refPubToken = QStringLiteral("310"), .subType = 2}),
            message(kAlice, std::nullopt, 1, QStringLiteral("Alpha caps")),
            message(kGroup, 200, 4, QString(), {.fileName = QStringLiteral("alpha_plan.pdf"), .userNickName = QStringLiteral("Bob")}),
            message(kGroup, 400, 1, QStringLiteral("alpha in group"), {.userNickName = QStringLiteral("Carol")}),
            message(kGroup, 410, 10, QStringLiteral("alpha system"), {.subType = 3}),
        };
        // Each save is awaited before the next starts, so the whole set is stored when the test
        // body begins.
        for (const fendal::MessageModelPtr &m : stored)
            testkit::await(messages.save(m));

        fendal::UserModel friendOne;
        friendOne.userId = 99101;
        friendOne.userUUid = QStringLiteral("alice-uuid");
        friendOne.nickName = QStringLiteral("Alpha Alice");
        friendOne.channel = kAlice;
        friendOne.friendType = 1;
        // A copy of the first friend, so it keeps the friend type; only the id, uuid, nickname and
        // channel change.
        fendal::UserModel underscore = friendOne;
        underscore.userId = 99102;
        underscore.userUUid = QStringLiteral("pablo-uuid");
        underscore.nickName = QStringLiteral("Pa_blo");
        underscore.channel = QStringLiteral("ch-pablo");
        // Differs from "Pa_blo" by one letter in the place of the underscore, so it shows whether
        // a keyword's underscore is taken as a wildcard.
        fendal::UserModel wildcard = underscore;
        wildcard.userId = 99103;
        wildcard.userUUid = QStringLiteral("paxblo-uuid");
        wildcard.nickName = QStringLiteral("PaXblo");
        testkit::await(main().stores().userDatabase().saveFriends({friendOne, underscore, wildcard}));
    }

    ChatSearchController *search() const { return registry().find<ChatSearchController>(); }
    // Gives null when the left pane holds no conversation view, since findChild finds nothing
    // then.
    PcConversationView *view(PcMainPage *page) const { return page->chatPage()->leftPane()->findChild<PcConversationView *>(); }
    // Returns once the search has finished, so the result lists can be checked on the next line.
    // It does not touch the search field.
    void find(const QString &text) { testkit::await(search()->searchValueChanged(text)); }
};

TEST_F(ChatSearchTest, MessagesAreFoundNewestFirstWithExcerptsAndNeverPicturesVoiceSystemOrBurn)
{
    openMain();
    find(QStringLiteral("alpha"));
    EXPECT_EQ(search()->searchText.value(), QStringLiteral("alpha"));
    // The order follows the times: the group at 400, Alice at 300, the group's file at 200, and
    // last the message without a server time.
    EXPECT_EQ(titles(search()->messageItems),
              (QStringList{QStringLiteral("Planners"), QStringLiteral("Alice"), QStringLiteral("Planners"), QStringLiteral("Alice")}));
    // Group excerpts start with the sender's nickname, while Alice's do not. The file message has
    // no text, so its excerpt is made from the file name.
    EXPECT_EQ(excerpts(search()->messageItems),
              (QStringList{QStringLiteral("Carol: alpha in group"), QStringLiteral("alpha one"), QStringLiteral("Bob: [File]:alpha_plan.pdf"),
                           QStringLiteral("Alpha caps")}));
    // Refers into the controller's own list, so it may only be used until the next search replaces
    // the results.
    const SearchItem &first = search()->messageItems.first();
    EXPECT_EQ(first.channel, kGroup);
    EXPECT_EQ(first.targetId, QStringLiteral("9001"));
    EXPECT_EQ(first.avatars, (QStringList{QStringLiteral("https://example.invalid/m1.png"), QString()}));
    EXPECT_EQ(search()->messageItems.at(1).avatars, QStringList{QStringLiteral("https://example.invalid/alice.png")});
    // The friend: its remark or nickname, its uuid, its channel.
    ASSERT_EQ(search()->friendItems.size(), 1);
    EXPECT_EQ(search()->friendItems.first().title, QStringLiteral("Alpha Alice"));
    EXPECT_EQ(search()->friendItems.first().targetId, QStringLiteral("alice-uuid"));
    EXPECT_EQ(search()->friendItems.first().channel, kAlice);
}

TEST_F(ChatSearchTest, UnderscoreIsOnlyItselfAndSymbolsAloneFindNothing)
{
    openMain();
    // In an SQL LIKE pattern an underscore stands for any one character, so an unescaped "a_b"
    // would find "PaXblo" as well.
    find(QStringLiteral("a_b"));
    EXPECT_EQ(titles(search()->friendItems), QStringList{QStringLiteral("Pa_blo")});
    find(QStringLiteral("%@#"));
    // The keyword is still taken over as the current search, although it finds nothing.
    EXPECT_EQ(search()->searchText.value(), QStringLiteral("%@#"));
    EXPECT_TRUE(search()->friendItems.isEmpty());
    EXPECT_TRUE(search()->groupItems.isEmpty());
    EXPECT_TRUE(search()->messageItems.isEmpty());
    // A 1,000-character keyword finds nothing and breaks nothing.
    find(QString(1000, QLatin1Char('k')));
    EXPECT_TRUE(search()->messageItems.isEmpty());
}

TEST_F(ChatSearchTest, TypingThenDeletingShowsTheConversationsAgain)
{
    PcMainPage *page = openMain();
    PcConversationView *pane = view(page);
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->searchField(), nullptr);
    EXPECT_EQ(pane->searchField()->height(), 32);
    QLineEdit *edit = pane->searchField()->field()->lineEdit();
    // Real key presses start the search from the field, and nothing here can be awaited, so the
    // test polls for the keyword.
    QTest::keyClicks(edit, QStringLiteral("al"));
    EXPECT_TRUE(testkit::waitUntil([&] { return search()->searchText.value() == QStringLiteral("al"); }));
    // Asks whether the widget would show if the pane did, so the outcome does not depend on the
    // window being on screen.
    EXPECT_TRUE(pane->searchResults()->isVisibleTo(pane));
    EXPECT_FALSE(pane->list()->isVisibleTo(pane));
    EXPECT_FALSE(pane->searchField()->field()->clearButton()->isHidden());
    // The results: the three sections under their titles.
    const auto &rows = pane->searchResults()->list()->rows();
    ASSERT_FALSE(rows.isEmpty());
    QStringList sectionTitles;
    for (const auto &row : rows) {
        if (row.isTitle)
            sectionTitles << row.title;
    }
    // No group is named with "al" in it, and an empty section gets no title, so two titles are
    // left of the three.
    EXPECT_EQ(sectionTitles, (QStringList{QStringLiteral("My friends"), QStringLiteral("Messages")}));
    EXPECT_EQ(pane->searchResults()->list()->rowRect(1).height(), ChatSearchListCell::kHeight);

    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The two presses pass through "a" on the way, so the wait is for the empty keyword and not
    // just for a change.
    EXPECT_TRUE(testkit::waitUntil([&] { return search()->searchText.value().isEmpty(); }));
    EXPECT_TRUE(search()->friendItems.isEmpty());
    EXPECT_TRUE(search()->groupItems.isEmpty());
    EXPECT_TRUE(search()->messageItems.isEmpty());
    EXPECT_FALSE(pane->searchResults()->isVisibleTo(pane));
    EXPECT_TRUE(pane->searchField()->field()->clearButton()->isHidden());
}

TEST_F(ChatSearchTest, AResultOfTheOpenChatJumpsAndAnotherOpensAtItsMessage)
{
    registry().put<ChatPaneController>(std::make_unique<RecordingChat>(*owner, journal));
    PcMainPage *page = openMain();
    find(QStringLiteral("alpha"));
    SearchContentWidget *results = view(page)->searchResults();
    // Alice's "alpha one", sent at 300. It is a copy, so it stays usable whatever happens to the
    // result list while chats open.
    const SearchItem aliceMessage = search()->messageItems.at(1);
    results->open(aliceMessage);
    EXPECT_EQ(chats().currentChatChannel.value(), kAlice);
    EXPECT_EQ(journal.count(QStringLiteral("open ch-alice alice-uuid 300")), 1);
    // Presses are throttled for 300 ms.
    results->open(aliceMessage);
    EXPECT_EQ(journal.events.filter(QStringLiteral("jump")).size(), 0);
    // Goes past the 300 ms throttle, so that the next press counts again.
    advance(350);
    // The opened chat jumps to the found message itself once it has loaded.
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("jump 300")) == 1; }));
    results->open(aliceMessage);
    // One jump came from the chat after it loaded, the second from this press, which finds the
    // chat already open and asks for no new opening.
    EXPECT_EQ(journal.count(QStringLiteral("jump 300")), 2);
    advance(350);
    // The friend whose chat is open asks for time 0, which the chat ignores.
    results->open(search()->friendItems.first());
    EXPECT_EQ(journal.count(QStringLiteral("jump 0")), 1);
    // Just the first press opened the chat; the later ones led to jumps or were dropped.
    EXPECT_EQ(journal.events.filter(QStringLiteral("open ")).size(), 1);
}

TEST_F(ChatSearchTest, WithTheClubMembersShownTypingFiltersOnlyThem)
{
    registry().put<ClubMemberListController>(std::make_unique<RecordingClub>(journal));
    openMain();
    find(QStringLiteral("alpha"));
    conversations()->paneMode.set(1);
    // Had this keyword reached the message search, the four results would have shrunk to one,
    // "alpha one", and the search text would have changed too.
    find(QStringLiteral("alpha one"));
    EXPECT_EQ(journal.count(QStringLiteral("club alpha one")), 1);
    EXPECT_EQ(search()->searchText.value(), QStringLiteral("alpha"));
    EXPECT_EQ(search()->messageItems.size(), 4);
}

TEST_F(ChatSearchTest, TheNewestSearchStartedWinsAndAFailedOneKeepsTheResults)
{
    openMain();
    // A QCoro task starts running when it is called, so both searches are under way before either
    // is awaited.
    auto older = search()->searchValueChanged(QStringLiteral("alpha"));
    auto newer = search()->searchValueChanged(QStringLiteral("group"));
    testkit::await(std::move(newer));
    // The older search is waited for as well, since it could otherwise finish after the checks and
    // put its results over the newer ones.
    testkit::await(std::move(older));
    EXPECT_EQ(search()->searchText.value(), QStringLiteral("group"));
    EXPECT_EQ(titles(search()->messageItems), QStringList{QStringLiteral("Planners")});

    // The message store is damaged: the search fails and the results stay.
    fendal::MessageDatabase &messages = main().stores().messageDatabase();
    // Fills the store well beyond 40 blocks of 4096 bytes, so that there is enough file behind the
    // untouched start to damage.
    QList<fendal::MessageModelPtr> many;
    for (int i = 0; i < 3000; ++i)
        many << message(kAlice, 1000 + i, 1, QStringLiteral("filler message number %1 with enough words to fill pages").arg(i));
    testkit::await(messages.saveList(many, false, false));
    // The path is read while the handle is open, and the store is closed before its file is
    // written to from outside.
    const QString path = messages.handle()->path();
    messages.closeAndWait();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 40 * 4096);
        // Leaves the first 32,768 bytes as they are and overwrites everything after them, so the
        // file keeps its size and its beginning but loses most of its content.
        file.seek(8 * 4096);
        file.write(QByteArray(int(file.size()) - 8 * 4096, '\x5a'));
    }
    find(QStringLiteral("alpha"));
    // A keyword is only taken over together with its results: after the failure both still belong
    // to "group".
    EXPECT_EQ(search()->searchText.value(), QStringLiteral("group"));
    EXPECT_EQ(titles(search()->messageItems), QStringList{QStringLiteral("Planners")});
}

} // namespace mainwindowtest
