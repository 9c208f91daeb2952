// A club support account's member list and its send-to-all dialog, against the stand-in world's
// club of 120 members.
#include "../main_window/main_window_fixture.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "engine/file_picker.h"
#include "features/conversations/club/club_member_controller.h"
#include "features/conversations/club/club_member_view.h"
#include "features/conversations/club/pc_club_send_all_view.h"
#include "features/conversations/search/chat_search_controller.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "testkit/log_lines.h"
#include "testkit/test_env.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace mainwindowtest {

namespace {

const QString kMembersPath = QStringLiteral("core/support/club/users");
const QString kFriendInfoPath = QStringLiteral("core/support/friend_info");
const QString kSendPath = QStringLiteral("core/support/club/message/send");

// Answers the picture the test chose.
class FakePicker : public FilePicker {
public:
    // Keeps a reference to the fixture's field and not a copy, so a test can change the answer
    // after the picker has been installed.
    explicit FakePicker(std::optional<QString> &path) : m_path(path) {}
    QCoro::Task<std::optional<QString>> pickImage(QWidget *) override { co_return m_path; }

private:
    std::optional<QString> &m_path;
};

} // namespace

// Most tests begin with openClub, which leaves the first page of members loaded; tests about the
// main account call openMain themselves.
class ClubMembersTest : public MainWindowTest {
protected:
    // The main page with the club's support account selected and its member list shown.
    PcMainPage *openClub()
    {
        owner->engine().setFilePicker(std::make_unique<FakePicker>(picked));
        PcMainPage *page = openMain();
        // The instance is added before its id becomes the current one, and the member pane is
        // chosen before the account switch that loads the first page.
        instances().putChildInstance(World::supportChildId, childInstance(World::supportChildId));
        instances().currentChildUserId.set(World::supportChildId);
        conversations()->paneMode.set(1);
        club()->switchAccount();
        // Waiting for the flag matters as much as the count, because a loadMore during a running
        // load is dropped. This is an EXPECT because the ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(testkit::waitUntil([&] { return club()->memberList.size() == 50 && !club()->isLoading.value(); }));
        return page;
    }
    ClubMemberController *club() const { return registry().find<ClubMemberController>(); }
    ClubMemberView *view(PcMainPage *page) const { return page->findChild<ClubMemberView *>(); }
    OverlayHost &overlay() const { return owner->engine().overlay(); }
    QString tr(const char *key) const { return texts().tr(QString::fromLatin1(key)); }
    // Gives an empty text both when no toast is up and when the current one is not a text toast.
    QString toastText() const
    {
        auto *toast = qobject_cast<TextToast *>(overlay().toasts().current());
        return toast ? toast->text() : QString();
    }
    // Moves time on by 50 before each look, so a toast that is still waiting behind another can
    // come up. A test that calls this therefore has later timers running further along as well.
    bool toastShows(const QString &text)
    {
        return testkit::waitUntil([&] {
            advance(50);
            return toastText() == text;
        }, 5000);
    }
    // Opens the dialog the way the view does and finds it by its tag. The result is null when no
    // dialog opened or its content is of another type, so callers assert on it first.
    PcClubSendAllView *openSendAll(PcMainPage *page)
    {
        view(page)->openSendAll();
        OverlayDialog *dialog = overlay().findDialog(PcClubSendAllView::kTag);
        return dialog ? qobject_cast<PcClubSendAllView *>(dialog->content()) : nullptr;
    }

    std::optional<QString> picked;
};

TEST_F(ClubMembersTest, PagesOfFiftyGoOnWhileTheyAreFullAndScrollingAsksOnce)
{
    PcMainPage *page = openClub();
    ClubMemberList *list = view(page)->list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(club()->hasMore);
    // The distance between two row tops equals the row height, so the rows follow each other
    // without a gap.
    EXPECT_EQ(list->rowRect(1).top() - list->rowRect(0).top(), ClubMemberList::kRowHeight);
    // The first page has already been asked for, so the counts below are measured from here.
    const int asked = api.count(kMembersPath);
    // Near the end twice while the page loads: one request.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    // Scrolling to the end has already started a load; these two calls arrive while it runs and
    // must add no request.
    club()->loadMore();
    club()->loadMore();
    ASSERT_TRUE(testkit::waitUntil([&] { return club()->memberList.size() == 100 && !club()->isLoading.value(); }));
    EXPECT_EQ(api.count(kMembersPath), asked + 1);
    // The offset is the number of members already loaded: 50 for the second page, then 100 for the
    // third.
    EXPECT_EQ(api.requests(kMembersPath).last().jsonObject().value(QLatin1String("offset")).toInteger(), 50);
    // The last page holds 20: paging stops.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(testkit::waitUntil([&] { return club()->memberList.size() == 120 && !club()->isLoading.value(); }));
    EXPECT_FALSE(club()->hasMore);
    club()->loadMore();
    testkit::settle(50);
    // Two requests since the start, for 50 and for 20 members. The short pause gives a wrong third
    // request time to show up.
    EXPECT_EQ(api.count(kMembersPath), asked + 2);
}

