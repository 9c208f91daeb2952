/*
 * Sends, retries, forwards and edits messages through the message service, and checks both the
 * rows stored locally and the requests that reach fakes of the chat and file servers. The shared
 * fixture installs the fakes on one api. A test starts a send, waits with waitStatus() or a
 * request count until the work has got far enough, and then reads the posts back through
 * postedContent() and uploadedFile(). Sending goes on after the call has returned, so checks of
 * the server or of the final row have to follow such a wait. A test that needs a refusal replaces
 * the answer of one path with api.on() before it sends.
 */
#include "message_fixture.h"

#include "exception/im_error.h"
#include "file/file_progress_manager.h"
#include "file/file_service.h"
#include "file/file_utils.h"
#include "file/image_helper.h"
#include "file/upload_files_pool.h"
#include "message/message_service.h"
#include "model/proto_json.h"
#include "network/api/file_api.h"
#include "network/api/message_api.h"
#include "testkit/fake_chat_server.h"
#include "testkit/fake_file_store.h"
#include "util/safe_path.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>

using namespace messagetest;

namespace {

const QString kPipelineChat = QStringLiteral("c300");

// Reads the "content" object of a post back into the protobuf message, so that tests compare typed
// fields and not JSON text. A request without that key gives an empty object, and so a message
// with default values.
im::message::pb::ChannelMessage postedContent(const ApiRequest &request)
{
    im::message::pb::ChannelMessage content;
    mergeFromProto3Json(content, request.jsonObject().value("content").toObject());
    return content;
}

// Gives the body of the first form part named "file", or an empty array if the request has no such
// part.
QByteArray uploadedFile(const ApiRequest &request)
{
    for (const auto &part : request.formParts())
        if (part.name == QLatin1String("file"))
            return part.body;
    return {};
}

class SendPipelineTest : public MessageTest {
protected:
    void SetUp() override
    {
        MessageTest::SetUp();
        // The file folder of this test's own home.
        FileUtils::resetForTests();
        // Awaited, so that the file folder is ready before the first send copies a file into it.
        testkit::await(FileUtils::setup());
        chat = testkit::FakeChatServer::install(api);
        files = testkit::FakeFileStore::install(api, testkit::home() + QStringLiteral("/server_files"));
    }
    void TearDown() override
    {
        // The upload pool is one instance for the whole process, so an upload still running would
        // carry on into the next test. It has to be idle before the base fixture is taken down and
        // the file folder reset.
        ASSERT_TRUE(testkit::waitUntil([] { return !UploadFilesPool::instance().isBusy(); }, 60000));
        settle();
        MessageTest::TearDown();
        FileUtils::resetForTests();
    }
    MessageService &service() { return fendal->message(); }
    // Searches a fresh result of stored(), so a test sees the row as it is now and not the object
    // a send returned. Gives null if the chat holds no row with that id.
    MessageModelPtr row(const QString &id)
    {
        for (const auto &m : stored(kPipelineChat))
            if (m->id == id)
                return m;
        return nullptr;
    }
    // Polls the stored row until it has the wanted status. A row that is not there yet just means
    // waiting on, and a timeout gives false. Callers put it in ASSERT_TRUE because they
    // dereference row(id) afterwards; sends with large uploads pass a minute instead of the
    // default ten seconds.
    bool waitStatus(const QString &id, MessageSendStatus status, int timeoutMs = 10000)
    {
        return testkit::waitUntil([&] {
            const auto m = row(id);
            return m && m->sendStatus == qint64(status);
        }, timeoutMs);
    }
    // Writes a source file directly under the test home and gives its path. The prefix becomes
    // part of the name: file("notes.txt", ...) makes outside_notes.txt, and that is the name a
    // post then carries if the file name is taken from the path. A second call with the same name
    // rewrites the same file and gives the same path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = testkit::home() + QStringLiteral("/outside_") + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Gets its size by resizing an empty file, so the test need not hold or write 300 MiB of data.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = testkit::home() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }

