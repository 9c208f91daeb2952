/*
 * Runs the club and service-account calls of a Fendal instance against the fixture's fake API
 * server, then checks the request bodies that arrived and the values or errors that came back. A
 * broadcast is compared with expectedContent, the complete send form. A picture broadcast has two
 * steps, upload and then post, and the fixture can swap the upload for a lambda that records its
 * arguments and gives a chosen answer or error. Server replies are set with server.on before the
 * call they are meant for, and a later server.on for the same path replaces the earlier reply.
 */
#include "../api/api_fixture.h"

#include "club/club_service.h"
#include "database/user_database.h"
#include "model/message_model.h"
#include "service_account/service_account_service.h"
#include "util/json_reader.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace apitest;

namespace {

// 1'700'000'000'000'000 microseconds times ten gives 17'000'000'000'000'000 units of 100 ns, which
// is 1'700'000'000 seconds.
constexpr qint64 kLocalToken = 1'700'000'000'000'000LL * 10; // the fixture's manual clock, in time-token units

// The send form of a broadcast, written out key by key: every field of the envelope set.
QJsonObject expectedContent(qint64 type, const QString &text, const QString &url, qint64 fileSize, const QString &extraInfo)
{
    // The avt value has to match the avatar set in SetUp, and p the fixture's clock; a change to
    // either one breaks every comparison with this form.
    const QJsonObject meta{{"v", 1}, {"t", type}, {"s", 0}, {"p", kLocalToken}, {"_p", 0}, {"uid", kUserId},
                           {"st", 0}, {"uuid", "uuid-1001"}, {"unn", "Neo"}, {"avt", "https://a/neo.png"},
                           {"isb", 0}, {"sbt", 0}, {"eid", 0}};
    // Unused fields are present as empty strings or zeros. QJsonObject equality ignores key order
    // but fails on a missing or an additional key, so this pins the exact set of fields.
    return {{"txt", text}, {"url", url}, {"fn", ""}, {"fs", fileSize}, {"cid", ""}, {"cnm", ""}, {"cavt", ""},
            {"uids", ""}, {"rt", ""}, {"turl", ""}, {"dur", 0}, {"ei", extraInfo}, {"us", ""}, {"md", meta}};
}

class ClubServiceTest : public ApiTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already uses the instance it
        // provides.
        ApiTest::SetUp();
        fendal->user().loginUser().setAvatar(QStringLiteral("https://a/neo.png"));
    }

    // A club service whose uploads answer `upload` (or fail with `failure`), recording each call.
    std::unique_ptr<ClubService> clubWithUpload(UploadedImage upload, std::optional<IMError> failure = std::nullopt)
    {
        // The lambda gets a pointer to the fixture's list, while the answer and the failure are
        // copied into it. Recorded calls therefore stay readable after the service is gone, but
        // the service must not outlive the fixture.
        auto uploads = &m_uploads;
        // A coroutine lambda keeps its captures in the closure object and not in the coroutine
        // frame, so the closure has to live until the task it returned has finished.
        ClubService::UploadImage uploader = [uploads, upload, failure](QString channel, QString path,
                                                                       QString name) -> QCoro::Task<UploadedImage> {
            // Recorded before the failure is thrown, so a failing upload leaves an entry as well.
            uploads->append({channel, path, name});
            if (failure)
                throw *failure;
            // This co_return makes the lambda a coroutine. The error thrown above is therefore
            // stored in the task and reaches the caller when it awaits, not at the call itself.
            co_return upload;
        };
        return std::make_unique<ClubService>(*fendal, fendal->clubApi(), fendal->user().loginUser(), uploader);
    }

    // Writes a real PNG of the given size, since the service reads width and height from the file.
    // The name is fixed, so a second call in one test overwrites the first picture.
    QString pictureOf(int width, int height)
    {
        const QString path = m_files.filePath(QStringLiteral("picture.png"));
        // A new QImage has undefined pixels; fill gives them a definite colour before saving.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // One entry per upload, in call order: channel, path, name.
    QList<QStringList> m_uploads;
    QTemporaryDir m_files;
};

} // namespace

TEST_F(ClubServiceTest, TextBroadcastPostsTheMessagesSendForm)
{
    EXPECT_TRUE(run(fendal->club().sendTextToAll(QStringLiteral("hello club"), fendal->newCancelToken())));
    EXPECT_EQ(body(ClubApi::sendToAllPath).value("content").toObject(), expectedContent(1, "hello club", "", 0, ""));

    // An empty text is still sent, and a long one is sent whole.
    const QString longText = QString(QStringLiteral("w")).repeated(1500);
    run(fendal->club().sendTextToAll(QString(), fendal->newCancelToken()));
    run(fendal->club().sendTextToAll(longText, fendal->newCancelToken()));
    // The index counts the requests to this path from zero: "hello club" was 0, the empty text is
    // 1 and the long one is 2.
    EXPECT_EQ(body(ClubApi::sendToAllPath, 1).value("content").toObject(), expectedContent(1, "", "", 0, ""));
    EXPECT_EQ(body(ClubApi::sendToAllPath, 2).value("content").toObject().value("txt").toString(), longText);

    // From here on the server refuses, and its status has to arrive as the code of the IMError.
    server.on(ClubApi::sendToAllPath, ApiReply::status(90001, QStringLiteral("refused")));
    EXPECT_EQ(failureOf<IMError>(fendal->club().sendTextToAll(QStringLiteral("x"), fendal->newCancelToken())).code, 90001);
}

