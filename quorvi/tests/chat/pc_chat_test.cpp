/*
 * Tests the desktop chat from three sides: the controller's state, the pane that shows it, and the
 * message list on its own. The pane tests open a chat through showPane, change the controller or
 * send Qt events, and then compare the controller's values with the visibility, geometry and texts
 * of the widgets. Chats with a stored history go through the fake server, while tests on the
 * "chsn-news" channel put their rows in by hand. The list tests need no pane: they give
 * ChatMessageListView a small row factory with known heights, so that positions can be worked out
 * in pixels. Index 0 is the newest row, at the bottom.
 */
#include "pc_chat_fixture.h"

#include "../show_through.h"

#include "features/chat/rows/pc_chat_item_warp.h"

#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "network/api/message_api.h"
#include "theme/icon_utils.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace chattest;

namespace {

const QString kAliceChat = QStringLiteral("c-alice");
const QString kOther = QStringLiteral("c-bob");
const QString kService = QStringLiteral("chsn-news");

QDate daysAgo(int n) { return QDate::currentDate().addDays(-n); }

// The token becomes the message's server time, the value that pins are matched by and separators
// take their date from.
MessageModelPtr textRow(const QString &id, const QString &text, qint64 token)
{
    return MessageModel::create(id, fendal::MessageFields{.channel = kAliceChat, .text = text, .pubTimeServer = token});
}

// Ids, texts and tokens follow the index: rows(3).at(1) is "m1" with the text "row 1" and the
// token 1'000'001. The text's length matters to FixedRows below, where "row 99" and "row 100" get
// different heights.
QList<MessageModelPtr> rows(int n)
{
    QList<MessageModelPtr> list;
    for (int i = 0; i < n; ++i)
        list << textRow(QStringLiteral("m%1").arg(i), QStringLiteral("row %1").arg(i), 1'000'000 + i);
    return list;
}

fendal::VoiceRoomUserModel voiceUser(int n)
{
    fendal::VoiceRoomUserModel user;
    user.nickName = QStringLiteral("user %1").arg(n);
    user.userUuid = QStringLiteral("u%1").arg(n);
    return user;
}

// ---- the controller ----

TEST_F(PcChatTest, OpeningAnotherChatCancelsTheLastOnesRequestsAndResetsItsState)
{
    testkit::ChatHistory a(kAliceChat);
    a.addDay(QDate::currentDate(), 12);
    store(a);
    testkit::ChatHistory b(kOther);
    b.addDay(QDate::currentDate(), 3);
    store(b);
    showPane(kAliceChat);
    // The 12 messages and the separator of their day.
    ASSERT_EQ(pc->messageList.size(), 13);

    pc->isReplyMode.set(true);
    pc->replyMessage = pc->messageList.at(0);
    pc->pinList.assign({fendal::PinMessageModel{}});
    pc->voiceUserList.assign({voiceUser(1), voiceUser(2)});
    pc->isShowSettingPanel.set(true);
    // Multi-select comes before the tick, because entering it clears what was ticked; the other
    // order would leave nothing for the switch of chats to reset.
    pc->_onMenuMultiSelect(pc->messageList.at(0));
    pc->addMessageCheckItem(pc->messageList.at(0));
    pc->_onMenuEdit(pc->messageList.at(1));
    pc->pinnedListShown.set(true);
    // A copy of the first chat's token, taken before the switch. Afterwards it must read as
    // cancelled while the controller's current token does not, which shows that the new chat got a
    // token of its own.
    const fendal::ImCancelToken before = pc->cancelToken();

    showPane(kOther, QStringLiteral("bob-uuid"));
    EXPECT_TRUE(before.isCancelled());
    EXPECT_FALSE(pc->cancelToken().isCancelled());
    EXPECT_EQ(pc->channel, kOther);
    EXPECT_FALSE(pc->isReplyMode.value());
    EXPECT_EQ(pc->replyMessage, nullptr);
    EXPECT_FALSE(pc->isEditMode.value());
    EXPECT_EQ(pc->editMessage, nullptr);
    EXPECT_FALSE(pc->isMultiSelect.value());
    EXPECT_TRUE(pc->checkedMessageMap.value().isEmpty());
    EXPECT_TRUE(pc->checkedMessages.isEmpty());
    EXPECT_TRUE(pc->pinList.isEmpty());
    EXPECT_TRUE(pc->voiceUserList.isEmpty());
    EXPECT_FALSE(pc->isShowSettingPanel.value());
    EXPECT_FALSE(pc->pinnedListShown.value());
    // Three messages and one separator, so no row of the first chat's 13 is left, neither in the
    // controller nor in the view.
    EXPECT_EQ(pc->messageList.size(), 4);
    EXPECT_EQ(view->body()->list()->rowCount(), 4);
}

TEST_F(PcChatTest, ReadReportsWaitForTheWindowsFocus)
{
    testkit::ChatHistory history(kAliceChat);
    history.addDay(QDate::currentDate(), 5);
    store(history);
    showPane(kAliceChat);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::readPath) >= 1; }));
    // A baseline instead of a fixed number: opening the chat may report more than once, and the
    // checks below count from here.
    const int focusedReports = server.count(fendal::MessageApi::readPath);

    QWidget *window = engine->root()->window();
    QEvent blur(QEvent::WindowDeactivate);
    // sendEvent delivers at once, so the controller's flag can be read on the next line without
    // waiting.
    QCoreApplication::sendEvent(window, &blur);
    EXPECT_FALSE(pc->windowFocused);
    // A message arrives while the window has no focus: the list shows it, nobody is told.
    testkit::ChatHistory more(kAliceChat);
    more.add({.day = QDate::currentDate(), .time = QTime(23, 59), .text = QStringLiteral("new")});
    store(more);
    const int before = loads;
    pc->handleMessageUpdate(MessageModel::create(QStringLiteral("x"), fendal::MessageFields{.channel = kAliceChat}));
    ASSERT_TRUE(testkit::waitUntil([&] { return loads > before; }));
    // A report that must not come cannot be waited for, so the test gives it 50 ms to show up
    // before it compares the counts.
    testkit::settle(50);
    // The five messages, their separator and the new one, which falls on the same day and so adds
    // no second separator.
    EXPECT_EQ(pc->messageList.size(), 7);
    EXPECT_EQ(server.count(fendal::MessageApi::readPath), focusedReports);

    QEvent focus(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &focus);
    EXPECT_TRUE(pc->windowFocused);
    // The focus brings one report for what arrived meanwhile, on top of the baseline.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::readPath) == focusedReports + 1; }));
}