TEST_F(ClubMembersTest, AFailedPageIsAskedForAgain)
{
    openClub();
    // Set only after the first page has loaded, so it is the second page that fails.
    api.on(kMembersPath, testkit::ApiReply::status(90003, QStringLiteral("busy")));
    club()->loadMore();
    ASSERT_TRUE(testkit::waitUntil([&] { return !club()->isLoading.value(); }));
    // The index still names the first page, so the next loadMore asks for the same fifty again and
    // no members are skipped.
    EXPECT_EQ(club()->pageIndex, 0);
    EXPECT_EQ(club()->memberList.size(), 50);
    EXPECT_TRUE(testkit::waitUntil([] {
        for (const QString &line : testkit::logLines()) {
            if (line.startsWith(QStringLiteral("ChildAccountConversationController: loadClubMemberListData error ")))
                return true;
        }
        return false;
    }));
}

// Unlike other failures, which keep the members already loaded, this status clears them and brings
// up the empty view.
TEST_F(ClubMembersTest, Error90009EmptiesTheList)
{
    PcMainPage *page = openClub();
    api.on(kMembersPath, testkit::ApiReply::status(90009, QStringLiteral("no club")));
    club()->loadMore();
    ASSERT_TRUE(testkit::waitUntil([&] { return club()->memberList.isEmpty() && !club()->isLoading.value(); }));
    EXPECT_FALSE(view(page)->emptyView()->isHidden());
}

TEST_F(ClubMembersTest, TypingFiltersTheMembersOnlyWhileTheyAreShown)
{
    PcMainPage *page = openClub();
    auto *search = registry().find<ConversationSearchController>();
    ASSERT_NE(search, nullptr);
    // With the conversations shown, the keyword must not reach the member list at all.
    conversations()->paneMode.set(0);
    search->searchValueChanged(QStringLiteral("zz"));
    testkit::settle(50);
    EXPECT_EQ(club()->searchKeyword, QString());

    conversations()->paneMode.set(1);
    const QString keyword = QStringLiteral("a");
    search->searchValueChanged(keyword);
    // Waits for the request that carries the keyword and for its load to end, so the checks below
    // see the filtered list and not the one from before.
    ASSERT_TRUE(testkit::waitUntil([&] {
        return api.requests(kMembersPath).last().jsonObject().value(QLatin1String("search")).toString() == keyword
            && !club()->isLoading.value();
    }));
    EXPECT_EQ(club()->searchKeyword, keyword);
    // A new keyword starts again from the first page, whatever had been loaded.
    EXPECT_EQ(club()->pageIndex, 0);
    EXPECT_EQ(api.requests(kMembersPath).last().jsonObject().value(QLatin1String("offset")).toInteger(), 0);
    ClubMemberList *list = view(page)->list();
    // The highlight check reads row 0, so there has to be one.
    ASSERT_FALSE(club()->memberList.isEmpty());
    for (const QString &part : list->highlightedParts(0))
        EXPECT_EQ(part, keyword);
}

TEST_F(ClubMembersTest, AMemberWithoutFriendLookupOrNumberOpensNoChat)
{
    openClub();
    // The lookup succeeds but brings no friend, so no chat may open and the loading cover has to
    // be gone again.
    api.on(kFriendInfoPath, testkit::ApiReply::ok());
    testkit::await(club()->gotoClubMemberChat(club()->memberList.at(0)));
    EXPECT_FALSE(overlay().isLoadingShown());
    EXPECT_TRUE(chats().currentChatChannel.value().isEmpty());

    const int asked = api.count(kFriendInfoPath);
    // A default member has no number, so the controller gives up before it asks the server and the
    // request count stays as it was.
    testkit::await(club()->gotoClubMemberChat(fendal::ClubMemberModel{}));
    EXPECT_EQ(api.count(kFriendInfoPath), asked);
    // Exactly one line: the first member had a number, so its empty lookup must not have written
    // this error.
    EXPECT_TRUE(testkit::waitUntil([] {
        return testkit::logCount(QStringLiteral("ChildAccountConversationController gotoChat error: userRId is null")) == 1;
    }));
}

