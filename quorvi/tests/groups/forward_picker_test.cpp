/*
 * Checks how messages are forwarded from an open chat to other conversations, both by calling the
 * chat controller and by working the forward dialog. The fixture opens a group chat as the source;
 * the sending tests then read the target channels back through arrived(), which turns stored
 * messages into "channel:text" labels in id order. FailingChat replaces the step for one target
 * with a throw, to show what becomes of the rest of the batch. The dialog tests call the tap
 * handlers of the controls directly and use advance() between steps, so that the page has opened
 * or closed before it is checked.
 */
#include "groups_fixture.h"

#include "im_widgets/forward_tool.h"
#include "message/message_service.h"
#include "storage/storage.h"

#include <algorithm>

namespace groupstest {

namespace {

// The channel is one that no test reads back, and the tests pass peer as sender, so arrived() can
// match only forwarded copies, which carry the main user's id. A serverTime of nullopt makes a
// message without a server time, which the dialog test uses to check sorting.
fendal::MessageModelPtr textMessage(const QString &text, std::optional<qint64> serverTime, const QString &sender)
{
    return fendal::MessageModel::create(text, fendal::MessageFields{.channel = QStringLiteral("c-source"), .text = text, .type = 1,
                                                                     .pubTimeServer = serverTime, .userUUID = sender});
}

} // namespace

class ForwardTest : public GroupsTest {
protected:
    void SetUp() override
    {
        GroupsTest::SetUp();
        page = openMain();
        chats().gotoChatRoom(World::groupChannel(World::hikersGroupId), QStringLiteral("group"), QString::number(World::hikersGroupId));
        // The tests use chat() without checking it, so setup waits until the controller exists and
        // has its channel. If this fails, the test body is not run.
        ASSERT_TRUE(testkit::waitUntil([&] { return chat() && !chat()->channel.isEmpty(); }));
        peer = world->uuidOf(3010);
    }

    // The messages of these texts stored in the targets, in the order they were made.
    QStringList arrived(const QStringList &channels, const QStringList &sentTexts)
    {
        // Only the main user's messages with one of the given texts are kept, from at most 200
        // fetched per channel. Each test therefore uses texts of its own, so that messages already
        // in a channel are not counted.
        QList<std::pair<QString, QString>> made; // id, "channel:text"
        for (const QString &channel : channels)
            for (const fendal::MessageModelPtr &m : testkit::await(main().message().fetchChannelMessages(channel, std::nullopt, 200)))
                if (m->userUUID == me() && sentTexts.contains(m->text.value_or(QString())))
                    made << std::pair(m->id, channel + QLatin1Char(':') + m->text.value_or(QString()));
        // Pairs compare by id first, and ids compare as strings, so the result shows the order of
        // sending only as long as later messages get greater ids.
        std::sort(made.begin(), made.end());
        QStringList order;
        for (const auto &[id, label] : made)
            order << label;
        return order;
    }
    QString me() const { return world->uuidOf(World::mainUserId); }
    static void showSenderName(bool show)
    {
        // putBool() may give no write to wait for; if it gives one, it has ended by the time this
        // helper returns.
        if (auto writing = fendal::Storage::putBool(kShowSenderNameKey, show))
            testkit::await(std::move(*writing));
    }

    // Gives null if no page is found after opening, so callers assert the result first. The page
    // belongs to the window, so the pointer must not be used once the dialog has closed.
    PcForwardPage *openForward(QList<fendal::MessageModelPtr> messages)
    {
        registry().find<ForwardPageController>()->showForwardPage(std::move(messages));
        advance(400);
        return owner->window()->findChild<PcForwardPage *>();
    }
    // The index is the one that list()->onRowTap() takes, or -1 if the channel has no row. It
    // holds only until a search changes the rows.
    int rowOfChannel(PcForwardPage *forward, const QString &channel) const
    {
        const auto &rows = forward->rowConversations();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].channel == channel)
                return i;
        return -1;
    }

    // The author of the messages to forward, and the other side of the direct chat used as a
    // target.
    QString peer;
};