    std::shared_ptr<testkit::FakeChatServer> chat;
    std::shared_ptr<testkit::FakeFileStore> files;
};

// --- text ------------------------------------------------------------------------------------

struct TextCase {
    const char *name;
    bool reply;
    // Null means that no parent is set in the options. An empty string is set as an empty id, and
    // the emptyEmojiParent case expects a plain message from it.
    QString emojiParent;
    // Expected both in the server's copy and in the posted content: 1 for a plain text, 7 for a
    // reply, 16 for an emoji reply.
    qint64 type;
    qint64 subType;
    // The message referred to: token 77 of the replied message, or the id of the emoji's parent.
    // Empty for a plain text.
    QString refPubToken;
    int length; // of what is stored and sent, for a text of 1500
};

class TextSend : public SendPipelineTest, public ::testing::WithParamInterface<TextCase> {};

// Follows one text from the returned message, which is still sending, to the messageSent event,
// the stored row and the post. The id has to stay the same all the way, since it is how the local
// row and the server's copy are matched.
TEST_P(TextSend, StoresSendingThenTheServersCopyUnderTheSameId)
{
    const TextCase c = GetParam();
    QList<MessageModelPtr> sent;
    // Connected before the send, so the event cannot be missed. The settle() further down leaves
    // time for a second event, which makes a list of one mean that the message was announced once.
    bus().connect(&bus(), &ImEventBus::messageSent, &bus(), [&](MessageModelPtr m) { sent << m; });
    TextSendOptions options;
    if (c.reply)
        options.replyMsg = msg(kPipelineChat, 77);
    if (!c.emojiParent.isNull())
        options.replyEmojiParentId = c.emojiParent;
    // Longer than the 1000 characters a plain text is cut to, so the cut shows in the first two
    // cases, while a reply and an emoji reply keep all 1500.
    const QString text(1500, QLatin1Char('x'));
    const MessageModelPtr local = run(service().sendTextMessage(kPipelineChat, text, options));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->sendStatus, qint64(MessageSendStatus::sending));
    ASSERT_TRUE(testkit::waitUntil([&] { return !sent.isEmpty(); }));
    settle();
    ASSERT_EQ(sent.size(), 1);
    const MessageModelPtr copy = sent.first();
    EXPECT_EQ(copy->id, local->id);
    EXPECT_EQ(copy->sendStatus, qint64(MessageSendStatus::sendSuccess));
    EXPECT_EQ(copy->type, c.type);
    EXPECT_EQ(copy->text->size(), c.length);
    EXPECT_TRUE(copy->pubTimeServer.has_value());
    if (c.type != qint64(MessageType::emojiReply)) {
        // The stored row is the server's copy (emoji replies are kept with their parent).
        ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendSuccess));
        EXPECT_EQ(row(local->id)->pubTimeServer, copy->pubTimeServer);
        EXPECT_EQ(row(local->id)->text->size(), c.length);
    }
    const auto content = postedContent(api.requests(MessageApi::sendPath).last());
    EXPECT_EQ(int(content.text().size()), c.length);
    EXPECT_EQ(content.meta_data().type(), c.type);
    EXPECT_EQ(content.meta_data().sub_type(), c.subType);
    EXPECT_EQ(QString::fromStdString(content.ref_pubtoken()), c.refPubToken);
    EXPECT_EQ(api.requests(MessageApi::sendPath).last().jsonObject().value("channel").toString(), kPipelineChat);
}

// The last argument builds the test names from the case names; gtest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, TextSend,
                         ::testing::Values(TextCase{"plain", false, {}, 1, 0, {}, 1000},
                                           TextCase{"emptyEmojiParent", false, QStringLiteral(""), 1, 0, {}, 1000},
                                           TextCase{"reply", true, {}, 7, 1, QStringLiteral("77"), 1500},
                                           TextCase{"emojiReply", false, QStringLiteral("55"), 16, 0, QStringLiteral("55"), 1500}),
                         [](const auto &info) { return std::string(info.param.name); });

