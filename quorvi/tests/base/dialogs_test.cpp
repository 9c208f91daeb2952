/*
 * Opens the app's dialogs in the overlay of a shown engine window and works them mostly with
 * simulated mouse clicks. The tests check which buttons exist and what they read, which callbacks
 * run, and whether the dialog is closed at that moment or afterwards. Update links go to a
 * launcher that only records them, so no browser starts. Time limits on repeated taps are crossed
 * by moving a manual clock, so a test that expects a second tap to work must advance it first.
 */
#include "overlay/common_dialog.h"
#include "overlay/my_pop_up.h"
#include "overlay/overlay_host.h"
#include "main/app_engine.h"
#include "im_widgets/buttons.h"
#include "im_widgets/throttle_button.h"
#include "testkit/await.h"
#include "util/clock.h"
#include "utils/im_file_util.h"

#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// Stands in for the system's opener: it keeps each address and reports success. The list belongs
// to the creator and must outlive the launcher.
class RecordingLauncher : public UrlLauncher {
public:
    explicit RecordingLauncher(QList<QUrl> *opened) : m_opened(opened) {}
    bool openUrl(const QUrl &url) override
    {
        m_opened->append(url);
        return true;
    }

private:
    QList<QUrl> *m_opened;
};

// Members are destroyed in reverse order: the engine with its dialogs goes first, then the file
// helper, whose launcher points to the list of opened addresses, then that list and the clock.
// Keep this order when adding members.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<AppEngine>(AppEngine::Role::subWindow);
        engine->root()->resize(1000, 800);
        // Children of a hidden window do not count as visible, and the card test below skips
        // labels that are not visible.
        engine->root()->show();
    }
    OverlayHost &overlay() { return engine->overlay(); }
    // Expected texts come from the engine's own translations, so the checks do not depend on the
    // language in use.
    QString tr(const char *key) { return engine->translations().tr(QString::fromLatin1(key)); }

    // Clicks a ready-made button in its middle.
    static void tap(QWidget *button)
    {
        // A failed assertion returns from this helper only; the calling test goes on after it.
        ASSERT_NE(button, nullptr);
        QWidget *target = button;
        // A CommonButton wraps the button that takes the click, so the mouse event goes to the
        // inner one.
        if (auto *common = qobject_cast<CommonButton *>(button))
            target = common->button();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    // Reads the label of the inner button, or else the first label found below the widget. The
    // button must exist and hold a label, as neither is checked here.
    static QString textOf(QWidget *button)
    {
        if (auto *common = qobject_cast<CommonButton *>(button))
            return common->button()->label()->text();
        return button->findChild<QLabel *>()->text();
    }
    // Aims at the corner of the dialog widget, which lies outside the content as long as that does
    // not reach the corner.
    static void clickMask(OverlayDialog *dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3)); }

    fendal::ManualClock clock;
    QList<QUrl> opened;
    IMFileUtil files{std::make_unique<RecordingLauncher>(&opened)};
    std::unique_ptr<AppEngine> engine;
};

// The texts and options passed in decide which of the two buttons the box has; a button that is
// left out is a null pointer, not a hidden widget.
TEST_F(Dialogs, AlertButtonsFollowTheirTexts)
{
    // Without a cancel text and without a second button: one button reading "cancel".
    OverlayDialog *lone = CommonDialog::showAlertDialog(overlay(), std::nullopt, {.title = QStringLiteral("t")});
    auto *box = qobject_cast<CustomAlertBox *>(lone->content());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->firstButton(), nullptr);
    EXPECT_EQ(box->secondButton(), nullptr);
    EXPECT_EQ(textOf(box->firstButton()), tr("cancel"));
    // A click on the mask leaves an alert open.
    clickMask(lone);
    EXPECT_FALSE(lone->isClosed());
    tap(box->firstButton());
    EXPECT_TRUE(lone->isClosed());

    // CommonDialog.show without the cancel button: one button reading "sure".
    OverlayDialog *sure = CommonDialog::show(overlay(), QStringLiteral("title"), {.isShowCancelBtn = false});
    box = qobject_cast<CustomAlertBox *>(sure->content());
    EXPECT_EQ(box->firstButton(), nullptr);
    ASSERT_NE(box->secondButton(), nullptr);
    EXPECT_EQ(textOf(box->secondButton()), tr("sure"));

    // Opened while the previous dialog is still open; each box is reached through its own dialog,
    // so the two do not mix.
    OverlayDialog *both = CommonDialog::show(overlay(), QStringLiteral("title"),
                                             {.cancel = QStringLiteral("No"), .conform = QStringLiteral("Yes")});
    box = qobject_cast<CustomAlertBox *>(both->content());
    EXPECT_EQ(textOf(box->firstButton()), QStringLiteral("No"));
    EXPECT_EQ(textOf(box->secondButton()), QStringLiteral("Yes"));
}

