#include "settings_fixture.h"

#include "analytics/log_store_manager.h"
#include "overlay/common_dialog.h"
#include "overlay/overlay_dialog.h"
#include "features/settings/delete_account/pc_delete_account_view.h"
#include "features/settings/feedback/pc_feedback_view.h"
#include "features/settings/password/pc_change_pwd_view.h"
#include "features/settings/version/pc_version_view.h"
#include "features/settings/wallet/pc_wallet_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/light_text.h"
#include "im_widgets/throttle_button.h"
#include "network/api/payment_api.h"
#include "network/api/system_api.h"
#include "util/clock.h"
#include "pubnub/pubnub_service.h"
#include "pubnub/realtime_line.h"
#include "storage/storage.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <limits>

namespace settingstest {
namespace {

// Adds to the settings fixture a click that reaches nested widgets and a reader for the last
// request body; the page tests below build on it.
class AccountPagesTest : public SettingsTest {
protected:
    // A click where a user's lands: on the innermost widget at the centre.
    static void clickInside(QWidget *widget)
    {
        // A failed assertion leaves only this helper, not the test that called it, but the test is
        // still marked as failed.
        ASSERT_NE(widget, nullptr);
        const QPoint centre = widget->rect().center();
        // childAt gives null when no child covers the point; the click then goes to the widget
        // itself.
        QWidget *target = widget->childAt(centre);
        if (!target)
            target = widget;
        // The event needs the point in the target's own coordinates. In a 100 by 40 widget the
        // centre is (49, 19); for a child placed at (10, 5) that becomes (39, 14).
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, centre));
    }
    QJsonObject lastBody(const QString &path) const
    {
        // Without a request the result is an empty object, so a check on one of its fields fails
        // by comparison instead of reading past an empty list.
        const auto requests = server.requests(path);
        return requests.isEmpty() ? QJsonObject() : requests.last().json.toObject();
    }
};

// ---- password ----

struct PasswordCase {
    const char *oldPassword;
    // A QString rather than a literal, because some cases are built by repeating a character up to
    // a length limit.
    QString newPassword;
    QString confirmation;
    const char *fault; // "" : sent
};
// Needs no window or server: inputFault is called on the class with the three texts alone.
class PasswordFaults : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordFaults, OnlyTheFirstFaultInOrderIsReported)
{
    const PasswordCase &c = GetParam();
    const auto fault = ChangePwdController::inputFault(QString::fromUtf8(c.oldPassword), c.newPassword, c.confirmation);
    if (QByteArray(c.fault).isEmpty())
        EXPECT_FALSE(fault.has_value()) << fault.value_or(QString()).toStdString();
    else
        EXPECT_EQ(fault.value_or(QString()), QString::fromLatin1(c.fault));
}

// The order is old password, new password missing, its length, confirmation missing, then
// mismatch. An empty old password therefore hides the too short "12345" beside it. Lengths from 6
// to 16 pass: 5 and 17 units give password_fail, 6 and 16 give no fault. The comparison with the
// confirmation is case-sensitive. In the last case three emoji make six units, just enough.
INSTANTIATE_TEST_SUITE_P(
    Entries, PasswordFaults,
    ::testing::Values(PasswordCase{"", "", "", "password_old"}, PasswordCase{"", "12345", "12345", "password_old"},
                      PasswordCase{"old", "", "x", "password_new"}, PasswordCase{"old", "12345", "12345", "password_fail"},
                      PasswordCase{"old", "123456", "123456", ""}, PasswordCase{"old", QString(16, 'a'), QString(16, 'a'), ""},
                      PasswordCase{"old", QString(17, 'a'), QString(17, 'a'), "password_fail"},
                      PasswordCase{"old", "123456", "", "password_again"},
                      PasswordCase{"old", "abcdef", "ABCDEF", "password_error"},
                      // Lengths count UTF-16 units: five characters above the basic plane are ten.
                      PasswordCase{"old", QString::fromUtf8("😀😀😀"), QString::fromUtf8("😀😀😀"), ""}));

