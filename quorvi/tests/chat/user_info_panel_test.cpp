// The settings panel of a one-to-one chat on the main window, against the stand-in world.
#include "chat_panels_fixture.h"

#include "base/overlay/common_dialog.h"
#include "im_widgets/buttons.h"
#include "features/chat/panels/pc_chat_user_info_view.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/history/window/pc_history_record_view.h"
#include "im_widgets/side_panel_rows.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"

#include <QLineEdit>

namespace chatpanelstest {

namespace {

// The path under which the tests count, read and refuse the remark requests.
const QString kRemark = QStringLiteral("core/channel/friend/remark");
constexpr qint64 kAlice = 3010;  // a friend without a remark, whose chat is stored
constexpr qint64 kAnna = 3018;   // a friend with the remark "Аня"

// Drives the panel through the main window as a user would, and reads the conversation and message
// stores directly to see what a click left on the device.
class UserInfoPanelTest : public ChatPanelsTest {
protected:
    // Opens the friend's chat and its settings panel through the title's button; the panel once
    // it shows that friend and has slid in.
    PcChatUserInfoView *openPanel(qint64 friendId)
    {
        openFriend(friendId);
        pane()->settingButton()->onTap();
        PcChatUserInfoView *panel = nullptr;
        const QString uuid = world->uuidOf(friendId);
        // A panel found in the window may not have its peer yet, or may still hold that of the
        // chat before, so the wait goes on until the controller's user has the friend's uuid. The
        // check is an EXPECT because ASSERT cannot be used in a function that returns a value;
        // callers assert the pointer themselves.
        EXPECT_TRUE(testkit::waitUntil([&] {
            panel = owner->window()->findChild<PcChatUserInfoView *>();
            return panel && panel->isVisible() && panel->controller() && panel->controller()->user.value()
                   && panel->controller()->user.value()->userUUid == uuid;
        }));
        advance(400);
        return panel;
    }

    // Gives the remark field the focus, then takes it away.
    void enterAndLeave(QLineEdit *field)
    {
        // Qt gives a widget the keyboard focus only in the active window. Without this the field
        // would never gain the focus, and clearing it would not count as leaving.
        owner->window()->activateWindow();
        field->setFocus();
        advance(20);
        field->clearFocus();
        advance(20);
    }

    static void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    std::optional<fendal::ConversationModel> storedRow(const QString &channel)
    {
        // Reads the row afresh on each call and is empty when the channel has none, so callers
        // that poll test the result before looking into it.
        return testkit::await(main().conversation().fetchConversationInfoByChannel(channel));
    }
    qsizetype storedMessages(const QString &channel)
    {
        return testkit::await(main().message().fetchChannelMessages(channel)).size();
    }
};

} // namespace

TEST_F(UserInfoPanelTest, OpensBesideTheChatWithThePeerAndClosesAgain)
{
    PcChatUserInfoView *panel = openPanel(kAnna);
    ASSERT_TRUE(panel);
    // 400 wide, 20 from the pane's right edge and 40 from its bottom.
    const QRect frame = panel->frame()->geometry();
    EXPECT_EQ(frame.width(), PcChatUserInfoView::kWidth);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a panel 1000
    // wide a frame ending in column 979 leaves 1000 - 979 - 1 = 20. The bottom works the same way.
    EXPECT_EQ(panel->width() - frame.right() - 1, 20);
    EXPECT_EQ(panel->height() - frame.bottom() - 1, 40);
    EXPECT_EQ(panel->avatar()->size(), QSize(95, 95));
    EXPECT_EQ(panel->nameLine()->text(), QStringLiteral("Анна Иванова"));
    EXPECT_EQ(panel->accountLine()->text(), tr(QStringLiteral("user_im")) + QStringLiteral("：3018001"));
    EXPECT_EQ(panel->remarkField()->text(), QStringLiteral("Аня"));
    EXPECT_EQ(panel->remarkField()->placeholderText(), tr(QStringLiteral("edit_mark_hit_tip")));
    EXPECT_FALSE(panel->muteSwitch()->isOn());
    // The controller is kept in the registry while the panel is there; other tests remove it or
    // look for it by type.
    EXPECT_NE(registry().find<PCChatUserInfoController>(), nullptr);

    // The title's button again slides it out, then it hides.
    pane()->settingButton()->onTap();
    // The slide has to finish first, as the panel is hidden only at its end.
    advance(400);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(UserInfoPanelTest, LeavingTheFieldSendsTheUnchangedRemarkAndReturnSendsItToo)
{
    PcChatUserInfoView *panel = openPanel(kAnna);
    ASSERT_TRUE(panel);
    api.clearRequests();
    // Nothing is typed: leaving the field is enough to send the remark as it stands, with no
    // comparison to the stored one.
    enterAndLeave(panel->remarkField());
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(kRemark) == 1; }));
    EXPECT_EQ(sent(kRemark).first().value(QStringLiteral("user_id")).toInteger(), kAnna);
    EXPECT_EQ(sent(kRemark).first().value(QStringLiteral("remark")).toString(), QStringLiteral("Аня"));

    api.clearRequests();
    panel->remarkField()->setFocus();
    advance(20);
    // Return sends once and the loss of focus right after it sends again, so two requests are
    // expected, not one.
    QTest::keyClick(panel->remarkField(), Qt::Key_Return);
    panel->remarkField()->clearFocus();
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kRemark) == 2; }));
}

