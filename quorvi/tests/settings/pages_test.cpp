/*
 * Drives the settings tab's language, line, version and wallet pages with clicks against a test
 * server, and checks what is left in widgets, controller values, storage and toasts. A test that
 * needs special server answers puts them in place first, then calls open(), fetches a page by its
 * stack index with pageOf and clicks its rows. Where an effect comes through the event loop,
 * settle() or waitUntil() stands between the action and its check. A line switch lasts two seconds
 * of clock time, which a ManualClock supplies without real waiting.
 */
#include "settings_fixture.h"

#include "features/settings/language/pc_language_view.h"
#include "features/settings/line/pc_switch_line_view.h"
#include "features/settings/version/pc_version_view.h"
#include "i18n/translations.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "network/api/system_api.h"
#include "storage/storage.h"
#include "util/clock.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QStackedWidget>

namespace settingstest {
namespace {

QStringList titles(const QList<SettingItem *> &rows)
{
    QStringList out;
    for (SettingItem *row : rows)
        out << row->params().title;
    return out;
}

// Returns the flags in row order, so comparing the whole list also catches a second ticked row.
QList<bool> ticks(const QList<SettingItem *> &rows)
{
    QList<bool> out;
    for (SettingItem *row : rows)
        out << row->params().ticked;
    return out;
}

class SettingsPagesTest : public SettingsTest {
protected:
    void SetUp() override
    {
        // Removed before the base set-up runs, so nothing started there can pick up a line stored
        // by an earlier run.
        fendal::Storage::remove(MeController::kLineOriginKey);
        fendal::Storage::remove(MeController::kLineLabelKey);
        SettingsTest::SetUp();
    }
    void TearDown() override
    {
        // A test that picks a line writes both keys to storage; clearing them here keeps that
        // choice from reaching later tests.
        fendal::Storage::remove(MeController::kLineOriginKey);
        fendal::Storage::remove(MeController::kLineLabelKey);
        SettingsTest::TearDown();
    }
    // Call this before open(): the list is requested once, and the answer has to be in place by
    // then.
    void setLines(const QJsonArray &lines) { catalogue->setData(fendal::SystemApi::networkLinkPath, QJsonObject{{"networklink", lines}}); }
};

TEST_F(SettingsPagesTest, TheTabBuildsTheLanguageLineVersionAndInformationPages)
{
    PcMainSettingPage *tab = open();
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(pageOf<PCLanguageView>(tab, 3), nullptr);
    EXPECT_NE(pageOf<PCSwitchLineView>(tab, 4), nullptr);
    EXPECT_NE(pageOf<PCVersionView>(tab, 5), nullptr);
    EXPECT_NE(pageOf<PCVersionBuildView>(tab, 7), nullptr);
    EXPECT_NE(pageOf<PcInformationView>(tab, 9), nullptr);
    // The stack follows the observable at once, so no settle() is needed before reading the index.
    me().pageIndex.set(3);
    EXPECT_EQ(tab->pageArea()->currentIndex(), 3);
}

struct TickCase {
    const char *locale;   // "" : none
    QList<bool> ticked;
};
class LanguageTicks : public SettingsPagesTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(LanguageTicks, FourRowsEnglishFirstAndOnlyTheActiveOneTicked)
{
    PcMainSettingPage *tab = open();
    const QString locale = QString::fromLatin1(GetParam().locale);
    // The empty case leaves the translations without a chosen locale, and its expected ticks show
    // that English counts as active then.
    if (!locale.isEmpty())
        engine->translations().setLocale(AppLocale::fromName(locale));
    settle(10);
    auto *page = pageOf<PCLanguageView>(tab, 3);
    ASSERT_NE(page, nullptr);
    const QList<SettingItem *> rows = page->list()->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(titles(rows), (QStringList{tr("settingLanguageEnglish"), tr("settingLanguageChineseTW"),
                                         tr("settingLanguageRU"), tr("settingLanguageVI")}));
    // English is not a fallback for an unlisted locale: fr_FR ticks nothing. The region matters
    // too, since zh_TW ticks the second row while zh_CN ticks none.
    EXPECT_EQ(ticks(rows), GetParam().ticked);
    EXPECT_FALSE(rows.last()->params().showDivider);
    EXPECT_TRUE(rows.first()->params().showDivider);
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageTicks,
                         ::testing::Values(TickCase{"", {true, false, false, false}},
                                           TickCase{"en_US", {true, false, false, false}},
                                           TickCase{"zh_TW", {false, true, false, false}},
                                           TickCase{"vi_VN", {false, false, false, true}},
                                           TickCase{"zh_CN", {false, false, false, false}},
                                           TickCase{"fr_FR", {false, false, false, false}}));

TEST_F(SettingsPagesTest, ATapOnALanguageStoresItAndRetranslatesTheWindow)
{
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCLanguageView>(tab, 3);
    ASSERT_NE(page, nullptr);
    // Read before the tap, because tr() answers in the current language; read afterwards it would
    // be the Russian text, and the inequality check below could not hold.
    const QString englishRu = tr("settingLanguageRU");
    click(page->list()->rows().at(2));
    // The switch clears the old language's stored translations on the stores' thread first.
    ASSERT_TRUE(testkit::waitUntil([&] {
        // The locale is optional, so it is tested before its language code is read.
        const auto shown = engine->translations().locale();
        return shown && shown->languageCode == QLatin1String("ru");
    }));
    const auto locale = engine->translations().locale();
    ASSERT_TRUE(locale.has_value());
    EXPECT_EQ(locale->languageCode, "ru");
    EXPECT_EQ(main().user().loginUser().lastCountryCode(), "RU");
    // Fetched again because the switch rebuilds the rows; pointers taken before the tap must not
    // be used here.
    const QList<SettingItem *> rows = page->list()->rows();
    EXPECT_EQ(ticks(rows), (QList<bool>{false, false, true, false}));
    // The row's name is now in Russian (the rows were rebuilt with the new table).
    EXPECT_EQ(rows.at(2)->params().title, tr("settingLanguageRU"));
    EXPECT_NE(rows.at(2)->params().title, englishRu);
    auto *title = page->findChild<QLabel *>(QStringLiteral("settingsBarTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), tr("settingLanguage"));
}

// The routed view offers the same four languages as the tab's page, but its rows lead on with an
// arrow where the page shows a tick.
TEST_F(SettingsPagesTest, TheLanguageRouteShowsTheListWithArrows)
{
    open();
    ASSERT_TRUE(engine->router()->toNamed(RoutePages::language));
    settle(20);
    auto *view = owner->window()->findChild<LanguageView *>();
    ASSERT_NE(view, nullptr);
    const QList<SettingItem *> rows = view->list()->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.first()->params().showArrow);
    EXPECT_FALSE(rows.first()->params().showCheckBox);
}

TEST_F(SettingsPagesTest, TheServersLinesAreListedAndTheStoredOneChosen)
{
    setLines(QJsonArray{QJsonObject{{"name", "line_a"}, {"customOrigin", "a.example.com"}},
                        QJsonObject{{"customOrigin", "b.example.com"}}, QJsonObject{{"name", "<b>x</b>"}}});
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCSwitchLineView>(tab, 4);
    ASSERT_NE(page, nullptr);
    // The result is dropped on purpose: on a timeout the size assertion below fails and reports
    // the actual count.
    testkit::waitUntil([&] { return page->rows().size() == 3; }, 2000);
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_EQ(server.requests(fendal::SystemApi::networkLinkPath).size(), 1);
    // A nameless line is shown as "default"; a name with markup stays text.
    EXPECT_EQ(page->rows().at(1)->title(), tr("default"));
    EXPECT_EQ(page->rows().at(2)->title(), "<b>x</b>");
    // A QLabel left on its default format would detect the tags and render the name as bold text.
    EXPECT_EQ(page->rows().at(2)->titleLabel()->textFormat(), Qt::PlainText);
    // Nothing stored: the translated "default" is compared, which no name equals.
    for (CommonSingleChooseItem *row : page->rows())
        EXPECT_FALSE(row->isChosen());

    // Created before the tap, so the switch's delay runs on this clock and moves only with
    // advanceMs().
    fendal::ManualClock clock;
    click(page->rows().at(0));
    settle(10);
    EXPECT_EQ(fendal::Storage::getString(MeController::kLineLabelKey), "line_a");
    EXPECT_EQ(fendal::Storage::getString(MeController::kLineOriginKey), "a.example.com");
    // Storage, the controller's value and the row's mark all change at the tap; only the closing
    // toast and the end of the loading overlay wait for the delay.
    EXPECT_EQ(me().lineLabel.value(), "line_a");
    EXPECT_TRUE(engine->overlay().isLoadingShown());
    EXPECT_TRUE(page->rows().at(0)->isChosen());
    // Checks the exact edge: at 1999 ms the toast must still be missing, and one more millisecond
    // makes 2000 and completes the switch.
    clock.advanceMs(1999);
    settle(10);
    EXPECT_FALSE(toasts().contains(tr("switch_done")));
    clock.advanceMs(1);
    settle(10);
    EXPECT_TRUE(toasts().contains(tr("switch_done")));
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // The same line again: nothing changes, no overlay.
    click(page->rows().at(0));
    settle(10);
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // A nameless line is stored as "default"; markup in a name stays text.
    click(page->rows().at(1));
    settle(10);
    EXPECT_EQ(fendal::Storage::getString(MeController::kLineLabelKey), "default");
    EXPECT_EQ(fendal::Storage::getString(MeController::kLineOriginKey), "b.example.com");
    // Lets the second switch run out its 2000 ms, so that no delay is pending when the clock and
    // the window go away.
    clock.advanceMs(2000);
    settle(10);
}

// The refused line is tapped first, while storage is still empty from SetUp. An empty origin
// afterwards therefore proves that nothing was written, which could not be told after a successful
// switch.
TEST_F(SettingsPagesTest, ALineWithoutOriginStoresTheDefaultAndABadOriginIsRefused)
{
    setLines(QJsonArray{QJsonObject{{"name", "plain"}}, QJsonObject{{"name", "evil"}, {"customOrigin", "evil.com/path?x=1"}}});
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCSwitchLineView>(tab, 4);
    testkit::waitUntil([&] { return page->rows().size() == 2; }, 2000);
    ASSERT_EQ(page->rows().size(), 2);
    fendal::ManualClock clock;
    click(page->rows().at(1));
    settle(10);
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_TRUE(fendal::Storage::getString(MeController::kLineOriginKey).isEmpty());
    click(page->rows().at(0));
    settle(10);
    // A line without its own origin stores the configured one rather than an empty string, and the
    // controller's value agrees with storage.
    EXPECT_EQ(fendal::Storage::getString(MeController::kLineOriginKey), fendal::Settings::current().pubnubOrigin);
    EXPECT_EQ(me().lineOrigin.value(), fendal::Settings::current().pubnubOrigin);
    clock.advanceMs(2000);
    settle(10);
}

TEST_F(SettingsPagesTest, ALongLineNameIsCutWithoutWideningThePage)
{
    const QString name(100'000, QLatin1Char('n'));
    setLines(QJsonArray{QJsonObject{{"name", name}, {"customOrigin", "a.example.com"}}});
    PcMainSettingPage *tab = open();
    auto *page = pageOf<PCSwitchLineView>(tab, 4);
    // The page is made current so that it gets a real layout; the width checks below depend on it.
    me().pageIndex.set(4);
    testkit::waitUntil([&] { return page->rows().size() == 1; }, 2000);
    ASSERT_EQ(page->rows().size(), 1);
    settle(10);
    // title() keeps all 100,000 characters while the label holds a shortened text ending in an
    // ellipsis (U+2026), so code that needs the name must not read it from the label.
    EXPECT_EQ(page->rows().first()->title(), name);
    EXPECT_LT(page->minimumSizeHint().width(), 800);
    EXPECT_LE(page->rows().first()->width(), page->width());
    EXPECT_TRUE(page->rows().first()->titleLabel()->text().endsWith(QChar(0x2026)));
}

TEST_F(SettingsPagesTest, AFailingLineListShowsNothing)
{
    catalogue->setStatus(fendal::SystemApi::networkLinkPath, 500, QStringLiteral("down"));
    PcMainSettingPage *tab = open();
    // A fixed wait, because the list is empty from the start: waiting for emptiness would succeed
    // before the error reply had arrived.
    settle(100);
    auto *page = pageOf<PCSwitchLineView>(tab, 4);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(toasts().isEmpty());
}

// Needs no window, as the check depends on its argument alone. A single label such as "a" passes;
// a scheme, path, port, blank, user part, leading hyphen or empty label each fails.
TEST(SettingsLineOrigin, OnlyBareHostNamesAreTaken)
{
    for (const char *good : {"ps.pndsn.com", "a", "line-2.example.org"})
        EXPECT_TRUE(MeController::isBareHost(QString::fromLatin1(good))) << good;
    for (const char *bad : {"", "https://a.com", "a.com/x", "a.com:80", "a b", "-a.com", "a..com", "user@a.com"})
        EXPECT_FALSE(MeController::isBareHost(QString::fromLatin1(bad))) << bad;
}

TEST_F(SettingsPagesTest, TheVersionPagesShowTheVersionAndTheBuild)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    PcMainSettingPage *tab = open();
    auto *version = pageOf<PCVersionView>(tab, 5);
    auto *build = pageOf<PCVersionBuildView>(tab, 7);
    ASSERT_NE(version, nullptr);
    ASSERT_NE(build, nullptr);
    me().buildNumber = QStringLiteral("45");
    EXPECT_EQ(version->item()->titleText()->text(), "v1.2.3");
    EXPECT_EQ(version->versionToast(), QStringLiteral("当前版本1.2.3.45"));
    me().pageIndex.set(5);
    settle(10);
    click(version->item()->button());
    settle(10);
    EXPECT_TRUE(toasts().contains(QStringLiteral("当前版本1.2.3.45")));

    ASSERT_NE(build->item(), nullptr);
    EXPECT_EQ(build->item()->titleText()->text(), "1.2.3");
    // An empty version removes the build page's row altogether, while the version page keeps its
    // row with the bare prefix "v". Callers of build->item() must therefore expect null.
    me().versionText.set(QString());
    EXPECT_EQ(build->item(), nullptr);
    EXPECT_EQ(version->item()->titleText()->text(), "v");
    // The application version belongs to the whole process, so it is cleared for the tests that
    // follow.
    QCoreApplication::setApplicationVersion(QString());
}

TEST_F(SettingsPagesTest, TheWalletBadgeShowsFromOneAndTheRowOpensTheWalletPage)
{
    PcMainSettingPage *tab = open();
    auto *info = pageOf<PcInformationView>(tab, 9);
    ASSERT_NE(info, nullptr);
    // The badge exists only while the count is above zero; at zero badge() is null, not a hidden
    // label.
    EXPECT_EQ(info->badge(), nullptr);
    me().walletUnreadCount.set(3);
    ASSERT_NE(info->badge(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(info->badge())->text(), "3");
    me().walletUnreadCount.set(0);
    EXPECT_EQ(info->badge(), nullptr);
    me().pageIndex.set(9);
    settle(10);
    click(info->item()->button());
    settle(10);
    // The row does not open a window of its own: it moves the tab's page index from 9 to 1.
    EXPECT_EQ(me().pageIndex.value(), 1);
}

} // namespace
} // namespace settingstest