TEST_F(AccountPagesTest, TheOkButtonReportsTheFirstFaultAndSendsNothing)
{
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCChangePwdView>(tab, 2);
    ASSERT_NE(page, nullptr);
    // Page index 2 is the password page; it is brought to the front before its button is clicked.
    me().pageIndex.set(2);
    settle(10);
    ChangePwdController &c = page->controller();
    // canSubmit does not block the click: the button still runs the check, which is how the user
    // learns what is missing.
    EXPECT_FALSE(c.canSubmit.value());
    click(page->okButton());
    settle(10);
    EXPECT_EQ(toasts(), QStringList{tr("password_old")});
    EXPECT_EQ(c.errorText.value(), tr("password_old"));
    // Five characters are a fault too, but the old password is still empty and comes first, so the
    // message stays the same.
    c.newPasswordController.setText(QStringLiteral("12345"));
    click(page->okButton());
    settle(10);
    EXPECT_EQ(toasts().last(), tr("password_old"));
    EXPECT_EQ(server.count(fendal::UserApi::updatePasswordPath), 0);
    // The eye shows the password.
    EXPECT_TRUE(c.hideNewPassword.value());
    click(page->newBox()->eyeButton());
    EXPECT_FALSE(c.hideNewPassword.value());
}

TEST_F(AccountPagesTest, APasswordChangeSendsTheNewPasswordTwiceAndEmptiesTheFields)
{
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCChangePwdView>(tab, 2);
    ChangePwdController &c = page->controller();
    c.oldPasswordController.setText(QStringLiteral("old-pass"));
    c.newPasswordController.setText(QStringLiteral("new-pass1"));
    c.confirmPasswordController.setText(QStringLiteral("new-pass1"));
    // All three fields are filled now, which turns the button on.
    EXPECT_TRUE(c.canSubmit.value());
    click(page->okButton());
    // The toast comes after the server's reply, so once it shows, the request body and the emptied
    // fields can be checked.
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("update_success")); }));
    const QJsonObject body = lastBody(fendal::UserApi::updatePasswordPath);
    EXPECT_EQ(body.value("oldPassword").toString(), "old-pass");
    EXPECT_EQ(body.value("newPassword").toString(), "new-pass1");
    EXPECT_EQ(body.value("confirmPassword").toString(), "new-pass1");
    EXPECT_EQ(body.value("userId").toInteger(), shelltest::kMainUserId);
    EXPECT_TRUE(c.oldPasswordController.text().isEmpty());
    EXPECT_TRUE(c.newPasswordController.text().isEmpty());
    EXPECT_TRUE(c.confirmPasswordController.text().isEmpty());
    // Emptying the fields has to turn the button off again as well, not just clear the text.
    EXPECT_FALSE(c.canSubmit.value());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    // Nothing left: the next tap reports the old password.
    click(page->okButton());
    settle(10);
    EXPECT_EQ(toasts().last(), tr("password_old"));
}