// `typed` is what goes into the field, `sent` is what the request must carry.
struct RemarkCase {
    const char *name;
    QString typed;
    QString sent;
};

class RemarkTest : public UserInfoPanelTest, public ::testing::WithParamInterface<RemarkCase> {};

TEST_P(RemarkTest, TheRemarkIsSentWithoutSurroundingBlanksAndTheTitleFollows)
{
    const RemarkCase &c = GetParam();
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    api.clearRequests();
    QLineEdit *field = panel->remarkField();
    owner->window()->activateWindow();
    field->setFocus();
    field->selectAll();
    // The insertion replaces the selected text, as typing over it would. The controller keeps the
    // text with its blanks; they are cut off only when it is sent.
    field->insert(c.typed);
    EXPECT_EQ(panel->controller()->remarkController.text(), c.typed);
    field->clearFocus();
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(kRemark) == 1; }));
    EXPECT_EQ(sent(kRemark).first().value(QStringLiteral("remark")).toString(), c.sent);
    // The chat reads its peer again: the title shows the remark, or the name without one.
    const QString title = c.sent.isEmpty() ? QStringLiteral("Alice Smith") : c.sent;
    EXPECT_TRUE(testkit::waitUntil([&] { return chat()->title.value() == title; }));
    // A saved remark is not announced; only a failure raises a toast.
    EXPECT_TRUE(toasts().isEmpty());
}

// Blanks and a tab alone give an empty remark, after which the title falls back to the friend's
// name. "  Ali  " is sent as "Ali", and ten thousand characters pass without being shortened.
INSTANTIATE_TEST_SUITE_P(Remarks, RemarkTest,
                         ::testing::Values(RemarkCase{"blanks", QStringLiteral("   \t "), QString()},
                                           RemarkCase{"surrounded", QStringLiteral("  Ali  "), QStringLiteral("Ali")},
                                           RemarkCase{"tenThousand", QString(10000, QLatin1Char('r')), QString(10000, QLatin1Char('r'))}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UserInfoPanelTest, ARefusedRemarkShowsSaveFailureAndKeepsTheTypedText)
{
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    // The refusal is set after the panel is open and before the field loses the focus, which is
    // when the request goes out.
    api.on(kRemark, testkit::ApiReply::status(10010, QStringLiteral("refused")));
    QLineEdit *field = panel->remarkField();
    owner->window()->activateWindow();
    field->setFocus();
    field->insert(QStringLiteral("Boss"));
    field->clearFocus();
    EXPECT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("save_failure"))); }));
    // The text is not rolled back, so the user can try again, while the chat's title keeps the
    // name because no remark was saved.
    EXPECT_EQ(field->text(), QStringLiteral("Boss"));
    EXPECT_EQ(chat()->title.value(), QStringLiteral("Alice Smith"));
}

TEST_F(UserInfoPanelTest, WithoutAPeerTheRemarkIsNotSent)
{
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    // Takes the peer away under the open panel, leaving the controller without anyone to send the
    // remark for.
    panel->controller()->user.update([](auto &held) { held.reset(); });
    api.clearRequests();
    enterAndLeave(panel->remarkField());
    // The toast shows that the attempt has ended, so the zero below means no request was made and
    // not that none was made yet. The user sees the same message as for a refused remark.
    EXPECT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("save_failure"))); }));
    EXPECT_EQ(api.count(kRemark), 0);
}

