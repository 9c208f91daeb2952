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

class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QDir(testkit::home()).filePath(QStringLiteral("app/lang"));
        QDir().mkpath(folder);
        Config::appLanguagePath = folder;
        translations.installBuiltIn();
    }
    void TearDown() override { Config::appLanguagePath.clear(); }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    bool load(const QString &name)
    {
        return testkit::await(Config::loadLanguageFromFile(&translations, QDir(folder).filePath(name), name));
    }

    QString folder;
    Translations translations;
};

TEST_F(LanguageFiles, AFileAddsATableForItsLocale)
{
    write(QStringLiteral("ja_JP"), R"({"cancel": "キャンセル"})");
    ASSERT_TRUE(load(QStringLiteral("ja_JP")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("ja_JP")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("キャンセル"));
    EXPECT_EQ(translations.tr(QStringLiteral("confirm")), QStringLiteral("confirm"));
}

TEST_F(LanguageFiles, AFileReplacesTheWholeTableOfItsName)
{
    write(QStringLiteral("en_US"), R"({"cancel": "Abort"})");
    ASSERT_TRUE(load(QStringLiteral("en_US")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("Abort"));
    EXPECT_EQ(translations.tr(QStringLiteral("confirm")), QStringLiteral("confirm"));
}

struct BadFile {
    const char *name;
    QByteArray bytes;
};

class BadLanguageFile : public LanguageFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadLanguageFile, InstallsNothing)
{
    write(QStringLiteral("ja_JP"), GetParam().bytes);
    QSignalSpy installed(&translations, &Translations::tablesChanged);
    EXPECT_FALSE(load(QStringLiteral("ja_JP")));
    EXPECT_EQ(installed.count(), 0);
    EXPECT_FALSE(translations.hasTable(QStringLiteral("ja_JP")));
}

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
    QDir(folder).mkdir(QStringLiteral("ko_KR"));
    write(QStringLiteral("vi_VN"), R"({"cancel": "Thôi"})");

    QSignalSpy installed(&translations, &Translations::tablesChanged);
    testkit::await(Config::loadLocalDownloadedLanguage(&translations));
    ASSERT_TRUE(testkit::waitUntil([&] { return installed.count() == 2; }));
    EXPECT_TRUE(translations.hasTable(QStringLiteral("ja_JP")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("de_DE")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("fr_FR")));
    EXPECT_FALSE(translations.hasTable(QStringLiteral("ko_KR")));
    translations.setLocale(AppLocale::fromName(QStringLiteral("vi_VN")));
    EXPECT_EQ(translations.tr(QStringLiteral("cancel")), QStringLiteral("Thôi"));

    for (const char *locale : {"en_US", "zh_CN", "zh_TW", "ru_RU"})
        EXPECT_EQ(fendal::Storage::getInt(QString::fromLatin1(locale)), 101) << locale;
}

TEST_F(LanguageFiles, AMissingFolderLoadsNothing)
{
    Config::appLanguagePath = QDir(testkit::home()).filePath(QStringLiteral("nowhere"));
    testkit::await(Config::loadLocalDownloadedLanguage(&translations));
    EXPECT_EQ(translations.localeNames(), TranslationService::locales());
}

TEST(BuiltInTables, EnglishHoldsTheShellTexts)
{
    const TranslationTable &english = TranslationService::keys().value(QStringLiteral("en_US"));
    EXPECT_EQ(english.value(QStringLiteral("memory_warning")), QStringLiteral("High memory usage. Please restart the app."));
    EXPECT_EQ(english.value(QStringLiteral("network_unavailable")), QStringLiteral("Network Unavailable, try "));
    EXPECT_EQ(english.value(QStringLiteral("server_stop")), QStringLiteral("Server is stopped for maintenance "));
    EXPECT_FALSE(english.contains(QStringLiteral("Add frequently used phrases for quick replies")));
    for (const QString &locale : TranslationService::locales())
        EXPECT_FALSE(TranslationService::keys().value(locale).isEmpty()) << qPrintable(locale);
}

} // namespace
