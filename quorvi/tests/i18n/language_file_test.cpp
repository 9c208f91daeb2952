/*
 * Loads JSON language files from a folder in the test home and checks which texts a lookup then
 * gives and which warnings are logged. The fixture installs the built-in tables, points the global
 * language path at the folder and writes the files; a test then loads one by name or the whole
 * folder, sets a locale and asks for keys. The message handler and the language path are
 * process-wide, so both are put back when a test ends. The last test reads the built-in tables
 * alone.
 */
#include "config/config.h"
#include "i18n/language_file.h"
#include "i18n/translations.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// The warnings written while it lives (the i18n and config categories log through qWarning's path).
class Warnings {
public:
    // Installing the handler returns the one it replaces, which is kept for the destructor.
    // Clearing the list here drops lines left by an earlier test, as the list outlives the object.
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::keep)) { kept().clear(); }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    // Static because a Qt message handler is a plain function pointer and has no object to write
    // to. Two instances alive at once would share this list.
    static QStringList &kept()
    {
        static QStringList lines;
        return lines;
    }

private:
    // Nothing is passed on to the previous handler, so while an instance lives its messages, of
    // any type, do not reach the test output.
    static void keep(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            kept() << message;
    }
    QtMessageHandler m_previous;
};

class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QDir(testkit::home()).filePath(QStringLiteral("app/lang"));
        QDir().mkpath(folder);
        // A static member that outlives the fixture, which is why TearDown clears it.
        Config::appLanguagePath = folder;
        translations.installBuiltIn();
    }
    void TearDown() override { Config::appLanguagePath.clear(); }

    // Returns the full path so that a test can look for it in a warning. The file is closed, and
    // so flushed, when `file` goes out of scope, before a load reads it. The check is an EXPECT
    // because an ASSERT needs a function that returns void.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The name serves twice, as the file's name in the folder and as the locale the table is
    // installed under. Waits for the asynchronous load and gives its result.
    bool load(const QString &name)
    {
        return testkit::await(Config::loadLanguageFromFile(&translations, QDir(folder).filePath(name), name));
    }

    QString folder;
    Translations translations;
};

// Reads the static tables, which a loaded file does not change, so it still gives the shipped text
// after a replacement. An unknown locale or key gives an empty string, not a failure.
QString builtInText(const char *locale, const char *key)
{
    return TranslationService::keys().value(QString::fromLatin1(locale)).value(QString::fromUtf8(key));
}

// A file stands in for the table of its name; where it has no text for a key (missing or empty)
// the built-in one shows, never the key, and one line names the file and the key.
TEST_F(LanguageFiles, AFileWithoutATextGivesTheBuiltInOneAndSaysSoOnce)
{
    const QString path = write(QStringLiteral("zh_TW"), R"({"cancel": "算了", "confirm": ""})");
    ASSERT_TRUE(load(QStringLiteral("zh_TW")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("zh_TW")));
    // Starts after the load and the locale change, so only lines written by the lookups are
    // counted.
    const Warnings warnings;
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("算了"));
    // Two rounds make four lookups that fall back, yet two lines are expected: one per key, not
    // one per lookup.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(translations.tr(QStringLiteral("confirm")), builtInText("zh_TW", "confirm"));
        EXPECT_EQ(translations.tr(QStringLiteral("chat_top_messages")), builtInText("zh_TW", "chat_top_messages"));
    }
    // An ASSERT, since the at() calls below need both entries. Their order follows the loop, where
    // "confirm" is asked for first.
    ASSERT_EQ(Warnings::kept().size(), 2) << Warnings::kept().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Warnings::kept().at(0).contains(path));
    EXPECT_TRUE(Warnings::kept().at(0).contains(QStringLiteral("\"confirm\"")));
    EXPECT_TRUE(Warnings::kept().at(1).contains(QStringLiteral("\"chat_top_messages\"")));
    // A key no table holds still shows itself.
    EXPECT_EQ(translations.tr(QStringLiteral("no table holds this")), QStringLiteral("no table holds this"));
}

TEST_F(LanguageFiles, AFileAddsATableForItsLocaleWithEnglishBeneath)
{
    write(QStringLiteral("ja_JP"), R"({"cancel": "キャンセル"})");
    ASSERT_TRUE(load(QStringLiteral("ja_JP")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("ja_JP")));
    const Warnings warnings;
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("キャンセル"));
    // No built-in Japanese: the English text.
    EXPECT_EQ(translations.tr(QStringLiteral("confirm")), QStringLiteral("Confirm"));
    // The one line is for "confirm"; "cancel" comes from the file and logs nothing.
    EXPECT_EQ(Warnings::kept().size(), 1);
}

