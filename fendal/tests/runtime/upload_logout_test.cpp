// A logout takes the account's chunked uploads with it: their messages end failed and nothing of
// them is sent under the next login.
#include "runtime_fixture.h"

#include "file/file_utils.h"
#include "file/upload_files_pool.h"
#include "message/message_service.h"
#include "model/message_model.h"
#include "network/api/file_api.h"

#include <QFile>

using namespace runtime_test;
using testkit::ApiReply;

namespace {

const QString kUploadChat = QStringLiteral("c500");

QString writeFile(const QString &name, qint64 size)
{
    const QString path = testkit::home() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(size, 'x'));
    return path;
}

MessageModelPtr sendFile(Fendal &f, const QString &name)
{
    const QString path = writeFile(name, 1000);
    return testkit::await(f.message().sendFileMessage(kUploadChat, path, name, 1000, QString(), {}));
}

} // namespace

TEST_F(RuntimeTest, ALogoutFailsTheAccountsUploadsAndTheNextLoginSendsNoneOfThem)
{
    // The file folder of this test's home (an earlier test's may be remembered).
    FileUtils::resetForTests();
    // Chunks are answered only long after the test ends: the first file stays in flight.
    api.on(FileApi::uploadBigFilePath, ApiReply::ok().after(600000));
    storeLogin();
    Fendal &f = start();

    const MessageModelPtr inFlight = sendFile(f, QStringLiteral("a.bin"));
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(FileApi::uploadBigFilePath) == 1; }));
    const MessageModelPtr queued1 = sendFile(f, QStringLiteral("b.bin"));
    const MessageModelPtr queued2 = sendFile(f, QStringLiteral("c.bin"));
    ASSERT_TRUE(inFlight && queued1 && queued2);
    ASSERT_EQ(UploadFilesPool::instance().waitingCount(), 2);
    for (const auto &m : {inFlight, queued1, queued2})
        ASSERT_EQ(m->sendStatus, qint64(MessageSendStatus::sending));

    f.config().handleLogout();
    // Failed at once, while the stores were still open to keep it.
    for (const auto &m : {inFlight, queued1, queued2})
        EXPECT_EQ(m->sendStatus, qint64(MessageSendStatus::sendFailed)) << m->fileName->toStdString();
    EXPECT_EQ(UploadFilesPool::instance().waitingCount(), 0);
    EXPECT_FALSE(isOpen(f.stores().messageDatabase()));

    LoginModel again;
    again.userId = 1001;
    again.userUUid = kUuid;
    again.channelName = kChannel;
    again.token = kToken;
    testkit::await(f.config().handleLoginSuccess(again));
    EXPECT_EQ(UploadFilesPool::instance().waitingCount(), 0);
    const auto stored = testkit::await(f.stores().messageDatabase().queryByChannel(kUploadChat));
    ASSERT_EQ(stored.size(), 3);
    for (const auto &m : stored)
        EXPECT_EQ(m->sendStatus, qint64(MessageSendStatus::sendFailed)) << m->fileName->toStdString();

    // Only the chunk that was on its way before the logout ever reached the server.
    EXPECT_FALSE(testkit::waitUntil([&] { return api.count(FileApi::uploadBigFilePath) > 1; }, 200));
    const auto requests = api.requests(FileApi::uploadBigFilePath);
    ASSERT_EQ(requests.size(), 1);
}