// One row of the parameterised test: the layout to ask for, and whether the first button calls its
// callback in that layout.
struct LayoutCase {
    bool mobile;
    bool firstCallsItsAction;
};
class AlertLayouts : public Dialogs, public ::testing::WithParamInterface<LayoutCase> {};

// Each callback notes whether the dialog was open when it ran, which fixes the order of acting and
// closing. The first button acts before the close, if it acts at all; the second acts after it.
TEST_P(AlertLayouts, CallbackOrderOfTheTwoButtons)
{
    QStringList events;
    // The callbacks are made before the dialog exists, so they refer to this variable and see the
    // value assigned later. It turns null if the dialog is deleted, which the recorder counts as
    // closed.
    QPointer<OverlayDialog> dialog;
    auto record = [&](const QString &what) {
        // The text is copied because the parameter is gone once record returns; events and dialog
        // live as long as the test.
        return [&, what] { events << what + (dialog && !dialog->isClosed() ? QStringLiteral(":open") : QStringLiteral(":closed")); };
    };
    AlertDialogOptions options{.title = QStringLiteral("<b>x</b>"),
                               .content = QStringLiteral("body"),
                               .button1OnPressed = record(QStringLiteral("one")),
                               .button2Text = QStringLiteral("two"),
                               .button2OnPressed = record(QStringLiteral("two")),
                               .isSameMobileStyle = GetParam().mobile};
    dialog = CommonDialog::showAlertDialog(overlay(), QStringLiteral("one"), options);
    auto *box = qobject_cast<CustomAlertBox *>(dialog->content());
    // Outside text shows as written.
    EXPECT_FALSE(box->findChildren<QLabel *>().isEmpty());
    // Without this flag the loop would pass even if no label carried the title.
    bool sawTitle = false;
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("<b>x</b>")) {
            sawTitle = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(sawTitle);
    tap(box->firstButton());
    EXPECT_TRUE(dialog->isClosed());
    if (GetParam().firstCallsItsAction)
        EXPECT_EQ(events, QStringList{QStringLiteral("one:open")});
    else
        EXPECT_TRUE(events.isEmpty());

    // The same options serve a second dialog, as the first one closed with its first button.
    events.clear();
    dialog = CommonDialog::showAlertDialog(overlay(), QStringLiteral("one"), options);
    tap(qobject_cast<CustomAlertBox *>(dialog->content())->secondButton());
    EXPECT_EQ(events, QStringList{QStringLiteral("two:closed")});
}

// The desktop layout closes without calling the first button's callback; the mobile layout calls
// it.
INSTANTIATE_TEST_SUITE_P(Both, AlertLayouts,
                         ::testing::Values(LayoutCase{false, false}, LayoutCase{true, true}));