// Even for English the built-in table stays beneath the file: "cancel" changes to "Abort", while
// "confirm", which the file lacks, keeps its shipped text.
TEST_F(LanguageFiles, AFileReplacesTheTableOfItsName)
{
    write(QStringLiteral("en_US"), R"({"cancel": "Abort"})");
    ASSERT_TRUE(load(QStringLiteral("en_US")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    const Warnings warnings;
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("Abort"));
    EXPECT_EQ(translations.tr(QStringLiteral("confirm")), QStringLiteral("Confirm"));
}

// A value of another type refuses the whole file: the built-in texts stay, and the line names the
// file and the key.
TEST_F(LanguageFiles, AKeyOfAnotherTypeKeepsTheBuiltInTableAndNamesTheKey)
{
    const QString path = write(QStringLiteral("ru_RU"), R"({"cancel": "Нет", "confirm": 7})");
    // Must exist before the load here, because the refusal is logged while loading and not at
    // lookup.
    const Warnings warnings;
    EXPECT_FALSE(load(QStringLiteral("ru_RU")));
    ASSERT_EQ(Warnings::kept().size(), 1);
    EXPECT_TRUE(Warnings::kept().first().contains(path));
    EXPECT_TRUE(Warnings::kept().first().contains(QStringLiteral("\"confirm\"")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("ru_RU")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), builtInText("ru_RU", "cancel"));
    EXPECT_EQ(translations.tr(QStringLiteral("confirm")), builtInText("ru_RU", "confirm"));
}

// The name becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores. The content is raw bytes so that a case can hold invalid UTF-8.
struct BadFile {
    const char *name;
    QByteArray bytes;
};

// Takes the parameter through WithParamInterface because LanguageFiles already derives from Test;
// TestWithParam would bring in a second Test base.
class BadLanguageFile : public LanguageFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadLanguageFile, InstallsNothing)
{
    // "ja_JP" has no built-in table, so hasTable below can be true only if the bad file was
    // installed.
    write(QStringLiteral("ja_JP"), GetParam().bytes);
    QSignalSpy installed(&translations, &Translations::tablesChanged);
    EXPECT_FALSE(load(QStringLiteral("ja_JP")));
    EXPECT_EQ(installed.count(), 0);
    EXPECT_FALSE(translations.hasTable(QStringLiteral("ja_JP")));
}

// In "number_value" the good "cancel" does not save the file from the bad "count". The two nested
// cases are well-formed JSON, 100000 arrays and 5000 objects deep, and must end in an ordinary
// refusal instead of exhausting the stack.
INSTANTIATE_TEST_SUITE_P(Cases, BadLanguageFile,
                         ::testing::Values(BadFile{"array", R"(["cancel", "x"])"},
                                           BadFile{"number_value", R"({"cancel": "x", "count": 3})"},
                                           BadFile{"object_value", R"({"cancel": {"a": "b"}})"},
                                           BadFile{"not_json", "cancel = x"},
                                           BadFile{"not_utf8", QByteArray("{\"cancel\": \"\xff\xfe\"}")},
                                           BadFile{"deeply_nested", QByteArray(100000, '[') + QByteArray(100000, ']')},
                                           BadFile{"deeply_nested_objects",
                                                   QByteArray("{\"a\":").repeated(5000) + "\"x\"" + QByteArray(5000, '}')}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LanguageFiles, AFileOverTheLimitIsRefusedUnread)
{
    // Valid JSON with one text value, so only its size can refuse it. The 7 bytes before and 2
    // after the text put the file 9 bytes over the limit.
    QByteArray big = "{\"k\": \"";
    big += QByteArray(kMaxLanguageFileBytes, 'a');
    big += "\"}";
    write(QStringLiteral("ja_JP"), big);
    EXPECT_FALSE(load(QStringLiteral("ja_JP")));
    EXPECT_FALSE(readLanguageFile(QDir(folder).filePath(QStringLiteral("ja_JP"))).has_value());
}

TEST_F(LanguageFiles, LoadingTheFolderSkipsBadEntriesAndLoadsTheRest)
{
    write(QStringLiteral("ja_JP"), R"({"cancel": "キャンセル"})");
    write(QStringLiteral("de_DE"), R"(["array"])");
    write(QStringLiteral("fr_FR"), R"({"cancel": 1})");
    // A directory named like a locale, which must be skipped and not end the loading.
    QDir(folder).mkdir(QStringLiteral("ko_KR"));
    write(QStringLiteral("vi_VN"), R"({"cancel": "Thôi"})");

    QSignalSpy installed(&translations, &Translations::tablesChanged);
    testkit::await(Config::loadLocalDownloadedLanguage(&translations));
    // Of the five entries only "ja_JP" and "vi_VN" are good, and each installed table gives one
    // signal. The count is waited for, as the signals may come after the call has finished.
    ASSERT_TRUE(testkit::waitUntil([&] { return installed.count() == 2; }));
    EXPECT_TRUE(translations.hasTable(QStringLiteral("ja_JP")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("de_DE")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("fr_FR")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("ko_KR")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("vi_VN")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("Thôi"));

    // Storage holds 101 under these four names after the load, although the folder has no file for
    // them.
    for (const char *locale : {"en_US", "zh_CN", "zh_TW", "ru_RU"})
        EXPECT_EQ(fendal::Storage::getInt(QString::fromLatin1(locale)), 101) << locale;
}

TEST_F(LanguageFiles, AMissingFolderLoadsNothing)
{
    // Replaces the folder that SetUp made with a path that was never created.
    Config::appLanguagePath = QDir(testkit::home()).filePath(QStringLiteral("nowhere"));
    testkit::await(Config::loadLocalDownloadedLanguage(&translations));
    EXPECT_EQ(translations.localeNames(), TranslationService::locales());
}

TEST(BuiltInTables, EnglishHoldsTheShellTexts)
{
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the test.
    const TranslationTable &english = TranslationService::keys().value(QStringLiteral("en_US"));
    EXPECT_EQ(english.value(QStringLiteral("memory_warning")), QStringLiteral("High memory usage. Please restart the app."));
    // The blank at the end is part of the text, here and in the next one; trimming the tables
    // would break both checks.
    EXPECT_EQ(english.value(QStringLiteral("network_unavailable")), QStringLiteral("Network Unavailable, try "));
    EXPECT_EQ(english.value(QStringLiteral("server_stop")), QStringLiteral("Server is stopped for maintenance "));
    EXPECT_FALSE(english.contains(QStringLiteral("Add frequently used phrases for quick replies")));
    for (const QString &locale : TranslationService::locales())
        EXPECT_FALSE(TranslationService::keys().value(locale).isEmpty()) << qPrintable(locale);
}

} // namespace
