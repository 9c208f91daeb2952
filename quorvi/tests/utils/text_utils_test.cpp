/*
 * Covers the text helpers: telling whether a text is foreign to a language, switching the
 * application language, formatting times and shortening long texts. The language tests set a
 * locale on their own Translations object and pass it to the functions under test. The switch test
 * also brings up storage and an account, then uses callbacks to record the order in which running
 * translations are cancelled, the old language is cleared and the new locale takes effect. The
 * message time test fixes the current time with a manual clock, as "Today" depends on it.
 */
#include "config/fendal.h"
#include "exception/im_error.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "utils/language_checker.h"
#include "utils/language_utils.h"
#include "utils/time_format.h"

#include <gtest/gtest.h>

using namespace quorvi;

namespace {

struct CheckCase {
    const char *name;
    const char *text;
    // True means the text holds something foreign to that language. The order matches the
    // initializers below.
    bool nonEnglish, nonChinese, nonTraditional, nonRussian;
};

class Checkers : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checkers, TellForeignLetters)
{
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(EnglishTextChecker::containsNonEnglishText(text), GetParam().nonEnglish);
    EXPECT_EQ(ChineseTextChecker::containsNonChineseCharacters(text), GetParam().nonChinese);
    EXPECT_EQ(ChineseRuneTextChecker::containsNonTraditionalChineseText(text), GetParam().nonTraditional);
    EXPECT_EQ(RussianTextChecker::containsNonRussianText(text), GetParam().nonRussian);
}

