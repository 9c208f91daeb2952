// The user popup, its add-friend dialog and the friend detail pane, against the stand-in world.
#include "../main_window/main_window_fixture.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "database/user_database.h"
#include "features/contacts/user_info/pc_add_friend_alert.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "features/contacts/user_info/pc_user_info_alert.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_text_field.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/settings_items.h"
#include "network/api/user_api.h"
#include "testkit/log_lines.h"
#include "utils/grapheme_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace mainwindowtest {

class UserPopupTest : public MainWindowTest {
protected:
    OverlayHost &overlay() const { return owner->engine().overlay(); }

    // Opens the popup of `userId` as a click would and waits for the server's copy.
    PCUserInfoAlert *openPopup(qint64 userId, bool fromGroup)
    {
        if (!page)
            page = openMain();
        const int before = api.count(fendal::UserApi::accountFindPath);
        testkit::await(PCUserInfoAlert::show(owner->engine(), instances(), chats(), world->uuidOf(userId), fromGroup));
        if (shownPopup()) {
            // The server's copy.
            testkit::waitUntil([&] { return api.count(fendal::UserApi::accountFindPath) > before; }, 3000);
            testkit::settle(100);
        }
        return shownPopup();
    }
    PCUserInfoAlert *shownPopup() const
    {
        OverlayDialog *dialog = overlay().findDialog(PCUserInfoAlert::kTag);
        return dialog ? qobject_cast<PCUserInfoAlert *>(dialog->content()) : nullptr;
    }
    QString toastText() const
    {
        if (auto *toast = qobject_cast<TextToast *>(overlay().toasts().current()))
            return toast->text();
        if (auto *toast = qobject_cast<IconToast *>(overlay().toasts().current()))
            return toast->text();
        return {};
    }
    // Waits until the toast shows `text`.
    bool toastShows(const QString &text)
    {
        return testkit::waitUntil([&] {
            advance(50);
            return toastText() == text;
        }, 5000);
    }
    QString tr(const char *key) const { return texts().tr(QString::fromLatin1(key)); }

    PcMainPage *page = nullptr;
};

TEST_F(UserPopupTest, AFriendWithARemarkShowsItAsTheNameOverTheNickname)
{
    PCUserInfoAlert *popup = openPopup(3002, false);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->width(), PCUserInfoAlert::kWidth);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_GT(popup->height(), PCUserInfoAlert::kBandHeight + PCUserInfoAlert::kAvatarSize) << popup->height();
    EXPECT_TRUE(overlay().rect().contains(popup->mapTo(&overlay(), popup->rect().center())))
        << popup->mapTo(&overlay(), QPoint()).x() << "," << popup->mapTo(&overlay(), QPoint()).y();
    EXPECT_EQ(popup->nameText()->text(), QStringLiteral("王总"));
    ASSERT_NE(popup->nicknameText(), nullptr);
    EXPECT_EQ(popup->nicknameText()->text(), tr("info_name") + QStringLiteral(": ") + world->nickOf(3002));
    ASSERT_NE(popup->accountLine(), nullptr);
    EXPECT_TRUE(qobject_cast<QLabel *>(popup->accountLine())->text().endsWith(popup->user().randomNo));
    EXPECT_TRUE(popup->offersMessage());
    ASSERT_NE(popup->blacklistItem(), nullptr);
    EXPECT_FALSE(popup->blacklistItem()->value());
    EXPECT_EQ(popup->remarkField()->lineEdit()->placeholderText(), QStringLiteral("王总"));

    // "message" closes the popup and opens the chat.
    popup->pressAction();
    EXPECT_EQ(shownPopup(), nullptr);
    EXPECT_FALSE(chats().currentChatChannel.value().isEmpty());
}

TEST_F(UserPopupTest, AFriendWithoutRemarkShowsTheNicknameOnly)
{
    PCUserInfoAlert *popup = openPopup(3003, false);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->nameText()->text(), world->nickOf(3003));
    EXPECT_EQ(popup->nicknameText(), nullptr);
    EXPECT_EQ(popup->remarkField()->lineEdit()->placeholderText(), tr("edit_mark_hit_tip"));
}

TEST_F(UserPopupTest, AStrangerFromAGroupNeverShowsTheNumberFromACardItDoes)
{
    PCUserInfoAlert *fromGroup = openPopup(4001, true);
    ASSERT_NE(fromGroup, nullptr);
    EXPECT_FALSE(fromGroup->offersMessage());
    EXPECT_EQ(fromGroup->blacklistItem(), nullptr);
    EXPECT_EQ(fromGroup->accountLine(), nullptr);
    // The server's copy arrived and changed nothing of that.
    EXPECT_EQ(fromGroup->user().randomNo, World::strangerRandomNo);
    EXPECT_FALSE(fromGroup->showAccountNumber());
    overlay().dismiss({.tag = PCUserInfoAlert::kTag});

    PCUserInfoAlert *fromCard = openPopup(4001, false);
    ASSERT_NE(fromCard, nullptr);
    ASSERT_NE(fromCard->accountLine(), nullptr);
    EXPECT_TRUE(qobject_cast<QLabel *>(fromCard->accountLine())->text().endsWith(World::strangerRandomNo));
}

