/*
 * Tests the profile part of the settings tab: the rules for a nickname and an IM id, the account
 * panel with its sub-views, and the three edits that reach the server. An edit goes from a text
 * field or file picker through a controller to one request. On success the new value must appear
 * in the login user, the controllers and the widgets alike; on a refusal the old value stays and
 * toasts tell why. The nickname controller's text outlasts a visit to the main panel, so an
 * unsaved name is still there when its editor is opened again.
 */
#include "settings_fixture.h"

#include "theme/icon_utils.h"

#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/image_load.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "storage/storage.h"
#include "util/detached.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

namespace settingstest {
namespace {

// ---------------------------------------------------------------------------------------------
// The rules of the editors

struct RuleCase {
    // Becomes part of the test's name through the generator below, so it may hold only letters,
    // digits and underscores and must be unique in the suite.
    const char *name;
    QString input;
    bool nickname;
    bool imId;
};

class ProfileRulesTest : public ::testing::TestWithParam<RuleCase> {};

// Both rules get the same raw input and trim it themselves. A nickname needs 2 to 16 units; an IM
// id needs 6 to 12, all of them plain letters or digits. So "  abc123  " trims to six units and
// passes both, while "abcdé1" also has six but fails as an id because of the accent.
TEST_P(ProfileRulesTest, CountsUtf16UnitsOfTheTrimmedInput)
{
    EXPECT_EQ(ProfileRules::isValidNickname(GetParam().input), GetParam().nickname);
    EXPECT_EQ(ProfileRules::isValidImId(GetParam().input), GetParam().imId);
}

// The cases sit on both sides of each limit: 1 and 16/17 units for the nickname, 5/6 and 12/13 for
// the id. Four blanks trim to nothing and fail both rules.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRulesTest,
    ::testing::Values(RuleCase{"blanksAround", QStringLiteral(" ab "), true, false},
                      RuleCase{"one", QStringLiteral("a"), false, false},
                      RuleCase{"sixteen", QString(16, QLatin1Char('n')), true, false},
                      RuleCase{"seventeen", QString(17, QLatin1Char('n')), false, false},
                      // One emoji is a surrogate pair: two units.
                      RuleCase{"emoji", QString::fromUtf8("\xF0\x9F\x98\x80"), true, false},
                      RuleCase{"six", QStringLiteral("abc123"), true, true},
                      RuleCase{"twelve", QStringLiteral("abcdef123456"), true, true},
                      RuleCase{"five", QStringLiteral("abc12"), true, false},
                      RuleCase{"thirteen", QStringLiteral("abcdef1234567"), true, false},
                      RuleCase{"underscore", QStringLiteral("abc_123"), true, false},
                      RuleCase{"innerBlank", QStringLiteral("abc 123"), true, false},
                      RuleCase{"accent", QStringLiteral("abcdé1"), true, false},
                      RuleCase{"paddedId", QStringLiteral("  abc123  "), true, true},
                      RuleCase{"blank", QStringLiteral("    "), false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The panel and its sub-views

TEST_F(SettingsTest, ThePanelShowsTheAccountAndSwitchesSubViews)
{
    PcMainSettingPage *tab = open();
    PCPersonalInfoView *profile = tab->personalInfoView();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->appBar()->findChild<QLabel *>(QStringLiteral("barTitle"))->text(), tr("info"));
    const QList<SettingItem *> rows = profile->rows();
    ASSERT_EQ(rows.size(), 4);
    const QStringList icons{"ic_avatar", "ic_name", "ic_.im_", "ic_exite"};
    const QStringList titles{tr("avatar"), tr("info_name"), tr("user_im"), tr("ext")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i]->params().icon, icons[i]);
        EXPECT_EQ(rows[i]->titleText()->text(), titles[i]);
        // The first three rows open a sub-view and carry an arrow; the last one has neither arrow
        // nor divider.
        EXPECT_EQ(rows[i]->arrow() != nullptr, i < 3);
        EXPECT_EQ(rows[i]->params().showDivider, i < 3);
    }
    ASSERT_NE(rows[0]->image(), nullptr);
    // No avatar is set for this account, so the image falls back to the default icon instead of
    // loading a URL.
    EXPECT_EQ(static_cast<ImageLoad *>(rows[0]->image())->kind(), ImageLoad::Source::defaultIcon);
    EXPECT_EQ(rows[1]->valueText()->text(), QStringLiteral("Me"));
    EXPECT_EQ(rows[2]->valueText()->text(), QStringLiteral("tester01"));
    // The card keeps 33 from the page's sides.
    QWidget *card = rows[0]->parentWidget()->parentWidget();
    EXPECT_EQ(card->mapTo(profile, QPoint(0, 0)).x(), PCPersonalInfoView::kCardInset);
    // Taking the card's width and its left inset from the page's width leaves the right margin,
    // which must equal the left one.
    EXPECT_EQ(profile->width() - card->width() - PCPersonalInfoView::kCardInset, PCPersonalInfoView::kCardInset);

