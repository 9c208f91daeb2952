// The shipped translation tables: which keys each holds, that translations keep the
// placeholders of the English text, and that every key the code asks for is in every table.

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
    // The measure word of a count is empty where the language has none.
    for (auto it = table().cbegin(); it != table().cend(); ++it) {
        if (it.key() != QStringLiteral("clause")) {
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << locale().toStdString() << ": " << it.key().toStdString();
        }
    }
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
                         ::testing::Values(TableCase{"en_US", 1853}, TableCase{"vi_VN", 1714},
                                           TableCase{"zh_TW", 1844}, TableCase{"ru_RU", 1109}),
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
    EXPECT_EQ(listed.size(), 1875);
    EXPECT_EQ(keyDifference(all.values(), listed), "");
    EXPECT_EQ(inEvery.size(), 966);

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

// Whether the quote at `i` opens a literal (not a digit separator as in 100'000).
bool opensLiteral(const QString &source, qsizetype i)
{
    const QChar c = source[i];
    return c == QLatin1Char('"') || (c == QLatin1Char('\'') && (i == 0 || !source[i - 1].isLetterOrNumber()));
}

// The literal that opens at `i`, quotes included; `i` moves to its closing quote.
QStringView literalAt(const QString &source, qsizetype &i)
{
    const qsizetype from = i;
    const QChar quote = source[i];
    for (++i; i < source.size() && source[i] != quote; ++i) {
        if (source[i] == QLatin1Char('\\'))
            ++i;
    }
    return QStringView(source).mid(from, i - from + 1);
}