// 我爱你 and 我愛你 differ in one character, and 愛 alone turns the Traditional answer; 你好 has nothing
// that marks it and so counts as not Traditional. Digits, punctuation and emoji are foreign to no
// language. The last character takes two UTF-16 units, so a checker that looked at single units
// would not see it as Chinese.
INSTANTIATE_TEST_SUITE_P(
    Cases, Checkers,
    ::testing::Values(CheckCase{"latin_and_cyrillic", "hello привет", true, true, true, true},
                      CheckCase{"latin_digits_punctuation", "Hello, world 42!", false, true, true, true},
                      CheckCase{"cyrillic_digits", "привет 2024", true, true, true, false},
                      CheckCase{"simplified_only", "我爱你", true, false, true, true},
                      CheckCase{"traditional_marked", "我愛你", true, false, false, true},
                      CheckCase{"han_unlisted", "你好", true, false, true, true},
                      CheckCase{"digits_emoji", "123 😀 !?", false, false, false, false},
                      CheckCase{"han_outside_bmp", "𠀀", true, false, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

class LanguageUtils : public ::testing::Test {
protected:
    void use(const char *locale) { translations.setLocale(AppLocale::fromName(QString::fromLatin1(locale))); }
    // Created anew for each test, so every test starts with no locale set.
    Translations translations;
};

TEST_F(LanguageUtils, ChecksTextAgainstTheCurrentLanguage)
{
    // No locale: the English checker.
    EXPECT_TRUE(isContainNoCurrentLanguage(QStringLiteral("你好"), translations));
    use("vi_VN");
    // Vietnamese has no checker here, so even mixed scripts are not reported.
    EXPECT_FALSE(isContainNoCurrentLanguage(QStringLiteral("你好 hello привет"), translations));
    use("zh_CN");
    // Web addresses are left out before the check, whether they start with www or with a scheme in
    // capitals; the bare Latin word further down is still reported.
    EXPECT_FALSE(isContainNoCurrentLanguage(QStringLiteral("看看 www.example.com 吧"), translations));
    EXPECT_FALSE(isContainNoCurrentLanguage(QStringLiteral("看 HTTPS://example.com/x"), translations));
    EXPECT_TRUE(isContainNoCurrentLanguage(QStringLiteral("看 example"), translations));
    use("zh_TW");
    EXPECT_TRUE(isContainNoCurrentLanguage(QStringLiteral("我爱你"), translations));
    use("ru_RU");
    EXPECT_FALSE(isContainNoCurrentLanguage(QStringLiteral("привет"), translations));
}

TEST_F(LanguageUtils, NamesAndChecksLanguageTypes)
{
    // Loads the texts from which the language names are looked up.
    translations.installBuiltIn();
    use("en_US");
    EXPECT_EQ(currentText(1, translations), QStringLiteral("English"));
    EXPECT_EQ(currentText(3, translations), QStringLiteral("Russian"));
    // An unknown type falls back to English.
    EXPECT_EQ(currentText(99, translations), QStringLiteral("English"));
    EXPECT_TRUE(isCheck(1, translations));
    // Type 7 is ticked together with type 1 while en_US is current.
    EXPECT_TRUE(isCheck(7, translations));
    EXPECT_FALSE(isCheck(2, translations));
    use("ru_RU");
    EXPECT_TRUE(isCheck(3, translations));
    EXPECT_EQ(languageTypeLocale(0), QStringLiteral("zh_CN"));
    EXPECT_EQ(languageTypeLocale(4), QStringLiteral("vi_VN"));
}

// The open chat as the switch sees it: a translation in flight whose result the cancel drops.
struct TranslatingPane {
    void cancelTranslate() { inFlight.reset(); }
    // The result arriving: shown only when nobody cancelled it.
    void arrive(const QString &text)
    {
        // An empty inFlight means that the translation was cancelled, and the late result is
        // ignored.
        if (inFlight)
            shown = text;
        inFlight.reset();
    }
    std::optional<QString> inFlight;
    QString shown;
};

// Follows one switch from en_US to Russian (type 3), then repeats it. The first must cancel, clear
// and only then apply the locale; the second must leave everything running.
TEST(LanguageSwitch, DropsRunningTranslationsAndClearsTheOldLanguagesBeforeTheLocaleApplies)
{
    testkit::await(fendal::Storage::getInstance());
    Translations translations;
    translations.installBuiltIn();
    translations.setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    // Without an account object the switch throws instead of changing just the locale.
    EXPECT_THROW(testkit::await(chooseLanguage(3, nullptr, translations, {})), std::exception);
    const std::unique_ptr<fendal::Fendal> main = testkit::await(fendal::Fendal::initialize(
        {}, fendal::PubNubConfig{}, fendal::ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
    fendal::LoginUserData &account = main->user().loginUser();
    account.setLastLanguage(QStringLiteral("en"));
    account.setLastCountryCode(QStringLiteral("US"));

    TranslatingPane chat;
    TranslatingPane *pane = &chat;
    pane->inFlight = QStringLiteral("hello");
    QStringList cleared;
    // Optional, so that a callback that never ran differs from one that saw some locale.
    std::optional<AppLocale> localeWhileClearing;
    // The first part cancels translations, the second clears a language. The second is a coroutine
    // that reaches its captures through the lambda object, so parts must live until await()
    // returns.
    LanguageSwitchParts parts{[pane] { pane->cancelTranslate(); }, [&](QString language) -> QCoro::Task<> {
                                  cleared << language;
                                  localeWhileClearing = translations.locale();
                                  co_return;
                              }};

    testkit::await(chooseLanguage(3, main.get(), translations, parts));
    // The result comes in after the switch, when the cancel has already emptied inFlight, so
    // nothing may be shown.
    pane->arrive(QStringLiteral("Hello (en)"));
    EXPECT_TRUE(pane->shown.isEmpty());
    EXPECT_EQ(cleared, QStringList{QStringLiteral("en_US")});
    ASSERT_TRUE(localeWhileClearing);
    // Still US during the clearing, which proves that the locale changed afterwards.
    EXPECT_EQ(localeWhileClearing->countryCode, QStringLiteral("US"));
    EXPECT_EQ(account.language(), QStringLiteral("ru"));
    EXPECT_EQ(account.lastLanguage(), QStringLiteral("ru"));
    EXPECT_EQ(account.countryCode(), QStringLiteral("RU"));
    EXPECT_EQ(account.lastCountryCode(), QStringLiteral("RU"));
    EXPECT_TRUE(isCheck(3, translations));
    // Compared with the table entry, so rewording the translation does not break the test.
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")),
              TranslationService::keys().value(QStringLiteral("ru_RU")).value(QStringLiteral("cancel")));

    // The same country again: what runs goes on and nothing is cleared.
    pane->inFlight = QStringLiteral("привет");
    // The last country is already RU, so neither callback runs: the translation arrives and the
    // cleared list keeps its one entry.
    testkit::await(chooseLanguage(3, main.get(), translations, parts));
    pane->arrive(QStringLiteral("Привет"));
    EXPECT_EQ(pane->shown, QStringLiteral("Привет"));
    EXPECT_EQ(cleared.size(), 1);
}

// Each step replaces one token once, the two-digit form before the one-digit form. In "DD/dd" the
// padded day takes DD and gives 05, then the plain day takes the first d of dd, leaving "05/5d".
TEST(TimeFormat, ReplacesEachTokenAtItsFirstOccurrence)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(9, 7, 2));
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("yyyy/MM/dd hh:mm")), QStringLiteral("2024/03/05 09:07"));
    // Case separates M for the month from m for the minutes, and single letters give no leading
    // zero.
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("yy-M-d H:m:s")), QStringLiteral("24-3-5 9:7:2"));
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("hh:mm")), QStringLiteral("09:07"));
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("YYYY DD HH")), QStringLiteral("2024 05 09"));
    // A step's two spellings: whichever stands first is replaced, once.
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("DD/dd")), QStringLiteral("05/5d"));
    // Both letters belong to the same step; h stands first and uses it up, so H stays as text.
    EXPECT_EQ(TimeFormatMixin::stringFrom(at, QStringLiteral("h H")), QStringLiteral("9 H"));
    const qint64 seconds = at.toSecsSinceEpoch();
    EXPECT_EQ(IMTimeFormat::fromInt(seconds), QStringLiteral("2024-03-05 09:07:02"));
    // The value is in whole seconds, and the round trip is exact because the time has no
    // milliseconds.
    EXPECT_EQ(TimeFormatMixin::dateFromInt(seconds), at);
}