TEST_F(ClubServiceTest, PictureBroadcastUploadsThenPostsWithItsExtraInformationInOrder)
{
    // Each address differs so that a mix-up shows: fileUrl goes to url, smfileUrl to
    // smallImageUrl, smallBigUrl to middleImageUrl, and the size 2048 to fs.
    auto club = clubWithUpload({.fileUrl = QStringLiteral("https://f/big.png"), .fileSize = 2048,
                                .smfileUrl = QStringLiteral("https://f/small.png"), .smallBigUrl = QStringLiteral("https://f/mid.png")});
    const QString path = pictureOf(64, 48);
    EXPECT_TRUE(run(club->sendImageToAll(path, fendal->newCancelToken())));
    // The upload goes to the account's own channel and carries no name.
    EXPECT_EQ(m_uploads, (QList<QStringList>{{kOwnChannel, path, QString()}}));

    // The extra information travels as text, so key order counts here. A QJsonObject would write
    // its keys sorted, with height first, and fail this comparison.
    const QString extra = QStringLiteral(
        "{\"smallImageUrl\":\"https://f/small.png\",\"middleImageUrl\":\"https://f/mid.png\",\"width\":64,\"height\":48}");
    EXPECT_EQ(body(ClubApi::sendToAllPath).value("content").toObject(), expectedContent(2, "", "https://f/big.png", 2048, extra));
}

TEST_F(ClubServiceTest, PictureWhoseSizeCannotBeReadIsSentAsZeroByZero)
{
    auto club = clubWithUpload({.fileUrl = QStringLiteral("https://f/x.bin")});
    const QString path = m_files.filePath(QStringLiteral("not-a-picture.png"));
    // The name ends in .png but the content is plain text, so no picture size can be read from it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words");
    file.close();

    EXPECT_TRUE(run(club->sendImageToAll(path, fendal->newCancelToken())));
    const QJsonObject content = body(ClubApi::sendToAllPath).value("content").toObject();
    EXPECT_EQ(content.value("ei").toString(),
              QStringLiteral("{\"smallImageUrl\":\"\",\"middleImageUrl\":\"\",\"width\":0,\"height\":0}"));
    // The size comes from the upload's answer, which left it unset, and not from the 11 bytes on
    // disk.
    EXPECT_EQ(content.value("fs").toInteger(), 0);
}