struct BubbleCase {
    int rows;
    bool shows;
};
// Runs the same scroll on both sides of the limit: six rows show no bubble, seven do.
class DateBubbleTest : public PcChatTest, public ::testing::WithParamInterface<BubbleCase> {};

TEST_P(DateBubbleTest, ShowsForASecondAfterTheLastScrollOnlyPastSixRows)
{
    // Today's messages below their separator: the rows the list holds once the chat has loaded.
    testkit::ChatHistory history(kAliceChat);
    // One message fewer than the rows asked for, since the day's separator is a row too: 7 rows
    // are 6 messages and the separator.
    history.addDay(QDate::currentDate(), GetParam().rows - 1, QTime(0, 10));
    store(history);
    showPane(kAliceChat);
    ASSERT_EQ(pc->messageList.size(), GetParam().rows);
    // Made after showPane, so the loading is over before the test steps the time by hand.
    fendal::ManualClock clock;
    pc->pcStartScroll();
    EXPECT_EQ(pc->dateBubbleVisible.value(), GetParam().shows ? 1 : 0);
    clock.advanceMs(900);
    // The second scroll starts the second anew. The first scroll is at 0 and this one at 900, so
    // at 1800 the bubble is still there, although the first scroll's second ended at 1000; at 1900
    // it goes.
    pc->pcStartScroll();
    clock.advanceMs(900);
    EXPECT_EQ(pc->dateBubbleVisible.value(), GetParam().shows ? 1 : 0);
    EXPECT_EQ(view->dateBubble()->isVisible(), GetParam().shows);
    clock.advanceMs(100);
    EXPECT_EQ(pc->dateBubbleVisible.value(), 0);
    EXPECT_FALSE(view->dateBubble()->isVisible());
}
INSTANTIATE_TEST_SUITE_P(Rows, DateBubbleTest, ::testing::Values(BubbleCase{6, false}, BubbleCase{7, true}));

TEST_F(PcChatTest, MenuCallbacksAndTheMultiSelectBarsActions)
{
    showPane(kService);
    // The service chat is opened without a wait for its messages, so the rows are assigned here.
    pc->messageList.assign(rows(3));
    QSignalSpy menus(pc.data(), &PcChatController::messageMenuRequested);
    pc->onSecondaryTapMessage(pc->messageList.at(0), view.get(), {});
    EXPECT_EQ(menus.size(), 1);

    // Multi-select starts with nothing ticked, and a right click then opens no menu.
    pc->addMessageCheckItem(pc->messageList.at(1));
    pc->_onMenuMultiSelect(pc->messageList.at(0));
    EXPECT_TRUE(pc->isMultiSelect.value());
    EXPECT_TRUE(pc->checkedMessages.isEmpty());
    pc->onSecondaryTapMessage(pc->messageList.at(0), view.get(), {});
    EXPECT_EQ(menus.size(), 1);

    pc->transmitMoreMessage();  // nothing ticked: a toast, nothing opened
    pc->addMessageCheckItem(pc->messageList.at(1));
    // The bar's close button has to leave multi-select and drop the tick set just above, in the
    // list as well as in the map.
    view->body()->closeSelectButton()->onTap();
    EXPECT_FALSE(pc->isMultiSelect.value());
    EXPECT_TRUE(pc->checkedMessages.isEmpty());
    EXPECT_TRUE(pc->checkedMessageMap.value().isEmpty());

    fendal::PinMessageModel pin;
    // The pin carries nothing but a server time, which is that of row 1. Row 0 has 1'000'000 and
    // does not match, and neither does a message made from an id alone.
    pin.pubTimeServer = 1'000'001;
    pc->pinList.assign({pin});
    EXPECT_TRUE(pc->isMessagePinned(*pc->messageList.at(1)));
    EXPECT_FALSE(pc->isMessagePinned(*pc->messageList.at(0)));
    EXPECT_FALSE(pc->isMessagePinned(MessageModel(QStringLiteral("local"))));
}