TEST_F(ClubMembersTest, PressingAMemberOpensTheirChat)
{
    PcMainPage *page = openClub();
    view(page)->list()->press(0);
    // A press cannot be awaited, so the test waits for its effect, the current channel. By then
    // the loading cover must be down.
    ASSERT_TRUE(testkit::waitUntil([&] { return !chats().currentChatChannel.value().isEmpty(); }));
    EXPECT_FALSE(overlay().isLoadingShown());
}

TEST_F(ClubMembersTest, SendingOnlyBlanksDoesNothingATextGoesWithItsBlanks)
{
    PcMainPage *page = openClub();
    PcClubSendAllView *dialog = openSendAll(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), PcClubSendAllView::kWidth);
    // Blanks alone count as no text, and nothing is sent.
    dialog->text().setText(QStringLiteral("  "));
    dialog->pressSend();
    testkit::settle(50);
    EXPECT_EQ(api.count(kSendPath), 0);

    // The blanks only matter for the check above: a text with anything else in it goes out
    // unchanged, which the quoted body below confirms.
    dialog->text().setText(QStringLiteral(" a "));
    dialog->pressSend();
    // A successful send closes the dialog, so the pointer to it is not used after this.
    ASSERT_TRUE(testkit::waitUntil([&] { return overlay().findDialog(PcClubSendAllView::kTag) == nullptr; }));
    ASSERT_EQ(api.count(kSendPath), 1);
    EXPECT_TRUE(api.requests(kSendPath).at(0).body.contains("\" a \""));
    EXPECT_TRUE(toastShows(tr("sent")));
}

TEST_F(ClubMembersTest, AFailedSendKeepsTheTextAndTheDialog)
{
    api.on(kSendPath, testkit::ApiReply::status(90003, QStringLiteral("down")));
    PcMainPage *page = openClub();
    PcClubSendAllView *dialog = openSendAll(page);
    ASSERT_NE(dialog, nullptr);
    dialog->text().setText(QStringLiteral("hello"));
    dialog->pressSend();
    // The toast marks the end of the failed send, so the loading cover can be checked after it.
    // The dialog and its text stay, and the user can try again.
    EXPECT_TRUE(toastShows(tr("send_fail")));
    EXPECT_NE(overlay().findDialog(PcClubSendAllView::kTag), nullptr);
    EXPECT_EQ(dialog->text().text(), QStringLiteral("hello"));
    EXPECT_FALSE(overlay().isLoadingShown());
}

TEST_F(ClubMembersTest, APictureIsConfirmedThenSentANonPictureIsRefused)
{
    PcMainPage *page = openClub();
    PcClubSendAllView *dialog = openSendAll(page);
    ASSERT_NE(dialog, nullptr);
    // Named like a picture but holding plain text, so the refusal has to come from the content and
    // not from the extension.
    const QString notPicture = testkit::home() + QStringLiteral("/notes.png");
    {
        QFile file(notPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    picked = notPicture;
    testkit::await(club()->selectImage());
    EXPECT_TRUE(toastShows(tr("send_fail")));
    EXPECT_EQ(api.count(kSendPath), 0);

    const QString picture = testkit::home() + QStringLiteral("/red.png");
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    picked = picture;
    testkit::await(club()->selectImage());
    // The confirmation asks first; its confirm runs sendImage.
    const QList<OverlayDialog *> dialogs = overlay().dialogs();
    // The send-all dialog and the confirmation on top of it, which is the last in the list.
    ASSERT_GE(dialogs.size(), 2);
    bool asks = false;
    for (QLabel *label : dialogs.last()->findChildren<QLabel *>())
        asks = asks || label->text() == tr("is_send_image");
    EXPECT_TRUE(asks);
    // The confirmation is closed without an answer and sendImage is called directly, because the
    // test can then await the sending.
    dialogs.last()->close();
    testkit::await(club()->sendImage(picture));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(kSendPath) == 1; })) << testkit::logLines().join(QLatin1Char('\n')).toStdString();
    // Uploaded first, then sent as one message.
    EXPECT_EQ(api.count(QStringLiteral("imoss/upload/image")), 1);
    EXPECT_TRUE(toastShows(tr("sent")));
    // A picture does not close the dialog.
    EXPECT_NE(overlay().findDialog(PcClubSendAllView::kTag), nullptr);
}

