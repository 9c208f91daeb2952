// The shipped translation tables: which keys each holds, that translations keep the
// placeholders of the English text, and that every key the code looks up is in English.

#include "i18n/translations.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

const QString kEnglish = QStringLiteral("en_US");

// The kept key lists live beside this file; the application's sources two levels up.
QString testDir() { return QFileInfo(QStringLiteral(__FILE__)).absolutePath(); }

QStringList readKeyList(const QString &name)
{
    QFile file(testDir() + QStringLiteral("/data/keys_") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        keys << v.toString();
    return keys;
}

// A built-in table by its locale name (empty when there is none).
const TranslationTable &builtIn(const QString &locale)
{
    static const TranslationTable none;
    const auto &tables = TranslationService::keys();
    const auto it = tables.constFind(locale);
    return it == tables.cend() ? none : it.value();
}

// The keys one list has and the other lacks, readably ("" when they hold the same keys).
std::string keyDifference(const QStringList &actual, const QStringList &expected)
{
    const QSet<QString> a(actual.cbegin(), actual.cend());
    const QSet<QString> e(expected.cbegin(), expected.cend());
    QStringList lines;
    for (const QString &key : e - a)
        lines << QStringLiteral("missing: \"") + key + QLatin1Char('"');
    for (const QString &key : a - e)
        lines << QStringLiteral("unexpected: \"") + key + QLatin1Char('"');
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

// "%s" count and the "@word" placeholders, which must survive translation unchanged.
struct Placeholders {
    qsizetype percentS = 0;
    QStringList atWords;
    bool operator==(const Placeholders &) const = default;
};

Placeholders placeholdersOf(const QString &text)
{
    static const QRegularExpression atWord(QStringLiteral("@[A-Za-z_][A-Za-z0-9_]*"));
    Placeholders p;
    p.percentS = text.count(QStringLiteral("%s"));
    for (auto it = atWord.globalMatch(text); it.hasNext();)
        p.atWords << it.next().captured();
    p.atWords.sort();
    return p;
}

// The keys that other tables hold and "en_US" does not: they show as themselves in English.
const QSet<QString> &keysEnglishLacks()
{
    static const QSet<QString> keys = {
        QStringLiteral("Email Login"),
        QStringLiteral("Add frequently used phrases for quick replies"),
        QStringLiteral("Enter your account name"),
        QStringLiteral("account_registration"),
        QStringLiteral("The voice invitation failed to connect."),
        QStringLiteral("order_details"),
        QStringLiteral("Reasons for voice failure"),
        QStringLiteral("unbind_im"),
        QStringLiteral("user_remark_hint"),
        QStringLiteral("log_out"),
        QStringLiteral("old_password_incorrect"),
        QStringLiteral("Waiting to pay..."),
        QStringLiteral("payment_pwd_tips"),
        QStringLiteral("Enter Combination of 5-12 digits+letters"),
        QStringLiteral("There is currently a large file being uploaded, please try again later"),
        QStringLiteral("English"),
        QStringLiteral("no_user"),
        QStringLiteral("Limit: 5000 - 30,000 (You can only sell coins twice a day)"),
        QStringLiteral("order_id"),
        QStringLiteral("arrived_15_minutes"),
        QStringLiteral("call Message declined"),
        QStringLiteral("Morvane"),
    };
    return keys;
}

struct TableCase {
    const char *locale;
    qsizetype keyCount;
    friend void PrintTo(const TableCase &c, std::ostream *os) { *os << c.locale; }
};

class ShippedTable : public ::testing::TestWithParam<TableCase> {
protected:
    QString locale() const { return QString::fromLatin1(GetParam().locale); }
    const TranslationTable &table() const { return builtIn(locale()); }
};

TEST_P(ShippedTable, HoldsExactlyItsListedKeys)
{
    const QStringList listed = readKeyList(locale());
    ASSERT_EQ(listed.size(), GetParam().keyCount) << "kept key list of " << locale().toStdString();
    EXPECT_EQ(table().size(), GetParam().keyCount);
    EXPECT_EQ(keyDifference(table().keys(), listed), "");
    for (auto it = table().cbegin(); it != table().cend(); ++it)
        EXPECT_FALSE(it.value().trimmed().isEmpty()) << locale().toStdString() << ": " << it.key().toStdString();
}

TEST_P(ShippedTable, KeepsThePlaceholdersOfTheEnglishText)
{
    const TranslationTable &english = builtIn(kEnglish);
    QStringList broken;
    for (auto it = table().cbegin(); it != table().cend(); ++it) {
        const auto en = english.constFind(it.key());
        if (en != english.cend() && placeholdersOf(it.value()) != placeholdersOf(en.value()))
            broken << it.key() + QStringLiteral(": ") + it.value();
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tables, ShippedTable,
                         ::testing::Values(TableCase{"en_US", 1852}, TableCase{"vi_VN", 1712},
                                           TableCase{"zh_TW", 1843}, TableCase{"ru_RU", 1102}),
                         [](const auto &info) { return std::string(info.param.locale); });

TEST(ShippedTables, TogetherHoldEveryKeyAndEnglishLacksOnlyTheKnownOnes)
{
    QSet<QString> all;
    QSet<QString> inEvery;
    bool first = true;
    for (const QString &locale : TranslationService::locales()) {
        const QStringList keys = builtIn(locale).keys();
        const QSet<QString> set(keys.cbegin(), keys.cend());
        all |= set;
        inEvery = first ? set : (inEvery & set);
        first = false;
    }
    const QStringList listed = readKeyList(QStringLiteral("all"));
    EXPECT_EQ(listed.size(), 1874);
    EXPECT_EQ(keyDifference(all.values(), listed), "");
    EXPECT_EQ(inEvery.size(), 961);

    const TranslationTable &english = builtIn(kEnglish);
    QSet<QString> lacking;
    for (const QString &key : std::as_const(all))
        if (!english.contains(key))
            lacking.insert(key);
    EXPECT_EQ(keyDifference(lacking.values(), keysEnglishLacks().values()), "");
}

// Texts whose exact form matters: blanks that join them to neighbours, a placeholder left
// unfilled, a non-Latin letter, a line break.
TEST(ShippedTables, EnglishTextsKeepTheirExactForm)
{
    const TranslationTable &english = builtIn(kEnglish);
    const std::pair<const char *, QString> cases[] = {
        {"cancel", QStringLiteral("Cancel")},
        {"group_chat_joined", QStringLiteral(" to the group")},
        {"invitation", QStringLiteral(" invited ")},
        {"network_unavailable", QStringLiteral("Network Unavailable, try ")},
        {"known", QStringLiteral("\u041Ek")},
        {"remind_later", QStringLiteral("Remind me in %s minutes")},
        {"settingLanguageChinese", QStringLiteral("\u7B80\u4F53\u4E2D\u6587")},
    };
    for (const auto &[key, text] : cases)
        EXPECT_EQ(english.value(QString::fromUtf8(key)), text) << key;
    EXPECT_TRUE(english.value(QStringLiteral("server_not_available")).contains(QStringLiteral("@time")));
    EXPECT_TRUE(english.value(QStringLiteral("server_not_available")).contains(QLatin1Char('\n')));
    // Keys ending in a blank or holding a line break are kept as they are.
    EXPECT_TRUE(english.contains(QStringLiteral("sell_uc ")));
    EXPECT_TRUE(english.contains(QStringLiteral("Re-Enter\namount")));
}

// C++ string-literal escapes as they appear in a looked-up key.
QString unescape(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        QChar c = literal[i];
        if (c == QLatin1Char('\\') && i + 1 < literal.size()) {
            const QChar n = literal[++i];
            c = n == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : n == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : n;
        }
        out += c;
    }
    return out;
}

// The keys that source text looks up by a string literal: tr("key"),
// translations.trArgs(QStringLiteral("key"), ...), translate(u"key"_s).
QStringList lookedUpKeys(const QString &source)
{
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:tr|trArgs|translate|translateArgs)\(\s*(?:QStringLiteral\(\s*|QLatin1String(?:View)?\(\s*|u8?)?"((?:[^"\\]|\\.)*)")re"));
    QStringList keys;
    for (auto it = call.globalMatch(source); it.hasNext();)
        keys << unescape(it.next().captured(1));
    return keys;
}