TEST_F(UserInfoPanelTest, APeerTheServerNoLongerKnowsIsToldAndTheStoredOneStays)
{
    // Only the panel asks the server when it is made; the chat shows the stored peer.
    api.on(QStringLiteral("core/channel/friend/account_find"), testkit::ApiReply::status(90001, QStringLiteral("gone")));
    // The error must be in place before this call, since the panel asks the server while it is
    // being made. Opening still succeeds because the stored peer already has the awaited uuid.
    PcChatUserInfoView *panel = openPanel(kAnna);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("user_not_exist"))); }));
    EXPECT_EQ(panel->nameLine()->text(), QStringLiteral("Анна Иванова"));
    EXPECT_EQ(panel->remarkField()->text(), QStringLiteral("Аня"));
}

TEST_F(UserInfoPanelTest, MutingMarksTheTitleAndTheStoredRowWithoutARequest)
{
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    const QString channel = chat()->channel;
    api.clearRequests();
    QTest::mouseClick(panel->muteSwitch(), Qt::LeftButton);
    advance(20);
    EXPECT_TRUE(panel->muteSwitch()->isOn());
    EXPECT_TRUE(chat()->isMute.value());
    // Asks whether the icon would show if the pane did, so the answer does not depend on the
    // pane's own visibility.
    EXPECT_TRUE(pane()->title()->muteIcon()->isVisibleTo(pane()));
    // The switch and the title change at once, the stored row later, so the row is polled. It
    // holds the state as a number, 1 for muted and 0 for not.
    EXPECT_TRUE(testkit::waitUntil([&] { return storedRow(channel) && storedRow(channel)->isMute == 1; }));

    QTest::mouseClick(panel->muteSwitch(), Qt::LeftButton);
    EXPECT_TRUE(testkit::waitUntil([&] { return storedRow(channel) && storedRow(channel)->isMute == 0; }));
    EXPECT_FALSE(chat()->isMute.value());
    EXPECT_FALSE(panel->muteSwitch()->isOn());
    // Muting stays on the device: after switching on and off again, no request path may contain
    // "mute" or "update".
    for (const testkit::ApiRequest &request : api.requests())
        EXPECT_FALSE(request.path.contains(QStringLiteral("mute")) || request.path.contains(QStringLiteral("update")))
            << request.path.toStdString();
}

TEST_F(UserInfoPanelTest, ClearingAsksFirstAndDeletesTheChatsMessagesOnThisDeviceOnly)
{
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    const QString channel = chat()->channel;
    const qsizetype before = storedMessages(channel);
    // With no messages to begin with, the zero at the end would prove nothing about the deletion.
    ASSERT_GT(before, 0);
    // The peer as the panel holds it may lack the chat's channel: the chat's own is cleared.
    panel->controller()->user.update([](auto &held) { held->channel = std::nullopt; });
    api.clearRequests();

    panel->clearRow()->onTap();
    ASSERT_EQ(overlay().dialogs().size(), 1);
    auto *alert = overlay().dialogs().first()->findChild<PCCommonAlterDialog *>();
    ASSERT_TRUE(alert);
    click(alert->cancelButton()->button());
    // Gives the cancelled dialog time to close. The messages are counted afterwards, so a deletion
    // started in spite of the cancel has had its chance to show.
    advance(400);
    EXPECT_TRUE(overlay().dialogs().isEmpty());
    EXPECT_EQ(storedMessages(channel), before);

    advance(400);
    panel->clearRow()->onTap();
    ASSERT_EQ(overlay().dialogs().size(), 1);
    // The dialog is looked up again, as the cancelled one has left the overlay and the second tap
    // opened another.
    click(overlay().dialogs().first()->findChild<PCCommonAlterDialog *>()->confirmButton()->button());
    // The toast marks the end of the deletion, so the store is read only after it.
    EXPECT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("clear_chat_history_complete"))); }));
    EXPECT_EQ(storedMessages(channel), 0);
    for (const testkit::ApiRequest &request : api.requests())
        EXPECT_FALSE(request.path.contains(QStringLiteral("delete"))) << request.path.toStdString();
}