// Both buttons only call their callbacks here, so a caller who wants the dialog gone has to close
// it from the callback.
TEST_F(Dialogs, PcAlterDialogButtonsActWithoutClosing)
{
    int confirmed = 0, dismissed = 0;
    OverlayDialog *dialog = showPcAlterDialog(overlay(), QStringLiteral("Delete?"), [&] { ++confirmed; },
                                              {.onDismiss = [&] { ++dismissed; }});
    auto *alter = qobject_cast<PCCommonAlterDialog *>(dialog->content());
    ASSERT_NE(alter, nullptr);
    EXPECT_EQ(textOf(alter->cancelButton()), tr("cancel"));
    EXPECT_EQ(textOf(alter->confirmButton()), tr("sure"));
    tap(alter->cancelButton());
    tap(alter->confirmButton());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(dialog->isClosed());
    // Not closed by the barrier either.
    clickMask(dialog);
    EXPECT_FALSE(dialog->isClosed());
    // The card's size may vary with its content, so limits are checked and not exact numbers.
    EXPECT_LE(alter->width(), 330);
    EXPECT_GE(alter->height(), 200);
    EXPECT_LE(alter->height(), 350);

    // Without onDismiss the cancel button does nothing; hidden, it is absent.
    OverlayDialog *quiet = showPcAlterDialog(overlay(), QStringLiteral("t"), {});
    tap(qobject_cast<PCCommonAlterDialog *>(quiet->content())->cancelButton());
    EXPECT_FALSE(quiet->isClosed());
    OverlayDialog *single = showPcAlterDialog(overlay(), QStringLiteral("t"), {}, {.hiddenCancelBtn = true});
    EXPECT_EQ(qobject_cast<PCCommonAlterDialog *>(single->content())->cancelButton(), nullptr);
}

// Unlike the first button of an alert, both buttons of the sheet close it before their callback
// runs, so a callback may open another dialog without this one still being open.
TEST_F(Dialogs, BottomSheetClosesThenActs)
{
    QStringList events;
    QPointer<OverlayDialog> dialog;
    auto record = [&](const QString &what) {
        return [&, what] { events << what + (dialog && !dialog->isClosed() ? QStringLiteral(":open") : QStringLiteral(":closed")); };
    };
    dialog = BottomSheetDialog::show(overlay(), record(QStringLiteral("confirm")), QStringLiteral("t"), QStringLiteral("c"),
                                     record(QStringLiteral("cancel")));
    // Buttons are looked up by object name here and below; renaming one in the dialog makes the
    // lookup return null.
    auto *ok = dialog->content()->findChild<QWidget *>(QStringLiteral("ok"));
    EXPECT_EQ(textOf(ok), tr("confirm"));
    tap(ok);
    // The first sheet closed with its tap, so the cancel button needs a new one. The recorder
    // follows along, since it refers to the variable and not to the first dialog.
    dialog = BottomSheetDialog::show(overlay(), record(QStringLiteral("confirm")), QStringLiteral("t"), QStringLiteral("c"),
                                     record(QStringLiteral("cancel")));
    auto *cancel = dialog->content()->findChild<QWidget *>(QStringLiteral("cancel"));
    EXPECT_EQ(textOf(cancel), tr("cancel"));
    tap(cancel);
    EXPECT_EQ(events, (QStringList{QStringLiteral("confirm:closed"), QStringLiteral("cancel:closed")}));
}