TEST_F(ForwardTest, TwoMessagesToTwoChatsWithANoteArriveTargetByTargetInOrder)
{
    const QString a = World::directChannel(World::mainUserId, 3010);
    const QString b = World::groupChannel(World::productGroupId);
    testkit::await(chat()->sendBatchedForwardedMessages({a, b}, {textMessage(QStringLiteral("m1"), 10, peer),
                                                                 textMessage(QStringLiteral("m2"), 20, peer)},
                                                        QStringLiteral("note")));
    // Two messages and a note to two targets make six entries. The whole of a, its note last,
    // precedes anything in b, so targets are served one after another, not message by message.
    const QStringList order = arrived({a, b}, {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("note")});
    EXPECT_EQ(order, (QStringList{a + QStringLiteral(":m1"), a + QStringLiteral(":m2"), a + QStringLiteral(":note"),
                                  b + QStringLiteral(":m1"), b + QStringLiteral(":m2"), b + QStringLiteral(":note")}));
    EXPECT_FALSE(toasts().contains(tr(QStringLiteral("operation_failure"))));
}

TEST_F(ForwardTest, ANoteOfBlanksIsSentAndAnEmptyOneIsNot)
{
    const QString a = World::directChannel(World::mainUserId, 3010);
    const QString b = World::groupChannel(World::productGroupId);
    testkit::await(chat()->sendBatchedForwardedMessages({a}, {textMessage(QStringLiteral("n1"), 10, peer)}, QStringLiteral("   ")));
    // Counts own messages whatever their text, so that a note sent as an empty message would be
    // noticed too.
    auto ownIn = [&](const QString &channel) {
        int own = 0;
        for (const fendal::MessageModelPtr &m : testkit::await(main().message().fetchChannelMessages(channel, std::nullopt, 500)))
            own += m->userUUID == me() ? 1 : 0;
        return own;
    };
    const int before = ownIn(b);
    testkit::await(chat()->sendBatchedForwardedMessages({b}, {textMessage(QStringLiteral("n2"), 10, peer)}, QString()));
    EXPECT_EQ(arrived({a}, {QStringLiteral("n1"), QStringLiteral("   ")}), (QStringList{a + QStringLiteral(":n1"), a + QStringLiteral(":   ")}));
    // Exactly one more means that n2 was sent alone; an empty note sent along with it would make
    // it two.
    EXPECT_EQ(ownIn(b), before + 1);
    EXPECT_EQ(arrived({b}, {QStringLiteral("n2")}), QStringList{b + QStringLiteral(":n2")});
}

// A chat whose forward to one channel fails, as a refused store or send would.
class FailingChat : public PcChatController {
public:
    // Uses the context and services of the open main window, so forwards that succeed land where
    // arrived() looks for them. The owner must outlive this controller.
    FailingChat(MainWindowApp &owner, QString failing)
        : PcChatController(owner.pageContext(), ChatServices{owner.burningTimers(), owner.userInfo()}), failing(std::move(failing))
    {
    }
    QString failing;

protected:
    QCoro::Task<> forwardToTarget(QString channel, QList<fendal::MessageModelPtr> messages, QString note, bool show) override
    {
        // Thrown before the base step starts, so nothing reaches this channel. As this is a
        // coroutine, the exception comes out where the task is awaited, not where it is called.
        if (channel == failing)
            throw fendal::IMError(500, QStringLiteral("refused"));
        auto forwarding = PcChatController::forwardToTarget(channel, messages, note, show);
        co_await std::move(forwarding);
    }
};