// ---- the pane ----

TEST_F(PcChatTest, TheShellFindsThePanesControllerAndItGoesWithThePane)
{
    showPane(kAliceChat);
    // The lookup goes by the base type ChatPaneController and must give the very object the view
    // holds. Once the view is gone the registry has to answer null, not a pointer to the destroyed
    // controller.
    EXPECT_EQ(engine->registry().find<ChatPaneController>(), pc.data());
    view.reset();
    EXPECT_EQ(engine->registry().find<ChatPaneController>(), nullptr);
}

// A channel and the object name of the panel expected for it, as the fixture's stubs set it.
struct PanelCase {
    const char *channel;
    const char *panel;  // "" for none
};
class SidePanelTest : public PcChatTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(SidePanelTest, TheSettingButtonOpensTheChatsPanelAndATapInTheContentClosesIt)
{
    const QString channel = QString::fromLatin1(GetParam().channel);
    // The pane is made before the chat opens (as the main window makes it): the panel and the
    // button follow the opened chat's kind, also when another kind was open before.
    showPane(QStringLiteral("g-other"), QStringLiteral("78"));
    showPane(QStringLiteral("chsn-other"), QStringLiteral("1"));
    // Third chat in the same pane, after a group and a service chat, so a panel left over from
    // either would be noticed. Group channels get a numeric target, the others the default peer.
    showPane(channel, channel.startsWith(QLatin1Char('g')) ? QStringLiteral("77") : kPeer);
    // Looks at the first character: the empty string begins with its terminating zero and so means
    // no panel.
    const bool hasPanel = *GetParam().panel != 0;
    EXPECT_EQ(view->settingButton()->isVisible(), hasPanel);
    if (!hasPanel) {
        EXPECT_EQ(view->sidePanel(), nullptr);
        return;
    }
    ASSERT_NE(view->sidePanel(), nullptr);
    EXPECT_EQ(view->sidePanel()->objectName(), QString::fromLatin1(GetParam().panel));
    EXPECT_FALSE(view->sidePanel()->isVisible());
    view->settingButton()->onTap();
    EXPECT_TRUE(view->sidePanel()->isVisible());
    // QRect::right() is the last column inside the rectangle, so a panel flush with the edge of a
    // pane 791 wide ends at 790.
    EXPECT_EQ(view->sidePanel()->geometry().right(), view->width() - 1);

    QWidget *list = view->body()->list()->viewport();
    // The press goes to the list's viewport, the widget a real click would reach, so the pane has
    // to close the panel for a press that lands in one of its descendants.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    EXPECT_FALSE(pc->isShowSettingPanel.value());
    EXPECT_FALSE(view->sidePanel()->isVisible());
}
INSTANTIATE_TEST_SUITE_P(Kinds, SidePanelTest,
                         ::testing::Values(PanelCase{"c-alice", "userPanel"}, PanelCase{"g77", "groupPanel"},
                                           PanelCase{"chsn-news", ""}));

TEST_F(PcChatTest, TheVoiceBannerNeedsTwoUsersAndMovesBelowThePins)
{
    showPane(kService);
    // One user is no call yet: the banner stays hidden until there are two.
    pc->voiceUserList.assign({voiceUser(1)});
    EXPECT_FALSE(view->voiceBanner()->isVisible());

    pc->voiceUserList.assign({voiceUser(1), voiceUser(2), voiceUser(3)});
    EXPECT_TRUE(view->voiceBanner()->isVisible());
    EXPECT_EQ(view->voiceBannerText(), QStringLiteral("3个人在语音通话"));
    // Three users are counted in the text, but the banner draws two avatars.
    EXPECT_EQ(view->voiceAvatarCount(), 2);
    const QRect plain = view->voiceBanner()->geometry();
    // A margin of 15 on the left, on the right and below the top bar: in a pane 791 wide the
    // banner is 761 wide and 55 high.
    EXPECT_EQ(plain, QRect(15, PcChatView::kTopBarHeight + 15, view->width() - 30, 55));
    // More than six rows, as the date bubble does not show for fewer.
    pc->messageList.assign(rows(8));
    pc->pcStartScroll();
    const int bubbleTop = view->dateBubble()->y();

    pc->pinList.assign({fendal::PinMessageModel{}});
    // The pinned bar pushes the banner down by 60, from 15 to 75 below the top bar.
    EXPECT_EQ(view->voiceBanner()->y(), plain.y() + 60);
    EXPECT_EQ(view->dateBubble()->y(), bubbleTop + 55);  // 5 below the top without pins, 60 with
    EXPECT_EQ(bubbleTop, PcChatView::kTopBarHeight + 5);
}