// A status code in the server's reply and the translation key of the message the user must see for
// it.
struct RefusalCase {
    qint64 status;
    const char *key;
};
// Takes the parameter through WithParamInterface because the fixture already derives from the test
// base; TestWithParam would bring in a second one.
class PasswordRefusals : public AccountPagesTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefusals, TheServersRefusalIsWordedAndTheFieldsStay)
{
    // Set before the tab opens, so that the first password request already meets the refusal.
    catalogue->setStatus(fendal::UserApi::updatePasswordPath, GetParam().status, QStringLiteral("refused"));
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCChangePwdView>(tab, 2);
    ChangePwdController &c = page->controller();
    c.oldPasswordController.setText(QStringLiteral("old-pass"));
    c.newPasswordController.setText(QStringLiteral("new-pass1"));
    c.confirmPasswordController.setText(QStringLiteral("new-pass1"));
    click(page->okButton());
    // Waits for both: the server counts the request before its reply has reached the page and
    // become a toast.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::UserApi::updatePasswordPath) == 1 && !toasts().isEmpty(); }));
    settle(20);
    // The toast is the translated key, not the text "refused" sent along with the status.
    EXPECT_EQ(toasts(), QStringList{tr(GetParam().key)});
    EXPECT_EQ(c.oldPasswordController.text(), "old-pass");
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

INSTANTIATE_TEST_SUITE_P(Codes, PasswordRefusals,
                         ::testing::Values(RefusalCase{20068, "old_password_error"}, RefusalCase{90015, "new_password_cannot"}));

// ---- account deletion ----

class DeletionTest : public AccountPagesTest {
protected:
    // Opens the deletion page, index 8, for an account with the given phone and email. Both are
    // written to the signed-in user before the tab is opened, because the page chooses its box
    // from them. An empty phone is stored as no phone at all, which is what makes it an email
    // account.
    PcDeleteAccountView *openDeletion(const QString &phone, const QString &email)
    {
        main().user().loginUser().setPhone(phone.isEmpty() ? std::nullopt : std::optional<QString>(phone));
        main().user().loginUser().setEmail(email);
        PcMainSettingPage *tab = open();
        me().pageIndex.set(8);
        settle(10);
        return pageOf<PcDeleteAccountView>(tab, 8);
    }
};

TEST_F(DeletionTest, APhoneAccountShowsOnlyThePhoneBoxAndTheButtonsFollowItsLength)
{
    // Both are set here, and the phone wins: the email box is not made.
    PcDeleteAccountView *page = openDeletion(QStringLiteral("123456"), QStringLiteral("me@example.com"));
    ASSERT_NE(page, nullptr);
    DeleteAccountController &c = page->controller();
    ASSERT_NE(page->phoneBox(), nullptr);
    EXPECT_EQ(page->emailBox(), nullptr);
    EXPECT_EQ(c.phoneController.text(), "123456");
    // The label shows the area code with a plus sign; the request for a code, checked in a later
    // test, carries it without.
    EXPECT_EQ(page->phoneBox()->areaLabel()->text(), "+55");

    // Six digits and a code: delete on, the code button grey and inert.
    c.codeController.setText(QStringLiteral("1"));
    EXPECT_TRUE(c.canDelete.value());
    EXPECT_FALSE(c.canSendCode.value());
    EXPECT_EQ(page->codeBox()->codeLabel()->palette().color(QPalette::WindowText), PcDeleteAccountView::kCodeGrey);
    // Calls the handler directly, so the refusal is shown to lie in the controller and not just in
    // the look of the button.
    QCoro::waitFor(c.codeClick());
    EXPECT_EQ(server.count(fendal::UserApi::sendCodePath), 0);
    EXPECT_EQ(page->deleteButton()->button()->label()->text(), tr("confirm_logout"));

    // Seven: a code can be asked for.
    c.phoneController.setText(QStringLiteral("1234567"));
    EXPECT_TRUE(c.canSendCode.value());
    // A cleared code turns delete off at once.
    c.codeController.clear();
    // Read without waiting: the value has to follow the text field in the same call.
    EXPECT_FALSE(c.canDelete.value());
}

TEST_F(DeletionTest, AnEmailAccountNeedsAnAtAndALowerCaseDotCom)
{
    PcDeleteAccountView *page = openDeletion(QString(), QStringLiteral("me@example.com"));
    DeleteAccountController &c = page->controller();
    EXPECT_EQ(page->phoneBox(), nullptr);
    ASSERT_NE(page->emailBox(), nullptr);
    // The controller's value for an email account.
    EXPECT_EQ(c.loginType.value(), 1);
    EXPECT_EQ(c.emailController.text(), "me@example.com");
    c.codeController.setText(QStringLiteral("9"));
    EXPECT_TRUE(c.canSendCode.value());
    EXPECT_TRUE(c.canDelete.value());
    // Each address breaks one rule: capitals in the ending, another ending, no at sign. The code
    // stays filled in, so it is the address alone that turns both values off.
    for (const char *bad : {"me@example.COM", "me@example.org", "me.example.com"}) {
        c.emailController.setText(QString::fromLatin1(bad));
        EXPECT_FALSE(c.canSendCode.value()) << bad;
        EXPECT_FALSE(c.canDelete.value()) << bad;
    }
}

TEST_F(DeletionTest, TheCodeCountsDownOnceAndRefusesTapsMeanwhile)
{
    PcDeleteAccountView *page = openDeletion(QStringLiteral("1234567"), QString());
    DeleteAccountController &c = page->controller();
    // Made before the code is asked for, so the countdown runs on it. The wait below takes real
    // time, but the countdown stands still until advanceMs.
    fendal::ManualClock clock;
    click(page->codeBox()->codeButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("send_validator_success")); }));
    EXPECT_EQ(server.count(fendal::UserApi::sendCodePath), 1);
    const QJsonObject body = lastBody(fendal::UserApi::sendCodePath);
    EXPECT_EQ(body.value("area").toString(), "55");
    EXPECT_EQ(body.value("phone").toString(), "1234567");
    // No second has passed on the clock, so the button still has its normal text although the
    // countdown has begun.
    EXPECT_EQ(c.codeButtonText.value(), tr("get_code_value"));
    clock.advanceMs(1000);
    EXPECT_EQ(c.codeButtonText.value(), "59s");
    EXPECT_EQ(page->codeBox()->codeLabel()->text(), "59s");
    EXPECT_EQ(page->codeBox()->codeLabel()->palette().color(QPalette::WindowText), PcDeleteAccountView::kPurple);
    // 1 s and 22 s make 23 s of the 60, which leaves 37.
    clock.advanceMs(22000);
    EXPECT_EQ(c.codeButtonText.value(), "37s");
    QCoro::waitFor(c.codeClick());
    EXPECT_EQ(server.count(fendal::UserApi::sendCodePath), 1);
    // At 60 s the text is "0s" and taps are still refused; it takes one more second to free the
    // button.
    clock.advanceMs(37000);
    EXPECT_EQ(c.codeButtonText.value(), "0s");
    QCoro::waitFor(c.codeClick());
    EXPECT_EQ(server.count(fendal::UserApi::sendCodePath), 1);
    clock.advanceMs(1000);
    EXPECT_EQ(c.codeButtonText.value(), tr("get_code_value"));
    // The counter is back at its start value, so the next code gets a full minute.
    EXPECT_EQ(c.countdown.value(), 60);
    QCoro::waitFor(c.codeClick());
    EXPECT_EQ(server.count(fendal::UserApi::sendCodePath), 2);
}

