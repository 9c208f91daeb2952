/*
 * Checks SystemService at two borders: the emoji cache file on disk and the requests it sends to
 * the server. The cache tests prepare the file, or a folder in its place, and watch what loading
 * and saving do with it. The request tests set a reply in the fake catalogue, run the call, and
 * compare the body sent with the parsed result, in several cases followed by a reply that must
 * fail. Two parameterised fixtures run one test over damaged cache contents and over the forms of
 * a config value.
 */
#include "system_fixture.h"

#include "util/secret_mask.h"
#include "util/settings.h"

using namespace systemtest;

TEST_F(SystemTest, MissingCacheFileIsCreatedEmpty)
{
    ASSERT_FALSE(QFile::exists(cachePath()));
    EXPECT_TRUE(system().loadLocalEmojis().isEmpty());
    EXPECT_TRUE(QFile::exists(cachePath()));
    // The new file has zero bytes, not an empty JSON array.
    EXPECT_EQ(readCache(), QByteArray());
    // Saving and loading again keep the list.
    const QList<CustomEmojiModel> list{CustomEmojiModel::fromJson(emoji(2, 20)), CustomEmojiModel::fromJson(emoji(1, 10))};
    system().core().saveEmojisToLocal(list);
    // The list was given newest first, the order that loading produces, so the two can be compared
    // directly.
    EXPECT_EQ(system().loadLocalEmojis(), list);
    // Matches every file with "emojis" in its name, so a temporary file named after the cache
    // would raise the count to 2.
    EXPECT_TRUE(QDir(cacheFolder()).entryList(QDir::Files).filter(QStringLiteral("emojis")).size() == 1)
        << "no temporary file is left behind";
}

TEST_F(SystemTest, UnreadableCacheGivesAnEmptyListAndSavingFailsQuietly)
{
    QDir().mkpath(cachePath()); // a folder where the file belongs: it cannot be read or replaced
    EXPECT_TRUE(system().loadLocalEmojis().isEmpty());
    EXPECT_NO_THROW(system().core().saveEmojisToLocal({CustomEmojiModel::fromJson(emoji(1, 1))}));
    // The folder stays in place: it is neither replaced nor moved away.
    EXPECT_TRUE(QFileInfo(cachePath()).isDir());
}

TEST_F(SystemTest, WithoutAnAccountNoCacheFileIsTouched)
{
    fendal->user().loginUser().setUserId(std::nullopt);
    EXPECT_EQ(system().core()._getEmojiStoragePath(), QString());
    EXPECT_TRUE(system().loadLocalEmojis().isEmpty());
    system().core().saveEmojisToLocal({CustomEmojiModel::fromJson(emoji(1, 1))});
    // An absent id taken as 0 would have made a folder named "0" in the test home.
    EXPECT_TRUE(QDir(testkit::home()).entryList({QStringLiteral("0")}).isEmpty());
}

// The parameter is the raw contents of the cache file.
class DamagedCacheTest : public SystemTest, public ::testing::WithParamInterface<QByteArray> {};

// A damaged cache never stops the application: it is set aside and the next sync is a full one.
TEST_P(DamagedCacheTest, IsSetAsideAndTheSyncStartsAfresh)
{
    writeCache(GetParam());
    // A saved time that must not be used: asking only for changes since 800 would miss the older
    // emoji lost with the cache.
    saveTimestamp(SystemApi::customEmojiListPath, 800);
    EXPECT_TRUE(system().loadLocalEmojis().isEmpty());
    QFile aside(cachePath() + SystemServiceCore::damagedSuffix);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), GetParam());
    // The damaged file was moved and not copied, so the next load does not meet it again.
    EXPECT_FALSE(QFile::exists(cachePath()));

    serveEmojis({emoji(1, 10)}, 900);
    const auto result = runPaced(system().requestCustomEmojiList());
    // The empty list makes the sync ask from the beginning in spite of the saved 800.
    EXPECT_EQ(body(SystemApi::customEmojiListPath).value("from"), 0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(system().loadLocalEmojis(), *result);
}

// Text that breaks off, an object in place of the array, elements that are no objects, an id of
// the wrong type, and bytes that are not UTF-8. One bad entry condemns the whole cache file,
// whereas a sync skips a bad entry from the server.
INSTANTIATE_TEST_SUITE_P(Contents, DamagedCacheTest,
                         ::testing::Values(QByteArray("[{\"id\":1,"), QByteArray("{\"id\":1}"), QByteArray("[1,2]"),
                                           QByteArray("[{\"id\":\"one\"}]"), QByteArray("\xff\xfe garbage")));