TEST_F(ForwardTest, AFailedTargetLeavesTheOthersAndEndsWithOneToast)
{
    const QString a = World::directChannel(World::mainUserId, 3010);
    const QString b = World::groupChannel(World::productGroupId);
    const QString c = World::groupChannel(World::bookGroupId);
    // The failing target is the first of the three, so messages in b and c prove that the batch
    // goes on after a failure.
    FailingChat failing(*owner, a);
    testkit::await(failing.sendBatchedForwardedMessages({a, b, c}, {textMessage(QStringLiteral("f1"), 10, peer)},
                                                        QStringLiteral("fnote")));
    advance(50);
    const QStringList texts{QStringLiteral("f1"), QStringLiteral("fnote")};
    EXPECT_TRUE(arrived({a}, texts).isEmpty());
    EXPECT_EQ(arrived({b, c}, texts), (QStringList{b + QStringLiteral(":f1"), b + QStringLiteral(":fnote"),
                                                   c + QStringLiteral(":f1"), c + QStringLiteral(":fnote")}));
    EXPECT_EQ(toasts().count(tr(QStringLiteral("operation_failure"))), 1);
}

TEST_F(ForwardTest, TheDialogSortsChoosesSendsAndEndsMultiSelect)
{
    chat()->isMultiSelect.set(true);
    const fendal::MessageModelPtr late = textMessage(QStringLiteral("late"), 30, peer);
    const fendal::MessageModelPtr early = textMessage(QStringLiteral("early"), 10, peer);
    const fendal::MessageModelPtr unsent = textMessage(QStringLiteral("unsent"), std::nullopt, peer);
    // Passed in neither time order nor its reverse: times 30, 10 and none. The expected sending
    // order is unsent, early, late, so a message without a server time goes first.
    PcForwardPage *forward = openForward({late, early, unsent});
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->size(), QSize(PcForwardPage::kWidth, PcForwardPage::kHeight));
    EXPECT_EQ(forward->card()->title()->text(), ForwardInfoView::titleText(texts(), 3));
    EXPECT_EQ(ForwardInfoView::titleText(texts(), 3),
              tr(QStringLiteral("pop_transpond")) + QStringLiteral(" 3") + tr(QStringLiteral("clause")) + QLatin1Char(' ')
                  + tr(QStringLiteral("message")));
    // For a single message, both the number and the text after it are left out.
    EXPECT_EQ(ForwardInfoView::titleText(texts(), 1),
              tr(QStringLiteral("pop_transpond")) + QLatin1Char(' ') + tr(QStringLiteral("message")));

    // Nothing chosen: only the literal toast.
    forward->sendButton()->tapTarget()->onTap();
    advance(50);
    EXPECT_TRUE(toasts().contains(QStringLiteral("请选择好友或者群聊")));
    // Sending with nothing chosen must leave the page open, as the rest of the test goes on with
    // it.
    EXPECT_TRUE(owner->window()->findChild<PcForwardPage *>());

    const QString a = World::directChannel(World::mainUserId, 3010);
    // Looked up by channel, so that the test doesn't depend on how the conversations are sorted.
    const int row = rowOfChannel(forward, a);
    ASSERT_GE(row, 0);
    forward->list()->onRowTap(row);
    EXPECT_TRUE(forward->list()->rows().at(row).ticked);
    ASSERT_EQ(forward->tiles()->tiles().size(), 1);
    const QStringList sentTexts{QStringLiteral("unsent"), QStringLiteral("early"), QStringLiteral("late")};
    advance(400);
    forward->sendButton()->tapTarget()->onTap();
    advance(400);
    // Sending closes the page, ends multi-select in the source chat and takes the selection
    // controller out of the registry.
    EXPECT_FALSE(owner->window()->findChild<PcForwardPage *>());
    EXPECT_FALSE(chat()->isMultiSelect.value());
    EXPECT_FALSE(registry().find<PcSelectConvController>());
    // The page can close before the messages are stored, so the test waits for all three before it
    // compares their order.
    EXPECT_TRUE(testkit::waitUntil([&] { return arrived({a}, sentTexts).size() == 3; }));
    EXPECT_EQ(arrived({a}, sentTexts), (QStringList{a + QStringLiteral(":unsent"), a + QStringLiteral(":early"),
                                                     a + QStringLiteral(":late")}));
}