TEST_F(ClubMembersTest, TheEmojiPanelAddsAndDeletesWholeCharacters)
{
    openClub();
    // Filled by the factory when the panel is made, and used below to act as the panel's own
    // buttons would. It is captured by reference, so it has to outlive the dialog's use of the
    // factory.
    EmojiPanelActions actions;
    auto factory = [&actions](QWidget *parent, EmojiPanelActions given) -> QWidget * {
        actions = std::move(given);
        return new QWidget(parent);
    };
    // Shown directly and not through the view, because this is where a test can hand in its own
    // panel factory.
    PcClubSendAllView::show(owner->engine(), *club(), factory);
    auto *dialog = qobject_cast<PcClubSendAllView *>(overlay().findDialog(PcClubSendAllView::kTag)->content());
    ASSERT_NE(dialog, nullptr);
    dialog->openEmojiPanel();
    ASSERT_NE(dialog->emojiPanel(), nullptr);
    EXPECT_EQ(dialog->emojiPanel()->content()->size(), PcClubSendAllView::kEmojiPanelSize);
    dialog->text().setText(QStringLiteral("hi"));
    // One visible character made of three emoji and two joiners: 3 × 2 + 2 = 8 UTF-16 units.
    // Deleting must take all eight, so the ten units of the text go back to the two of "hi".
    const QString family = QStringLiteral("👨‍👩‍👧");
    actions.onEmoji(family);
    EXPECT_EQ(dialog->text().text(), QStringLiteral("hi") + family);
    actions.onDelete();
    EXPECT_EQ(dialog->text().text(), QStringLiteral("hi"));
    // At 1000 characters nothing more is added.
    dialog->text().setText(QString(1000, QLatin1Char('x')));
    actions.onEmoji(family);
    EXPECT_EQ(dialog->text().text().size(), 1000);
    actions.onClose();
    testkit::settle(20);
    // After closing, the accessor may already give null or still give the closed panel; both are
    // fine.
    EXPECT_TRUE(!dialog->emojiPanel() || dialog->emojiPanel()->isClosed());
}

// Adds a window width as parameter to the club fixture; GetParam returns it.
class SendAllEmojiPlace : public ClubMembersTest, public ::testing::WithParamInterface<int> {};

TEST_P(SendAllEmojiPlace, TheEmojiPanelLeavesTheTitleAndTheTextInView)
{
    openClub();
    owner->window()->resize(GetParam(), 800);
    testkit::settle(10);
    auto factory = [](QWidget *parent, EmojiPanelActions) -> QWidget * { return new QWidget(parent); };
    PcClubSendAllView::show(owner->engine(), *club(), factory);
    auto *dialog = qobject_cast<PcClubSendAllView *>(overlay().findDialog(PcClubSendAllView::kTag)->content());
    ASSERT_NE(dialog, nullptr);
    // The pauses let the layout follow the new size and the opened widgets, since the positions
    // are measured afterwards.
    testkit::settle(10);
    dialog->openEmojiPanel();
    ASSERT_NE(dialog->emojiPanel(), nullptr);
    testkit::settle(10);
    QWidget *window = owner->window();
    QWidget *panel = dialog->emojiPanel()->content();
    // Puts each widget's rectangle into window coordinates, so that rectangles from different
    // parents can be compared with each other and with the window.
    const auto inWindow = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint()), w->size()); };
    const QRect shown = inWindow(panel);
    EXPECT_EQ(shown.size(), PcClubSendAllView::kEmojiPanelSize);
    EXPECT_TRUE(window->rect().contains(shown));
    QWidget *title = dialog->findChild<QWidget *>(QStringLiteral("sendAllTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(shown.intersects(inWindow(title)));
    // The text's own room (inside the field's padding) stays clear.
    QWidget *field = dialog->findChild<QWidget *>(QStringLiteral("sendAllText"));
    ASSERT_NE(field, nullptr);
    // Ten pixels are taken off at the left and the right: a field 300 wide counts as 280 here, so
    // the panel may cover the padding but not the text.
    EXPECT_FALSE(shown.intersects(inWindow(field).adjusted(10, 0, -10, 0)));
}

// Runs the placement test once for each width, with the height fixed at 800.
INSTANTIATE_TEST_SUITE_P(WindowWidths, SendAllEmojiPlace, ::testing::Values(1199, 980));

// Here the main account stays current, so the account switch must neither ask for members nor fill
// the list.
TEST_F(ClubMembersTest, TheMainAccountNeverLoadsMembers)
{
    openMain();
    const int asked = api.count(kMembersPath);
    club()->switchAccount();
    testkit::settle(50);
    EXPECT_EQ(api.count(kMembersPath), asked);
    EXPECT_TRUE(club()->memberList.isEmpty());
}

} // namespace mainwindowtest