// Covers the popup with two buttons, the popup with one, and the snack bar, whose only tested
// button is also named "ok" but reads "close".
TEST_F(Dialogs, MyPopUpForms)
{
    int oks = 0, dismissed = 0;
    OverlayDialog *two = showMyPopUp(overlay(), QStringLiteral("OK"), QStringLiteral("No"), QString(),
                                     QStringLiteral("<i>body</i>"), [&] { ++oks; }, {.onDismiss = [&] { ++dismissed; }});
    QWidget *panel = two->content();
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("title")), nullptr);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("content"))->text(), QStringLiteral("<i>body</i>"));
    EXPECT_EQ(panel->width(), 300);
    // The actions do not close it; the cancel button without its own action does.
    tap(panel->findChild<QWidget *>(QStringLiteral("ok")));
    EXPECT_EQ(oks, 1);
    EXPECT_FALSE(two->isClosed());
    tap(panel->findChild<QWidget *>(QStringLiteral("cancel")));
    EXPECT_TRUE(two->isClosed());
    // The close through the cancel button reports itself once; the earlier tap on "ok" did not
    // count as a dismissal.
    EXPECT_EQ(dismissed, 1);

    OverlayDialog *one = showMyPopUp(overlay(), QStringLiteral("OK"), QStringLiteral("No"), QStringLiteral("Title"),
                                     QStringLiteral("body"), {}, {.isOneAction = true});
    EXPECT_EQ(one->content()->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Title"));
    EXPECT_NE(one->content()->findChild<QWidget *>(QStringLiteral("ok")), nullptr);
    // The cancel text "No" was passed, yet isOneAction leaves that button out.
    EXPECT_EQ(one->content()->findChild<QWidget *>(QStringLiteral("cancel")), nullptr);
    EXPECT_GE(one->content()->width(), 200);
    EXPECT_LE(one->content()->width(), 300);
    // Kept 20 from the window's sides.
    EXPECT_EQ(one->options().margins, QMargins(20, 0, 20, 0));

    OverlayDialog *snack = CommonDialog::showImSnackBar(overlay(), QStringLiteral("saved"));
    auto *close = snack->content()->findChild<QWidget *>(QStringLiteral("ok"));
    EXPECT_EQ(textOf(close), tr("close"));
    tap(close);
    EXPECT_TRUE(snack->isClosed());
}

TEST_F(Dialogs, ServiceStoppedDialogRunsItsActionThenCloses)
{
    int acted = 0;
    OverlayDialog *dialog = showStopServiceAlertDialog(overlay(), [&] { ++acted; });
    // The window of 800 leaves room for the full height of 740; the next test uses a lower window,
    // where the card has to shrink.
    EXPECT_EQ(dialog->content()->size(), QSize(560, 740));
    clickMask(dialog);
    EXPECT_FALSE(dialog->isClosed());
    auto *known = dialog->content()->findChild<ThrottleButton *>(QStringLiteral("known"));
    ASSERT_NE(known, nullptr);
    // The clock has not moved since the first tap, so the action must not run twice. Calling onTap
    // directly reaches the button even though the dialog has just closed.
    known->onTap();
    known->onTap();
    EXPECT_EQ(acted, 1);
    EXPECT_TRUE(dialog->isClosed());
}