TEST_F(UserPopupTest, AnUnknownUuidOpensAnEmptyPopup)
{
    page = openMain();
    testkit::await(PCUserInfoAlert::show(owner->engine(), instances(), chats(), QStringLiteral("no-such-uuid"), false));
    PCUserInfoAlert *popup = shownPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->user().userId, 0);
    EXPECT_EQ(popup->nameText()->text(), QString());
}

TEST_F(UserPopupTest, WithAChildAccountSelectedNothingOpens)
{
    page = openMain();
    instances().putChildInstance(World::shopChildId, childInstance(World::shopChildId));
    instances().currentChildUserId.set(World::shopChildId);
    testkit::await(PCUserInfoAlert::show(owner->engine(), instances(), chats(), world->uuidOf(3002), false));
    EXPECT_EQ(shownPopup(), nullptr);
    // The popup the chat cells reach goes the same way.
    auto *popups = registry().find<UserInfoPopupController>();
    ASSERT_NE(popups, nullptr);
    popups->showUserInfo(world->uuidOf(3002), false);
    testkit::settle(50);
    EXPECT_EQ(shownPopup(), nullptr);
    instances().currentChildUserId.set(0);
}

TEST_F(UserPopupTest, AnEmptyRemarkClearsItAndTheNameFallsBackToTheNickname)
{
    PCUserInfoAlert *popup = openPopup(3002, false);
    ASSERT_NE(popup, nullptr);
    popup->submitRemark(QString());
    ASSERT_TRUE(testkit::waitUntil([&] { return shownPopup() && shownPopup()->nameText()->text() == world->nickOf(3002); }));
    popup = shownPopup();
    // Redrawn whole, at its full height.
    EXPECT_GT(popup->height(), PCUserInfoAlert::kBandHeight + PCUserInfoAlert::kAvatarSize);
    EXPECT_EQ(popup->nicknameText(), nullptr);
    EXPECT_EQ(popup->remarkField()->lineEdit()->placeholderText(), tr("edit_mark_hit_tip"));
    const QList<testkit::ApiRequest> sent = api.requests(fendal::UserApi::friendRemarkPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).jsonObject().value(QLatin1String("remark")).toString(), QString());
}

// The blacklist switch: turned on or off, and what the confirmation and the server answer.
struct BlacklistCase {
    const char *name;
    qint64 user;
    bool turnOn;
    bool confirm;
    bool failing;
    bool expected;
};

class BlacklistTest : public UserPopupTest, public ::testing::WithParamInterface<BlacklistCase> {};

TEST_P(BlacklistTest, TheSwitchEndsWhereTheAnswerLeavesIt)
{
    const BlacklistCase c = GetParam();
    if (c.failing) {
        api.on(fendal::UserApi::addBlockPath, testkit::ApiReply::status(90003, QStringLiteral("refused")));
        api.on(fendal::UserApi::unblockPath, testkit::ApiReply::status(90003, QStringLiteral("refused")));
    }
    PCUserInfoAlert *popup = openPopup(c.user, false);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->blacklistItem(), nullptr);
    EXPECT_EQ(popup->blacklistItem()->value(), !c.turnOn);
    popup->blacklistItem()->switchButton()->click();
    if (c.turnOn) {
        ASSERT_NE(popup->blacklistConfirmation(), nullptr);
        if (c.confirm)
            popup->confirmBlacklist();
        else
            popup->cancelBlacklist();
    }
    testkit::waitUntil([&] {
        return api.count(fendal::UserApi::addBlockPath) + api.count(fendal::UserApi::unblockPath) > 0 || (c.turnOn && !c.confirm);
    }, 3000);
    testkit::settle(100);
    popup = shownPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->controller().isBlacked.value(), c.expected);
    EXPECT_EQ(popup->blacklistItem()->value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlacklistTest,
    ::testing::Values(BlacklistCase{"OnCancelled", 3003, true, false, false, false},
                      BlacklistCase{"OnConfirmedFailing", 3003, true, true, true, false},
                      BlacklistCase{"OnConfirmed", 3003, true, true, false, true},
                      BlacklistCase{"OffFailing", World::blockedUserId, false, false, true, true},
                      BlacklistCase{"Off", World::blockedUserId, false, false, false, false}),
    [](const ::testing::TestParamInfo<BlacklistCase> &info) { return std::string(info.param.name); });