// The panel (and its controller) goes while the chat's messages are being deleted: the loading
// mask it put up goes all the same.
TEST_F(UserInfoPanelTest, TheLoadingMaskGoesWhenThePanelGoesDuringTheClearing)
{
    PcChatUserInfoView *panel = openPanel(kAlice);
    ASSERT_TRUE(panel);
    const QString channel = chat()->channel;
    ASSERT_GT(storedMessages(channel), 0);
    // Called directly, without the question, to get hold of the running task. The mask is up as
    // soon as the call returns.
    auto clearing = panel->controller()->performClearHistory(channel);
    EXPECT_TRUE(overlay().isLoadingShown());
    // The controller is removed while its task is unfinished. The task must then complete without
    // it: the messages are still deleted and the mask is taken down.
    ASSERT_TRUE(registry().remove<PCChatUserInfoController>());
    testkit::await(std::move(clearing));
    EXPECT_FALSE(overlay().isLoadingShown());
    EXPECT_EQ(storedMessages(channel), 0);
}

TEST_F(UserInfoPanelTest, TheHistoryRowOpensTheChatsHistoryUnderTheRemark)
{
    PcChatUserInfoView *panel = openPanel(kAnna);
    ASSERT_TRUE(panel);
    panel->historyRow()->onTap();
    PcHistoryRecordView *history = nullptr;
    // The predicate also stores what it found, so `history` is set once the wait succeeds.
    ASSERT_TRUE(testkit::waitUntil([&] { return (history = owner->window()->findChild<PcHistoryRecordView *>()); }));
    EXPECT_EQ(history->controller().channel, World::directChannel(World::mainUserId, kAnna));
    // The window is named by the remark, not by "Анна Иванова", the name the panel shows for the
    // same friend.
    EXPECT_EQ(history->chatName(), QStringLiteral("Аня"));
}

TEST_F(UserInfoPanelTest, AnswersForAChatLeftMeanwhileNeverShowInTheNextOne)
{
    PcChatUserInfoView *panel = openPanel(kAnna);
    ASSERT_TRUE(panel);
    // The reference stays usable across the change of chat because the same panel goes on to serve
    // the next one-to-one chat, as the pointer check below confirms.
    PCChatUserInfoController &controller = *panel->controller();
    // A store read and a server read for this chat are under way when another chat opens.
    auto load = controller.loadData();
    auto refresh = controller.getUserInfo();
    openFriend(kAlice);
    // Both reads began for the first friend and are awaited only after the second chat is open, so
    // an answer that arrives late has every chance to overwrite the new peer. The pause after them
    // lets such a change reach the widgets.
    testkit::await(std::move(load));
    testkit::await(std::move(refresh));
    advance(50);
    EXPECT_EQ(owner->window()->findChild<PcChatUserInfoView *>(), panel);
    ASSERT_TRUE(controller.user.value());
    EXPECT_EQ(controller.user.value()->userUUid, world->uuidOf(kAlice));
    EXPECT_EQ(panel->nameLine()->text(), QStringLiteral("Alice Smith"));
    // This friend has no remark, so "Аня" in the field would be left over from the chat before.
    EXPECT_EQ(panel->remarkField()->text(), QString());
}

TEST_F(UserInfoPanelTest, AGroupChatTakesTheGroupPanelAndANameWithMarkupShowsAsText)
{
    ASSERT_TRUE(openPanel(kAlice));
    openChat(World::groupChannel(World::hikersGroupId), QStringLiteral("group"), QString::number(World::hikersGroupId));
    // The group's panel comes without another tap on the title's button: the open state carries
    // over from the one-to-one chat, whose panel and controller must both be gone.
    EXPECT_TRUE(testkit::waitUntil([&] { return owner->window()->findChild<PcGroupManagerView *>(); }));
    EXPECT_EQ(owner->window()->findChild<PcChatUserInfoView *>(), nullptr);
    EXPECT_EQ(registry().find<PCChatUserInfoController>(), nullptr);

    // A stranger whose name is markup.
    const QString markup = world->nickOf(9001);
    ASSERT_TRUE(markup.contains(QLatin1Char('<')));
    openChat(World::directChannel(World::mainUserId, 9001), markup, world->uuidOf(9001));
    pane()->settingButton()->onTap();
    PcChatUserInfoView *panel = nullptr;
    ASSERT_TRUE(testkit::waitUntil([&] {
        panel = owner->window()->findChild<PcChatUserInfoView *>();
        return panel && panel->controller() && panel->controller()->user.value();
    }));
    EXPECT_EQ(panel->nameLine()->text(), markup);
    // A label that took the name as rich text would swallow the tag; here its characters must
    // appear at the start of what is shown.
    EXPECT_TRUE(panel->nameLine()->shownText().startsWith(QStringLiteral("<b>")));
}

} // namespace chatpanelstest
