// The list of a group chat's pins over the chat pane, on the main window against the stand-in world.
#include "chat_panels_fixture.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/panels/pc_chat_top_pin_messages_view.h"
#include "features/chat/rows/message_info_container.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "im_widgets/throttle_button.h"

#include <QSignalSpy>
#include <QWheelEvent>

namespace chatpanelstest {

namespace {

const QString kUnpin = QStringLiteral("core/message/pin/remove");

class PinnedOverlayTest : public ChatPanelsTest {
protected:
    // "Product Team", where the user is a manager: one pin to begin with.
    void openProductTeam()
    {
        openChat(World::groupChannel(World::productGroupId), QStringLiteral("Product Team"), QString::number(World::productGroupId));
        // The server's answer, not only the stored pins shown before it: an answer coming later
        // would replace pins a test sets.
        ASSERT_TRUE(testkit::waitUntil([&] { return chat()->pinList.size() == 1 && !chat()->pinsLoading(); }));
        advance(50);
    }
    PcChatTopPinMessagesView *overlayView() const { return owner->window()->findChild<PcChatTopPinMessagesView *>(); }
    // Opens the list through the pinned bar's icon.
    PcChatTopPinMessagesView *openList()
    {
        auto *bar = pane()->findChild<ChatPinMessageItem *>();
        EXPECT_TRUE(bar && bar->isVisible());
        if (!bar)
            return nullptr;
        bar->iconButton()->onTap();
        advance(50);
        return overlayView();
    }
    QString titleOf(qsizetype pins) const
    {
        return tr(QStringLiteral("chat_top_messages")) + QLatin1Char('(') + QString::number(pins) + QLatin1Char(')');
    }
    // The newest stored message of the chat with a server token that is not pinned yet.
    fendal::MessageModelPtr unpinnedMessage() const
    {
        QSet<qint64> onServer;
        for (const QJsonObject &m : world->messages(chat()->channel))
            onServer.insert(m.value(QLatin1String("_p")).toInteger());
        for (const fendal::MessageModelPtr &m : chat()->messageList.value())
            if (!m->isTimeMessage() && !m->isUnReadLine() && onServer.contains(m->pubTimeServer.value_or(0))
                && !chat()->isMessagePinned(*m) && m->messageType() == fendal::MessageType::text)
                return m;
        return nullptr;
    }
    // Pins with messages of the chat, as many as asked.
    QList<fendal::PinMessageModel> pinsOfMessages(int count) const
    {
        QList<fendal::PinMessageModel> pins;
        for (const fendal::MessageModelPtr &m : chat()->messageList.value()) {
            if (pins.size() == count)
                break;
            if (m->isTimeMessage() || m->isUnReadLine() || m->pubTimeServer.value_or(0) <= 0)
                continue;
            fendal::PinMessageModel pin;
            pin.channel = chat()->channel;
            pin.pubTimeServer = m->pubTimeServer;
            pin.message = m;
            pins << pin;
        }
        return pins;
    }
};

} // namespace

TEST_F(PinnedOverlayTest, TheHeaderCountsThePinsAndFollowsAnUnpinFromARowsMenu)
{
    openProductTeam();
    // A second pin, as the message menu's pin action makes it; the server's notice reloads the pins.
    const fendal::MessageModelPtr second = unpinnedMessage();
    ASSERT_TRUE(second);
    ASSERT_TRUE(testkit::await(chat()->handleTopOrCancelTop(second, false)));
    chat()->getPinList();
    ASSERT_TRUE(testkit::waitUntil([&] { return chat()->pinList.size() == 2; }));

    PcChatTopPinMessagesView *view = openList();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), pane()->rect());
    EXPECT_EQ(view->titleText(), titleOf(2));
    ASSERT_EQ(view->list()->rowCount(), 2);
    // The pins in list order, the first at the bottom, as ordinary message rows.
    for (int i = 0; i < 2; ++i) {
        auto *row = qobject_cast<PcChatItemWarp *>(view->list()->rowWidget(i));
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->message()->pubTimeServer, chat()->pinList.at(i).pubTimeServer);
        EXPECT_TRUE(row->isVisible() && row->updatesEnabled()) << i;
    }
    EXPECT_GT(view->list()->rowWidget(0)->geometry().top(), view->list()->rowWidget(1)->geometry().top());

    // A right click on a row asks for the usual message menu of that message.
    QSignalSpy menus(chat(), &PcChatController::messageMenuRequested);
    auto *row = qobject_cast<PcChatItemWarp *>(view->list()->rowWidget(1));
    QTest::mouseClick(row->body()->info()->bubbleRow(), Qt::RightButton);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.first().first().value<fendal::MessageModelPtr>(), row->message());

    // The menu's unpin (what its "cancel_top" runs); the server's notice reloads the pins.
    api.clearRequests();
    ASSERT_TRUE(testkit::await(chat()->handleTopOrCancelTop(second, true)));
    EXPECT_EQ(sent(kUnpin).size(), 1);
    chat()->getPinList();
    EXPECT_TRUE(testkit::waitUntil([&] { return view->titleText() == titleOf(1); }));
    EXPECT_EQ(view->list()->rowCount(), 1);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(PinnedOverlayTest, APinWithoutItsMessageTakesAnEmptyRowAndStillCounts)
{
    openProductTeam();
    QList<fendal::PinMessageModel> pins = pinsOfMessages(1);
    fendal::PinMessageModel bare;
    bare.channel = chat()->channel;
    bare.pubTimeServer = 1;
    pins.prepend(bare);
    chat()->pinList.assign(pins);
    PcChatTopPinMessagesView *view = openList();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleText(), titleOf(2));
    ASSERT_EQ(view->list()->rowCount(), 2);
    QWidget *empty = view->list()->rowWidget(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(qobject_cast<PcChatItemWarp *>(empty), nullptr);
    EXPECT_EQ(empty->height(), 0);
    EXPECT_TRUE(qobject_cast<PcChatItemWarp *>(view->list()->rowWidget(1)));
}