// The part of `panel` that `text` (one of its descendants) covers.
QRect boxIn(QWidget *panel, QWidget *text)
{
    // Mapped through the whole chain of parents, since the text need not be a direct child of the
    // panel.
    return QRect(text->mapTo(panel, QPoint(0, 0)), text->size());
}

TEST_F(PcChatTest, TheVoiceBannerAndThePinnedBarKeepTheirTextsLegibleOverTheRows)
{
    // Two in the chat's room, as the server tells whenever the pane asks; a chat without a pin
    // list of the server's, which would replace the pins set here.
    QJsonArray room;
    for (int n : {1, 2})
        room.append(QJsonObject{{QStringLiteral("user_id"), n}, {QStringLiteral("user_nickname"), QStringLiteral("user %1").arg(n)},
                                {QStringLiteral("user_uuid"), QStringLiteral("u%1").arg(n)}});
    // Set before the pane opens, so that its first question already gets the two users and no
    // later answer empties the list.
    server.on(QStringLiteral("agora/v1/channel/room/user/list"), testkit::ApiReply::ok(QJsonObject{{QStringLiteral("list"), room}}));
    showPane(kService);
    pc->messageList.assign(rows(40));
    fendal::PinMessageModel pin;
    pin.message = textRow(QStringLiteral("p1"), QStringLiteral("Meet at the station at seven"), 900);
    pc->pinList.assign({pin});
    // The banner depends on the server's answer, so the test waits for it instead of assigning the
    // users.
    ASSERT_TRUE(testkit::waitUntil([&] { return view->voiceBanner()->isVisible(); }));
    testkit::settle(10);
    ASSERT_TRUE(view->pinnedBar()->isVisible());

    // Nothing that passes under the count or the pin's lines shows through them.
    QWidget *count = view->voiceBanner()->findChild<QWidget *>(QStringLiteral("voiceCount"));
    ASSERT_NE(count, nullptr);
    // The limit of 0.02 means next to nothing of the rows may come through behind the text. The
    // drag test uses the same measure the other way round and wants more than 0.3 where a veil is
    // bare.
    EXPECT_LT(testkit::showThrough(*view->voiceBanner(), boxIn(view->voiceBanner(), count)), 0.02);
    for (const char *name : {"pinCount", "pinPreview"}) {
        QWidget *line = view->pinnedBar()->findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(line, nullptr) << name;
        EXPECT_LT(testkit::showThrough(*view->pinnedBar(), boxIn(view->pinnedBar(), line)), 0.02) << name;
    }
    // The rows begin below the pinned bar: none in the gaps around it, the network banner not under it.
    EXPECT_EQ(view->body()->y(), view->pinnedBar()->height());
    EXPECT_EQ(view->pinnedBar()->y(), PcChatView::kTopBarHeight);
    // Without pins the body has the whole content again.
    pc->pinList.assign({});
    testkit::settle(10);
    EXPECT_EQ(view->body()->y(), 0);
}

TEST_F(PcChatTest, TheMultiSelectBarTakesTheInputsPlace)
{
    showPane(kService);
    QWidget *input = view->findChild<QWidget *>(QStringLiteral("input"));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isVisible());
    EXPECT_FALSE(view->body()->multiSelectBar()->isVisible());

    // No message is needed to enter multi-select: null is accepted and nothing is ticked, hence
    // the count of 0 in the title.
    pc->_onMenuMultiSelect(nullptr);
    // Lets pending layout work run, as the geometry is read right below.
    QApplication::processEvents();
    EXPECT_FALSE(input->isVisible());
    QWidget *bar = view->body()->multiSelectBar();
    ASSERT_TRUE(bar->isVisible());
    // Brought into the body's coordinates, because the margins are meant against the body and not
    // against the bar's direct parent.
    const QRect inBody(bar->mapTo(view->body(), QPoint(0, 0)), bar->size());
    EXPECT_EQ(inBody.height(), 55);
    EXPECT_EQ(inBody.left(), 20);
    // right() and bottom() lie inside the rectangle, hence the extra 1. In a body 791 wide the bar
    // ends at column 770, and 791 - 770 - 1 gives the margin of 20.
    EXPECT_EQ(view->body()->width() - inBody.right() - 1, 20);
    EXPECT_EQ(view->body()->height() - inBody.bottom() - 1, 10);
    EXPECT_EQ(view->title()->text(), QStringLiteral("Select (0)"));
}

