/*
 * Feeds single messages and notifications into the message manager and checks what is stored, what
 * is announced and which other local data changes. A test usually saves the rows it needs, sends
 * its input through deliver() or handleNotifyMessage(), and then reads the stores and the received
 * or notices lists. Storing and announcing are checked separately, because many kinds are
 * announced without being stored. Input that makes the handler throw is not announced. Some
 * effects end after the handler returns, such as file deletion or follow-up requests, so those
 * checks first call settle(), waitUntil() or wait for the thread pool.
 */
#include "message_fixture.h"

#include "exception/im_error.h"
#include "file/file_service.h"
#include "file/file_utils.h"
#include "model/group_model.h"
#include "model/pin_message_model.h"
#include "network/api/conversation_api.h"
#include "network/api/message_api.h"
#include "network/api/user_api.h"
#include "testkit/log_lines.h"

#include <QScopeGuard>
#include <QThreadPool>

using namespace messagetest;

namespace {

const QString kGroup = QStringLiteral("g300");

// The time token of a moment `msAgo` before the test clock's now.
qint64 tokenAgo(qint64 msAgo) { return (Clock::nowMs() - msAgo) * 10'000; }

// An exception from the handler passes through deliver() to the test, which the cases with
// malformed input rely on.
class DispatcherTest : public MessageTest {
protected:
    // Handles one message and lets its announcement out.
    void deliver(MessageModelPtr m)
    {
        run(mm().handleNewMessage(std::move(m)));
        QCoreApplication::processEvents();
    }
    void settleEvents()
    {
        settle();
        clock.advanceMs(1000); // throttled streams let go
        settle();
    }
};

// ---- handleNewMessage: what is dropped, stored and announced ----

struct AgeCase {
    SystemType subType;
    qint64 msAgo;          // the message's age (negative: after the token was stored)
    // For a pcLogout this also tells whether the account is logged out.
    bool announced;
};

class LoginNoticeAge : public DispatcherTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(LoginNoticeAge, IsAnnouncedOrDropped)
{
    const AgeCase c = GetParam();
    // The token was stored 10 s ago; a pcLogout from before that is about an earlier login.
    fendal->user().loginUser().setToken(QStringLiteral("token"));
    const qint64 tokenStoredMsAgo = 10'000;
    // The token is now 10000 ms old. A pcLogout aged 10001 ms was sent 1 ms before it and is
    // dropped, while one aged 5000 ms came after it and acts.
    clock.advanceMs(tokenStoredMsAgo);
    // Read before the delivery, because a logout shows as a changed generation.
    const quint64 generation = fendal->logoutGeneration();

    deliver(systemMsg(QStringLiteral("chsf") + kMe, tokenAgo(c.msAgo), c.subType));
    settle();

    EXPECT_EQ(received.size(), c.announced ? 1 : 0);
    const bool loggedOut = fendal->logoutGeneration() != generation;
    // A pcLogin never logs the account out, whether it is announced or dropped.
    EXPECT_EQ(loggedOut, c.subType == SystemType::pcLogout && c.announced);
}

// For pcLogin the limit is a fixed age: 59999 ms is still announced and 60000 ms is not. For
// pcLogout only the time at which the token was stored counts.
INSTANTIATE_TEST_SUITE_P(Table, LoginNoticeAge,
                         ::testing::Values(AgeCase{SystemType::pcLogin, 59'000, true},
                                           AgeCase{SystemType::pcLogin, 59'999, true},
                                           AgeCase{SystemType::pcLogin, 60'000, false},
                                           AgeCase{SystemType::pcLogin, 3'600'000, false},
                                           AgeCase{SystemType::pcLogout, 10'001, false},
                                           AgeCase{SystemType::pcLogout, 5'000, true}));

TEST_F(DispatcherTest, VoiceCallsAreStoredOutsideTheOwnChannelAndAMuteNeedsTheVoiceService)
{
    // Voice call messages share one type and differ in subType, which decides whether a call is
    // stored.
    auto call = [](const QString &channel, qint64 token, VoiceCallSubType sub) {
        MessageModelPtr m = msg(channel, token, qint64(MessageType::voiceCall));
        m->subType = qint64(sub);
        return m;
    };
    deliver(call(QStringLiteral("chsf") + kMe, 100, VoiceCallSubType::invite));
    deliver(call(kChat, 101, VoiceCallSubType::invite));
    deliver(call(kChat, 102, VoiceCallSubType::join)); // not one of the kept kinds
    EXPECT_EQ(stored(QStringLiteral("chsf") + kMe).size(), 0);
    ASSERT_EQ(stored(kChat).size(), 1);
    EXPECT_EQ(stored(kChat).first()->pubTimeServer, 101);
    // All three are announced, although only the invite in kChat was stored.
    EXPECT_EQ(received.size(), 3);

    // Without the voice service's mute the message fails and is not announced.
    mm().setMuteLocalAudioStream({});
    try {
        deliver(call(kChat, 103, VoiceCallSubType::mute));
        // Reached only if deliver() did not throw.
        ADD_FAILURE() << "a mute without a voice service went through";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message, QStringLiteral("VoiceCallService is not initialized"));
    }
    // The exception comes before the announcement, so the count stays at 3.
    EXPECT_EQ(received.size(), 3);

    QList<bool> mutes;
    mm().setMuteLocalAudioStream([&](bool mute) { mutes << mute; });
    deliver(call(QStringLiteral("chsf") + kMe, 104, VoiceCallSubType::mute));
    // A mute notice calls the hook once, with true.
    EXPECT_EQ(mutes, QList<bool>{true});
    EXPECT_EQ(received.size(), 4);
    // Neither mute left a row in kChat: 103 failed, and 104 was sent to the own channel.
    EXPECT_EQ(stored(kChat).size(), 1);
}

TEST_F(DispatcherTest, OwnEchoIsStoredAsSentAndEveryDeliveryOfAMessageIsAnnouncedOnce)
{
    MessageModelPtr mine = msg(kChat, 500, 1, QStringLiteral("mine"), kMe);
    deliver(mine);
    ASSERT_NE(storedAt(kChat, 500), nullptr);
    // A message from the account itself that arrives from the server has evidently been sent, so
    // its row carries the success status.
    EXPECT_EQ(storedAt(kChat, 500)->sendStatus, qint64(MessageSendStatus::sendSuccess));

    // Already stored (the first sync kept it): delivering it is still its first receipt.
    run(messages().saveList({msg(kChat, 501)}));
    deliver(msg(kChat, 501));
    // The same message again, as a catch-up page and the live connection can both bring it.
    MessageModelPtr again = msg(kChat, 501);
    again->isOfflineMessage = true;
    deliver(again);

    EXPECT_EQ(receivedCount(kChat, 500), 1);
    // Being stored does not count as being announced: the first delivery of 501 is announced
    // although its row existed, and the second is not, although it is marked as offline.
    EXPECT_EQ(receivedCount(kChat, 501), 1);
    EXPECT_EQ(stored(kChat).size(), 2);
}

TEST_F(DispatcherTest, ClubTransfersGoToTheirTransactionRecord)
{
    MessageModelPtr transfer = msg(kChat, 600, qint64(MessageType::clubTransfer));
    // The transaction id inside extraInfo, not the message token, decides which record a transfer
    // belongs to.
    transfer->extraInfo = QStringLiteral(R"({"transaction_id":77,"status":1})");
    deliver(transfer);
    // Its status changes later: the one record of the transaction follows.
    MessageModelPtr update = msg(kChat, 601, qint64(MessageType::clubTransfer));
    update->extraInfo = QStringLiteral(R"({"transaction_id":77,"status":2})");
    deliver(update);
    const auto kept = stored(kChat);
    // Tokens 600 and 601 carry the same transaction id, 77, so they share one row, which now shows
    // the later status 2. Both deliveries are still announced.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first()->extraInfoMap().value("status").toInteger(), 2);
    EXPECT_EQ(received.size(), 2);
}

// ---- system messages ----

TEST_F(DispatcherTest, RemoveGroupClearsTheChannelOnlyWhenItConcernsTheUser)
{
    run(messages().save(msg(kGroup, 10)));
    run(messages().save(msg(kGroup, 11)));
    GroupModel group;
    group.id = 300;
    group.channel = kGroup;
    run(fendal->stores().groupDatabase().save(group));

    MessageModelPtr other = systemMsg(kGroup, 20, SystemType::removeGroup);
    // The notice's userID names who was removed. Here it is the peer, so the account keeps the
    // group and its two messages.
    other->userID = kPeerId;
    deliver(other);
    EXPECT_EQ(stored(kGroup).size(), 2);
    EXPECT_TRUE(run(fendal->stores().groupDatabase().query(300)).has_value());

    MessageModelPtr me = systemMsg(kGroup, 21, SystemType::removeGroup);
    // Now the account itself was removed, and the messages and the group record both go.
    me->userID = kUserId;
    deliver(me);
    EXPECT_EQ(stored(kGroup).size(), 0);
    EXPECT_FALSE(run(fendal->stores().groupDatabase().query(300)).has_value());
    const auto row = run(conversations().query(kGroup));
    // The conversation may be gone or merely hidden; either keeps it out of sight.
    EXPECT_TRUE(!row || row->isHidden == 1);
    EXPECT_EQ(received.size(), 2); // both announced, neither stored
}

TEST_F(DispatcherTest, DeletionsRemoveExactlyTheNamedMessages)
{
    for (qint64 t : {10, 11, 12, 13})
        run(messages().save(msg(kChat, t)));

    MessageModelPtr single = systemMsg(kChat, 20, SystemType::deleteSingle);
    // refPubToken carries a comma separated list of message tokens; 11 lies between the two named
    // ones and must stay.
    single->refPubToken = QStringLiteral("10,12");
    deliver(single);
    QList<qint64> left;
    for (const auto &m : stored(kChat))
        left << *m->pubTimeServer;
    // stored() lists newest first, hence 13 before 11.
    EXPECT_EQ(left, (QList<qint64>{13, 11}));

    MessageModelPtr bad = systemMsg(kChat, 21, SystemType::deleteSingle);
    // One unreadable entry rejects the whole list: 11 can be parsed, but it is not deleted either.
    bad->refPubToken = QStringLiteral("11,x");
    EXPECT_ANY_THROW(deliver(bad));
    EXPECT_EQ(stored(kChat).size(), 2);

    // A deleteAll reaches up to its own token. At 11 it takes the remaining message 11 and leaves
    // 13.
    MessageModelPtr upTo = systemMsg(kChat, 11, SystemType::deleteAll);
    deliver(upTo);
    ASSERT_EQ(stored(kChat).size(), 1);
    EXPECT_EQ(stored(kChat).first()->pubTimeServer, 13);
    EXPECT_EQ(received.size(), 2); // the failed one is not announced
}

// Hostile file messages from a peer, each against another conversation's "contract.pdf": none
// resolves to it and no deletion notice removes any of it, while the conversation's own files (one
// sent from here, one downloaded) are found and go with their messages.
TEST_F(DispatcherTest, AMessageOwnsOnlyItsOwnFile)
{
    // The file folder of this test's documents folder, not of an earlier test's.
    FileUtils::resetForTests();
    // As a guard this also runs when an ASSERT leaves the test early, so later tests don't inherit
    // this test's folder.
    const auto forget = qScopeGuard([] { FileUtils::resetForTests(); });
    testkit::await(FileUtils::setup());
    const QString kOther = QStringLiteral("c201");
    // A file that cannot be opened gives a marker text, so a deleted file is told apart from an
    // empty one.
    const auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const auto fileMsg = [](const QString &channel, qint64 token, const QString &from = kPeer) {
        MessageModelPtr m = msg(channel, token, qint64(MessageType::file), QString(), from);
        m->fileName = QStringLiteral("contract.pdf");
        return m;
    };
    // Deletes by notice, the way another party would: targets {10, 12} become the text "10,12".
    // The notice needs a token of its own.
    const auto deleteSingle = [&](qint64 token, const QList<qint64> &targets) {
        QStringList tokens;
        for (qint64 t : targets)
            tokens << QString::number(t);
        MessageModelPtr notice = systemMsg(kChat, token, SystemType::deleteSingle);
        notice->refPubToken = tokens.join(QLatin1Char(','));
        deliver(notice);
        QThreadPool::globalInstance()->waitForDone(); // the files' deletion runs off the loop
    };
    api.on(QStringLiteral("files/contract.pdf"), ApiReply::text("the other conversation's contract", "application/pdf"));
    api.on(QStringLiteral("files/report.pdf"), ApiReply::text("our report", "application/pdf"));
    const QString contractUrl = api.baseUrl() + QStringLiteral("files/contract.pdf");

    // The other conversation's contract, downloaded there, and a file of that very name in the
    // file folder (another account's, or an older download).
    MessageModelPtr theirs = fileMsg(kOther, 50);
    theirs->url = contractUrl;
    deliver(theirs);
    // The path is taken from the download's result rather than built here, so the test does not
    // depend on how downloads are named.
    const QString contract = run(fendal->file().downloadMessageFile(storedAt(kOther, 50)));
    const QString sameName = FileUtils::fileDir() + QStringLiteral("/contract.pdf");
    write(sameName, "a file named contract.pdf");
    const QString thumb = FileUtils::fileDir() + QStringLiteral("/contractimage.png");
    write(thumb, "a thumbnail");
    // Path and content are recorded before any deletion and compared again after each one.
    const QList<QPair<QString, QByteArray>> untouchable{{contract, bytesOf(contract)},
                                                         {sameName, bytesOf(sameName)},
                                                         {thumb, bytesOf(thumb)}};
    // Without this check a failed download would read as "<missing>" both before and after, and
    // the comparisons below would pass without proving anything.
    ASSERT_EQ(untouchable.first().second, QByteArray("the other conversation's contract"));

    // The hostile messages, each deleted by a notice of its own.
    QList<MessageModelPtr> hostile;
    // First the file name alone: a plain match, one that climbs out of the folder and one with a
    // control character. They get tokens 100 to 102, as the list's size sets each token.
    for (const QString &name : {QStringLiteral("contract.pdf"), QStringLiteral("../../contract.pdf"), QStringLiteral("contract.pdf\x01")}) {
        hostile << fileMsg(kChat, 100 + hostile.size());
        hostile.last()->fileName = name;
    }
    // Next, paths claimed in extraInfo, including the real paths of the two existing files. These
    // get tokens 103 to 106, and each also claims the thumbnail.
    for (const QString &path : {QStringLiteral("/nowhere/contract.pdf"), QStringLiteral("relative/contract.pdf"), contract, sameName}) {
        hostile << fileMsg(kChat, 100 + hostile.size());
        hostile.last()->extraInfo = QJsonDocument(QJsonObject{{"localPath", path}, {"videoThumbLocalPath", thumb}})
                                        .toJson(QJsonDocument::Compact);
    }
    // A different address that ends in the same file name, at token 107.
    hostile << fileMsg(kChat, 100 + hostile.size());
    hostile.last()->url = QStringLiteral("https://other.invalid/any/contract.pdf");
    // The same address as theirs, downloaded here too: one file, which stays while theirs does.
    hostile << fileMsg(kChat, 100 + hostile.size());
    hostile.last()->url = contractUrl;
    for (const MessageModelPtr &m : std::as_const(hostile))
        deliver(m);
    // Nine messages are in the list, so the last has token 100 + 9 - 1 = 108. Its download gives
    // the very path the other conversation uses.
    EXPECT_EQ(run(fendal->file().downloadMessageFile(storedAt(kChat, 100 + hostile.size() - 1))), contract);
    for (const MessageModelPtr &m : std::as_const(hostile)) {
        const MessageModelPtr kept = storedAt(kChat, *m->pubTimeServer);
        ASSERT_TRUE(kept);
        // Names the message in failure output by the first field present: extraInfo, then file
        // name, then address.
        SCOPED_TRACE(kept->extraInfo.value_or(kept->fileName.value_or(kept->url.value_or(QString()))).toStdString());
        // Only the message with the shared address was really downloaded, so it alone may have a
        // local file. The others must resolve to no path at all.
        if (kept->url != contractUrl) {
            EXPECT_EQ(kept->localPath(), QString());
        }
        EXPECT_EQ(kept->videoThumbLocalPath(), QString());
        // The notices get tokens 300 to 308, clear of the messages at 100 to 108 and of those from
        // 400 on.
        deleteSingle(200 + *m->pubTimeServer, {*m->pubTimeServer});
        // Deleting keeps the row and marks it with status 2, so storedAt() can still find it.
        EXPECT_EQ(storedAt(kChat, *m->pubTimeServer)->status, 2);
        for (const auto &[path, bytes] : untouchable)
            EXPECT_EQ(bytesOf(path), bytes) << path.toStdString();
    }

    // Our own files in this conversation: a copy we sent, and a download.
    const QString source = testkit::home() + QStringLiteral("/picked.pdf");
    // The sent file starts outside the file folder and is copied in, and the message then refers
    // to the copy.
    write(source, "sent from here");
    const QString sent = run(FileUtils::copyFileToAppSandbox(source)).value_or(QString());
    ASSERT_FALSE(sent.isEmpty());
    MessageModelPtr mine = fileMsg(kChat, 400, kMe);
    // This field is set on this side, unlike the localPath inside extraInfo, which comes with the
    // message and is not believed.
    mine->recordedLocalPath = sent;
    mine->sendStatus = qint64(MessageSendStatus::sendSuccess);
    // Saved directly, not delivered: it stands for a message sent from here, which already knows
    // its file.
    run(messages().save(mine));
    MessageModelPtr report = fileMsg(kChat, 401);
    report->url = api.baseUrl() + QStringLiteral("files/report.pdf");
    deliver(report);
    const QString downloaded = run(fendal->file().downloadMessageFile(storedAt(kChat, 401)));
    EXPECT_EQ(bytesOf(downloaded), QByteArray("our report"));
    // localPath() gives the canonical path, so the expected one is resolved in the same way; a
    // symbolic link in the folder's path would otherwise make them differ.
    EXPECT_EQ(storedAt(kChat, 400)->localPath(), QFileInfo(sent).canonicalFilePath());
    EXPECT_EQ(storedAt(kChat, 401)->localPath(), QFileInfo(downloaded).canonicalFilePath());
    // Only 400 is named, so its copy goes and the download of 401 stays.
    deleteSingle(500, {400});
    EXPECT_FALSE(QFile::exists(sent));
    EXPECT_TRUE(QFile::exists(downloaded));

    // A notice deleting the whole conversation takes its own download and nothing of the other's.
    hostile.clear();
    hostile << fileMsg(kChat, 402);
    // Delivered after the download, so the deleteAll meets an owned file and a merely claimed one
    // in the same conversation.
    hostile.last()->extraInfo = QJsonDocument(QJsonObject{{"localPath", contract}}).toJson(QJsonDocument::Compact);
    deliver(hostile.last());
    // Token 600 lies above every message in this conversation, so 401 and 402 both go.
    deliver(systemMsg(kChat, 600, SystemType::deleteAll));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(stored(kChat).isEmpty());
    EXPECT_FALSE(QFile::exists(downloaded));
    for (const auto &[path, bytes] : untouchable)
        EXPECT_EQ(bytesOf(path), bytes) << path.toStdString();
    // The other conversation still resolves its download, so the file and its link to the message
    // have both survived.
    EXPECT_EQ(storedAt(kOther, 50)->localPath(), QFileInfo(contract).canonicalFilePath());
}

// Notices that delete or sign out, written by someone who may not issue them: ignored with one log
// line, neither acted on nor announced. Who may: the server, the account itself, and for a
// group's messages its owner and managers.
TEST_F(DispatcherTest, DestructiveNoticesActOnlyFromWhoMayIssueThem)
{
    // Sets the numeric id and the uuid together, so that both identify the same issuer.
    const auto from = [](MessageModelPtr m, qint64 userId, const QString &uuid) {
        m->userID = userId;
        m->userUUID = uuid;
        return m;
    };
    const auto tokensOf = [&](const QString &channel) {
        QList<qint64> tokens;
        for (const auto &m : stored(channel))
            tokens << *m->pubTimeServer;
        return tokens;
    };
    // The group: the account an ordinary member, 2003 a manager.
    GroupModel group;
    group.id = 300;
    group.channel = kGroup;
    group.currentMemberType = 2;
    GroupMemberModel manager;
    manager.id = manager.userId = 2003;
    manager.groupId = 300;
    // memberType 3 marks the manager and 2 an ordinary member, the same value the account has in
    // currentMemberType.
    manager.memberType = 3;
    GroupMemberModel member;
    member.id = member.userId = kPeerId;
    member.groupId = 300;
    member.memberType = 2;
    group.list = QList<GroupMemberModel>{manager, member};
    run(fendal->stores().groupDatabase().save(group));

    // A one-to-one chat: the peer's "delete all" changes nothing; the server's deletes.
    for (qint64 t : {10, 11, 12})
        run(messages().save(msg(kChat, t, 1, QStringLiteral("hi"), t == 11 ? kMe : kPeer)));
    // An ignored notice must leave this count as it was.
    const int before = int(received.size());
    deliver(from(systemMsg(kChat, 20, SystemType::deleteAll), kPeerId, kPeer));
    EXPECT_EQ(tokensOf(kChat), (QList<qint64>{12, 11, 10}));
    EXPECT_EQ(received.size(), before) << "an ignored notice is not announced";
    const QString line = QStringLiteral("MessageManagement ignored a system message of type 10 in c200 from user 2002: not theirs to issue");
    // The count must be exactly one, so a second line for the same notice would fail too. The line
    // may reach the log late, hence the wait.
    EXPECT_TRUE(testkit::waitUntil([&] { return testkit::logCount(line) == 1; }, 5000));

    // "Delete single" from the peer takes only the peer's own messages.
    MessageModelPtr single = from(systemMsg(kChat, 21, SystemType::deleteSingle), kPeerId, kPeer);
    single->refPubToken = QStringLiteral("10,11");
    deliver(single);
    // The notice names 10 and 11, but 11 was written by the account, so only the peer's own 10 is
    // deleted.
    EXPECT_EQ(tokensOf(kChat), (QList<qint64>{12, 11}));

    // In the group: an ordinary member's "delete all" and logout are ignored, a manager's
    // "delete all" and "delete single" of others' messages act.
    for (qint64 t : {30, 31, 32})
        run(messages().save(msg(kGroup, t, 1, QStringLiteral("hi"), t == 31 ? kMe : kPeer)));
    const quint64 generation = fendal->logoutGeneration();
    deliver(from(systemMsg(kGroup, 40, SystemType::deleteAll), kPeerId, kPeer));
    // The token lies one second in the future, so the logout cannot be dropped for its age; what
    // is left to stop it is the issuer.
    deliver(from(systemMsg(kGroup, tokenAgo(-1000), SystemType::pcLogout), kPeerId, kPeer));
    settle();
    EXPECT_EQ(tokensOf(kGroup), (QList<qint64>{32, 31, 30}));
    EXPECT_EQ(fendal->logoutGeneration(), generation);
    MessageModelPtr byManager = from(systemMsg(kGroup, 41, SystemType::deleteSingle), 2003, QStringLiteral("manager-uuid"));
    byManager->refPubToken = QStringLiteral("30,31");
    deliver(byManager);
    // 30 is the peer's message and 31 the account's own; a manager may delete both.
    EXPECT_EQ(tokensOf(kGroup), (QList<qint64>{32}));
    // Token 33 is above the remaining 32, so the deletion covers it.
    deliver(from(systemMsg(kGroup, 33, SystemType::deleteAll), 2003, QStringLiteral("manager-uuid")));
    EXPECT_TRUE(tokensOf(kGroup).isEmpty());

    // The account's own "delete all" (another of its devices) acts.
    deliver(from(systemMsg(kChat, 22, SystemType::deleteAll), kUserId, kMe));
    EXPECT_TRUE(tokensOf(kChat).isEmpty());
}

TEST_F(DispatcherTest, RemoveMembersStoresTheNoticeAndDropsTheNamedMembers)
{
    GroupModel group;
    group.id = 300;
    group.channel = kGroup;
    QList<GroupMemberModel> members;
    // Three members, so that after two are dropped one remains to show that the rest of the list
    // is kept.
    for (qint64 uid : {1, 2, 3}) {
        GroupMemberModel m;
        m.id = uid;
        m.userId = uid;
        m.groupId = 300;
        members << m;
    }
    group.list = members;
    run(fendal->stores().groupDatabase().save(group));

    MessageModelPtr notice = systemMsg(kGroup, 30, SystemType::removeMembers);
    // An entry may be an object or a string that itself holds JSON. The first gives uid 1, the
    // second has no uid and is passed over, and the third gives uid 3, so member 2 is left.
    notice->usersInfos = QStringLiteral(R"([{"uid":1,"name":"a"},{"name":"no id"},"{\"uid\":3}"])");
    deliver(notice);
    EXPECT_NE(storedAt(kGroup, 30), nullptr);
    const auto after = run(fendal->stores().groupDatabase().query(300));
    ASSERT_TRUE(after && after->list);
    ASSERT_EQ(after->list->size(), 1);
    EXPECT_EQ(after->list->first().userId, 2);

    // A member list that is no JSON changes nothing more and is still handled.
    MessageModelPtr garbled = systemMsg(kGroup, 31, SystemType::removeMembers);
    garbled->usersInfos = QStringLiteral("not json");
    deliver(garbled);
    // The notice with the unreadable list is announced like the first one.
    EXPECT_EQ(received.size(), 2);
}

TEST_F(DispatcherTest, StoredKindsAreKeptAndTheOthersOnlyAnnounced)
{
    // The kept kinds go to kGroup and the others to kChat, so that each channel's row count speaks
    // for one group alone.
    const QList<SystemType> kept{SystemType::createGroup, SystemType::joinMembers, SystemType::updateGroupName,
                                 SystemType::dissolveGroup, SystemType::addGroupManager,
                                 SystemType::removeGroupManager, SystemType::keepDuration, SystemType::agreeApply};
    const QList<SystemType> announcedOnly{SystemType::unknown, SystemType::joinGroup, SystemType::transaction,
                                          SystemType::updateChild};
    qint64 token = 100;
    for (SystemType t : kept)
        deliver(systemMsg(kGroup, ++token, t));
    for (SystemType t : announcedOnly)
        deliver(systemMsg(kChat, ++token, t));
    MessageModelPtr outOfRange = systemMsg(kChat, ++token, SystemType::unknown);
    // 99 stands for a subType outside the known kinds: it is announced but not stored, and it does
    // not throw.
    outOfRange->subType = 99;
    deliver(outOfRange);

    EXPECT_EQ(stored(kGroup).size(), kept.size());
    EXPECT_EQ(stored(kChat).size(), 0);
    // Eight kept kinds, four that are only announced and the unknown one make 13.
    EXPECT_EQ(received.size(), kept.size() + announcedOnly.size() + 1);
    settle();
    EXPECT_GE(api.count(UserApi::friendListPath), 1); // agreeApply refreshes the friends
}

TEST_F(DispatcherTest, ChildAccountNoticesFetchOrForgetTheChild)
{
    MessageModelPtr created = systemMsg(QStringLiteral("chsf") + kMe, 40, SystemType::createChild);
    // The child's id travels as the message text, so it has to be a number.
    created->text = QStringLiteral("5005");
    deliver(created);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(UserApi::childInfoPath) == 1; }));

    MessageModelPtr garbled = systemMsg(QStringLiteral("chsf") + kMe, 41, SystemType::createChild);
    garbled->text = QStringLiteral("five");
    // A text that is not a number throws before any announcement, unlike the unreadable member
    // list above, which is tolerated.
    EXPECT_ANY_THROW(deliver(garbled));

    MessageModelPtr removed = systemMsg(QStringLiteral("chsf") + kMe, 42, SystemType::removeChild);
    removed->text = QStringLiteral("5005");
    deliver(removed);
    // The creation and the removal were announced, the garbled notice was not.
    EXPECT_EQ(received.size(), 2);
}

TEST_F(DispatcherTest, ASyncNoticeCatchesUpOnAGapOnlyWhenLive)
{
    // With no channels in the reply a catch-up ends after this one request, so counting these
    // requests counts the catch-ups.
    api.on(ConversationApi::channelStatePath, ApiReply::ok(QJsonObject{{"states", QJsonArray{}}, {"time", 1}}));
    run(messages().save(msg(kChat, 10))); // sequence absent: nothing to compare with

    MessageModelPtr continuous = systemMsg(kChat, 20, SystemType::sync);
    // No stored message has a sequence, and a notice with sequence 0 shows no gap.
    continuous->sequence = 0;
    deliver(continuous);
    MessageModelPtr fetched = systemMsg(kChat, 21, SystemType::sync);
    // The same sequence as the live notice below, but marked as fetched. A catch-up that met such
    // a notice must not start another one.
    fetched->sequence = 7;
    fetched->isOfflineMessage = true;
    deliver(fetched);
    settle();
    EXPECT_EQ(api.count(ConversationApi::channelStatePath), 0);

    MessageModelPtr gap = systemMsg(kChat, 22, SystemType::sync);
    // Sequence 7 with nothing before it is a gap, and the message is live, so exactly one catch-up
    // starts.
    gap->sequence = 7;
    deliver(gap);
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(ConversationApi::channelStatePath) == 1; }));
    EXPECT_EQ(received.size(), 3);
}

// ---- edits ----

struct EditCase {
    // Becomes the suffix of the test's name in the output.
    const char *name;
    MessageType targetType;
    // Sent in the edit's subType, because its own type only says that it is an edit.
    MessageType contentType;
    // The same as contentType, except that an unknown content type falls back to text.
    MessageType expectedType;
    bool keepsFile;     // url, file name and size come from the edit (else cleared)
    // Whether keys from the edit's extraInfo overwrite the target's. The edit time is written in
    // either case.
    bool mergesExtra;
};

class EditContent : public DispatcherTest, public ::testing::WithParamInterface<EditCase> {};

// The edited message keeps its token and row, while its content is replaced as the content type
// demands.
TEST_P(EditContent, CopiesTheContentByItsType)
{
    const EditCase c = GetParam();
    MessageModelPtr target = msg(kChat, 1000, qint64(c.targetType), QStringLiteral("before"));
    // Old and new values differ in every field, so each check shows where the value came from.
    target->url = QStringLiteral("https://old/x");
    target->fileName = QStringLiteral("old.png");
    target->fileSize = 1;
    target->extraInfo = QStringLiteral(R"({"keep":1,"width":10})");
    target->translatedText = QStringLiteral("traduit");
    // Downloaded here before the edit.
    const QString download = FileUtils::getDownloadPathByUrl(*target->url);
    target->recordedLocalPath = download;
    run(messages().save(target));

    MessageModelPtr edit = msg(kChat, 2000, qint64(MessageType::edit), QStringLiteral("after"));
    // The target is named by its token, written as text.
    edit->refPubToken = QStringLiteral("1000");
    edit->subType = qint64(c.contentType);
    edit->url = QStringLiteral("https://new/y");
    edit->fileName = QStringLiteral("new.png");
    edit->fileSize = 2;
    edit->userIDs = QStringLiteral("[5]");
    edit->usersInfos = QStringLiteral("[]");
    // width exists on both sides, so it shows whether the two are merged; localPath is a path on
    // the editor's device.
    edit->extraInfo = QStringLiteral(R"({"width":20,"localPath":"/elsewhere/new.png"})");
    deliver(edit);

    MessageModelPtr now = storedAt(kChat, 1000);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->type, qint64(c.expectedType));
    EXPECT_EQ(now->text, QStringLiteral("after"));
    EXPECT_EQ(now->isEdit, 1);
    // The translation belonged to the old text, so an edit drops it.
    EXPECT_FALSE(now->translatedText.has_value());
    EXPECT_EQ(now->usersInfos, QStringLiteral("[]"));
    // The download of the old address no longer shows a new file; the editor's path is never ours.
    EXPECT_EQ(now->recordedLocalPath, c.keepsFile ? QString() : download);
    if (c.keepsFile) {
        EXPECT_EQ(now->url, QStringLiteral("https://new/y"));
        EXPECT_EQ(now->fileSize, 2);
    } else if (c.expectedType == MessageType::text) {
        // Turning into text removes the file fields, or a former image would keep pointing at its
        // picture.
        EXPECT_FALSE(now->url.has_value());
        EXPECT_FALSE(now->fileName.has_value());
        EXPECT_FALSE(now->fileSize.has_value());
    } else {
        EXPECT_EQ(now->url, QStringLiteral("https://old/x")); // untouched
    }
    if (c.expectedType == MessageType::mention) {
        // Only the mention case looks at the user ids.
        EXPECT_EQ(now->userIDs, QStringLiteral("[5]"));
    }
    const QJsonObject extra = now->extraInfoMap();
    // The edit's own token, 2000, is recorded as the edit time, against which later edits are
    // compared.
    EXPECT_EQ(extra.value("editTime").toInteger(), 2000);
    EXPECT_EQ(extra.value("keep").toInteger(), 1);
    // keep has no counterpart in the edit and survives in either case; width becomes 20 when the
    // two are merged and stays 10 otherwise.
    EXPECT_EQ(extra.value("width").toInteger(), c.mergesExtra ? 20 : 10);
    EXPECT_EQ(storedAt(kChat, 2000), nullptr); // the edit itself is not stored
    EXPECT_EQ(received.size(), 1);
}

// In textOfImage, for example, the image becomes text, its address, file name and size are
// cleared, and width stays 10. In mention the type changes while the old address stays.
INSTANTIATE_TEST_SUITE_P(
    Table, EditContent,
    ::testing::Values(EditCase{"imageOfText", MessageType::text, MessageType::image, MessageType::image, true, true},
                      EditCase{"video", MessageType::video, MessageType::video, MessageType::video, true, true},
                      EditCase{"file", MessageType::file, MessageType::file, MessageType::file, true, true},
                      EditCase{"audio", MessageType::audio, MessageType::audio, MessageType::audio, true, true},
                      EditCase{"mention", MessageType::text, MessageType::mention, MessageType::mention, false, false},
                      EditCase{"emojiReply", MessageType::text, MessageType::emojiReply, MessageType::emojiReply, false, false},
                      EditCase{"textOfImage", MessageType::image, MessageType::text, MessageType::text, false, false},
                      EditCase{"unknownIsText", MessageType::image, MessageType::unknown, MessageType::text, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, AnEditAppliesOnceNewerThanTheLastAndOnlyFromTheSender)
{
    MessageModelPtr target = msg(kChat, 1000, 1, QStringLiteral("v0"));
    // The target counts as already edited at 2000, so an edit has to be strictly newer to apply.
    target->extraInfo = QStringLiteral(R"({"editTime":2000})");
    run(messages().save(target));
    auto edit = [](qint64 at, const QString &text, const QString &from) {
        MessageModelPtr e = msg(kChat, at, qint64(MessageType::edit), text, from);
        e->refPubToken = QStringLiteral("1000");
        e->subType = 1;
        return e;
    };

    deliver(edit(2000, QStringLiteral("same time"), kPeer));
    EXPECT_EQ(storedAt(kChat, 1000)->text, QStringLiteral("v0"));
    // This one is newer than 2000 and fails only because its sender did not write the target.
    deliver(edit(3000, QStringLiteral("someone else"), QStringLiteral("intruder")));
    EXPECT_EQ(storedAt(kChat, 1000)->text, QStringLiteral("v0"));
    // Newer and from the right sender, so it applies.
    deliver(edit(3001, QStringLiteral("v1"), kPeer));
    EXPECT_EQ(storedAt(kChat, 1000)->text, QStringLiteral("v1"));

    // A target that is not stored: nothing changes, the edit is still announced.
    MessageModelPtr orphan = edit(4000, QStringLiteral("v2"), kPeer);
    orphan->refPubToken = QStringLiteral("999");
    deliver(orphan);
    EXPECT_EQ(stored(kChat).size(), 1);
    // The edits at 2000, 3000, 3001 and 4000 are all announced, although only the one at 3001
    // changed a message.
    EXPECT_EQ(received.size(), 4);

    MessageModelPtr garbled = edit(5000, QStringLiteral("v3"), kPeer);
    garbled->refPubToken = QStringLiteral("abc");
    // A reference that cannot be read as a token throws, unlike a readable one that matches no
    // message, and the edit is not announced.
    EXPECT_ANY_THROW(deliver(garbled));
    EXPECT_EQ(received.size(), 4);
}

TEST_F(DispatcherTest, AnEditOfAPinnedMessageRefreshesThePin)
{
    MessageModelPtr target = msg(kChat, 1000, 1, QStringLiteral("v0"));
    run(messages().save(target));
    // The pin carries its own copy of the message, so changing the stored message alone would
    // leave the old text in the pin.
    PinMessageModel pin = PinMessageModel::fromJson(QJsonObject{{"channel", kChat}, {"_p", 1000}, {"user_id", 9},
                                                                {"is_deleted", 0}, {"update_time", 5},
                                                                {"msg", target->toJson()}});
    run(fendal->stores().commonDatabase().saveAll({pin}));

    MessageModelPtr e = msg(kChat, 2000, qint64(MessageType::edit), QStringLiteral("v1"));
    e->refPubToken = QStringLiteral("1000");
    e->subType = 1;
    deliver(e);
    const auto pins = run(fendal->stores().commonDatabase().queryByChannel(kChat));
    ASSERT_EQ(pins.size(), 1);
    ASSERT_TRUE(pins.first().message);
    // The copy inside the pin has followed the edit.
    EXPECT_EQ(pins.first().message->text, QStringLiteral("v1"));
}

// ---- notifications ----

im::message::pb::NotifyMessage notice(int type, const std::string &text = {}, std::optional<std::string> uuid = {},
                                      std::optional<quint64> uid = {})
{
    im::message::pb::NotifyMessage n;
    n.set_type(im::message::pb::NotifyType(type));
    // Values not given stay unset in the notification instead of being sent as empty or 0.
    if (!text.empty())
        n.set_text(text);
    if (uuid)
        n.set_user_uuid(*uuid);
    if (uid)
        n.set_user_id(*uid);
    return n;
}

TEST_F(DispatcherTest, EveryNotificationIsAnnouncedOnce)
{
    QStringList infoRequests;
    // The replacement only records the channel. It holds the list by reference, so the list has to
    // live as long as the seam can be called.
    fendal->stores().seams.updateChannelInfoFromRemote = [&](QString channel) -> QCoro::Task<> {
        infoRequests << channel;
        co_return;
    };
    api.on(UserApi::accountFindPath, ApiReply::ok(QJsonObject{{"friend", testkit::FakeApiCatalogue::user(kPeerId)}}));
    // Covers the type numbers 0 to 19 one by one, so the notices' positions can be compared with
    // their types.
    for (int type = 0; type <= 19; ++type) {
        std::string text;
        // These three kinds read their text: a read token, a user id and a channel. The other
        // types get none.
        if (type == im::message::pb::NTF_READ)
            text = "0";
        else if (type == im::message::pb::NTF_UPDATE_INFO)
            text = std::to_string(kPeerId);
        else if (type == im::message::pb::NTF_MESSAGE_SYNC)
            text = "c999";
        run(mm().handleNotifyMessage(kChat, notice(type, text)));
    }
    settle();
    // One announcement for each of the 20 types, in the order sent.
    ASSERT_EQ(notices.size(), 20);
    for (int type = 0; type <= 19; ++type)
        EXPECT_EQ(int(notices[type].type()), type);
    EXPECT_GE(api.count(ConversationApi::topListPath), 1);
    // The request for c999 may already have been made or its channel may still be loading; either
    // shows that the sync notice started it.
    EXPECT_EQ(api.count(MessageApi::listPath) + int(mm().loadingChannels().contains(QStringLiteral("c999"))) > 0, true);
}

TEST_F(DispatcherTest, AReadNoticeMovesTheOwnReadTimeOrThePeersReadMarks)
{
    MessageModelPtr mine = msg(kChat, 100, 1, QStringLiteral("mine"), kMe);
    // On the account's own message, unread means that the peer has not read it yet.
    mine->unread = 1;
    run(messages().save(mine));
    run(messages().save(msg(kChat, 101)));
    const auto unreadOf = [&](qint64 token) { return storedAt(kChat, token)->unread.value_or(0); };
    // This unread count comes from the peer's message 101, so the conversation's count and the
    // mark on message 100 can be followed separately.
    ASSERT_EQ(run(conversations().query(kChat))->unreadCount.value_or(0), 1);

    // Another device of the user read the channel with token 0: nothing.
    run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_READ, "0", kMe.toStdString())));
    settle();
    EXPECT_EQ(run(conversations().query(kChat))->unreadCount.value_or(0), 1);
    EXPECT_EQ(unreadOf(100), 1);