TEST_F(UserPopupTest, AddingFromAGroupAUserWhoForbidsItKeepsThePopup)
{
    api.on(QStringLiteral("usercenter/user/config_key/get"), testkit::ApiReply::ok(QJsonObject{{QStringLiteral("val"), QStringLiteral("1")}}));
    PCUserInfoAlert *popup = openPopup(4001, true);
    ASSERT_NE(popup, nullptr);
    popup->pressAction();
    EXPECT_TRUE(toastShows(tr("set_forbid_add_friend")));
    EXPECT_EQ(shownPopup(), popup);
    EXPECT_EQ(overlay().findDialog(PcAddFriendAlert::kTag), nullptr);
}

TEST_F(UserPopupTest, ThePrivacyCheckFailingSaysSoAndLogsIt)
{
    api.on(QStringLiteral("usercenter/user/config_key/get"), testkit::ApiReply::status(90003, QStringLiteral("down")));
    PCUserInfoAlert *popup = openPopup(4001, true);
    ASSERT_NE(popup, nullptr);
    popup->pressAction();
    EXPECT_TRUE(toastShows(tr("network_outage")));
    EXPECT_TRUE(testkit::waitUntil([] {
        for (const QString &line : testkit::logLines()) {
            if (line.startsWith(QStringLiteral("PcUserInfoAlertState showAddFriendAlert error: ")))
                return true;
        }
        return false;
    }));
}

TEST_F(UserPopupTest, TheAddFriendDialogReplacesThePopupAndHoldsItsLimits)
{
    PCUserInfoAlert *popup = openPopup(4001, false);
    ASSERT_NE(popup, nullptr);
    popup->pressAction();
    ASSERT_TRUE(testkit::waitUntil([&] { return overlay().findDialog(PcAddFriendAlert::kTag) != nullptr; }));
    EXPECT_EQ(shownPopup(), nullptr);
    auto *alert = qobject_cast<PcAddFriendAlert *>(overlay().findDialog(PcAddFriendAlert::kTag)->content());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->width(), PcAddFriendAlert::kWidth);
    EXPECT_EQ(alert->controller().messageController.text(), tr("pre_request_add") + QStringLiteral(":") + world->nickOf(World::mainUserId));

    // The remark: 20 characters, an emoji of several code points counting as one; the 21st is
    // refused, a paste is cut.
    QLineEdit *remark = alert->remarkField()->field()->lineEdit();
    ASSERT_NE(remark, nullptr);
    remark->setFocus();
    const QString thumbs = QStringLiteral("👍🏽");
    QTest::keyClicks(remark, QString(19, QLatin1Char('r')));
    remark->insert(thumbs);
    EXPECT_EQ(GraphemeText::count(alert->controller().remarkController.text()), 20);
    QTest::keyClicks(remark, QStringLiteral("x"));
    EXPECT_EQ(alert->controller().remarkController.text(), QString(19, QLatin1Char('r')) + thumbs);
    // The message: a paste of 300 characters keeps 200.
    QPlainTextEdit *message = alert->messageField()->field()->textEdit();
    ASSERT_NE(message, nullptr);
    message->selectAll();
    message->insertPlainText(QString(300, QLatin1Char('m')));
    EXPECT_EQ(alert->controller().messageController.text(), QString(200, QLatin1Char('m')));

    alert->pressCancel();
    EXPECT_EQ(overlay().findDialog(PcAddFriendAlert::kTag), nullptr);
}

TEST_F(UserPopupTest, TheAddFriendDialogSendsTheApplicationAndRefusesOneself)
{
    page = openMain();
    fendal::UserModel self;
    self.userId = World::mainUserId;
    self.userUUid = world->uuidOf(World::mainUserId);
    self.randomNo = QStringLiteral("1");
    PcAddFriendAlert::show(owner->engine(), instances(), self);
    auto *own = qobject_cast<PcAddFriendAlert *>(overlay().findDialog(PcAddFriendAlert::kTag)->content());
    own->pressComplete();
    EXPECT_TRUE(toastShows(tr("add_channel_self")));
    EXPECT_EQ(api.count(fendal::UserApi::friendRequestPath), 0);
    own->pressCancel();

    fendal::UserModel stranger;
    stranger.userId = 4001;
    stranger.userUUid = world->uuidOf(4001);
    stranger.randomNo = World::strangerRandomNo;
    PcAddFriendAlert::show(owner->engine(), instances(), stranger);
    auto *alert = qobject_cast<PcAddFriendAlert *>(overlay().findDialog(PcAddFriendAlert::kTag)->content());
    alert->controller().remarkController.setText(QStringLiteral("Zoe"));
    advance(400);
    alert->pressComplete();
    ASSERT_TRUE(testkit::waitUntil([&] { return overlay().findDialog(PcAddFriendAlert::kTag) == nullptr; }));
    EXPECT_TRUE(toastShows(tr("add_friends_wait")));
    const QList<testkit::ApiRequest> sent = api.requests(fendal::UserApi::friendRequestPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).jsonObject().value(QLatin1String("user_rno")).toString(), World::strangerRandomNo);
    EXPECT_EQ(sent.at(0).jsonObject().value(QLatin1String("remark")).toString(), QStringLiteral("Zoe"));
}

