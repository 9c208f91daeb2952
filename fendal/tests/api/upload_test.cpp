// Uploads are multipart forms with the upload time-outs; the client's next plain request is back
// to the API time-outs.
#include "api_fixture.h"

#include "testkit/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace apitest;

namespace {

// Puts the content into the test's home folder and returns the full path. QFile flushes and closes
// in its destructor, so the bytes are on disk before an upload reads them. ADD_FAILURE is used
// because FAIL returns without a value and so does not compile in a function that returns a path.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QDir(testkit::home()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(content);
    return path;
}

// Indexes the form parts by name, so a test can look at one part whatever its place in the body.
// QMap keeps its keys sorted, so keys() does not show the order sent, and of two parts with the
// same name the later one stays.
QMap<QString, ApiRequest::Part> partsByName(const ApiRequest &request)
{
    QMap<QString, ApiRequest::Part> parts;
    for (const ApiRequest::Part &p : request.formParts())
        parts.insert(p.name, p);
    return parts;
}

} // namespace

TEST(UploadTimings, ProductLimitsAreFifteenAndHundredTwentySeconds)
{
    // A fresh Timings holds the defaults. Timings::current() would not do here, since other tests
    // lower its values.
    EXPECT_EQ(Timings{}.httpTimeoutMs, 15000);
    EXPECT_EQ(Timings{}.uploadTimeoutMs, 120000);
}

TEST_F(ApiTest, PictureUploadIsAMultipartFormWithTheFilesMd5AndProgress)
{
    const QByteArray content(60000, 'x');
    const QString path = writeFile(QStringLiteral("photo.jpg"), content);
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    QList<std::pair<qint64, qint64>> progress;
    FileApi &files = fendal->fileApi();

    // The progress callback appends to a local list by reference. That holds because run() returns
    // only once the upload has finished.
    const RawApiResponse reply = run(files.uploadFile(kUserId, QStringLiteral("g12"), path, QStringLiteral("holiday.jpg"), md5,
                                                      nullptr, [&](qint64 sent, qint64 total) { progress.append({sent, total}); }));
    EXPECT_EQ(reply.data->toObject().value(QStringLiteral("fileUrl")).toString(), QStringLiteral("https://files.invalid/1"));

    ASSERT_EQ(server.count(FileApi::uploadImagePath), 1);
    const ApiRequest sent = server.requests(FileApi::uploadImagePath).first();
    // Only the start of the header is compared, since the multipart boundary follows it.
    EXPECT_TRUE(sent.header(QStringLiteral("Content-Type"))->startsWith(QStringLiteral("multipart/form-data")));
    const auto parts = partsByName(sent);
    // The expected names are in QMap's sorted order: "channelName" before "check_code", and "file"
    // before the longer "fileType".
    EXPECT_EQ(parts.keys(), (QStringList{QStringLiteral("channelName"), QStringLiteral("check_code"), QStringLiteral("file"),
                                         QStringLiteral("fileType"), QStringLiteral("upload_type"), QStringLiteral("userId")}));
    EXPECT_EQ(parts[QStringLiteral("userId")].body, QByteArray("1001"));
    EXPECT_EQ(parts[QStringLiteral("channelName")].body, QByteArray("g12"));
    EXPECT_EQ(parts[QStringLiteral("fileType")].body, QByteArray("1"));
    EXPECT_EQ(parts[QStringLiteral("upload_type")].body, QByteArray("2"));
    EXPECT_EQ(parts[QStringLiteral("check_code")].body, md5.toLatin1());
    // The part carries the display name handed to uploadFile, not photo.jpg, the name on disk.
    EXPECT_EQ(parts[QStringLiteral("file")].fileName, QStringLiteral("holiday.jpg"));
    EXPECT_EQ(parts[QStringLiteral("file")].body, content);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().first, progress.last().second);
    // Progress counts the whole request body. The total exceeds the 60000 bytes of the file
    // because the other fields, part headers and boundaries are in it too.
    EXPECT_GT(progress.last().second, content.size());

    // The upload ran with the long limits; the next plain request on the same client has the short ones.
    HttpClient &client = files.httpClientProvider->client();
    EXPECT_EQ(client.options.connectTimeoutMs, Timings::current().uploadTimeoutMs);
    // The limit is lowered after the client has already been used, so the 300 seen below shows
    // that the current timings are read again for the request. The reply comes after 900 ms: past
    // the plain limit, but far inside the upload limit.
    Timings::current().httpTimeoutMs = 300;
    server.on(QStringLiteral("core/slow"), ApiReply::ok().after(900));
    const IMError late = failureOf<IMError>(files.callApi(files.post(QStringLiteral("core/slow"))));
    EXPECT_EQ(late.code, 2); // receive time-out
    EXPECT_EQ(client.options.connectTimeoutMs, 300);
    EXPECT_EQ(client.options.receiveTimeoutMs, 300);
}