// A successful answer with an empty body counts as a failed send. The retries work on the stored
// row, so they post the same message and do not make a new one.
TEST_F(SendPipelineTest, AnAnswerWithoutTheMessageLeavesItFailedAndARetryPostsTheSameMessageOnce)
{
    api.on(MessageApi::sendPath, ApiReply::ok(QJsonObject{}));
    const MessageModelPtr local = run(service().sendTextMessage(kPipelineChat, QStringLiteral("hi")));
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendFailed));
    // The local publish time is what the server knows a repeated message by. It is kept from the
    // first post to compare with the later ones: a retry with a new time would be stored as a
    // second message.
    const qint64 sentAt = postedContent(api.requests(MessageApi::sendPath).first()).meta_data().pubtime_local();

    // Puts a working server in place of the empty answer. It sees only the two retries and should
    // hold one message after them.
    chat = testkit::FakeChatServer::install(api);
    run(service().retrySendMessage(row(local->id)));
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendSuccess));
    // The same message again (its reply lost, say): the server keeps it once.
    run(service().retrySendMessage(row(local->id)));
    // The row is already marked as sent when the second retry starts, so its status cannot tell
    // when that post went out. The count can: one failed post and two retries make 3.
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::sendPath) == 3; }));
    settle();
    for (const auto &r : api.requests(MessageApi::sendPath))
        EXPECT_EQ(postedContent(r).meta_data().pubtime_local(), sentAt);
    EXPECT_EQ(chat->stored().size(), 1);
    EXPECT_EQ(stored(kPipelineChat).size(), 1);
}

// With nullopt as the address, the posted url falls back to the thumbnail's. The picture is on a
// server already, so no upload is made.
TEST_F(SendPipelineTest, ACustomEmojiWithoutAnAddressIsSentWithItsThumbnailsAddress)
{
    const MessageModelPtr local = run(service().sendCustomEmojiMessage(kPipelineChat, QStringLiteral("https://e/t.png"), std::nullopt, QSizeF(40, 40)));
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendSuccess));
    const auto content = postedContent(api.requests(MessageApi::sendPath).last());
    EXPECT_EQ(QString::fromStdString(content.url()), QStringLiteral("https://e/t.png"));
    EXPECT_EQ(row(local->id)->isCustomEmoji(), true);
    EXPECT_EQ(api.count(FileApi::uploadImagePath), 0);
}

// --- media -----------------------------------------------------------------------------------

TEST_F(SendPipelineTest, APictureOverTenMebibytesIsCompressedAndExactlyTenIsNot)
{
    // Noise does not compress: about 12 MiB as PNG.
    QImage noise(2048, 2048, QImage::Format_RGB888);
    // The fixed seed gives the same noise in each run. At three bytes a pixel the raw picture has
    // 2048 * 2048 * 3 = 12582912 bytes, and random bytes leave PNG nothing to shrink.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        uchar *line = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x)
            line[x] = uchar(random.bounded(256));
    }
    const QString big = testkit::home() + QStringLiteral("/noise.png");
    ASSERT_TRUE(noise.save(big, "PNG", 100));
    // Checks the premise of the test: the limit is 10 * 1048576 = 10485760 bytes, and a smaller
    // file would pass the size check below without being compressed.
    ASSERT_GT(QFileInfo(big).size(), 10485760);

    const MessageModelPtr first = run(service().sendImageMessage(kPipelineChat, big, QStringLiteral("caption"), QSizeF()));
    ASSERT_TRUE(waitStatus(first->id, MessageSendStatus::sendSuccess, 60000));
    const QByteArray sentBig = uploadedFile(api.requests(FileApi::uploadImagePath).last());
    EXPECT_LE(sentBig.size(), 10485760);
    EXPECT_TRUE(sentBig.startsWith("\xff\xd8")) << "a JPEG";
    const MessageModelPtr done = row(first->id);
    // No size was given with the picture, so this width was measured, and the compression has kept
    // it.
    EXPECT_EQ(done->width(), 2048);
    EXPECT_TRUE(done->url->startsWith(api.baseUrl()));
    EXPECT_FALSE(done->smallImageUrl().isEmpty());

    clock.advanceMs(1); // each message is sent at its own time: that time is its id for the server
    // Exactly at the limit, which still counts as small enough, so the upload has to match byte
    // for byte.
    const QByteArray exact(10485760, 'i');
    // A width of 640 with a height of 0 is not taken as the picture's size. The file is measured
    // instead, and these bytes measure as 0.
    const MessageModelPtr second = run(service().sendImageMessage(kPipelineChat, file("exact.jpg", exact), QString(), QSizeF(640, 0)));
    ASSERT_TRUE(waitStatus(second->id, MessageSendStatus::sendSuccess, 60000))
        << "status " << row(second->id)->sendStatus.value_or(-1) << " uploads " << api.count(FileApi::uploadImagePath);
    EXPECT_EQ(uploadedFile(api.requests(FileApi::uploadImagePath).last()), exact);
    EXPECT_EQ(row(second->id)->width(), 0); // measured: not a picture
}