TEST_F(DeletionTest, ACodeAskedForTooSoonSaysSoAndStartsNoCountdown)
{
    // An email account asks for its code on a path of its own, so the status is set for that one.
    catalogue->setStatus(fendal::UserApi::sendEmailCodePath, 81011, QStringLiteral("too soon"));
    PcDeleteAccountView *page = openDeletion(QString(), QStringLiteral("me@example.com"));
    DeleteAccountController &c = page->controller();
    fendal::ManualClock clock;
    QCoro::waitFor(c.codeClick());
    settle(10);
    EXPECT_EQ(server.count(fendal::UserApi::sendEmailCodePath), 1);
    EXPECT_EQ(lastBody(fendal::UserApi::sendEmailCodePath).value("email").toString(), "me@example.com");
    EXPECT_TRUE(toasts().contains(tr("send_code_later")));
    EXPECT_FALSE(c.isCountingDown());
    // A running countdown would show "59s" after this second; the unchanged text proves that none
    // was started.
    clock.advanceMs(1000);
    EXPECT_EQ(c.codeButtonText.value(), tr("get_code_value"));
}

TEST_F(DeletionTest, DestroyingTheAccountPostsTheTokenAndLogsOut)
{
    PcDeleteAccountView *page = openDeletion(QStringLiteral("1234567"), QString());
    DeleteAccountController &c = page->controller();
    c.codeController.setText(QStringLiteral("1234"));
    // Cancelling the confirmation changes nothing.
    click(page->deleteButton()->button());
    settle(10);
    auto *box = engine->overlay().findChild<CustomAlertBox *>();
    ASSERT_NE(box, nullptr);
    clickInside(box->firstButton());
    settle(50);
    EXPECT_EQ(server.count(fendal::UserApi::cancelPath), 0);
    click(page->deleteButton()->button());
    settle(10);
    box = nullptr;
    // The cancelled box may still be a child of the overlay, so a plain findChild could return it.
    // Only the box now visible is the one to click.
    for (CustomAlertBox *shown : engine->overlay().findChildren<CustomAlertBox *>())
        if (shown->isVisible())
            box = shown;
    ASSERT_NE(box, nullptr);
    clickInside(box->secondButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("destroy_success")); }))
        << server.count(fendal::UserApi::cancelPath) << " " << toasts().join('|').toStdString();
    // Compares the whole body, so an extra field would fail the test as well.
    EXPECT_EQ(lastBody(fendal::UserApi::cancelPath), (QJsonObject{{"token", "main-token"}}));
    // The code typed on the page is not part of the request: the server decides.
    EXPECT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("loginWindow")) == 1; }));
}