TEST_F(ApiTest, UploadOutlastsThePlainTimeOut)
{
    // The reply takes 900 ms, three times the plain limit, so status 0 is reached only if the
    // upload runs under its own longer limit.
    Timings::current().httpTimeoutMs = 300;
    server.on(FileApi::uploadImagePath, ApiReply::ok(QJsonObject{{QStringLiteral("fileUrl"), QStringLiteral("u")}}).after(900));
    const QString path = writeFile(QStringLiteral("a.png"), QByteArray("png"));
    EXPECT_EQ(run(fendal->fileApi().uploadFile(kUserId, QStringLiteral("c1"), path, QStringLiteral("a.png"), QStringLiteral("md5"),
                                               nullptr, {}))
                  .status,
              0);
}

TEST_F(ApiTest, ChunkUploadsGoByKindAndCompleteOnlyOnSuccess)
{
    struct KindCase {
        int kind;
        QString path;
    };
    // Kind 4 has a path of its own, while 3, 2 and 1 share one.
    for (const KindCase &c : {KindCase{4, FileApi::uploadBigVideoPath}, KindCase{3, FileApi::uploadBigFilePath},
                              KindCase{2, FileApi::uploadBigFilePath}, KindCase{1, FileApi::uploadBigFilePath}}) {
        // Three of the cases use the same path, so without clearing, the count for kind 2 would be
        // 2 instead of 1.
        server.clearRequests();
        FormData form;
        form.addField(QStringLiteral("chunk_final"), QStringLiteral("true")).addField(QStringLiteral("file_id"), QStringLiteral("f1"));
        int completed = 0;
        run(fendal->fileApi().uploadBigFile(c.kind, form, [&] { ++completed; }));
        EXPECT_EQ(server.count(c.path), 1) << "kind " << c.kind;
        EXPECT_EQ(completed, 1);
        EXPECT_EQ(partsByName(server.requests(c.path).first())[QStringLiteral("chunk_final")].body, QByteArray("true"));
    }

    // The status is set on the path that kind 3 uses. The request is then answered with an error,
    // which must reach the caller as the IMError code without the completion callback having run.
    catalogue->setStatus(FileApi::uploadBigFilePath, 90002);
    int completed = 0;
    FormData form;
    form.addBytes(QStringLiteral("file"), QByteArray("chunk"), QStringLiteral("blob"));
    EXPECT_EQ(failureOf<IMError>(fendal->fileApi().uploadBigFile(3, form, [&] { ++completed; })).code, 90002);
    EXPECT_EQ(completed, 0);
}

TEST_F(ApiTest, AvatarUploadSendsTheUserIdAndTheFile)
{
    const QString path = writeFile(QStringLiteral("me.jpg"), QByteArray("face"));
    run(fendal->userApi().uploadAvatar(kUserId, path, QStringLiteral("avatar.jpg")));
    // The parts are taken in the order sent, without partsByName, so the checks below also fix
    // that userId comes before the file.
    const auto parts = server.requests(UserApi::uploadAvatarPath).first().formParts();
    // Fatal on purpose: the lines below index into the list and need both parts to be there.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, QStringLiteral("userId"));
    EXPECT_EQ(parts[0].body, QByteArray("1001"));
    EXPECT_EQ(parts[1].name, QStringLiteral("file"));
    EXPECT_EQ(parts[1].fileName, QStringLiteral("avatar.jpg"));
    EXPECT_EQ(parts[1].body, QByteArray("face"));
}