// The post needs the address that the upload returns, so a refused upload ends the send before
// anything reaches the chat server.
TEST_F(SendPipelineTest, AFailedPictureUploadLeavesTheMessageFailedWithoutAPost)
{
    api.on(FileApi::uploadImagePath, ApiReply::status(9, QStringLiteral("no")));
    const MessageModelPtr local = run(service().sendImageMessage(kPipelineChat, file("p.jpg", "jpg"), QString(), QSizeF(1, 1)));
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendFailed));
    EXPECT_EQ(api.count(MessageApi::sendPath), 0);
    // A file that does not exist makes the call itself throw, unlike a refused upload, where the
    // caller gets a message that fails later.
    EXPECT_THROW(run(service().sendImageMessage(kPipelineChat, testkit::home() + "/none.jpg", QString(), QSizeF(1, 1))), IMError);
}

TEST_F(SendPipelineTest, TheFileSizeLimitIsThreeHundredMebibytesInclusive)
{
    // The server refuses the first chunk, so the large file ends quickly either way.
    api.on(FileApi::uploadBigFilePath, ApiReply::status(9, QStringLiteral("later")));
    std::optional<IMError> refused;
    const auto onError = [&](const IMError &e) { refused = e; };
    // One byte over the limit: 300 * 1048576 = 314572800. The refusal comes through onError
    // together with a null message, and no row is stored for it.
    const MessageModelPtr over =
        run(service().sendFileMessage(kPipelineChat, sparseFile("over.bin", 314572801), "over.bin", 314572801, QString(), onError));
    EXPECT_EQ(over, nullptr);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, 2001);
    EXPECT_EQ(refused->message, QStringLiteral("file size is too large"));
    EXPECT_TRUE(stored(kPipelineChat).isEmpty());

    // Cleared, so that the check after the second send cannot see the first one's error.
    refused.reset();
    const MessageModelPtr limit =
        run(service().sendFileMessage(kPipelineChat, sparseFile("limit.bin", 314572800), "limit.bin", 314572800, QString(), onError));
    ASSERT_NE(limit, nullptr);
    EXPECT_FALSE(refused.has_value());
    // The file at the limit is accepted, stored and then fails on the server's refusal. The chunk
    // request counted below shows that it got past the size check.
    ASSERT_TRUE(waitStatus(limit->id, MessageSendStatus::sendFailed, 60000));
    EXPECT_GE(api.count(FileApi::uploadBigFilePath), 1);
}