TEST_F(UserPopupTest, AFailedApplicationShowsItsMappedTextAndKeepsTheDialog)
{
    api.on(fendal::UserApi::friendRequestPath, testkit::ApiReply::status(81005, QStringLiteral("limit")));
    page = openMain();
    fendal::UserModel stranger;
    stranger.userId = 4001;
    stranger.randomNo = World::strangerRandomNo;
    PcAddFriendAlert::show(owner->engine(), instances(), stranger);
    auto *alert = qobject_cast<PcAddFriendAlert *>(overlay().findDialog(PcAddFriendAlert::kTag)->content());
    alert->pressComplete();
    EXPECT_TRUE(toastShows(tr("add_friend_limit")));
    EXPECT_NE(overlay().findDialog(PcAddFriendAlert::kTag), nullptr);
}

TEST_F(UserPopupTest, AHugeNicknameStaysOneCutLine)
{
    page = openMain();
    fendal::UserModel user;
    user.userUUid = QStringLiteral("huge");
    user.nickName = QString(1 << 20, QLatin1Char('n'));
    user.nickName[10] = QLatin1Char('\n');
    user.friendType = 1;
    user.remark = QString();
    auto *popup = new PCUserInfoAlert(owner->engine(), instances(), chats(), user, false);
    ImSmartDialog::open(overlay(), popup, DialogOptions{.tag = PCUserInfoAlert::kTag});
    testkit::settle(20);
    const QString shown = popup->nameText()->shownText();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(popup->nameText()->height(), popup->nameText()->fontMetrics().height());
    EXPECT_LE(popup->width(), PCUserInfoAlert::kWidth);
}

class DetailHeadNames : public ::testing::TestWithParam<const char *> {};

TEST_P(DetailHeadNames, AreWholeWhenTheHeadHasRoom)
{
    Translations texts;
    texts.installBuiltIn();
    texts.setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    QWidget window;
    AppTheme::applyTo(&window);
    auto *layout = new QVBoxLayout(&window);
    const QString name = QString::fromUtf8(GetParam());
    auto *head = new PcUserDetailCommonHead(texts, QString(), name, QStringLiteral("8888001"));
    layout->addWidget(head, 0, Qt::AlignHCenter);
    window.resize(780, 700);
    window.show();
    testkit::settle(5);
    EXPECT_EQ(head->nameText()->shownText(), name);
    EXPECT_EQ(head->accountText()->shownText(), head->accountText()->text());
    // The avatar is shown whole: a square in the middle of the 310 x 290 box, never cut by it.
    const QWidget *box = head->picture()->parentWidget();
    EXPECT_EQ(box->size(), QSize(PcUserDetailCommonHead::kPictureWidth, PcUserDetailCommonHead::kPictureHeight));
    EXPECT_EQ(head->picture()->width(), head->picture()->height());
    EXPECT_TRUE(box->rect().contains(head->picture()->geometry()));
}

INSTANTIATE_TEST_SUITE_P(Names, DetailHeadNames,
                         ::testing::Values("Alice Smith", "Zoe Stranger", "Ольга Соколова", "Trần Thị Bích", "王伟",
                                           "Frank O'Neil"));

TEST(GraphemeTextTest, CountsCutsAndLimitsUserPerceivedCharacters)
{
    const QString family = QStringLiteral("👨‍👩‍👧");
    EXPECT_EQ(GraphemeText::count(family + QStringLiteral("ab")), 3);
    EXPECT_EQ(GraphemeText::chopLast(QStringLiteral("a") + family), QStringLiteral("a"));
    EXPECT_EQ(GraphemeText::left(family + family, 1), family);
    int cursor = -1;
    // Typing in the middle at the limit is refused; a paste keeps what fits.
    EXPECT_EQ(GraphemeText::limitEdit(QStringLiteral("abc"), QStringLiteral("abXc"), 3, &cursor), QStringLiteral("abc"));
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(GraphemeText::limitEdit(QStringLiteral("ab"), QStringLiteral("aXYZb"), 4, &cursor), QStringLiteral("aXYb"));
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(GraphemeText::limitEdit(QStringLiteral("ab"), QStringLiteral("ab") + family, 3), QStringLiteral("ab") + family);
}

} // namespace mainwindowtest