    // ... with a token: the conversation is read, the messages' read marks stay.
    run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_READ, "101", std::nullopt, quint64(kUserId))));
    settle();
    // Here the notice carried only the numeric user id, where the one before carried only the
    // uuid; either identifies the account itself.
    EXPECT_EQ(run(conversations().query(kChat))->unreadCount.value_or(0), 0);
    EXPECT_EQ(unreadOf(100), 1);

    // The peer read the user's messages.
    run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_READ, "100", kPeer.toStdString(), quint64(kPeerId))));
    settle();
    // The reader is the peer and the token is 100, so the mark on the account's message 100 is
    // cleared.
    EXPECT_EQ(unreadOf(100), 0);

    EXPECT_ANY_THROW(run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_READ, "soon"))));
    // The three readable notices are announced, including the one with token 0 that changed
    // nothing; the unreadable one is not.
    EXPECT_EQ(notices.size(), 3);
}

TEST_F(DispatcherTest, AnUpdatedUserRefreshesFriendsAndThePeersChannelButNotTheOwn)
{
    QStringList infoRequests;
    api.on(UserApi::accountFindPath, [](const ApiRequest &r) {
        const qint64 id = r.jsonObject().value("user_id").toInteger();
        QJsonObject user = testkit::FakeApiCatalogue::user(id);
        // The channel is built from the user's id, so the recorded channel tells whose information
        // was refreshed.
        user.insert("channel", QStringLiteral("c%1").arg(id));
        return ApiReply::ok(QJsonObject{{"friend", user}});
    });
    // Without the conversation service's seam the peer's refresh cannot be reached.
    fendal->stores().seams.updateChannelInfoFromRemote = nullptr;
    EXPECT_ANY_THROW(run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_UPDATE_INFO, std::to_string(kPeerId)))));
    // A failure while handling the notice prevents its announcement.
    EXPECT_EQ(notices.size(), 0);

    fendal->stores().seams.updateChannelInfoFromRemote = [&](QString channel) -> QCoro::Task<> {
        infoRequests << channel;
        co_return;
    };
    run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_UPDATE_INFO, std::to_string(kPeerId))));
    run(mm().handleNotifyMessage(kChat, notice(im::message::pb::NTF_UPDATE_INFO, std::to_string(kUserId))));
    settle();
    // Only the peer's channel is refreshed. The notice about the account itself adds no entry.
    EXPECT_EQ(infoRequests, QStringList{QStringLiteral("c%1").arg(kPeerId)});
    // A lower bound, since the first notice, which failed, may have asked for the friends as well.
    EXPECT_GE(api.count(UserApi::friendListPath), 2);
    // The peer's second notice and the account's own are announced.
    EXPECT_EQ(notices.size(), 2);
}

} // namespace