TEST_F(SendPipelineTest, AFileIsUploadedInChunksAndItsAddressPosted)
{
    const QByteArray bytes(6 * 1048576, 'f');
    const MessageModelPtr local = run(service().sendFileMessage(kPipelineChat, file("doc.pdf", bytes), "doc.pdf", bytes.size(), QString(), {}));
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendSuccess, 60000));
    const MessageModelPtr done = row(local->id);
    EXPECT_EQ(done->fileName, QStringLiteral("doc.pdf"));
    EXPECT_EQ(done->fileSize, bytes.size());
    // Fetches the file from the address the server gave. A chunk lost or sent twice would change
    // the length and so fail the comparison.
    const QString path = testkit::await(fendal->file().downloadFile(*done->url));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);

    // The message's own file is the copy it was sent from, also once the server's copy replaced
    // the stored message; asked for its file, it gives that copy without a request.
    const QString copy = local->localPath();
    EXPECT_TRUE(copy.startsWith(fileFolderPath() + QLatin1Char('/'))) << copy.toStdString();
    // Called again just for the path of the source; it writes the same bytes to it.
    EXPECT_NE(copy, file("doc.pdf", bytes));
    EXPECT_EQ(done->localPath(), copy);
    ASSERT_TRUE(done->url->startsWith(api.baseUrl()));
    // Requests are counted by path, so the base address is cut off. The one request is the
    // download above, and the count must not grow when the message is asked for its file.
    const QString served = done->url->mid(api.baseUrl().size());
    ASSERT_EQ(api.count(served), 1);
    EXPECT_EQ(testkit::await(fendal->file().downloadMessageFile(done)), copy);
    EXPECT_EQ(api.count(served), 1);
    // Deleted with its message; the download of its address is no message's and stays.
    run(messages().deleteMessageByTimeTokens(kPipelineChat, {*done->pubTimeServer}));
    // Polled, so the test does not depend on the copy being gone at the moment the delete call
    // returns.
    EXPECT_TRUE(testkit::waitUntil([&] { return !QFile::exists(copy); }));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(SendPipelineTest, AVideoGetsItsThumbnailAndItsAddressesFromTheUpload)
{
    // The five bytes of "video" hold no frame, so this maker saves a small PNG at the wanted path
    // and reports success. It takes its strings by value, which gives the coroutine its own
    // copies.
    ImageHelper::setThumbnailMaker([](QString, QString target) -> QCoro::Task<bool> {
        QImage(4, 4, QImage::Format_RGB32).save(target, "PNG");
        co_return true;
    });
    const MessageModelPtr local =
        run(service().sendVideoMessage(kPipelineChat, file("clip.mp4", "video"), QStringLiteral("look"), 5, QSizeF(320, 240)));
    // The maker is static and would stay in place for later tests. It can go at once, because the
    // returned message already names its thumbnail.
    ImageHelper::setThumbnailMaker({});
    EXPECT_FALSE(local->videoThumbLocalPath().isEmpty());
    ASSERT_TRUE(waitStatus(local->id, MessageSendStatus::sendSuccess, 60000));
    const auto content = postedContent(api.requests(MessageApi::sendPath).last());
    EXPECT_EQ(content.meta_data().type(), im::message::pb::MSG_VIDEO);
    EXPECT_TRUE(QString::fromStdString(content.url()).startsWith(api.baseUrl()));
    EXPECT_EQ(api.requests(FileApi::uploadBigVideoPath).size(), 2);
}

// --- forwarding ------------------------------------------------------------------------------

