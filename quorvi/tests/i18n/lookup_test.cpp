/*
 * Checks how a key becomes shown text: which table answers for a locale, how arguments fill the
 * placeholders, and how pieces are joined into a phrase. Lookups try the locale's own table, then
 * another table of the same language, and end with the key itself. The order in which tables are
 * installed matters, so the tests install theirs in a fixed sequence before asking. The filling
 * tests call a free function and need no tables, while the joining tests build their own
 * translations for the locale of the case.
 */
#include "i18n/translations.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quorvi;

namespace {

// Each test gets a new Translations with the built-in tables and no locale, so tables added by one
// test are not seen by another.
class Lookup : public ::testing::Test {
protected:
    void SetUp() override { translations.installBuiltIn(); }
    void use(const QString &locale) { translations.setLocale(AppLocale::fromName(locale)); }

    Translations translations;
};

// The built-in tables are installed and hold "cancel", but without a locale none of them is asked.
TEST_F(Lookup, BeforeALocaleIsSetEveryKeyShowsItself)
{
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("cancel"));
}

TEST_F(Lookup, FollowsTheFallbackChain)
{
    const auto &builtIn = TranslationService::keys();
    use(QStringLiteral("en_US"));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(translations.tr(QStringLiteral("no table holds this")), QStringLiteral("no table holds this"));
    // A key that "en_US" lacks shows as itself.
    EXPECT_EQ(translations.tr(QStringLiteral("Add frequently used phrases for quick replies")),
              QStringLiteral("Add frequently used phrases for quick replies"));

    // No "zh_CN" table: the language's table, "zh_TW", answers.
    use(QStringLiteral("zh_CN"));
    // Checked first so that a key dropped from the table shows up as that, and not as a wrong
    // fallback.
    ASSERT_TRUE(builtIn.value(QStringLiteral("zh_TW")).contains(QStringLiteral("cancel")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), builtIn.value(QStringLiteral("zh_TW")).value(QStringLiteral("cancel")));

    // A Russian locale with a region that has no table: the language part decides, and "ru_RU"
    // answers.
    use(QStringLiteral("ru_US"));
    ASSERT_TRUE(builtIn.value(QStringLiteral("ru_RU")).contains(QStringLiteral("cancel")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), builtIn.value(QStringLiteral("ru_RU")).value(QStringLiteral("cancel")));
    // A key the Russian table lacks does not fall through to English.
    EXPECT_EQ(translations.tr(QStringLiteral("key only in english")), QStringLiteral("key only in english"));
}

