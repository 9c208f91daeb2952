#include "i18n/translations.h"

#include <gtest/gtest.h>

using namespace quorvi;

namespace {

class Lookup : public ::testing::Test {
protected:
    void SetUp() override { translations.installBuiltIn(); }
    void use(const QString &locale) { translations.setLocale(AppLocale::fromName(locale)); }

    Translations translations;
};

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
    ASSERT_TRUE(builtIn.value(QStringLiteral("zh_TW")).contains(QStringLiteral("cancel")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), builtIn.value(QStringLiteral("zh_TW")).value(QStringLiteral("cancel")));

    use(QStringLiteral("ru_US"));
    ASSERT_TRUE(builtIn.value(QStringLiteral("ru_RU")).contains(QStringLiteral("cancel")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), builtIn.value(QStringLiteral("ru_RU")).value(QStringLiteral("cancel")));
    // A key the Russian table lacks does not fall through to English.
    EXPECT_EQ(translations.tr(QStringLiteral("key only in english")), QStringLiteral("key only in english"));
}

TEST_F(Lookup, LaterTableOfTheSameLanguageCountsAndATableKeepsItsPlace)
{
    translations.install(QStringLiteral("xx_AA"), {{QStringLiteral("k"), QStringLiteral("from AA")}});
    translations.install(QStringLiteral("xx_BB"), {{QStringLiteral("k"), QStringLiteral("from BB")}});
    use(QStringLiteral("xx_CC"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("from BB"));
    // Replacing AA keeps it first: BB still counts.
    translations.install(QStringLiteral("xx_AA"), {{QStringLiteral("k"), QStringLiteral("new AA")}});
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("from BB"));
    use(QStringLiteral("xx_AA"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("new AA"));
    // A table named by the language alone is the last resort.
    translations.install(QStringLiteral("yy"), {{QStringLiteral("k"), QStringLiteral("plain yy")}});
    use(QStringLiteral("yy_ZZ"));
    EXPECT_EQ(translations.tr(QStringLiteral("k")), QStringLiteral("plain yy"));
}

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

INSTANTIATE_TEST_SUITE_P(Cases, Fill,
                         ::testing::Values(FillCase{"%s and %s", {QStringLiteral("A")}, "A and %s"},
                                           FillCase{"%s and %s", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, "A and B"},
                                           FillCase{"%s/%s", {QStringLiteral("%s"), QStringLiteral("B")}, "%s/B"},
                                           FillCase{"at @time", {QStringLiteral("x")}, "at @time"},
                                           FillCase{"none", {}, "none"}));

TEST_F(Lookup, ArgumentsFillTheTranslatedText)
{
    use(QStringLiteral("en_US"));
    EXPECT_EQ(translations.trArgs(QStringLiteral("agree_first_chat_msg_notify2"), {QStringLiteral("Ann")}),
              QStringLiteral("Ann has accepted %s's friend request, you can start chatting now~"));
}

} // namespace