// Pins that change while the list is closed make no rows (thousands would each be measured);
// opening the list makes them all, shown and painting.
TEST_F(PinnedOverlayTest, PinsThatChangeWhileTheListIsClosedMakeTheirRowsWhenItOpens)
{
    openProductTeam();
    PcChatTopPinMessagesView *closed = overlayView();
    ASSERT_TRUE(closed);
    ASSERT_FALSE(closed->isVisible());
    chat()->pinList.assign(pinsOfMessages(3));
    EXPECT_EQ(closed->titleText(), titleOf(3));
    EXPECT_EQ(closed->list()->rowCount(), 0);

    PcChatTopPinMessagesView *view = openList();
    ASSERT_EQ(view, closed);
    ASSERT_EQ(view->list()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QWidget *row = view->list()->rowWidget(i);
        ASSERT_TRUE(row) << i;
        EXPECT_TRUE(row->isVisible() && row->updatesEnabled()) << i;
    }
}

TEST_F(PinnedOverlayTest, BackClosesTheListAndLeavesThePinnedBarAsItWas)
{
    openProductTeam();
    auto *bar = pane()->findChild<ChatPinMessageItem *>();
    const QString preview = bar->previewText();
    const int index = chat()->currentPinIndex.value();
    PcChatTopPinMessagesView *view = openList();
    ASSERT_TRUE(view);
    // A tap in the list where no row is closes the side panel.
    chat()->isShowSettingPanel.set(true);
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(chat()->isShowSettingPanel.value());
    EXPECT_TRUE(view->isVisible());

    view->backButton()->onTap();
    advance(50);
    EXPECT_FALSE(chat()->pinnedListShown.value());
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->previewText(), preview);
    EXPECT_EQ(chat()->currentPinIndex.value(), index);
}

struct BubbleCase {
    const char *name;
    int chatMessages; // the chat's list cut to this many
    bool bubble;
};

class PinnedBubbleTest : public PinnedOverlayTest, public ::testing::WithParamInterface<BubbleCase> {};

TEST_P(PinnedBubbleTest, ScrollingShowsTheChatsDayOnlyForAListOfMoreThanSixMessages)
{
    const BubbleCase &c = GetParam();
    openProductTeam();
    chat()->pinList.assign(pinsOfMessages(20));
    ASSERT_GE(chat()->pinList.size(), 12);
    PcChatTopPinMessagesView *view = openList();
    ASSERT_TRUE(view);
    QList<fendal::MessageModelPtr> cut = chat()->messageList.value().mid(0, c.chatMessages);
    chat()->messageList.assign(cut);
    chat()->floatingDayText.set(QStringLiteral("May 2"));
    EXPECT_FALSE(view->dateBubble()->isVisible());

    QWheelEvent wheel(QPointF(50, 50), view->list()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->list()->viewport(), &wheel);
    EXPECT_GT(view->list()->scrollOffset(), 0);
    EXPECT_EQ(view->dateBubble()->isVisible(), c.bubble);
    if (c.bubble) {
        EXPECT_EQ(view->dateBubbleText(), QStringLiteral("May 2"));
        EXPECT_EQ(view->dateBubble()->size(), PcChatTopPinMessagesView::kBubble);
        // It goes a second after the scrolling stopped.
        advance(1000);
        EXPECT_FALSE(view->dateBubble()->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, PinnedBubbleTest,
                         ::testing::Values(BubbleCase{"sixMessages", 6, false}, BubbleCase{"sevenMessages", 7, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace chatpanelstest