TEST_F(Lookup, LaterTableOfTheSameLanguageCountsAndATableKeepsItsPlace)
{
    // A made-up language, so that no built-in table can answer in place of these two.
    translations.install(QStringLiteral("xx_AA"), {{QStringLiteral("k"), QStringLiteral("from AA")}});
    translations.install(QStringLiteral("xx_BB"), {{QStringLiteral("k"), QStringLiteral("from BB")}});
    // Neither table is named "xx_CC", and both share its language; the one installed last answers,
    // hence "from BB".
    use(QStringLiteral("xx_CC"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("from BB"));
    // Replacing AA keeps it first: BB still counts.
    translations.install(QStringLiteral("xx_AA"), {{QStringLiteral("k"), QStringLiteral("new AA")}});
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("from BB"));
    // An exact name comes before the order of installing: "xx_AA" now answers with its replaced
    // text, although "xx_BB" stands later.
    use(QStringLiteral("xx_AA"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("new AA"));
    // A table named by the language alone is the last resort.
    translations.install(QStringLiteral("yy"), {{QStringLiteral("k"), QStringLiteral("plain yy")}});
    // No table named "yy_" with a region exists, so the search gets as far as "yy".
    use(QStringLiteral("yy_ZZ"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("plain yy"));
}

// The texts are UTF-8 literals. When there are fewer arguments than placeholders, the expected
// text still holds the unfilled "%s".
struct FillCase {
    const char *text;
    QStringList args;
    const char *expected;
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, FillsTheFirstRemainingPlaceholderPerArgument)
{
    EXPECT_EQ(fillPlaceholders(QString::fromUtf8(GetParam().text), GetParam().args), QString::fromUtf8(GetParam().expected));
}

// One argument for two placeholders leaves the second as it is, and a third argument is dropped.
// In "%s/%s" the first argument is itself "%s": it is put in and passed over, so "B" goes to the
// second placeholder and gives "%s/B", not "B/%s". "@time" is not filled by position.
INSTANTIATE_TEST_SUITE_P(Cases, Fill,
                         ::testing::Values(FillCase{"%s and %s", {QStringLiteral("A")}, "A and %s"},
                                           FillCase{"%s and %s", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, "A and B"},
                                           FillCase{"%s/%s", {QStringLiteral("%s"), QStringLiteral("B")}, "%s/B"},
                                           FillCase{"at @time", {QStringLiteral("x")}, "at @time"},
                                           FillCase{"none", {}, "none"}));

TEST_F(Lookup, ArgumentsFillTheTranslatedText)
{
    use(QStringLiteral("en_US"));
    // The English text has two placeholders and gets one argument, so "Ann" takes the first and
    // the second stays visible.
    EXPECT_EQ(translations.trArgs(QStringLiteral("agree_first_chat_msg_notify2"), {QStringLiteral("Ann")}),
              QStringLiteral("Ann has accepted %s's friend request, you can start chatting now~"));
}

// ---- joining pieces of a phrase ----

struct JoinCase {
    // Used as the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    const char *locale;
    // A piece "@key" is the key's text in the case's language; any other is taken as it stands.
    std::vector<const char *> pieces;
    const char *expected;
    // Chooses joinList, which puts a separator between names, over joinWords. It comes last with a
    // default so that the word cases can leave it out.
    bool list = false;
};

// Does not derive from Lookup, as the locale comes from the parameter; the test sets up its own
// Translations.
class JoinWords : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinWords, PutsABlankWhereTheLanguageSeparatesWords)
{
    const JoinCase &c = GetParam();
    Translations translations;
    translations.installBuiltIn();
    // Must come before the pieces are built, because the "@" pieces are translated with the locale
    // in force at that moment.
    translations.setLocale(AppLocale::fromName(QString::fromLatin1(c.locale)));
    QStringList pieces;
    for (const char *piece : c.pieces) {
        const QString text = QString::fromUtf8(piece);
        // Drops the "@" and looks up the rest: "@number_of_members" asks for "number_of_members".
        // A piece that should really begin with "@" can therefore not be written as a case.
        pieces << (text.startsWith(QLatin1Char('@')) ? translations.tr(text.mid(1)) : text);
    }
    EXPECT_EQ(c.list ? translations.joinList(pieces) : translations.joinWords(pieces), QString::fromUtf8(c.expected));
}

// In "headCountEn" neither piece brings a blank, so one is put between them, while Chinese gets
// none. In "invitedEn" the texts " invited " and " to the group" carry their own blanks and these
// stay single. In "namesEn" the empty name vanishes with its separator. In "forwardOneEn" the two
// blanks around the empty count become one, and in "forwardSomeZh" the blanks given as pieces are
// kept although Chinese adds none itself. In "punctuationEn" the only blank falls between ":" and
// "(".
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinWords,
    ::testing::Values(
        // The room's head count.
        JoinCase{"headCountEn", "en_US", {"2", "@number_of_members"}, "2 Number of members"},
        JoinCase{"headCountZh", "zh_TW", {"2", "@number_of_members"}, "2成員人數"},
        JoinCase{"headCountRu", "ru_RU", {"12", "@number_of_members"}, "12 Число участников"},
        JoinCase{"headCountVi", "vi_VN", {"12", "@number_of_members"}, "12 Số thành viên"},
        // A group's system line: who removed whom.
        JoinCase{"removedEn", "en_US", {"Carla Rossi", "@have", "Nguyễn Văn An", "@remove"}, "Carla Rossi Have Nguyễn Văn An Remove"},
        JoinCase{"removedZh", "zh_TW", {"Carla Rossi", "@have", "Nguyễn Văn An", "@remove"}, "Carla Rossi將Nguyễn Văn An移除"},
        JoinCase{"removedRu", "ru_RU", {"Carla Rossi", "@have", "Nguyễn Văn An", "@remove"}, "Carla Rossi — Nguyễn Văn An удалён(а) из группы"},
        JoinCase{"removedVi", "vi_VN", {"Carla Rossi", "@have", "Nguyễn Văn An", "@remove"}, "Carla Rossi — Nguyễn Văn An đã bị xóa khỏi nhóm"},
        // Texts that bring their own blanks get no second one.
        JoinCase{"invitedEn", "en_US", {"Carla", "@invitation", "You, Bob Johnson", "@group_chat_joined"},
                 "Carla invited You, Bob Johnson to the group"},
        JoinCase{"invitedZh", "zh_TW", {"Carla", "@invitation", "你,王伟", "@group_chat_joined"}, "Carla邀請你,王伟加入群組"},
        JoinCase{"invitedRu", "ru_RU", {"Carla", "@invitation", "Вы", "@group_chat_joined"}, "Carla пригласил(а) Вы в группу"},
        JoinCase{"namesEn", "en_US", {"You", "Bob Johnson", "", "王伟"}, "You, Bob Johnson, 王伟", true},
        JoinCase{"namesZh", "zh_TW", {"你", "Bob Johnson", "王伟"}, "你,Bob Johnson,王伟", true},
        JoinCase{"namesVi", "vi_VN", {"Bạn", "Bob Johnson"}, "Bạn, Bob Johnson", true},
        // A rate and a heading made of a name and a word.
        JoinCase{"diamondEn", "en_US", {"1", "@colored_Diamond"}, "1 Colored Diamond"},
        JoinCase{"diamondZh", "zh_TW", {"1", "@colored_Diamond"}, "1彩鑽"},
        JoinCase{"descriptionEn", "en_US", {"周末登山队 Weekend Hikers", "@group_chat_description"},
                 "周末登山队 Weekend Hikers Group description"},
        JoinCase{"descriptionZh", "zh_TW", {"周末登山队 Weekend Hikers", "@group_chat_description"}, "周末登山队 Weekend Hikers群組描述"},
        JoinCase{"descriptionRu", "ru_RU", {"Книжный клуб", "@group_chat_description"}, "Книжный клуб Описание группы"},
        // The forward dialog's title: the blanks the phrase holds stay single, an empty count goes.
        JoinCase{"forwardOneEn", "en_US", {"@pop_transpond", " ", "", " ", "@message"}, "Forward Messages"},
        JoinCase{"forwardSomeEn", "en_US", {"@pop_transpond", " ", "3", " ", "@message"}, "Forward 3 Messages"},
        JoinCase{"forwardSomeZh", "zh_TW", {"@pop_transpond", " ", "3條", " ", "@message"}, "轉發 3條 訊息"},
        JoinCase{"forwardOneZh", "zh_TW", {"@pop_transpond", " ", "", " ", "@message"}, "轉發 訊息"},
        // Punctuation takes no blank before it, an opening one none after it.
        JoinCase{"punctuationEn", "en_US", {"@meeting", ":", "(", "A", ")"}, "Meeting: (A)"},
        JoinCase{"nothing", "en_US", {"", ""}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