TEST_F(SendPipelineTest, ForwardingPostsUploadedMediaAtOnceAndNeverUploadsSomeoneElsesLocalFile)
{
    // A picture that has an address can be posted as it is, with no upload.
    MessageModelPtr uploaded = msg(QStringLiteral("c9"), 10, qint64(MessageType::image));
    uploaded->url = QStringLiteral("https://f/pic.jpg");
    MessageModelPtr copy = MessageModel::fromJson(uploaded->toJson());
    run(service().forwardMessage(kPipelineChat, copy, true));
    ASSERT_TRUE(waitStatus(copy->id, MessageSendStatus::sendSuccess));
    EXPECT_EQ(api.count(FileApi::uploadImagePath), 0);
    // The forwarded row belongs to the account that forwards, while the first sender is kept in
    // the extra information.
    EXPECT_EQ(row(copy->id)->userUUID, kMe);
    EXPECT_EQ(row(copy->id)->extraInfoMap().value("forwardUserId").toString(), kPeer);

    // A received picture whose "localPath" names a file of this installation.
    const QString secret = fileFolderPath() + QStringLiteral("/secret.jpg");
    {
        QFile secretFile(secret);
        ASSERT_TRUE(secretFile.open(QIODevice::WriteOnly));
        secretFile.write("private");
    }
    MessageModelPtr foreign = msg(QStringLiteral("c9"), 11, qint64(MessageType::image));
    // The extra information comes from whoever sent the message. Following this path would upload
    // a file of this installation to the chat, so the forward has to end as failed with no upload.
    foreign->extraInfo = QStringLiteral(R"({"localPath":"%1"})").arg(secret);
    MessageModelPtr foreignCopy = MessageModel::fromJson(foreign->toJson());
    clock.advanceMs(1);
    run(service().forwardMessage(kPipelineChat, foreignCopy, false));
    ASSERT_TRUE(waitStatus(foreignCopy->id, MessageSendStatus::sendFailed));
    EXPECT_EQ(api.count(FileApi::uploadImagePath), 0);

    // The account's own picture without an address is uploaded: its copy names the file the
    // original recorded.
    MessageModelPtr own = msg(QStringLiteral("c9"), 12, qint64(MessageType::image), QString(), kMe);
    // The same file as in the case before. What differs is the sender, now the account itself, and
    // the place of the path: a field of the object and not the received extra information.
    own->recordedLocalPath = secret;
    MessageModelPtr ownCopy = MessageModel::fromJson(own->toJson());
    // Set by hand after the round trip through JSON, so the test does not depend on the JSON to
    // carry it.
    ownCopy->recordedLocalPath = own->recordedLocalPath;
    clock.advanceMs(1);
    run(service().forwardMessage(kPipelineChat, ownCopy, false));
    ASSERT_TRUE(waitStatus(ownCopy->id, MessageSendStatus::sendSuccess))
        << "status " << row(ownCopy->id)->sendStatus.value_or(-1) << " uploads " << api.count(FileApi::uploadImagePath)
        << " posts " << api.count(MessageApi::sendPath);
    // Counted over the whole test: the first two forwards added nothing.
    EXPECT_EQ(api.count(FileApi::uploadImagePath), 1);
}