TEST(LookedUpKeys, AreFoundInEveryCallForm)
{
    const QString source = QStringLiteral(
        "a = translations.tr(QStringLiteral(\"cancel\"));\n"
        "b = m_t->trArgs(\n    QStringLiteral(\"remind_later\"), {n});\n"
        "c = translate(u\"Re-Enter\\namount\"_s) + tr(\"sell_uc \");\n"
        "d = strlen(\"not a key\"); e = tr(key); f = translateArgs(QLatin1String(\"days_later\"), {});\n");
    EXPECT_EQ(lookedUpKeys(source),
              (QStringList{QStringLiteral("cancel"), QStringLiteral("remind_later"), QStringLiteral("Re-Enter\namount"),
                           QStringLiteral("sell_uc "), QStringLiteral("days_later")}));
}

TEST(LookedUpKeys, AreAllInTheEnglishTable)
{
    const QString sources = QFileInfo(testDir() + QStringLiteral("/../../src")).canonicalFilePath();
    ASSERT_FALSE(sources.isEmpty());

    const TranslationTable &english = builtIn(kEnglish);
    QStringList missing;
    QDirIterator files(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        for (const QString &key : lookedUpKeys(QString::fromUtf8(file.readAll())))
            if (!english.contains(key) && !keysEnglishLacks().contains(key))
                missing << QFileInfo(path).fileName() + QStringLiteral(": ") + key;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

} // namespace