TEST_F(SystemTest, AddEmojiPostsThePictureAndLeavesTheListAlone)
{
    catalogue->setData(SystemApi::customEmojiAddPath, emoji(42, 4200));
    const CustomEmojiModel added = run(system().addEmoji("https://u", "https://t", 300, 200));
    EXPECT_EQ(body(SystemApi::customEmojiAddPath),
              (QJsonObject{{"url", "https://u"}, {"thumb_url", "https://t"}, {"width", 300}, {"height", 200}}));
    EXPECT_EQ(added.id, 42);
    // The new emoji goes to the caller only and is not merged into the list.
    EXPECT_TRUE(system().emojis().isEmpty());
    catalogue->setStatus(SystemApi::customEmojiAddPath, 90009, QStringLiteral("full"));
    EXPECT_EQ(failureOf<IMError>(system().addEmoji("https://u", "https://t", 1, 1)).code, 90009);
}

TEST_F(SystemTest, VersionInfoKeepsVersionAddressAndUpdateKind)
{
    catalogue->setData(SystemApi::appVersionPath,
                       QJsonObject{{"app_version", QJsonObject{{"id", 3}, {"status", "1"}, {"is_must_update", 2},
                                                               {"is_app_store", true}, {"app_version", "1.4.0"},
                                                               {"download_url", "https://dl.example/t.dmg"},
                                                               {"description", QJsonValue()}}}});
    const QJsonObject params{{"app_env", 1}, {"device_type", 3}};
    const VersionModel v = run(system().getAppVersionInfo(params));
    EXPECT_EQ(body(SystemApi::appVersionPath), params);
    EXPECT_EQ(v.appVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(v.downloadUrl, QStringLiteral("https://dl.example/t.dmg"));
    // The reply holds the number 2, and the model keeps it as text.
    EXPECT_EQ(v.isMustUpdate, QStringLiteral("2"));
    // A missing value becomes the word "null", so code that tests this field cannot rely on it
    // being empty.
    EXPECT_EQ(VersionModel::fromJson({}).isMustUpdate, QStringLiteral("null"));
    // The version itself is read strictly: a number is refused, not turned into text as above.
    EXPECT_THROW(VersionModel::fromJson({{"app_version", 140}}), JsonTypeError);

    catalogue->setData(SystemApi::appVersionPath, QJsonObject{});
    // A reply without the app_version object fails instead of giving a version with nothing in it.
    EXPECT_THROW(run(system().getAppVersionInfo(params)), JsonTypeError);
}

TEST_F(SystemTest, NetworkLinesAreParsedAndAMissingListFails)
{
    catalogue->setData(SystemApi::networkLinkPath,
                       QJsonObject{{"networklink", QJsonArray{QJsonObject{{"name", "line_a"}, {"customOrigin", "a.example"}},
                                                              QJsonObject{{"name", "line_b"}}}}});
    const QList<NetworkLink> lines = run(system().getNetworkList("1001", fendal->newCancelToken()));
    // The id is passed as text but sent as a number.
    EXPECT_EQ(body(SystemApi::networkLinkPath), (QJsonObject{{"userId", 1001}}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toJsonText(), QByteArray(R"({"name":"line_a","customOrigin":"a.example"})"));
    // A line may lack its customOrigin, while a reply that lacks the list is an error.
    EXPECT_FALSE(lines[1].customOrigin.has_value());

    catalogue->setData(SystemApi::networkLinkPath, QJsonObject{});
    EXPECT_THROW(run(system().getNetworkList("1001", fendal->newCancelToken())), JsonTypeError);
}


// One value as the server may send it, and the flag it has to give. The JSON kind matters, so the
// value is kept as a QJsonValue.
struct ForbidCase {
    QJsonValue val;
    bool expected;
};
class ForbidFlagTest : public SystemTest, public ::testing::WithParamInterface<ForbidCase> {};

TEST_P(ForbidFlagTest, OnlyTheTextOneForbids)
{
    catalogue->setData(SystemApi::userConfigPath, QJsonObject{{"val", GetParam().val}});
    EXPECT_EQ(run(system().fetchIsForbidAddFriendFromGroup()), GetParam().expected);
    EXPECT_EQ(body(SystemApi::userConfigPath), (QJsonObject{{"key", "forbid_group_friend"}}));
    // The fetched flag is also stored for the account, and false is stored as well, not left
    // absent.
    EXPECT_EQ(forbidFlag(), GetParam().expected);
}

// The text "1" is the one form that forbids: the number 1 and true both count as not forbidden.
INSTANTIATE_TEST_SUITE_P(Values, ForbidFlagTest,
                         ::testing::Values(ForbidCase{"1", true}, ForbidCase{1, false}, ForbidCase{"0", false},
                                           ForbidCase{QJsonValue(), false}, ForbidCase{true, false}));

TEST_F(SystemTest, AnotherUsersForbidFlagIsNotKept)
{
    // Stores false first, so that keeping the other user's "1" by mistake would show as a change
    // to true.
    fendal->user().loginUser().setIsForbidAddFriendFromGroup(false);
    catalogue->setData(SystemApi::userConfigPath, QJsonObject{{"val", "1"}});
    EXPECT_TRUE(run(system().fetchIsForbidAddFriendFromGroup(QStringLiteral("uuid-other"))));
    EXPECT_EQ(body(SystemApi::userConfigPath), (QJsonObject{{"key", "forbid_group_friend"}, {"user_uuid", "uuid-other"}}));
    // The flag must still be there and be false; an absent flag would compare unequal.
    EXPECT_EQ(forbidFlag(), false);
}

TEST_F(SystemTest, FeedbackSendsTheTextWithTheLogAndNoSecrets)
{
    // A failed request whose reply carries secrets is logged, masked.
    server.on(QStringLiteral("core/odd"), ApiReply::json(QJsonObject{{"status", 1}, {"token", "server-token-123"},
                                                                      {"data", QJsonObject{{"password", "pw-456"}}}},
                                                         500));
    EXPECT_THROW(run(api::send(fendal->baseApi(), QStringLiteral("core/odd"), QJsonObject{})), IMError);
    // The log entry may appear after the request has failed. Without this wait the feedback could
    // go out before it, and the checks for secrets would pass without testing anything.
    ASSERT_TRUE(testkit::waitUntil([] { return logText().contains(QStringLiteral("==================== RESPONSE")); }));

    EXPECT_TRUE(run(system().feedback(fendal->newCancelToken(), QStringLiteral("发送不了图片"))));
    const QJsonObject sent = body(SystemApi::reportPath);
    const QString platform = LogStoreManager::platformLine();
    EXPECT_EQ(platform, QStringLiteral("Platform = macos  app-version= ") + LogStoreManager::appVersion());
    // Here the user id is sent as text, unlike in the request for network lines.
    EXPECT_EQ(sent.value("user_id"), QStringLiteral("1001"));
    // The platform line follows the user's text after a hyphen, and it also closes the log content
    // below.
    EXPECT_EQ(sent.value("description"), QStringLiteral("发送不了图片-") + platform);
    EXPECT_EQ(sent.value("log_url"), QStringLiteral("fileUrl"));
    const QString content = sent.value("content").toString();
    EXPECT_TRUE(content.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(content.endsWith(QLatin1Char('\n') + platform));
    EXPECT_TRUE(content.contains(QStringLiteral("-----------提交意见反馈: 发送不了图片")));
    // Besides the two secrets from the reply, the account's own token must not appear.
    for (const QString &secret : {QStringLiteral("server-token-123"), QStringLiteral("pw-456"), kToken})
        EXPECT_FALSE(content.contains(secret)) << secret.toStdString();
    // The mask shows that the masked entry really is in the content, so the secrets are not
    // missing merely because the log is.
    EXPECT_TRUE(content.contains(kSecretMask));

    catalogue->setStatus(SystemApi::reportPath, 4001, QStringLiteral("refused"));
    EXPECT_EQ(failureOf<IMError>(system().feedback(fendal->newCancelToken(), QStringLiteral("x"))).code, 4001);
}

TEST_F(SystemTest, NotificationGroupsAndAnswers)
{
    catalogue->setData(SystemApi::groupMsgListPath,
                       QJsonObject{{"list", QJsonArray{QJsonObject{{"id", 1}, {"message_templte", 3}},
                                                       QJsonObject{{"id", 2}, {"message_templte", 9}}}}});
    const QList<NotifyListItemModel> groups = run(system().queryExpandMessageGroupMsgList());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[1].messageTemplte, 9);
    // Only the presence of the key is checked, since its value depends on the locale; the mapping
    // has its own test below.
    EXPECT_TRUE(body(SystemApi::groupMsgListPath).contains("lang"));

    catalogue->setData(SystemApi::groupMsgListPath, QJsonObject{});
    // A reply without a list counts as no groups, where the network lines would throw.
    EXPECT_TRUE(run(system().queryExpandMessageGroupMsgList()).isEmpty());

    EXPECT_TRUE(run(system().expandMessageProcess(77, 3)));
    EXPECT_TRUE(run(system().expandMessageProcess(78, 4)));
    // The index picks the request by the order of sending, so the two answers can be told apart.
    EXPECT_EQ(body(SystemApi::processPath, 0), (QJsonObject{{"message_id", 77}, {"process", 3}}));
    EXPECT_EQ(body(SystemApi::processPath, 1), (QJsonObject{{"message_id", 78}, {"process", 4}}));
}

TEST(NotifyListLangTest, RegionOfTheLocaleWithOldCodesReplaced)
{
    // The part after the first underscore is used: en_US gives US, but zh_Hans_CN gives the script
    // Hans and not CN. Replaced region codes are mapped to their successors, such as BU to MM, and
    // a name without a second part gives null.
    const QList<std::pair<QString, QJsonValue>> cases{
        {"en_US", "US"}, {"my_BU", "MM"}, {"de_DD", "DE"}, {"fr_FX", "FR"}, {"pt_TP", "TL"},
        {"ar_YD", "YE"}, {"fr_ZR", "CD"}, {"zh_Hans_CN", "Hans"}, {"en", QJsonValue::Null}};
    for (const auto &[name, lang] : cases)
        EXPECT_EQ(SystemApi::notifyListLang(LocaleUtil::localeFromName(name)), lang) << name.toStdString();
}