// ---- feedback ----

TEST_F(AccountPagesTest, AnEmptyDescriptionSendsNothing)
{
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCFeedbackView>(tab, 6);
    ASSERT_NE(page, nullptr);
    // The page was never brought to the front and the field is empty; the click must end in a hint
    // before the loading display or a request is started.
    click(page->submitButton());
    settle(10);
    EXPECT_EQ(toasts(), QStringList{tr("feedback_empty_tip")});
    EXPECT_EQ(server.count(fendal::SystemApi::reportPath), 0);
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

TEST_F(AccountPagesTest, AReportCarriesTheLogWithoutSecretsAndEmptiesTheLogStore)
{
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCFeedbackView>(tab, 6);
    me().pageIndex.set(6);
    settle(10);
    FeedbackController &c = page->controller();
    // A pasted megabyte keeps the first 1000 characters.
    auto *editor = page->field()->field()->textEdit();
    ASSERT_NE(editor, nullptr);
    // Inserted through the editor, as a paste would be, so that the field's own limit is tested;
    // setting the controller's text would go round the editor.
    editor->insertPlainText(QString(1'000'000, QLatin1Char('x')));
    EXPECT_EQ(c.contentController.text().size(), 1000);
    EXPECT_TRUE(c.canSubmit.value());

    // A failed report keeps the text and the log.
    catalogue->setStatus(fendal::SystemApi::reportPath, 90001, QStringLiteral("nope"));
    click(page->submitButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("submit_failure")); }));
    EXPECT_EQ(c.contentController.text().size(), 1000);
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // Replaces the refusal with a successful reply; its data is null, and the page must accept
    // that.
    catalogue->setData(fendal::SystemApi::reportPath, QJsonValue());
    click(page->submitButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("feedback_tip_upload_success")); }));
    const QJsonObject body = lastBody(fendal::SystemApi::reportPath);
    EXPECT_EQ(body.value("user_id").toString(), QString::number(shelltest::kMainUserId));
    // The description is the typed text followed by details of the platform, so the start is
    // compared and not the whole.
    EXPECT_TRUE(body.value("description").toString().startsWith(QString(1000, QLatin1Char('x')) + "-Platform = "));
    EXPECT_EQ(body.value("log_url").toString(), "fileUrl");
    const QString log = body.value("content").toString();
    // Both attempts' lines are there: the failed one kept the log.
    EXPECT_EQ(log.count(QStringLiteral("-----------提交意见反馈: ")), 2);
    // The session token and the three realtime keys are in use during the test, so they could have
    // reached the log.
    for (const QString &secret : {QStringLiteral("main-token"), pubNub.cipherKey, pubNub.publishKey, pubNub.subscribeKey})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    EXPECT_TRUE(c.contentController.text().isEmpty());
    EXPECT_FALSE(c.canSubmit.value());

    // The log store was emptied: the next report starts with its own line.
    c.contentController.setText(QStringLiteral("second"));
    click(page->submitButton());
    // The third request in all: the refused one, the one that succeeded and this one.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::SystemApi::reportPath) == 3; }));
    const QString next = lastBody(fendal::SystemApi::reportPath).value("content").toString();
    EXPECT_TRUE(next.startsWith(QStringLiteral("\n-----------提交意见反馈: second"))) << next.left(200).toStdString();
    // The thousand characters were part of the earlier log, so finding them here would mean that
    // the log had survived a successful report.
    EXPECT_FALSE(next.contains(QString(1000, QLatin1Char('x'))));
}

// ---- wallet ----