TEST_F(ForwardTest, CancelKeepsMultiSelectAndOwnOrEmptyRowsCannotBeChosen)
{
    chat()->isMultiSelect.set(true);
    PcForwardPage *forward = openForward({textMessage(QStringLiteral("x"), 10, peer)});
    ASSERT_TRUE(forward);
    // Available only while the dialog is open; the test above finds it gone after sending.
    PcSelectConvController *controller = registry().find<PcSelectConvController>();
    ASSERT_TRUE(controller);
    fendal::ConversationModel own(QStringLiteral("c-own"));
    own.fromId = me();
    fendal::ConversationModel empty(QStringLiteral("c-empty"));
    // The first has the main user as its fromId and the second has no fromId set; both calls must
    // leave the selection empty.
    controller->selectConversation(own);
    controller->selectConversation(empty);
    EXPECT_TRUE(controller->state.selectedConversations.isEmpty());

    // Choosing again unchooses; the tile's remove control does the same.
    const fendal::ConversationModel first = forward->rowConversations().first();
    controller->selectConversation(first);
    controller->selectConversation(first);
    EXPECT_TRUE(controller->state.selectedIds.isEmpty());
    controller->selectConversation(first);
    // The conversation was chosen again just above, so the tile exists and its control has
    // something to remove.
    forward->tiles()->tiles().first()->removeButton()->onTap();
    EXPECT_TRUE(controller->state.selectedIds.isEmpty());

    // A search that matches nothing says so; clearing it shows every row again, the choice kept.
    controller->selectConversation(first);
    // Taken before the search, as the count to come back to once the filter is cleared.
    const qsizetype all = forward->rowConversations().size();
    controller->state.searchController.setText(QStringLiteral("zzzz-no-such-chat"));
    EXPECT_TRUE(forward->emptyText()->isVisible());
    EXPECT_TRUE(forward->rowConversations().isEmpty());
    controller->state.searchController.setText(QString());
    EXPECT_EQ(forward->rowConversations().size(), all);
    // The selection is kept as fromId values, apart from the visible rows, which is why it
    // outlasts a search that hides them all. The conversation compared here is a copy made before
    // the search, so emptying the rows did not affect it.
    EXPECT_EQ(controller->state.selectedIds.value(), QStringList{first.fromId.value_or(QString())});

    forward->cancelButton()->tapTarget()->onTap();
    advance(400);
    EXPECT_FALSE(owner->window()->findChild<PcForwardPage *>());
    EXPECT_TRUE(chat()->isMultiSelect.value());
}

TEST_F(ForwardTest, HidingTheSenderIsStoredEvenWhenCancelled)
{
    // Starts from a stored true, so that the false read at the end can only come from the menu
    // entry.
    showSenderName(true);
    PcForwardPage *forward = openForward({textMessage(QStringLiteral("x"), 10, peer)});
    ASSERT_TRUE(forward);
    forward->card()->forwardIcon()->onTap();
    advance(50);
    // The entries are looked up under the window, not under the page. The count is asserted before
    // the second one is used by index.
    QList<ForwardMenuItem *> items = owner->window()->findChildren<ForwardMenuItem *>();
    ASSERT_EQ(items.size(), 3);
    // The second entry hides the sender.
    static_cast<ThrottleButton *>(items.at(1)->tapTarget())->onTap();
    advance(50);
    // Cancelling comes after the menu tap, so the false that is read back shows that the choice is
    // stored without anything being sent.
    forward->cancelButton()->tapTarget()->onTap();
    advance(400);
    EXPECT_FALSE(showSenderNamePreference());
    // Puts the preference back, so that the false stored here is not left behind for whatever
    // reads it next.
    showSenderName(true);
}

} // namespace groupstest