TEST(TimeFormat, MessageTimes)
{
    const QDateTime noon(QDate(2024, 3, 6), QTime(12, 0));
    // The clock takes microseconds, hence the factor of 1000. It is not passed to the functions
    // below, so it has to stay alive while they ask for the current time.
    fendal::ManualClock clock(noon.toMSecsSinceEpoch() * 1000);
    Translations translations;
    translations.installBuiltIn();
    translations.setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    // Message tokens count units of 100 nanoseconds, 10,000 to a millisecond.
    const auto token = [](const QDateTime &t) { return t.toMSecsSinceEpoch() * 10000; };

    EXPECT_EQ(getMessageTimeViewDay(token(QDateTime(QDate(2024, 3, 6), QTime(0, 1))), translations), QStringLiteral("Today"));
    // Little more than twelve hours before noon, yet no longer "Today": the calendar day decides,
    // not the time passed.
    EXPECT_EQ(getMessageTimeViewDay(token(QDateTime(QDate(2024, 3, 5), QTime(23, 59))), translations), QStringLiteral("5/3/2024"));
    EXPECT_EQ(getMessageTimeHM(token(QDateTime(QDate(2024, 3, 6), QTime(9, 5)))), QStringLiteral("9:05"));
    EXPECT_EQ(getTimeHMByDate(QDateTime(QDate(2024, 3, 6), QTime(14, 30))), QStringLiteral("14:30"));
    // This one takes plain seconds, not a token. The hour is not padded, so midnight reads 0:00.
    EXPECT_EQ(getTimeHMByTimestamp(QDateTime(QDate(2024, 3, 6), QTime(0, 0)).toSecsSinceEpoch()), QStringLiteral("0:00"));
}

TEST(TextUtils, EllipsisCutsLongTextsOnly)
{
    EXPECT_EQ(ellipsis(QStringLiteral("abcd"), 3), QStringLiteral("abc…"));
    // A text exactly as long as the limit is left whole.
    EXPECT_EQ(ellipsis(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    // Each emoji takes two UTF-16 units, so a limit of 2 counted in units would keep one; whole
    // characters are counted.
    EXPECT_EQ(ellipsis(QStringLiteral("😀😀😀😀"), 2), QStringLiteral("😀😀…"));
}

} // namespace