    const QList<std::pair<int, CurrentView>> taps{{0, CurrentView::avatar}, {1, CurrentView::nickName}, {2, CurrentView::imNumber}};
    for (const auto &[row, view] : taps) {
        // Rows are asked for again in each round, so no pointer from before a trip into a sub-view
        // is reused.
        click(profile->rows().at(row));
        EXPECT_EQ(profile->currentView(), view);
        // The sub-view's back button: 34 by 34 with its arrow 16 wide, on the desktop's window too.
        QWidget *back = profile->shown()->findChild<QWidget *>(QStringLiteral("settingsBack"));
        ASSERT_NE(back, nullptr);
        // Lets the layout give the button its final size before it is measured.
        settle(10);
        EXPECT_EQ(back->size(), QSize(34, 34));
        EXPECT_EQ(back->findChild<SvgIconView *>()->width(), 16);
        click(back);
        EXPECT_EQ(profile->currentView(), CurrentView::personalInfo);
    }
    // The sub-view stays open while another page is shown.
    profile->updateIMNumber();
    // Page 3 and back to page 0, where the profile panel lives: the open sub-view is the panel's
    // own state and a page change must not reset it.
    me().pageIndex.set(3);
    me().pageIndex.set(0);
    EXPECT_EQ(profile->currentView(), CurrentView::imNumber);
    EXPECT_NE(qobject_cast<PCChangeIMView *>(profile->shown()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Nickname

TEST_F(SettingsTest, TheNicknameIsSentTrimmedAndTheButtonDimsAfterASave)
{
    keepStoredProfile();
    PcMainSettingPage *tab = open();
    PCPersonalInfoView *profile = tab->personalInfoView();
    profile->updateNickName();
    auto *editor = qobject_cast<PCChangeNickNameView *>(profile->shown());
    ASSERT_NE(editor, nullptr);
    UpdateNicknameController &c = editor->controller();
    EXPECT_EQ(c.textController.text(), QStringLiteral("Me"));
    EXPECT_EQ(editor->input()->label()->text(), tr("update_nickname"));
    EXPECT_EQ(editor->button()->size(), QSize(PCChangeNickNameView::kButtonWidth, PCChangeNickNameView::kButtonHeight));

    // Equal to the current name: nothing is sent.
    run(c.updateNickname());
    EXPECT_EQ(server.count(fendal::UserApi::updateUserInfoPath), 0);

    // One unit is below the minimum of two. The label turns white to show the dimmed state, and a
    // tap in that state must not reach the server.
    c.textController.setText(QStringLiteral("a"));
    EXPECT_FALSE(c.isValid());
    EXPECT_EQ(editor->button()->label()->palette().color(QPalette::WindowText), QColor(Qt::white));
    click(editor->button());
    // Gives a wrongly sent request time to arrive; without the wait the count would be zero in any
    // case.
    settle(50);
    EXPECT_EQ(server.count(fendal::UserApi::updateUserInfoPath), 0);

    c.textController.setText(QStringLiteral(" ab "));
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(editor->button()->label()->palette().color(QPalette::WindowText), QColor(Qt::black));
    // run() finishes the whole update before returning, so the request and its effects can be
    // checked directly.
    run(c.updateNickname());
    const QList<testkit::ApiRequest> sent = server.requests(fendal::UserApi::updateUserInfoPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().jsonObject().value(QStringLiteral("nickname")).toString(), QStringLiteral("ab"));
    // One save has to reach four places: the login user, the stored "user_name" and both
    // controllers. A place left out would go on showing the old name.
    EXPECT_EQ(main().user().loginUser().nickName(), QStringLiteral("ab"));
    EXPECT_EQ(fendal::Storage::getString(QStringLiteral("user_name")), QStringLiteral("ab"));
    EXPECT_EQ(me().displayName(), QStringLiteral("ab"));
    EXPECT_EQ(personal().displayName(), QStringLiteral("ab"));
    EXPECT_EQ(toasts(), QStringList{tr("edit_name_complete")});
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    // The editor stays, dim until the text changes.
    EXPECT_EQ(profile->currentView(), CurrentView::nickName);
    // After a save the button dims although the text still meets the length rule, so isValid() is
    // more than ProfileRules::isValidNickname(). The next change of the text lights it again.
    EXPECT_FALSE(c.isValid());
    EXPECT_EQ(editor->button()->label()->palette().color(QPalette::WindowText), QColor(Qt::white));
    c.textController.setText(QStringLiteral("abc"));
    EXPECT_TRUE(c.isValid());

    // The input keeps its text when the editor is shown again.
    profile->_backToMain();
    profile->updateNickName();
    // "abc" was never saved; it comes back because the editor takes up its earlier text and does
    // not reload the current name "ab".
    EXPECT_EQ(qobject_cast<PCChangeNickNameView *>(profile->shown())->controller().textController.text(), QStringLiteral("abc"));
}

TEST_F(SettingsTest, ARefusedNicknameKeepsTheName)
{
    // The refusal produces two toasts in a fixed order, the server's message and then the general
    // failure text.
    catalogue->setStatus(fendal::UserApi::updateUserInfoPath, 1002, QStringLiteral("name taken"));
    open()->personalInfoView()->updateNickName();
    // Reaches the controller by page context and route instead of through the editor widget, so
    // the test needs no cast of the shown view.
    UpdateNicknameController &c = UpdateNicknameController::of(owner->pageContext(), RoutePages::pcMain);
    c.textController.setText(QStringLiteral("Taken"));
    run(c.updateNickname());
    EXPECT_EQ(toasts(), (QStringList{QStringLiteral("name taken"), tr("update_fail")}));
    EXPECT_EQ(me().displayName(), QStringLiteral("Me"));
    // Unlike after a successful save, the button stays active, so the same name can be sent again.
    EXPECT_TRUE(c.isValid());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// ---------------------------------------------------------------------------------------------
// IM id

TEST_F(SettingsTest, TheImIdIsSentTrimmedOnlyWhenValidAndNew)
{
    PcMainSettingPage *tab = open();
    tab->personalInfoView()->updateIMNumber();
    auto *editor = qobject_cast<PCChangeIMView *>(tab->personalInfoView()->shown());
    ASSERT_NE(editor, nullptr);
    UpdateIMController &c = editor->controller();
    EXPECT_EQ(c.textController.text(), QStringLiteral("tester01"));
    EXPECT_EQ(editor->button()->size(), QSize(PCChangeIMView::kButtonWidth, PCChangeIMView::kButtonHeight));

    run(c.updateIM());   // the current id
    // Seven units are within the allowed length; it is the underscore that makes this id invalid.
    c.textController.setText(QStringLiteral("bad_id1"));
    click(editor->button());
    settle(50);
    // This single count covers both attempts above, the unchanged id and the invalid one.
    EXPECT_EQ(server.count(fendal::UserApi::updateUserInfoPath), 0);

    c.textController.setText(QStringLiteral("  abc123  "));
    run(c.updateIM());
    const QList<testkit::ApiRequest> sent = server.requests(fendal::UserApi::updateUserInfoPath);
    ASSERT_EQ(sent.size(), 1);
    // The id travels as "randomId" in the request but is read back as randomNo() from the login
    // user; both stand for the same value.
    EXPECT_EQ(sent.first().jsonObject().value(QStringLiteral("randomId")).toString(), QStringLiteral("abc123"));
    EXPECT_EQ(main().user().loginUser().randomNo(), QStringLiteral("abc123"));
    EXPECT_EQ(me().imId(), QStringLiteral("abc123"));
    EXPECT_EQ(personal().imId(), QStringLiteral("abc123"));
    EXPECT_EQ(tab->menu()->imText()->text(), tr("user_im") + QStringLiteral(": abc123"));
    EXPECT_EQ(toasts(), QStringList{tr("update_success")});
    // The id editor does not dim after a save as the nickname editor does; a repeated save of the
    // same id is stopped in updateIM() instead.
    EXPECT_TRUE(c.isValid());
}

struct StartFailure {
    const char *name;
    QString error;
    QString toast;   // empty: the text of "update_fail"
};

class ImStartFailureTest : public SettingsTest, public ::testing::WithParamInterface<StartFailure> {};

// Covers a request that fails before it is sent. The toast depends on the error's message, because
// the code is -1 in both cases.
TEST_P(ImStartFailureTest, ARequestThatCannotStartToastsWhy)
{
    open()->personalInfoView()->updateIMNumber();
    UpdateIMController &c = UpdateIMController::of(owner->pageContext(), RoutePages::pcMain);
    const QString error = GetParam().error;
    // The body has no co_await or co_return, so this is an ordinary function and not a coroutine:
    // it throws at the call itself, before any task exists. The error text is captured by value
    // because the controller keeps the function.
    c.startRequest = [error](fendal::Fendal &, QString) -> QCoro::Task<bool> { throw fendal::IMError(-1, error); };
    c.textController.setText(QStringLiteral("abc123"));
    run(c.updateIM());
    // An empty expected toast stands for the general "update_fail" text, which is looked up here,
    // once the translations are available.
    EXPECT_EQ(toasts(), QStringList{GetParam().toast.isEmpty() ? tr("update_fail") : GetParam().toast});
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_EQ(me().imId(), QStringLiteral("tester01"));
}

// A message about a 404 is replaced by the controller's own text for a missing API, while an
// unrelated start error falls back to the general failure toast.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImStartFailureTest,
    ::testing::Values(StartFailure{"missingApi", QStringLiteral("HTTP 404 Not Found"), UpdateIMController::kMissingApiText},
                      StartFailure{"other", QStringLiteral("UserService is not initialized"), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Avatar

class AvatarTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(files.isValid());
        picture = files.filePath(QStringLiteral("face.png"));
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The PNG signature followed by filler: enough to be picked and uploaded, but not a
        // picture that can be decoded.
        file.write(QByteArray("\x89PNG\r\n\x1a\n-fixture-", 18));
        // Closing flushes the bytes to disk, so an upload reads the complete file.
        file.close();
        // Set before open(), so the tab starts with a known picture and a failed upload can be
        // checked against it.
        main().user().loginUser().setAvatar(QStringLiteral("https://127.0.0.1:9/old.png"));
        keepStoredProfile();
        tab = open();
        tab->personalInfoView()->showAvatarDialog();
        view = qobject_cast<PCPersonalInfoAvatarView *>(tab->personalInfoView()->shown());
    }

    // Asks for a picture (by a tap on the picture, else directly) and answers the picker with
    // `path` (none: cancels).
    void pick(const std::optional<QString> &path, bool tap = true)
    {
        // The direct call is started detached because chooseAvatar() goes on only after the picker
        // is answered, and that happens further down in this same function; waiting for it here
        // would never end.
        if (tap)
            click(view->area());
        else
            fendal::runDetached(personal().chooseAvatar(), &personal());
        QFileDialog *dialog = personal().imagePicker().dialog();
        // A failed assertion leaves only this helper, not the calling test, and needs a function
        // that returns void.
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->nameFilters().isEmpty());
        if (path) {
            dialog->selectFile(*path);
            // done() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own handling still runs.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else {
            static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
        }
    }

    // Deletes the folder and the picture when the fixture is destroyed, so the path must not be
    // used after the test.
    QTemporaryDir files;
    QString picture;
    PcMainSettingPage *tab = nullptr;
    PCPersonalInfoAvatarView *view = nullptr;
};

TEST_F(AvatarTest, ANewAvatarIsUploadedAndShownInMenuAndPanel)
{
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->area()->size(), QSize(PCPersonalInfoAvatarView::kAreaWidth, PCPersonalInfoAvatarView::kAreaHeight));
    catalogue->setData(fendal::UserApi::uploadAvatarPath, QJsonObject{{"avatar_url", "https://127.0.0.1:9/new.png"}});

    // Cancelling comes first, while no upload has happened yet, so a count of zero is conclusive.
    pick(std::nullopt);
    settle(50);
    EXPECT_EQ(server.count(fendal::UserApi::uploadAvatarPath), 0);

    pick(picture, false);
    // pick() returns before the upload is over, so the test waits for the new URL, which comes
    // from the server's answer and not from the local file.
    ASSERT_TRUE(testkit::waitUntil([&] { return me().avatarUrl() == QStringLiteral("https://127.0.0.1:9/new.png"); }));
    const QList<testkit::ApiRequest> uploads = server.requests(fendal::UserApi::uploadAvatarPath);
    ASSERT_EQ(uploads.size(), 1);
    QStringList names;
    for (const testkit::ApiRequest::Part &part : uploads.first().formParts()) {
        names << part.name;
        if (part.name == QStringLiteral("userId")) {
            EXPECT_EQ(part.body, QByteArray::number(kMainUserId));
        }
        if (part.name == QStringLiteral("file")) {
            EXPECT_EQ(part.fileName, QStringLiteral("face.png"));
        }
    }
    // The value checks in the loop run only for parts that are present; this line makes sure that
    // neither part was missing.
    EXPECT_TRUE(names.contains(QStringLiteral("userId")) && names.contains(QStringLiteral("file"))) << names.join(',').toStdString();
    EXPECT_EQ(personal().avatarUrl(), QStringLiteral("https://127.0.0.1:9/new.png"));
    EXPECT_EQ(toasts(), QStringList{tr("update_success")});
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    tab->personalInfoView()->_backToMain();
    // Going back to the main view must show the new picture in the avatar row, not the one the
    // panel was opened with.
    EXPECT_EQ(tab->personalInfoView()->rows().at(0)->params().imageUrl, QStringLiteral("https://127.0.0.1:9/new.png"));
}

TEST_F(AvatarTest, AFailedUploadKeepsTheOldAvatar)
{
    catalogue->setStatus(fendal::UserApi::uploadAvatarPath, 1003, QStringLiteral("too large"));
    pick(picture);
    // Waits for the second toast, since the first alone would not show that the failure had been
    // handled to its end.
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().size() == 2; }));
    EXPECT_EQ(toasts(), (QStringList{QStringLiteral("too large"), tr("upload_failed")}));
    EXPECT_EQ(me().avatarUrl(), QStringLiteral("https://127.0.0.1:9/old.png"));
    EXPECT_EQ(main().user().loginUser().avatar(), QStringLiteral("https://127.0.0.1:9/old.png"));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// Calls the upload directly with a path that was never created, as if the file had vanished after
// being picked. Reading fails before any request is made, so there is one toast and no server
// message.
TEST_F(AvatarTest, AFileGoneBeforeTheUploadOnlyToastsUploadFailed)
{
    run(personal().uploadAvatar(files.filePath(QStringLiteral("gone.png")), QStringLiteral("gone.png")));
    EXPECT_EQ(toasts(), QStringList{tr("upload_failed")});
    EXPECT_EQ(server.count(fendal::UserApi::uploadAvatarPath), 0);
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

} // namespace
} // namespace settingstest