TEST_F(PcChatTest, DraggedFilesShowTheHintAndGoToTheInput)
{
    showPane(kAliceChat);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QFile f(file);
    // The file has to exist on disk, since the pane tells files from folders: the folder dragged
    // at the end is refused.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QSignalSpy dropped(pc.data(), &PcChatController::filesDropped);

    // Sends a drag into the pane and returns whether the pane took it. The event keeps just a
    // pointer to the mime data, so the caller's object must outlive the call.
    auto drag = [&](QMimeData &mime) {
        QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        return enter.isAccepted();
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    EXPECT_TRUE(drag(files));
    EXPECT_TRUE(view->dragHint()->isVisible());
    // The title is the one loaded by now.
    EXPECT_EQ(view->dragHintText(), QStringLiteral("Release to send to ") + pc->title.value());
    EXPECT_EQ(view->dragHint()->geometry(), view->rect());
    // The text sits on a card of its own in the middle: the rows under the veil do not print
    // through it.
    const QRect card = view->dragHintCard();
    // One pixel of slack for the rounding when a width or height is even and has no middle pixel.
    EXPECT_LE((card.center() - view->rect().center()).manhattanLength(), 1);
    // Measured 16 in from the card's sides and 4 from its top and bottom, so the card's own edges
    // stay out. The pane's corner on the next line is bare veil, where the rows have to remain
    // visible.
    EXPECT_LT(testkit::showThrough(*view->dragHint(), card.adjusted(16, 4, -16, -4)), 0.02);
    EXPECT_GT(testkit::showThrough(*view->dragHint(), QRect(0, 0, 40, 40)), 0.3);
    // Leaving without a drop must take the hint away and send nothing: the spy later holds a
    // single entry, that of the drop.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->dragHint()->isVisible());

    EXPECT_TRUE(drag(files));
    QDropEvent drop(QPointF(100, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_FALSE(view->dragHint()->isVisible());
    ASSERT_EQ(dropped.size(), 1);
    // The signal's first argument is the list of local paths, not of URLs, in absolute form.
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList{QFileInfo(file).absoluteFilePath()});

    // Text and folders are not files to send.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(drag(text));
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(dir.path())});
    EXPECT_FALSE(drag(folder));
    EXPECT_FALSE(view->dragHint()->isVisible());
    // The hover state is back at 0 after the drop, and the two refused drags did not raise it
    // again.
    EXPECT_EQ(pc->dragHoverState.value(), 0);
    EXPECT_EQ(dropped.size(), 1);
}

TEST_F(PcChatTest, TheHighlightedRowIsBlueAndPseudoRowsHaveTheirViews)
{
    testkit::ChatHistory history(kAliceChat);
    history.addDay(daysAgo(1), 3);
    history.addDay(QDate::currentDate(), 3);
    store(history);
    showPane(kAliceChat);
    ChatMessageListView *list = view->body()->list();
    // Counted from the newest: rows 0 to 2 are today's messages, 3 is today's separator, 4 to 6
    // are yesterday's messages and 7 is their separator.
    ASSERT_EQ(list->rowCount(), 8);
    EXPECT_NE(qobject_cast<TimeMessage *>(list->rowWidget(3)), nullptr);
    EXPECT_EQ(qobject_cast<TimeMessage *>(list->rowWidget(3))->text(), QStringLiteral("Today"));
    // Message rows are the rows' own views; the highlighted one is blue underneath.
    auto *row = qobject_cast<PcChatItemWarp *>(list->rowWidget(1));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isHighlighted());
    EXPECT_EQ(row->background().alpha(), 0);
    pc->highlightIndex.set(1);
    // The row is fetched anew after the change instead of reusing the pointer from above, so the
    // check holds even if the list gave the index another widget.
    EXPECT_TRUE(qobject_cast<PcChatItemWarp *>(list->rowWidget(1))->isHighlighted());
    // An alpha of 64 out of 255 is a tint of about a quarter. Its neighbour, row 0, must stay
    // without it.
    EXPECT_EQ(qobject_cast<PcChatItemWarp *>(list->rowWidget(1))->background(), QColor(0x01, 0x97, 0xF3, 64));
    EXPECT_FALSE(qobject_cast<PcChatItemWarp *>(list->rowWidget(0))->isHighlighted());
}

// ---- the title and the separators ----

struct TitleCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest demands.
    const char *name;
    NetworkStatus network;
    fendal::IMConnectionStatus realtime;
    bool multiSelect;
    const char *text;
};
class ChatTitleTest : public PcChatTest, public ::testing::WithParamInterface<TitleCase> {};