TEST_F(ClubServiceTest, UploadAnsweringErrorReturnsFalseWithoutPosting)
{
    // The word "error" in place of an address is how an upload reports refusal without throwing;
    // the service turns it into false.
    auto club = clubWithUpload({.fileUrl = QStringLiteral("error")});
    EXPECT_FALSE(run(club->sendImageToAll(pictureOf(4, 4), fendal->newCancelToken())));
    // Gives a post that was started by mistake time to arrive before the count is read.
    settle(50);
    EXPECT_EQ(server.count(ClubApi::sendToAllPath), 0);
    EXPECT_TRUE(testkit::waitUntil(
        [] { return logText().contains(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 data.fileUrl == error")); }, 5000));
}

TEST_F(ClubServiceTest, FailingUploadIsLoggedAndPassedOn)
{
    auto club = clubWithUpload({}, IMError(1, QStringLiteral("send timed out")));
    // Unlike the "error" address, a thrown failure is logged and then rethrown with its code, not
    // turned into false.
    EXPECT_EQ(failureOf<IMError>(club->sendImageToAll(pictureOf(4, 4), fendal->newCancelToken())).code, 1);
    EXPECT_EQ(server.count(ClubApi::sendToAllPath), 0);
    EXPECT_TRUE(testkit::waitUntil(
        [] { return logText().contains(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 ")); }, 5000));

    // Without an uploader the picture cannot go anywhere.
    ClubService bare(*fendal, fendal->clubApi(), fendal->user().loginUser());
    // Caught by hand because the message is compared, not a code. Any other exception type leaves
    // the test body and fails the test.
    try {
        run(bare.sendImageToAll(pictureOf(4, 4), fendal->newCancelToken()));
        ADD_FAILURE() << "sent without an uploader";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message, QStringLiteral("FileService is not initialized"));
    }
}

TEST_F(ClubServiceTest, TheAccountsOwnClubUploadsThroughItsFileService)
{
    server.on(QStringLiteral("imoss/upload/image"),
              ApiReply::ok(QJsonObject{{"fileUrl", "https://f/own.png"}, {"fileSize", 9}, {"smfileUrl", "https://f/s.png"}}));
    const QString path = pictureOf(8, 6);
    EXPECT_TRUE(run(fendal->club().sendImageToAll(path, fendal->newCancelToken())));
    ASSERT_EQ(server.count(QStringLiteral("imoss/upload/image")), 1);
    const QJsonObject content = body(ClubApi::sendToAllPath).value("content").toObject();
    // The address and the size 9 exist only in the upload's answer, so finding them here shows
    // that it was carried into the post.
    EXPECT_EQ(content.value("url").toString(), QStringLiteral("https://f/own.png"));
    EXPECT_EQ(content.value("fs").toInteger(), 9);
}

TEST_F(ClubServiceTest, MemberPagesAndProfiles)
{
    // The ids 1 and 9001 differ, so reading userRid from the wrong key would show.
    server.on(ClubApi::clubUsersPath,
              ApiReply::ok(QJsonObject{{"list", QJsonArray{QJsonObject{{"user_id", 1}, {"user_rid", 9001}, {"nickname", "Ann"}}}}}));
    const auto members = run(fendal->club().getClubMemberList(50, fendal->newCancelToken(), QStringLiteral("an")));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().userRid, 9001);
    // The caller gave 50 as the offset; the limit of 50 is added by the service.
    EXPECT_EQ(body(ClubApi::clubUsersPath), (QJsonObject{{"offset", 50}, {"limit", 50}, {"search", "an"}}));

    // A null list reads as no members, not as an error.
    server.on(ClubApi::clubUsersPath, ApiReply::ok(QJsonObject{{"list", QJsonValue::Null}}));
    EXPECT_TRUE(run(fendal->club().getClubMemberList(0, fendal->newCancelToken(), QString())).isEmpty());

    // The id is a string here. It is not converted to a number but rejected with JsonTypeError.
    server.on(ClubApi::clubUsersPath, ApiReply::ok(QJsonObject{{"list", QJsonArray{QJsonObject{{"user_rid", "9001"}}}}}));
    EXPECT_THROW(run(fendal->club().getClubMemberList(0, fendal->newCancelToken(), QString())), JsonTypeError);
    server.on(ClubApi::clubUsersPath, ApiReply::status(90009));
    EXPECT_EQ(failureOf<IMError>(fendal->club().getClubMemberList(0, fendal->newCancelToken(), QString())).code, 90009);

    server.on(ClubApi::friendInfoPath, ApiReply::ok(FakeApiCatalogue::user(4040, QStringLiteral("Bea"))));
    const auto profile = run(fendal->club().getClubFriendInfo(9001, fendal->newCancelToken()));
    ASSERT_TRUE(profile);
    EXPECT_EQ(body(ClubApi::friendInfoPath), (QJsonObject{{"third_user_rid", 9001}}));
    // The profile is also stored, under the id 4040 from the answer and not under the 9001 that
    // was asked for.
    EXPECT_TRUE(run(fendal->stores().userDatabase().queryUser(4040)).has_value());

    // An answer that is not an object means no profile and gives an empty result without throwing.
    server.on(ClubApi::friendInfoPath, ApiReply::ok(QJsonArray{}));
    EXPECT_FALSE(run(fendal->club().getClubFriendInfo(9001, fendal->newCancelToken())).has_value());
}

TEST_F(ClubServiceTest, ServiceAccountDescription)
{
    server.on(ServiceAccountApi::serviceInfoPath,
              ApiReply::ok(QJsonObject{{"id", 12}, {"service_name", "News"}, {"is_followed", true}}));
    const auto info = run(fendal->serviceAccount().fetchServiceAccountInfo(QStringLiteral("svc-1")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->serviceName, QStringLiteral("News"));
    // The caller passes just the service's uuid; the user id is filled in from the signed-in
    // account.
    EXPECT_EQ(body(ServiceAccountApi::serviceInfoPath), (QJsonObject{{"user_id", kUserId}, {"service_uuid", "svc-1"}}));

    server.on(ServiceAccountApi::serviceInfoPath, ApiReply::ok(QStringLiteral("none")));
    EXPECT_FALSE(run(fendal->serviceAccount().fetchServiceAccountInfo(QStringLiteral("svc-1"))).has_value());
    // An object with a field of the wrong type throws, while the plain text above gave an empty
    // result: 1 is not accepted for true.
    server.on(ServiceAccountApi::serviceInfoPath, ApiReply::ok(QJsonObject{{"is_followed", 1}}));
    EXPECT_THROW(run(fendal->serviceAccount().fetchServiceAccountInfo(QStringLiteral("svc-1"))), JsonTypeError);
}