// Source text without its comments (string literals kept as they are).
QString withoutComments(const QString &source)
{
    QString out;
    out.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (opensLiteral(source, i)) {
            out += literalAt(source, i);
        } else if (c == QLatin1Char('/') && i + 1 < source.size() && source[i + 1] == QLatin1Char('/')) {
            while (i < source.size() && source[i] != QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (c == QLatin1Char('/') && i + 1 < source.size() && source[i + 1] == QLatin1Char('*')) {
            i = source.indexOf(QStringLiteral("*/"), i + 2);
            if (i < 0)
                break;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The top-level arguments of the call whose "(" is at `open`.
QStringList callArguments(const QString &source, qsizetype open)
{
    QStringList args;
    QString current;
    int depth = 0;
    for (qsizetype i = open; i < source.size(); ++i) {
        const QChar c = source[i];
        if (opensLiteral(source, i)) {
            current += literalAt(source, i);
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            if (depth++ == 0)
                continue;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (--depth == 0) {
                args << current;
                return args;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            args << current;
            current.clear();
            continue;
        }
        current += c;
    }
    return args;
}

QStringList literalsIn(const QString &text)
{
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList found;
    for (auto it = literal.globalMatch(text); it.hasNext();)
        found << unescape(it.next().captured(1));
    return found;
}

// The lookups, and the wrappers of the application that take a key and show its text.
const QStringList &keyTakingCalls()
{
    static const QStringList names{QStringLiteral("tr"),          QStringLiteral("trArgs"),    QStringLiteral("translate"),
                                   QStringLiteral("translateArgs"), QStringLiteral("trKey"),   QStringLiteral("overlayText"),
                                   QStringLiteral("bracketed"),   QStringLiteral("text"),      QStringLiteral("toast"),
                                   QStringLiteral("showSnackBar"), QStringLiteral("followText"), QStringLiteral("translatedLabel"),
                                   QStringLiteral("followPlaceholder")};
    return names;
}

// The keys that source text asks for by a literal: in the key argument (the first of the first two
// that holds a literal, so both ways of a condition count) of a lookup or of a wrapper taking a key.
// A toast may show one of the few literal Chinese texts as it is, and a piece of punctuation is no key.
QStringList lookedUpKeys(const QString &source)
{
    static const QRegularExpression call(QStringLiteral(R"re(\b(\w+)\s*\()re"));
    static const QRegularExpression letter(QStringLiteral(R"(\p{L})"));
    static const QRegularExpression han(QStringLiteral(R"(\p{Han})"));
    const QString code = withoutComments(source);
    QStringList keys;
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        if (!keyTakingCalls().contains(name))
            continue;
        const QStringList args = callArguments(code, match.capturedEnd() - 1);
        for (const QString &arg : args.mid(0, 2)) {
            const QStringList literals = literalsIn(arg);
            if (literals.isEmpty())
                continue;
            for (const QString &key : literals) {
                const bool shownAsItIs = (name == QStringLiteral("toast") || name == QStringLiteral("showSnackBar"))
                                         && key.contains(han);
                if (key.contains(letter) && !shownAsItIs)
                    keys << key;
            }
            break;
        }
    }
    return keys;
}

// The library's previews name keys as "'key'.tr" for the application to translate.
QStringList previewKeys(const QString &source)
{
    static const QRegularExpression placeholder(QStringLiteral(R"re('([^'"\s]+)'\.tr)re"));
    QStringList keys;
    for (auto it = placeholder.globalMatch(withoutComments(source)); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

TEST(LookedUpKeys, AreFoundInEveryCallForm)
{
    const QString source = QStringLiteral(
        "a = translations.tr(QStringLiteral(\"cancel\"));\n"
        "b = m_t->trArgs(\n    QStringLiteral(\"remind_later\"), {QStringLiteral(\"5\"), n});\n"
        "c = translate(u\"Re-Enter\\namount\"_s) + tr(\"sell_uc \");\n"
        "d = strlen(\"not a key\"); e = tr(key); f = translateArgs(QLatin1String(\"days_later\"), {});\n"
        "g = t.tr(on ? QStringLiteral(\"Microphone is on\") : QStringLiteral(\"Microphone is off\"));\n"
        "h = text(c, \"the_other_party\") + overlayText(overlay, QStringLiteral(\"known\")) + QStringLiteral(\"：\");\n"
        "toast(QStringLiteral(\"删除成功\")); toast(QStringLiteral(\"copied\")); // tr(\"in a comment\")\n");
    EXPECT_EQ(lookedUpKeys(source),
              (QStringList{QStringLiteral("cancel"), QStringLiteral("remind_later"), QStringLiteral("Re-Enter\namount"),
                           QStringLiteral("sell_uc "), QStringLiteral("days_later"), QStringLiteral("Microphone is on"),
                           QStringLiteral("Microphone is off"), QStringLiteral("the_other_party"), QStringLiteral("known"),
                           QStringLiteral("copied")}));
    EXPECT_EQ(previewKeys(QStringLiteral("return QStringLiteral(\"'top_up_withdraw_message'.tr\"); // \"'key'.tr\"")),
              QStringList{QStringLiteral("top_up_withdraw_message")});
}

// Literals that some table holds as a key but that the code uses as names: the window's title,
// an emoji's name and two buttons of the room's menu.
const QSet<QString> &literalsThatAreNoKeys()
{
    static const QSet<QString> names{QStringLiteral("Tessbon"), QStringLiteral("calendar"), QStringLiteral("invite"),
                                     QStringLiteral("reject")};
    return names;
}

QString sourceRoot(const QString &tree)
{
    return QFileInfo(testDir() + QStringLiteral("/../../../") + tree).canonicalFilePath();
}

QStringList readSources(const QString &tree)
{
    QStringList sources;
    QDirIterator files(sourceRoot(tree), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            sources << QString::fromUtf8(file.readAll());
    }
    return sources;
}

// Every key the application asks for that a table lacks, as "<locale>: <key>". A key the code
// asks for is one looked up by a literal, one of the library's preview keys, or a literal that some
// table holds as a key (the key tables of the code). The English phrases that "en_US" lacks read
// as themselves in English.
QStringList keysMissingFromTables(const QHash<QString, TranslationTable> &tables)
{
    QSet<QString> every;
    for (const TranslationTable &table : tables)
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            every.insert(it.key());
    QSet<QString> asked;
    for (const QString &source : readSources(QStringLiteral("quorvi/src"))) {
        for (const QString &key : lookedUpKeys(source))
            asked.insert(key);
        for (const QString &literal : literalsIn(withoutComments(source)))
            if (every.contains(literal) && !literalsThatAreNoKeys().contains(literal))
                asked.insert(literal);
    }
    for (const QString &source : readSources(QStringLiteral("fendal/src")))
        for (const QString &key : previewKeys(source))
            asked.insert(key);

    QStringList missing;
    for (const QString &locale : TranslationService::locales()) {
        const TranslationTable table = tables.value(locale);
        for (const QString &key : std::as_const(asked)) {
            const bool readsAsItself = locale == kEnglish && keysEnglishLacks().contains(key);
            if (!table.contains(key) && !readsAsItself)
                missing << locale + QStringLiteral(": ") + key;
        }
    }
    missing.sort();
    return missing;
}

TEST(LookedUpKeys, AreInEveryTable)
{
    ASSERT_FALSE(sourceRoot(QStringLiteral("quorvi/src")).isEmpty());
    ASSERT_FALSE(sourceRoot(QStringLiteral("fendal/src")).isEmpty());
    const QStringList missing = keysMissingFromTables(TranslationService::keys());
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(LookedUpKeys, AKeyPlantedMissingIsFound)
{
    struct Plant {
        const char *locale;
        const char *key;
    };
    // A key looked up directly, one of a condition, one of a key table and a preview key.
    for (const Plant plant : {Plant{"ru_RU", "chat_top_messages"}, Plant{"zh_TW", "delete_and_dismiss"},
                              Plant{"vi_VN", "password_old"}, Plant{"en_US", "top_up_withdraw_message"}}) {
        QHash<QString, TranslationTable> tables = TranslationService::keys();
        const QString locale = QString::fromLatin1(plant.locale);
        const QString key = QString::fromUtf8(plant.key);
        ASSERT_TRUE(tables[locale].remove(key)) << plant.locale << " " << plant.key;
        EXPECT_EQ(keysMissingFromTables(tables), QStringList{locale + QStringLiteral(": ") + key});
    }
}

} // namespace