QJsonObject walletMessage(qint64 id, const QJsonObject &extra = {})
{
    // A complete message that the list accepts as it stands. Text and title are built from the id,
    // so cards can be told apart.
    QJsonObject m{{"id", id},
                  {"message_code", 10002},
                  {"message_title", QStringLiteral("Title %1").arg(id)},
                  {"message_content", QStringLiteral("Text %1").arg(id)},
                  {"create_time", "2026-03-04 00:05:00"}};
    // insert replaces a key that exists, so a test can override a default, such as create_time, as
    // well as add fields.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

class WalletTest : public AccountPagesTest {
protected:
    // Reaches the wallet as a user does: information page (index 9), a click on its row, wallet
    // page (index 1). The reply is set first because the click already loads the list. It waits
    // for exactly one list request and for the loading display to go, so it suits one call per
    // test; a list requested earlier would make the count wrong.
    PCWalletView *openWallet(const QJsonArray &messages)
    {
        catalogue->setData(fendal::PaymentApi::messageListPath, QJsonObject{{"list", messages}});
        PcMainSettingPage *tab = open();
        auto *info = pageOf<PcInformationView>(tab, 9);
        me().pageIndex.set(9);
        settle(10);
        click(info->item()->button());
        auto *wallet = pageOf<PCWalletView>(tab, 1);
        testkit::waitUntil([&] { return server.count(fendal::PaymentApi::messageListPath) == 1 && !engine->overlay().isLoadingShown(); });
        settle(10);
        return wallet;
    }
};

TEST_F(WalletTest, TheInformationRowOpensTheMessagesWithTheirKindsAndStates)
{
    // Expected in order: message 1 is a recharge under audit; 2 has the same code, given as a
    // string, but channel type 1 and is a processed withdrawal; 3 has the default code and offers
    // "view" for the same processed value 1 that means "audit" in message 1; 4 has no processed
    // field and falls back to "audit".
    const QJsonArray messages{walletMessage(1, {{"message_code", 10001}, {"channel_type", 2}, {"processed", 1}}),
                              walletMessage(2, {{"message_code", "10001"}, {"channel_type", 1}, {"processed", 3}, {"is_read", 1}}),
                              walletMessage(3, {{"channel_type", 5}, {"processed", 1}}),
                              walletMessage(4, {{"message_content", QString(100'000, QLatin1Char('w')) + "<b>x</b>"}})};
    PCWalletView *wallet = openWallet(messages);
    ASSERT_NE(wallet, nullptr);
    EXPECT_EQ(me().pageIndex.value(), 1);
    EXPECT_EQ(wallet->controller().walletPage.value(), PcWalletController::kMessagesPage);
    EXPECT_EQ(wallet->slotStack()->currentIndex(), PcWalletController::kMessagesPage);
    const QJsonObject body = lastBody(fendal::PaymentApi::messageListPath);
    EXPECT_EQ(body.value("pageNum").toInt(), 1);
    EXPECT_EQ(body.value("pageSize").toInt(), 20);
    EXPECT_EQ(body.value("message_type").toInt(), 0);

    const QList<MessageCard *> cards = wallet->messagesView()->cards();
    ASSERT_EQ(cards.size(), 4);
    // Collected first and compared as lists, so that a failure shows the values of all cards at
    // once.
    QStringList tags, states;
    QList<bool> seen;
    for (MessageCard *card : cards) {
        tags << card->tag()->text();
        states << card->stateLabel()->text();
        // The label is missing only on message 2, the one that carries is_read 1.
        seen << (card->seenLabel() != nullptr);
    }
    EXPECT_EQ(tags, (QStringList{tr("recharge"), tr("withdraw"), tr("withdraw"), tr("withdraw")}));
    EXPECT_EQ(states, (QStringList{tr("audit"), tr("processed"), tr("view"), tr("audit")}));
    EXPECT_EQ(seen, (QList<bool>{true, false, true, true}));
    EXPECT_EQ(cards.first()->seenLabel()->text(), "Seen");
    // Five past midnight is written with hour 24, and the date stays that of the message.
    EXPECT_EQ(cards.first()->timeLabel()->text(), QStringLiteral("2026-03-04 \u2013 24:05"));
    // Markup is text; a long text is cut to three lines.
    EXPECT_TRUE(cards.last()->contentText()->text().endsWith("<b>x</b>"));
    EXPECT_LE(cards.last()->contentText()->height(), 3 * 20);

    // The state button reloads the list.
    click(cards.first()->stateButton());
    // One request came from opening the page, the second from this click.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::PaymentApi::messageListPath) == 2; }));

    // Back: out of the wallet to the information page.
    settle(50);
    click(wallet->messagesView()->backButton());
    EXPECT_EQ(wallet->controller().walletPage.value(), 0);
    // Leaving the messages resets the wallet's inner page and also returns the settings tab to the
    // page it was entered from.
    EXPECT_EQ(me().pageIndex.value(), 9);
}

TEST_F(WalletTest, NoMessagesSayItAndNoMoreThanTwentyAreShown)
{
    PCWalletView *wallet = openWallet({});
    ASSERT_NE(wallet->messagesView()->emptyText(), nullptr);
    EXPECT_EQ(wallet->messagesView()->emptyText()->text(), tr("you_don't_have_messages"));
    QJsonArray many;
    // One more than the page size of 20, to show that the view keeps to it even when the server
    // sends more.
    for (int i = 1; i <= 21; ++i)
        many << walletMessage(i);
    catalogue->setData(fendal::PaymentApi::messageListPath, QJsonObject{{"list", many}});
    // Blocks until the fetch has finished, so the cards can be counted without a further wait.
    QCoro::waitFor(wallet->controller().fetchMessages());
    EXPECT_EQ(wallet->messagesView()->cards().size(), 20);
    // The text for an empty list has to go when messages arrive, not stay beside the cards.
    EXPECT_EQ(wallet->messagesView()->emptyText(), nullptr);
}

TEST_F(WalletTest, AReplyWithOneBadTimeFailsWholeAndTheListStays)
{
    PCWalletView *wallet = openWallet(QJsonArray{walletMessage(1)});
    ASSERT_EQ(wallet->messagesView()->cards().size(), 1);
    // Message 2 is well formed and message 3 has a time that cannot be read. Neither may appear:
    // the reply is taken whole or not at all.
    catalogue->setData(fendal::PaymentApi::messageListPath,
                       QJsonObject{{"list", QJsonArray{walletMessage(2), walletMessage(3, {{"create_time", "yesterday"}})}}});
    QCoro::waitFor(wallet->controller().fetchMessages());
    settle(10);
    ASSERT_EQ(wallet->messagesView()->cards().size(), 1);
    // Still the message from the first reply, in the controller's list as well as on the card.
    EXPECT_EQ(wallet->controller().walletMessages.value().first().id, 1);
    // The failure is not announced to the user; the old list simply stays.
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

TEST(WalletTime, TheHourRunsFromOneToTwentyFour)
{
    // Only hour 0 is rewritten, to 24; hour 13 stays as it is, and an invalid time gives an empty
    // text.
    EXPECT_EQ(MessageCard::timeText(QDateTime(QDate(2026, 1, 2), QTime(0, 5))), QStringLiteral("2026-01-02 \u2013 24:05"));
    EXPECT_EQ(MessageCard::timeText(QDateTime(QDate(2026, 1, 2), QTime(13, 7))), QStringLiteral("2026-01-02 \u2013 13:07"));
    EXPECT_EQ(MessageCard::timeText(QDateTime()), QString());
}

// ---- the wallet badge and the realtime line ----

TEST_F(AccountPagesTest, TheWalletBadgeFollowsTheBadgeManagersCount)
{
    // Set before the tab opens, to show that the count already there is taken over; the later
    // change to 0 shows that it is followed while the page is open.
    desktop->walletBadge.set(5);
    PcMainSettingPage *tab = open();
    auto *info = pageOf<PcInformationView>(tab, 9);
    EXPECT_EQ(me().walletUnreadCount.value(), 5);
    ASSERT_NE(info->badge(), nullptr);
    desktop->walletBadge.set(0);
    // At zero the badge does not exist at all, rather than being shown empty.
    EXPECT_EQ(info->badge(), nullptr);
}

} // namespace
} // namespace settingstest

namespace settingstest {
namespace {

// The chosen line is kept in static storage that outlives a single test, so it is removed on both
// sides of each one.
class LineReconnectTest : public AccountPagesTest {
protected:
    void SetUp() override
    {
        // Before the base set-up, so that nothing it creates can start with a line left by another
        // test.
        fendal::Storage::remove(MeController::kLineOriginKey);
        fendal::Storage::remove(MeController::kLineLabelKey);
        AccountPagesTest::SetUp();
    }
    void TearDown() override
    {
        // The base is taken down first; removing the keys afterwards also covers anything stored
        // up to that point.
        AccountPagesTest::TearDown();
        fendal::Storage::remove(MeController::kLineOriginKey);
        fendal::Storage::remove(MeController::kLineLabelKey);
    }
};

TEST_F(LineReconnectTest, AChosenLineIsAppliedByReconnectingEveryInstance)
{
    // The connection a login makes.
    auto owned = std::make_unique<fendal::PubnubService>(&main(), &main().connectionStatus());
    // The unique_ptr keeps ownership for the whole test, and the main instance only gets this
    // plain pointer.
    fendal::PubnubService *service = owned.get();
    main().setPubnubService(service);
    // Declared after the owner, so it runs first on every way out, a failed assertion included:
    // the main instance lets go of the service before it is destroyed.
    const auto unset = qScopeGuard([&] { main().setPubnubService(nullptr); });
    // The keys and the user's id have to be set before subscribing; the client asked for its
    // origin below exists only after this.
    service->setup(pubNub, shelltest::kMainUuid);
    service->subscribe();
    const QUrl before = service->client()->originUrl();
    ASSERT_EQ(before.host(), "127.0.0.1");

    PcMainSettingPage *tab = open();
    fendal::ManualClock clock;
    // A line whose origin is the loopback by another name: the stand-in stays reachable.
    ASSERT_TRUE(me().changePubnubServerLine(QStringLiteral("localhost"), QStringLiteral("near")));
    // The client is fetched anew at each try and checked for null, because reconnecting may
    // replace it; a pointer kept from before could dangle.
    ASSERT_TRUE(testkit::waitUntil([&] { return service->client() && service->client()->originUrl().host() == "localhost"; }));
    // A line names only a host: port and scheme have to stay those of the connection before.
    EXPECT_EQ(service->client()->originUrl().port(), before.port());
    EXPECT_EQ(service->client()->originUrl().scheme(), before.scheme());
    // Moves the controller's time on by two seconds, since the success message is checked on the
    // manual clock and not on real time.
    clock.advanceMs(2000);
    settle(10);
    EXPECT_TRUE(toasts().contains(tr("switch_done")));
    (void)tab;
}

// The origin from the configuration, the line the user chose, and the origin that must result from
// the two.
struct OriginCase {
    const char *configured;
    const char *chosen;
    const char *used;
};
class RealtimeOrigins : public ::testing::TestWithParam<OriginCase> {};

// Calls the function alone, without a connection; the test above covers the path from the choice
// to the client.
TEST_P(RealtimeOrigins, OnlyABareHostReplacesTheHostAndTlsStays)
{
    EXPECT_EQ(fendal::realtimeOrigin(QString::fromLatin1(GetParam().configured), QString::fromLatin1(GetParam().chosen)),
              QString::fromLatin1(GetParam().used));
}

// An accepted host takes the place of the configured one and keeps its port, as 8443 in the third
// case; if no scheme was configured, the result gets https. A choice that is empty or carries a
// scheme, a path or a port is ignored, and the configured text comes back unchanged, without a
// scheme added.
INSTANTIATE_TEST_SUITE_P(
    Lines, RealtimeOrigins,
    ::testing::Values(OriginCase{"ps.pndsn.com", "", "ps.pndsn.com"},
                      OriginCase{"ps.pndsn.com", "asia.example.com", "https://asia.example.com"},
                      OriginCase{"https://ps.pndsn.com:8443", "eu.example.com", "https://eu.example.com:8443"},
                      OriginCase{"ps.pndsn.com", "http://evil.com", "ps.pndsn.com"},
                      OriginCase{"ps.pndsn.com", "evil.com/path", "ps.pndsn.com"},
                      OriginCase{"ps.pndsn.com", "evil.com:80", "ps.pndsn.com"},
                      // A plain-http stand-in takes only loopback names.
                      OriginCase{"http://127.0.0.1:4001", "localhost", "http://localhost:4001"},
                      OriginCase{"http://127.0.0.1:4001", "far.example.com", "http://127.0.0.1:4001"}));

} // namespace
} // namespace settingstest