TEST_F(SendPipelineTest, MessagesMadeWithinOneTickOfTheClockAreEachSentAndKeepTheirOwnText)
{
    // The test clock stands still, so all four are made within one tick: the server takes a repeated
    // local token for a message sent again, which dropped the later ones or wrote one's answer over another.
    QList<MessageModelPtr> made{run(service().sendTextMessage(kPipelineChat, QStringLiteral("one"))),
                                run(service().sendTextMessage(kPipelineChat, QStringLiteral("two")))};
    for (const QString &text : {QStringLiteral("three"), QStringLiteral("four")}) {
        // Both forwarded messages start from the same token, 10, so each has to get a local time
        // of its own when it is forwarded.
        MessageModelPtr copy = MessageModel::fromJson(msg(QStringLiteral("c9"), 10, 1, text)->toJson());
        run(service().forwardMessage(kPipelineChat, copy, false));
        made << copy;
    }
    const QStringList texts{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    for (int i = 0; i < made.size(); ++i) {
        ASSERT_TRUE(waitStatus(made[i]->id, MessageSendStatus::sendSuccess)) << texts[i].toStdString();
        EXPECT_EQ(row(made[i]->id)->text, texts[i]);
    }
    EXPECT_EQ(chat->stored().size(), 4);
    // A set drops equal values, so four entries mean four different local times. A row without one
    // would count as 0.
    QSet<qint64> tokens;
    for (const MessageModelPtr &m : made)
        tokens.insert(row(m->id)->pubTimeLocal.value_or(0));
    EXPECT_EQ(tokens.size(), 4);
}

// --- edits -----------------------------------------------------------------------------------

class EditPipelineTest : public SendPipelineTest {
protected:
    // Stores a message of the test account that counts as sent, with the text "before", and gives
    // the object that the test goes on to edit. With nullopt the message has no token from the
    // server.
    MessageModelPtr mine(qint64 type, std::optional<qint64> token = 900)
    {
        MessageModelPtr m = msg(kPipelineChat, token, type, QStringLiteral("before"), kMe);
        m->sendStatus = qint64(MessageSendStatus::sendSuccess);
        run(messages().save(m));
        return m;
    }
    // This and lastEditContent() read the newest edit post. Wait for the request count first,
    // because last() needs a list that is not empty.
    QJsonObject lastEdit() { return api.requests(MessageApi::editPath).last().jsonObject(); }
    im::message::pb::ChannelMessage lastEditContent() { return postedContent(api.requests(MessageApi::editPath).last()); }
};

TEST_F(EditPipelineTest, ATextEditOfAVideoKeepsItsFileAndMarksTheMessageSending)
{
    MessageModelPtr video = mine(qint64(MessageType::video));
    video->url = QStringLiteral("https://f/v.mp4");
    video->fileName = QStringLiteral("v.mp4");
    video->fileSize = 99;
    video->duration = 12;
    video->extraInfo = QStringLiteral(R"({"width":3})");
    // The post describes the whole message and not only the change, so the address, size, duration
    // and extra information set above have to travel with the new text.
    run(service().editTextMessage(video, QStringLiteral("new caption"), std::nullopt));
    EXPECT_EQ(video->isEdit, 1);
    EXPECT_EQ(video->sendStatus, qint64(MessageSendStatus::sending));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 1; }));
    const auto content = lastEditContent();
    // The token goes out twice: as the number msg_pub in the request, and as the text "900" inside
    // the content.
    EXPECT_EQ(lastEdit().value("msg_pub").toInteger(), 900);
    EXPECT_EQ(content.ref_pubtoken(), "900");
    EXPECT_EQ(content.meta_data().type(), 3);
    EXPECT_EQ(content.meta_data().sub_type(), 3);
    EXPECT_EQ(content.text(), "new caption");
    EXPECT_EQ(content.url(), "https://f/v.mp4");
    EXPECT_EQ(content.filesize(), 99);
    EXPECT_EQ(content.duration(), 12);
    EXPECT_EQ(content.extra_info(), R"({"width":3})");
}

TEST_F(EditPipelineTest, RepliesMentionsAndEmojiRepliesCarryWhatTheirKindNeeds)
{
    MessageModelPtr reply = mine(qint64(MessageType::reply), 901);
    reply->subType = 1;
    run(service().editTextMessage(reply, QStringLiteral("r"), std::nullopt));
    // The edits of this test add to one request list, so each step waits for a count one higher
    // before it reads the newest post.
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 1; }));
    EXPECT_EQ(lastEditContent().meta_data().sub_type(), 1);

    MessageModelPtr mention = mine(qint64(MessageType::mention), 902);
    // The user ids come from the message itself, while the user infos come from the argument of
    // the edit.
    mention->userIDs = QStringLiteral("[5,6]");
    run(service().editTextMessage(mention, QStringLiteral("m"), QStringLiteral("[]")));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 2; }));
    EXPECT_EQ(lastEditContent().user_ids(), "[5,6]");
    EXPECT_EQ(lastEditContent().user_infos(), "[]");

    MessageModelPtr emoji = mine(qint64(MessageType::emojiReply), 903);
    // An emoji reply refers to its parent, so ref_pubtoken is 700 here and not the message's own
    // token. That one, 903, goes out only as msg_pub.
    emoji->refPubToken = QStringLiteral("700");
    run(service().editTextMessage(emoji, QStringLiteral("👍"), std::nullopt, true));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 3; }));
    EXPECT_EQ(lastEditContent().ref_pubtoken(), "700");
    EXPECT_EQ(lastEdit().value("msg_pub").toInteger(), 903);

    // Without a token the reference is empty and msg_pub reads as 0, which is also what
    // toInteger() gives for a missing key.
    MessageModelPtr unsent = mine(qint64(MessageType::text), std::nullopt);
    run(service().editTextMessage(unsent, QStringLiteral("u"), std::nullopt));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 4; }));
    EXPECT_EQ(lastEditContent().ref_pubtoken(), "");
    EXPECT_EQ(lastEdit().value("msg_pub").toInteger(), 0);
}