TEST_F(Dialogs, TheServiceStoppedCardFitsALowWindowWithItsTextsAndButtonWhole)
{
    // The length of the texts decides how they wrap and how much height they need, so the language
    // is fixed.
    engine->translations().setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    engine->root()->resize(980, 710);
    OverlayDialog *dialog = showStopServiceAlertDialog(overlay(), {});
    clock.advanceMs(300);
    QWidget *card = dialog->content();
    // Applies a pending layout now; otherwise the sizes read below could be out of date.
    card->layout()->activate();
    EXPECT_EQ(card->width(), 560);
    EXPECT_EQ(card->height(), 710 - 2 * kStopServiceMargin);
    EXPECT_TRUE(overlay().rect().contains(card->geometry()));

    // The picture gave up the difference; every text and the button lie whole inside the card.
    auto *picture = card->findChild<QWidget *>(QStringLiteral("picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_LT(picture->height(), kStopServicePictureHeight);
    for (QLabel *label : card->findChildren<QLabel *>()) {
        // Empty or hidden labels show nothing that could be cut off.
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        // A label may sit in a nested widget, so its origin is mapped into the card's coordinates
        // before the comparison.
        EXPECT_TRUE(card->rect().contains(QRect(label->mapTo(card, QPoint()), label->size()))) << label->text().toStdString();
        // Lying inside the card is not enough for wrapped text: a label squeezed below the height
        // its width calls for would lose lines.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    auto *known = card->findChild<ThrottleButton *>(QStringLiteral("known"));
    ASSERT_NE(known, nullptr);
    EXPECT_TRUE(card->rect().contains(QRect(known->mapTo(card, QPoint()), known->size())));
    // The button keeps its full size; only the picture may give way.
    EXPECT_EQ(known->size(), QSize(241, 48));
    // Its text is in the accent colour.
    auto *label = known->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), tr("known"));
    // WindowText is the palette role a QLabel draws its text with.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), AppColors::accent);
}

// Value 1 of is_must_update gives a dialog with a cancel button, 2 in the next test one without.
// Both ignore the mask, but this one closes after the address was opened.
TEST_F(Dialogs, AnOptionalUpdateOpensTheAddressOnceAndCloses)
{
    const auto version = fendal::VersionModel::fromJson(
        QJsonObject{{"app_version", "2.0.0"}, {"download_url", "https://example.com/app"}, {"is_must_update", 1}});
    OverlayDialog *dialog = showNewVersionAlertDialog(overlay(), files, version);
    EXPECT_TRUE(dialog->isPermanent());
    EXPECT_EQ(overlay().findDialog(QStringLiteral("new_version")), dialog);
    clickMask(dialog);
    // A permanent dialog also refuses the overlay's general dismissal, which reports false.
    EXPECT_FALSE(overlay().dismiss());
    EXPECT_FALSE(dialog->isClosed());
    auto *now = dialog->content()->findChild<QWidget *>(QStringLiteral("now_update"));
    EXPECT_EQ(textOf(now), tr("now_update"));
    EXPECT_NE(dialog->content()->findChild<QWidget *>(QStringLiteral("cancel_update")), nullptr);
    tap(now);
    // The close may follow after the tap has returned, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog->isClosed(); }, 2000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/app"))});

    // Shown again within a second: a tap is dropped.
    clock.advanceMs(500);
    // This dialog has a new button, yet its tap is dropped as well, so the limit is not kept per
    // button. The cancel button is not subject to it and works within the same second.
    OverlayDialog *again = showNewVersionAlertDialog(overlay(), files, version);
    tap(again->content()->findChild<QWidget *>(QStringLiteral("now_update")));
    // Gives a wrongly accepted tap the chance to open the address before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(again->isClosed());
    tap(again->content()->findChild<QWidget *>(QStringLiteral("cancel_update")));
    EXPECT_TRUE(again->isClosed());
}

// Without a cancel button and without closing after the tap, the user can come back to the dialog
// and start the update again.
TEST_F(Dialogs, AForcedUpdateStaysAfterNowUpdate)
{
    OverlayDialog *dialog = showNewVersionAlertDialog(
        overlay(), files, fendal::VersionModel::fromJson(
                     QJsonObject{{"app_version", "2.0.0"}, {"download_url", "https://example.com/app"}, {"is_must_update", 2}}));
    EXPECT_EQ(dialog->content()->findChild<QWidget *>(QStringLiteral("cancel_update")), nullptr);
    auto *now = dialog->content()->findChild<QWidget *>(QStringLiteral("now_update"));
    tap(now);
    // The second tap falls into the same second and must not open the address again.
    tap(now);
    ASSERT_TRUE(testkit::waitUntil([&] { return !opened.isEmpty(); }, 2000));
    // The wait ends with the first opening; this lets a second one that is still queued show up in
    // the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(dialog->isClosed());
    // A second later the step runs again.
    clock.advanceMs(1001);
    tap(now);
    ASSERT_TRUE(testkit::waitUntil([&] { return opened.size() == 2; }, 2000));
    EXPECT_FALSE(dialog->isClosed());

    // An address the system may not open opens nothing; the forced dialog stays.
    clock.advanceMs(1001);
    // The clock was moved past the limit first, so the count staying at 2 is due to the address
    // and not to a dropped tap.
    OverlayDialog *bad = showNewVersionAlertDialog(overlay(), files, {QStringLiteral("2"), QStringLiteral("file:///bin/sh"),
                                                             QStringLiteral("2")});
    tap(bad->content()->findChild<QWidget *>(QStringLiteral("now_update")));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