// Both "Connecting..." cases have multi-select on, so they prove that a lost connection wins over
// the selection, whichever of the two states is down. "Alice" is the fixture's default name and
// shows when neither applies.
TEST_P(ChatTitleTest, ConnectingWinsThenTheSelectionThenTheName)
{
    showPane(kService);
    const TitleCase &c = GetParam();
    // Mute is run through both values for each case, as its icon must follow the flag alone and
    // leave the text as it is.
    for (bool mute : {false, true}) {
        network.networkStatus().set(c.network);
        network.imConnectionStatus().set(c.realtime);
        pc->isMultiSelect.set(c.multiSelect);
        pc->isMute.set(mute);
        ChatTitle *title = view->title();
        EXPECT_EQ(title->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(title->muteIcon()->isVisible(), mute);
        EXPECT_EQ(title->muteIcon()->size(), QSize(22, 22));
        EXPECT_EQ(title->muteIcon()->path(), IconUtils::sfIconResStr(QStringLiteral("icon_mute")));
    }
}
INSTANTIATE_TEST_SUITE_P(
    Variants, ChatTitleTest,
    ::testing::Values(
        TitleCase{"name", NetworkStatus::connected, fendal::IMConnectionStatus::connected, false, "Alice"},
        TitleCase{"select", NetworkStatus::connected, fendal::IMConnectionStatus::connected, true, "Select (0)"},
        TitleCase{"offline", NetworkStatus::disconnected, fendal::IMConnectionStatus::connected, true, "Connecting..."},
        TitleCase{"realtimeDown", NetworkStatus::connected, fendal::IMConnectionStatus::disconnected, true,
                  "Connecting..."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PcChatTest, ALongOrMarkedUpTitleIsElidedText)
{
    showPane(kService);
    // The tags have to appear as typed characters, not as bold or italic text, and 10'000 letters
    // are far wider than the pane, which forces the cut.
    const QString markup = QStringLiteral("<b>bold</b> & <i>") + QString(10'000, QLatin1Char('x'));
    pc->title.set(markup);
    ElidedText *label = view->title()->label();
    // text() keeps the full title, while shownText() is what fits, ended by the ellipsis character
    // 0x2026.
    EXPECT_EQ(label->text(), markup);
    EXPECT_LE(label->width(), view->width());
    EXPECT_TRUE(label->shownText().startsWith(QStringLiteral("<b>bold</b>")));
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label->color(), QColor(Qt::white));
    // A QFont set in points reports a pixel size of -1, so the point size is read in that case;
    // either way 18 is expected.
    EXPECT_EQ(label->font().pixelSize() > 0 ? label->font().pixelSize() : int(label->font().pointSizeF()), 18);
}

TEST_F(PcChatTest, SeparatorsReadTodayOrDayMonthYear)
{
    TimeMessage separator(engine->translations());
    separator.setMessage(textRow(MessageModel::timeMessageId, {}, testkit::ChatHistory::tokenAt(QDate::currentDate(), QTime(8, 0))));
    EXPECT_EQ(separator.text(), QStringLiteral("Today"));
    separator.setMessage(textRow(MessageModel::timeMessageId, {}, testkit::ChatHistory::tokenAt(QDate(2024, 3, 5), QTime(8, 0))));
    // Day and month come without leading zeros, the day first: 5 March 2024.
    EXPECT_EQ(separator.text(), QStringLiteral("5/3/2024"));
    UnreadMessage unread(engine->translations());
    EXPECT_EQ(unread.text(), QStringLiteral("Unread messages below"));
}

// ---- the list ----

// Rows of fixed heights by index parity, counted as they are made.
class FixedRows : public ChatRowFactory {
public:
    // A single kind for all messages, so any row widget can serve any message.
    int kindOf(const MessageModel &) const override { return 0; }
    QWidget *create(int, QWidget *parent) override
    {
        ++made;
        return new QWidget(parent);
    }
    void bind(QWidget *row, const MessageModelPtr &message, int) override
    {
        // The text's length decides: up to 6 characters give 40, longer ones 60. In rows(n) the
        // indexes 0 to 99 ("row 99") are therefore 40 high, and from "row 100" on they are 60.
        row->setFixedHeight(message->text.value_or(QString()).size() > 6 ? 60 : 40);
    }
    // Counts creations and not bindings, so a reused widget does not raise it.
    int made = 0;
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(400, 500);
        list.show();
    }
    // The row's leading edge as a fraction of the viewport's height, measured from the bottom up,
    // or -1 when the index is not among the reported positions.
    double edgeOf(int index)
    {
        for (const ChatItemPosition &p : list.positions())
            if (p.index == index)
                return p.itemLeadingEdge;
        return -1;
    }
    // Gives -1 when the index has no widget. A row partly above the viewport can have a negative
    // top as well.
    int topOf(int index) { return list.rowWidget(index) ? list.rowWidget(index)->geometry().top() : -1; }
    // Before the list, which is built on it: members are made in this order and destroyed in the
    // reverse.
    FixedRows factory;
    ChatMessageListView list{factory};
};

TEST_F(ListTest, AShortChatSitsAtTheTopWithSpaceBelowTheNewest)
{
    list.setMessages(rows(3));
    // Row 2 is the oldest and lies on top; row 0 ends at 120. The content is 134 high, since the
    // space of 14 below the newest row counts as content.
    EXPECT_EQ(topOf(2), 0);
    EXPECT_EQ(list.rowWidget(0)->geometry().bottom() + 1, 3 * 40);
    EXPECT_EQ(list.contentHeight(), 3 * 40 + 14);
    EXPECT_EQ(list.scrollOffset(), 0);
}

TEST_F(ListTest, OnlyRowsOnScreenExistAndJumpsAlignTheLeadingEdge)
{
    list.setMessages(rows(5000));
    // Rows of 40 in a height of 500 give 12 by integer division, and two more are allowed for rows
    // cut at the edges: at most 14 widgets for 5000 messages.
    EXPECT_LE(list.liveRowCount(), 500 / 40 + 2);
    // The newest row sits 14 above the bottom.
    EXPECT_EQ(list.rowWidget(0)->geometry().bottom() + 1, list.viewport()->height() - 14);
    for (double alignment : {0.0, 0.1, 0.5}) {
        list.jumpTo(2500, alignment);
        // A row can only start on a whole pixel, so the fraction may be off by one pixel's share
        // of the height.
        EXPECT_NEAR(edgeOf(2500), alignment, 1.0 / list.viewport()->height()) << alignment;
    }
    // Covers the first fill and the three jumps together, so widgets have to be reused from one
    // place to the next.
    EXPECT_LE(factory.made, 40);
    const int offset = list.scrollOffset();
    list.jumpTo(5000, 0.5);  // beyond the list: nothing moves
    list.jumpTo(-1, 0.5);
    EXPECT_EQ(list.scrollOffset(), offset);
    // Alignment 0 puts the newest row's bottom at the list's bottom (the space below it scrolled away).
    list.listPositions().jumpTo(0, 0);
    // The offset counts upwards from the very bottom: at 0 the space of 14 is in view, at 14 it
    // has just been scrolled out.
    EXPECT_EQ(list.scrollOffset(), 14);
    EXPECT_DOUBLE_EQ(edgeOf(0), 0);
}

TEST_F(ListTest, ReadingHistoryKeepsTheTopRowAcrossReloadsAndNewMessages)
{
    QList<MessageModelPtr> messages = rows(200);
    list.setMessages(messages);
    // Row 100 starts half-way up the viewport, so there are rows above and below it and the newest
    // is far out of view.
    list.jumpTo(100, 0.5);
    const int top = list.rowWidget(100) ? 100 : -1;
    ASSERT_EQ(top, 100);
    int highest = 0;
    // Indexes grow upwards, so the highest one on screen is the top row, the one whose place must
    // not change.
    for (const ChatItemPosition &p : list.positions())
        highest = std::max(highest, p.index);
    const int before = topOf(highest);
    const QString id = messages.at(highest)->id;

    // Two new messages and a reload of the same rows.
    messages.prepend(textRow(QStringLiteral("new1"), QStringLiteral("a longer row"), 3'000'000));
    messages.prepend(textRow(QStringLiteral("new2"), QStringLiteral("x"), 3'000'001));
    // Created after the jump, so that it records just what setMessages causes.
    QSignalSpy scrolls(&list, &ChatMessageListView::scrollUpdated);
    list.setMessages(messages);
    // Two messages in front move the same message from `highest` to `highest + 2`. They add 60 ("a
    // longer row" has 12 characters) and 40 pixels below it, so its top stays put only if the list
    // makes up for these 100.
    EXPECT_EQ(topOf(highest + 2), before);
    EXPECT_EQ(messages.at(highest + 2)->id, id);
    EXPECT_EQ(scrolls.size(), 0);  // a reload is no scroll

    // At the newest row a new message shows at the bottom.
    for (int offset : {0, 14}) {
        // Both resting places at the newest row: with the edge 14 pixels up the offset is 0, with
        // the edge at the bottom it is 14.
        list.jumpTo(0, offset == 0 ? 14.0 / list.viewport()->height() : 0);
        ASSERT_EQ(list.scrollOffset(), offset);
        // The ids become "new3" and "new17", which keeps them apart from each other and from
        // "new1" and "new2" above.
        messages.prepend(textRow(QStringLiteral("new%1").arg(offset + 3), QStringLiteral("x"), 3'000'002 + offset));
        list.setMessages(messages);
        EXPECT_EQ(list.scrollOffset(), offset);
        // The row just added takes the old one's place: it ends 14 above the bottom at offset 0
        // and right at the bottom at offset 14.
        EXPECT_EQ(list.rowWidget(0)->geometry().bottom() + 1, list.viewport()->height() - 14 + offset);
    }
}

TEST_F(ListTest, UserScrollsAreToldAndHeightsFollowTheWidth)
{
    list.setMessages(rows(100));
    QSignalSpy scrolls(&list, &ChatMessageListView::scrollUpdated);
    // One notch of a usual mouse wheel is an angle of 120, here without a pixel distance. A
    // positive value goes towards older messages, so the offset grows.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_EQ(scrolls.size(), 1);
    EXPECT_GT(list.scrollOffset(), 0);
    EXPECT_TRUE(wheel.isAccepted());
    list.resize(300, 500);
    // Rows already on screen must take the new width without a call to setMessages.
    EXPECT_EQ(list.rowWidget(list.positions().first().index)->width(), list.viewport()->width());
}

// Rows whose height follows the width (taller when narrow) or their own growth, counting how
// often they are measured.
class WidthRow : public QWidget {
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    // The measuring itself is counted, and sizeHint() comes through here too, so neither way of
    // asking for a height escapes the count. The step at 350 gives 40 in a list 400 wide and 80 in
    // one 300 wide.
    int heightForWidth(int w) const override
    {
        ++measured;
        return extra + (w < 350 ? 80 : 40);
    }
    QSize sizeHint() const override { return {100, heightForWidth(width())}; }
    void grow(int by)
    {
        extra += by;
        // Tells the parent that the size hint has changed. Without it the list would have no sign
        // of the growth, as no new binding takes place.
        updateGeometry();
    }
    int extra = 0;
    // Mutable, because heightForWidth() is const and still has to count.
    mutable int measured = 0;
};

class WidthRows : public ChatRowFactory {
public:
    int kindOf(const MessageModel &) const override { return 0; }
    QWidget *create(int, QWidget *parent) override
    {
        auto *row = new WidthRow(parent);
        made << row;
        return row;
    }
    // A fresh binding takes back earlier growth, so a reused row starts at its plain height.
    void bind(QWidget *row, const MessageModelPtr &, int) override { static_cast<WidthRow *>(row)->extra = 0; }
    int measures() const
    {
        int n = 0;
        for (WidthRow *row : made)
            n += row->measured;
        return n;
    }
    // Plain pointers that the factory does not own: the rows belong to their parent, so measures()
    // may be called only while they exist.
    QList<WidthRow *> made;
};

TEST(ListHeights, EachWidthKeepsItsHeightsAndOnlyNewOrGrowingRowsAreMeasured)
{
    WidthRows factory;
    ChatMessageListView list{factory};
    list.resize(400, 500);
    list.show();
    list.setMessages(rows(200));
    const int width = list.viewport()->width();
    // Makes sure the viewport is still on the wide side of the step at 350, whatever the list
    // takes from its 400; the heights of 40 below rest on it.
    ASSERT_GE(width, 350);
    EXPECT_EQ(list.rowWidget(0)->height(), 40);

    // Narrower: every row on screen is measured again; back at the first width its heights are
    // known, so only the rows filled anew are measured.
    list.resize(300, 500);
    EXPECT_EQ(list.rowWidget(0)->height(), 80);
    // Row 1 lies directly above row 0 without gap or overlap, so the positions were worked out
    // again with the new heights.
    EXPECT_EQ(list.rowWidget(1)->geometry().bottom() + 1, list.rowWidget(0)->geometry().top());
    list.resize(400, 500);
    EXPECT_EQ(list.rowWidget(0)->height(), 40);

    // Scrolling over rows already on screen measures nothing; a reload of the same rows fills
    // them again and measures them once each.
    int before = factory.measures();
    // A pixel distance of 1 moves the list by very little, so that the rows on screen are the ones
    // that were there before.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(0, 1), QPoint(0, 1), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    ASSERT_GT(list.scrollOffset(), 0);
    EXPECT_EQ(factory.measures(), before);
    // New message objects with the same ids and texts: the rows are bound again, and the limit
    // allows one measurement per live row and one to spare.
    list.setMessages(rows(200));
    EXPECT_LE(factory.measures() - before, list.liveRowCount() + 1);

    // A row that grows without a new binding asks for its size: the rows above it move up.
    auto *newest = static_cast<WidthRow *>(list.rowWidget(1));
    const int bottom = newest->geometry().bottom();
    newest->grow(25);
    // updateGeometry() posts its request instead of acting at once, so the events have to run
    // before the height is read.
    QCoreApplication::processEvents();
    // The plain 40 and the 25 it grew by. Its bottom stays, the growth goes upwards, and row 2
    // must end where the new top begins.
    EXPECT_EQ(newest->height(), 65);
    EXPECT_EQ(newest->geometry().bottom(), bottom);
    EXPECT_EQ(list.rowWidget(2)->geometry().bottom() + 1, newest->geometry().top());
}

} // namespace