TEST_F(EditPipelineTest, AFailedEditPostLeavesTheMessageAsItWasAndStoresNothingElse)
{
    api.on(MessageApi::editPath, ApiReply::status(9, QStringLiteral("no")));
    MessageModelPtr text = mine(qint64(MessageType::text));
    run(service().editTextMessage(text, QStringLiteral("after"), std::nullopt));
    // The stored row is marked as sent and not edited before the edit begins, so those conditions
    // alone could be met too early. The request count makes sure that the post was tried.
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto m = row(text->id);
        return api.count(MessageApi::editPath) == 1 && m && m->sendStatus == qint64(MessageSendStatus::sendSuccess)
            && !m->isEdit.value_or(0);
    }));
    settle();
    EXPECT_EQ(stored(kPipelineChat).size(), 1);
    EXPECT_EQ(row(text->id)->text, QStringLiteral("before"));
}

TEST_F(EditPipelineTest, APictureEditWhoseUploadFailsPostsNothingAndUnmarks)
{
    api.on(FileApi::uploadImagePath, ApiReply::status(9, QStringLiteral("no")));
    MessageModelPtr picture = mine(qint64(MessageType::image));
    // Called without run(): the mark is checked right after the call, and the end of the upload is
    // then polled on the same object.
    service().editImageMessage(picture, file("new.jpg", "jpg"), QString(), QSizeF(2, 2));
    EXPECT_EQ(picture->isEdit, 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(FileApi::uploadImagePath) == 1 && !picture->isEdit.value_or(0); }));
    // Leaves time for an edit post to arrive, so that the count of 0 means something.
    settle();
    EXPECT_EQ(api.count(MessageApi::editPath), 0);
}

TEST_F(EditPipelineTest, AFileEditUploadsUnderATemporaryIdAndPostsTheNewFile)
{
    MessageModelPtr doc = mine(qint64(MessageType::file));
    // Taken before the edit under the message's own id. The upload reports under another id, so
    // this value has to stay at 0.
    auto progress = FileProgressManager::instance().getProgress(doc->id);
    QStringList ids;
    // Accepts the file with an address at the first request and notes each file name it is sent.
    // One name in the list means that the four bytes went up in one request.
    api.on(FileApi::uploadBigFilePath, [&](const ApiRequest &r) {
        for (const auto &part : r.formParts())
            if (part.name == QLatin1String("file"))
                ids << part.fileName;
        return ApiReply::ok(QJsonObject{{"fileUrl", "https://f/new.txt"}, {"fileSize", 4}});
    });
    service().editFileMessage(doc, file("notes.txt", "text"), std::nullopt, QStringLiteral("v2"));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(MessageApi::editPath) == 1; }));
    const auto content = lastEditContent();
    EXPECT_EQ(content.meta_data().type(), 4);
    EXPECT_EQ(content.url(), "https://f/new.txt");
    EXPECT_EQ(content.filename(), "outside_notes.txt");
    EXPECT_EQ(content.filesize(), 4);
    EXPECT_EQ(ids, QStringList{QStringLiteral("outside_notes.txt")});
    EXPECT_DOUBLE_EQ(progress->value(), 0.0); // the edited message's own progress never moved
    // The new copy is the message's file now.
    ASSERT_TRUE(testkit::waitUntil([&] { return !row(doc->id)->localPath().isEmpty(); }));
    const QString copy = row(doc->id)->localPath();
    EXPECT_TRUE(copy.startsWith(fileFolderPath() + QLatin1Char('/'))) << copy.toStdString();
    // The copy keeps the extension of the source; the rest of its name is left open.
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".txt")));
}

} // namespace
