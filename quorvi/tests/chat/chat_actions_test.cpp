/*
 * Drives the chat controller pc through what a user does with messages, and checks what reaches
 * the fake server, the store, the toasts and the file launcher. Stored messages and scripted
 * replies go in first, then openPc opens the chat; for a group its third argument sets the user's
 * role: 1 owner, 2 member, 3 manager. Handlers that answer with a result are awaited. Menu entries
 * and taps are started and left to run, so waitUntil polls for their effect, and settle gives a
 * stray request time to show up before its absence is checked.
 */
#include "chat_actions_fixture.h"

#include "model/pin_message_model.h"
#include "model/proto/im_message.pb.h"
#include "model/proto_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace chattest {
namespace {

using fendal::MessageApi;

// Reads the message tokens out of a request body in the order they were sent. A missing or
// non-array "msg_pub" gives an empty list, so comparing the whole list also catches tokens that
// were left out or added.
QList<qint64> tokensOf(const testkit::ApiRequest &request)
{
    QList<qint64> tokens;
    for (const QJsonValue &v : request.jsonObject().value(QStringLiteral("msg_pub")).toArray())
        tokens << v.toInteger();
    return tokens;
}

// --- deleting ---

TEST_F(ActionsTest, AMemberDeletingAnothersMessageIsRefusedAndTheSelectionStays)
{
    openPc(kGroup, QStringLiteral("77"), 2);
    // Two own messages around one of the peer's: a single foreign message is enough to refuse the
    // whole batch, and the own ones are not deleted on the side.
    const QList<MessageModelPtr> picked{message(id(1), kMe, 11), message(id(2), kPeer, 12), message(id(3), kMe, 13)};
    pc->isMultiSelect.set(true);
    for (const MessageModelPtr &m : picked)
        pc->addMessageCheckItem(m);

    EXPECT_FALSE(testkit::await(pc->handleMsgDelete(picked)));
    EXPECT_TRUE(toasts().contains(tr("message_not_be_deleted_by")));
    // The refusal is decided locally, before any request. The selection and the mode stay, so the
    // user can untick the foreign message and try again.
    EXPECT_EQ(server.count(MessageApi::removePath), 0);
    EXPECT_EQ(pc->checkedMessages.size(), 3);
    EXPECT_TRUE(pc->isMultiSelect.value());
}

TEST_F(ActionsTest, AnOwnerDeletesAnothersMessageOnTheServerThenInTheStore)
{
    testkit::ChatHistory history(kGroup);
    // The message has to be in the store first, otherwise the empty fetch at the end would prove
    // nothing.
    const MessageModelPtr theirs = history.add({.sender = kPeer, .text = QStringLiteral("theirs")});
    store(history);
    openPc(kGroup, QStringLiteral("77"), 1);
    pc->addMessageCheckItem(theirs);

    EXPECT_TRUE(testkit::await(pc->handleMsgDelete({theirs})));
    ASSERT_EQ(server.count(MessageApi::removePath), 1);
    // The server is told the message's pubTimeServer, not its local id.
    EXPECT_EQ(tokensOf(server.requests(MessageApi::removePath).first()), QList<qint64>{*theirs->pubTimeServer});
    EXPECT_TRUE(testkit::await(main().message().fetchChannelMessages(kGroup, std::nullopt, 10)).isEmpty());
    EXPECT_TRUE(pc->checkedMessages.isEmpty());
    // The checked messages are held twice, as a list and as a map; a deletion has to empty both or
    // they disagree about what is ticked.
    EXPECT_EQ(pc->checkedMessageMap.size(), 0);
}

TEST_F(ActionsTest, AServerFailureAnswersFalseAndKeepsTheMessage)
{
    testkit::ChatHistory history(kDirect);
    const MessageModelPtr mine = history.add({.sender = kMe, .text = QStringLiteral("mine")});
    store(history);
    // Has to be registered before the deletion is started, so that the request meets this refusal.
    server.on(MessageApi::removePath, testkit::ApiReply::status(7001, QStringLiteral("refused")));
    openPc(kDirect);
    pc->addMessageCheckItem(mine);

    EXPECT_FALSE(testkit::await(pc->handleMsgDelete({mine})));
    // The store is changed after the server has agreed, so a refused deletion leaves the local
    // copy, and the tick, in place.
    EXPECT_EQ(testkit::await(main().message().fetchChannelMessages(kDirect, std::nullopt, 10)).size(), 1);
    EXPECT_EQ(pc->checkedMessages.size(), 1);
}

TEST_F(ActionsTest, ConfirmingAnEmptySelectionAsksThenAnswersFailedWithoutARequest)
{
    openPc(kDirect);
    // Started but not awaited yet: the answer depends on a button, so press has to come between
    // the call and the await. Awaiting at once would wait for a click that never comes.
    auto answering = pc->handleMsgDeleteConfirm({});
    press("ok");
    // Even a confirmed deletion counts as failed when there is nothing to delete.
    EXPECT_EQ(testkit::await(std::move(answering)), DeleteOutcome::failed);
    EXPECT_EQ(server.count(MessageApi::removePath), 0);
    // A "cancel" is told apart from a failure.
    auto cancelled = pc->handleMsgDeleteConfirm({});
    press("cancel");
    EXPECT_EQ(testkit::await(std::move(cancelled)), DeleteOutcome::cancelled);
}

TEST_F(ActionsTest, TheMenuAndTheMultiSelectBarDeleteAfterTheConfirmation)
{
    testkit::ChatHistory history(kDirect);
    const MessageModelPtr first = history.add({.sender = kMe, .text = QStringLiteral("one")});
    const MessageModelPtr second = history.add({.sender = kMe, .text = QStringLiteral("two")});
    store(history);
    openPc(kDirect);

    pc->_onMenuDelete(first);
    press("cancel");
    // The cancelled deletion leaves no event to wait for, so a short pause stands in before the
    // count is checked.
    testkit::settle(20);
    EXPECT_EQ(server.count(MessageApi::removePath), 0);

    // Starting multi-select from a message's menu does not tick that message: the request below
    // carries second's token alone, although the mode was entered from first.
    pc->_onMenuMultiSelect(first);
    pc->addMessageCheckItem(second);
    pc->onTapDeleteChecked();
    press("ok");
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::removePath) == 1; }));
    EXPECT_EQ(tokensOf(server.requests(MessageApi::removePath).first()), QList<qint64>{*second->pubTimeServer});
    // The selection is cleared after the answer to the request, so it needs a wait of its own.
    ASSERT_TRUE(testkit::waitUntil([&] { return pc->checkedMessages.isEmpty(); }));
}

// --- pins ---

fendal::PinMessageModel pin(qint64 token, qint64 by)
{
    // Here by is the user who set the pin. In these tests 1001 is the signed-in user and 555
    // somebody else.
    fendal::PinMessageModel p;
    p.channel = kGroup;
    p.pubTimeServer = token;
    p.userId = by;
    return p;
}

TEST_F(ActionsTest, AMemberUnpinsOnlyOwnPins)
{
    openPc(kGroup, QStringLiteral("77"), 2);
    // Token 21 was pinned by somebody else, token 22 by the user. All three messages below come
    // from the peer, so what decides is who pinned a message, not who wrote it.
    pc->pinList.assign({pin(21, 555), pin(22, 1001)});

    // The last argument tells the direction: true takes a pin away, false sets one.
    EXPECT_FALSE(testkit::await(pc->handleTopOrCancelTop(message(id(1), kPeer, 21), true)));
    EXPECT_TRUE(toasts().contains(tr("can_not_pin_others")));
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 0);

    // A pin no longer listed (the pins were reloaded meanwhile): nothing is sent.
    EXPECT_FALSE(testkit::await(pc->handleTopOrCancelTop(message(id(2), kPeer, 23), true)));
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 0);

    // The count goes from 0 to 1 here, which also shows that neither of the two earlier attempts
    // reached the server late.
    EXPECT_TRUE(testkit::await(pc->handleTopOrCancelTop(message(id(3), kPeer, 22), true)));
    EXPECT_EQ(server.count(MessageApi::pinRemovePath), 1);
}

TEST_F(ActionsTest, AManagerUnpinsAnyPinAndTheMenuPins)
{
    openPc(kGroup, QStringLiteral("77"), 3);
    // The pin belongs to user 555, so a plain member would be refused; role 3 gets through to the
    // server.
    pc->pinList.assign({pin(21, 555)});
    pc->_onMenuCancelTop(message(id(1), kPeer, 21));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::pinRemovePath) == 1; }));
    pc->_onMenuTop(message(id(2), kPeer, 24));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::pinAddPath) == 1; }));
    // Pinning names the channel and the message token, here 24, which is in no pin of the list
    // yet.
    const QJsonObject body = server.requests(MessageApi::pinAddPath).first().jsonObject();
    EXPECT_EQ(body.value(QStringLiteral("channel")).toString(), kGroup);
    EXPECT_EQ(body.value(QStringLiteral("msg_pub")).toInteger(), 24);
}

// One direction of the pin action, made to fail on the server.
struct PinFailureCase {
    const char *name;
    // Picks both the endpoint that refuses and the direction asked of the handler, so the two
    // always match.
    bool unpin;
    // Translation key of the action's name, which the toast puts in front of "operation_failure".
    const char *what;
};

class PinFailureTest : public ActionsTest, public ::testing::WithParamInterface<PinFailureCase> {};

// The user gets two messages: the controller's own, naming the action that failed, and the text
// the server sent along.
TEST_P(PinFailureTest, AddsItsOwnToastToTheServersAndAnswersFalse)
{
    const PinFailureCase &c = GetParam();
    server.on(c.unpin ? MessageApi::pinRemovePath : MessageApi::pinAddPath, testkit::ApiReply::status(7001, QStringLiteral("refused")));
    openPc(kGroup, QStringLiteral("77"), 1);
    // The pin is the user's own and the role is owner, so no local check steps in and the failure
    // can come only from the server.
    pc->pinList.assign({pin(21, 1001)});
    EXPECT_FALSE(testkit::await(pc->handleTopOrCancelTop(message(id(1), kPeer, 21), c.unpin)));
    // For the unpin case this is the text of "cancel_top" directly followed by that of
    // "operation_failure". On a mismatch the toasts that did appear are printed.
    EXPECT_TRUE(toasts().contains(tr(c.what) + tr("operation_failure"))) << toasts().join('|').toStdString();
    EXPECT_TRUE(toasts().contains(QStringLiteral("refused")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PinFailureTest,
                         ::testing::Values(PinFailureCase{"pin", false, "chat_top_messages"},
                                           PinFailureCase{"unpin", true, "cancel_top"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- reactions ---

enum class Reaction { removed, changed, sent, refused };

// What the user had reacted with before, and what a thumbs-up should then lead to.
struct ReactionCase {
    const char *name;
    const char *own; // the own reaction's emoji; "" for none
    // Token of the message reacted to. 0 stands for a message that has no server number, to which
    // no reaction can refer.
    qint64 parent;
    Reaction outcome;
};

class ReactionTest : public ActionsTest, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(ReactionTest, SameRemovesOtherChangesNoneSends)
{
    const ReactionCase &c = GetParam();
    openPc(kDirect);
    MessageModelPtr own;
    // Looks at the first character: an empty string starts with the terminator, so own stays null
    // and the handler sees no earlier reaction.
    if (*c.own) {
        // A reaction is itself a message: its text is the emoji, refPubToken names the parent, and
        // it has a token of its own, 90.
        own = message(id(9), kMe, 90,
                      {.channel = kDirect, .text = QString::fromUtf8(c.own), .refPubToken = QStringLiteral("31"), .type = 1});
        testkit::await(main().stores().messageDatabase().save(own));
    }
    // The same emoji is sent in each case; what differs is the own reaction and the parent.
    const QString thumbs = QStringLiteral("👍");
    testkit::await(pc->handleEmojiMsg(thumbs, c.parent, own));
    switch (c.outcome) {
    case Reaction::removed:
        ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::removePath) == 1; }));
        // Taking a reaction back deletes the reaction's own message, 90, and not the parent, 31.
        EXPECT_EQ(tokensOf(server.requests(MessageApi::removePath).first()), QList<qint64>{90});
        break;
    case Reaction::changed:
        // Changing the emoji edits the existing reaction message instead of deleting it and
        // sending another.
        ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->edits() == 1; }));
        break;
    case Reaction::sent: {
        ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() == 1; }));
        const QJsonObject sent = chatServer->stored().first();
        EXPECT_EQ(sent.value(QStringLiteral("txt")).toString(), thumbs);
        // The parent's token travels as text, so 31 arrives as "31".
        EXPECT_EQ(sent.value(QStringLiteral("rt")).toString(), QString::number(c.parent));
        break;
    }
    case Reaction::refused:
        EXPECT_TRUE(toasts().contains(QStringLiteral("请选择正确的消息")));
        // The toast alone does not rule out a message sent as well, so late requests get time to
        // arrive.
        testkit::settle(50);
        EXPECT_EQ(server.count(MessageApi::sendPath), 0);
        break;
    }
    // Guards the other outcomes against a stray deletion; for a change it rules out that the old
    // reaction was removed first.
    if (c.outcome != Reaction::removed) {
        EXPECT_EQ(server.count(MessageApi::removePath), 0);
    }
}

// With 👍 sent each time: an own 👍 is removed, an own 😂 becomes 👍, no own reaction sends a new one,
// and parent 0 is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ReactionTest,
                         ::testing::Values(ReactionCase{"ownAgain", "👍", 31, Reaction::removed},
                                           ReactionCase{"another", "😂", 31, Reaction::changed},
                                           ReactionCase{"none", "", 31, Reaction::sent},
                                           ReactionCase{"unnumberedParent", "", 0, Reaction::refused}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- opening files ---

TEST_F(ActionsTest, AFileOnDiskGoesToTheSystemsHandler)
{
    openPc(kDirect);
    const QString path = ownFile(QStringLiteral("report.pdf"), "%PDF-1.4 report");
    auto m = message(id(1), kPeer, 11, {.type = 4});
    // The recorded path is what openFile goes by; since the file exists there, no download card is
    // needed.
    m->recordedLocalPath = path;
    pc->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    EXPECT_EQ(launcher->opened.first(), QUrl::fromLocalFile(path));
    EXPECT_TRUE(cards.isEmpty());
}

TEST_F(ActionsTest, AFileThatVanishesWhileOpeningSaysSo)
{
    openPc(kDirect);
    const QString path = ownFile(QStringLiteral("gone.pdf"), "%PDF-1.4 gone");
    // The file is still there when openFile looks for it and is gone once the launcher reports
    // failure, so the error has to come from the launcher's answer, not from an earlier check.
    launcher->onOpen = [path](const QUrl &) {
        QFile::remove(path);
        return false;
    };
    auto m = message(id(1), kPeer, 11, {.type = 4});
    m->recordedLocalPath = path;
    pc->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("open_file_error")); }));
}

TEST_F(ActionsTest, AReceivedProgramIsShownInItsFolderNeverRun)
{
    openPc(kDirect);
    const QString path = ownFile(QStringLiteral("setup.sh"), "#!/bin/sh\necho hi\n");
    auto m = message(id(1), kPeer, 11, {.type = 4});
    m->recordedLocalPath = path;
    pc->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    // The whole list is compared, so the folder is the one thing handed to the system and the
    // script itself is not among it.
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
    EXPECT_FALSE(toasts().contains(tr("open_file_error")));
}

TEST_F(ActionsTest, AFileNotOnDiskOpensItsCardWhichTheMaskDoesNotClose)
{
    openPc(kDirect);
    auto m = message(id(1), kPeer, 11, {.fileName = QStringLiteral("plan.pdf"), .type = 4});
    // The path is inside the application's file folder but no such file exists, which is what
    // leads to the card instead of the launcher.
    m->recordedLocalPath = QDir(fendal::fileFolderPath()).filePath(QStringLiteral("never-there.pdf"));
    pc->openFile(m);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first(), m);
    // An empty dialog list gives nullptr here, so the next assertion fails cleanly instead of
    // reading past the end.
    OverlayDialog *dialog = engine->overlay().dialogs().value(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QLabel *>(QStringLiteral("downloadCard")), nullptr);
    EXPECT_FALSE(dialog->options().clickMaskDismiss);
    EXPECT_TRUE(launcher->opened.isEmpty());
}

TEST_F(ActionsTest, ShowInFinderOpensOnlyTheFolderOfTheMessagesOwnFile)
{
    openPc(kDirect);
    auto none = message(id(1), kPeer, 11, {.type = 4});
    // A path that is no file of the message's own: neither it nor its folder may be opened.
    none->recordedLocalPath = QStringLiteral("/etc/passwd");
    pc->_onMenuShowInFinder(none);
    testkit::settle(20);
    EXPECT_TRUE(launcher->opened.isEmpty());

    const QString path = ownFile(QStringLiteral("notes.txt"));
    auto own = message(id(2), kPeer, 12, {.type = 4});
    own->recordedLocalPath = path;
    pc->_onMenuShowInFinder(own);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    // The folder is opened, not the file, and nothing is left over from the first message.
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
}

// --- saving ---

struct SaveCase {
    const char *name;
    const char *fileName;
    const char *extra;   // the extra information, with "%1" for the served address
    const char *saved;   // the file expected in the folder; "" for none
    const char *toast;
};

// Saves one file message per case into a fresh folder and compares the name, the bytes and the
// toast.
class SaveTest : public ActionsTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, SavesUnderASafeNameFromAWebAddressOnly)
{
    const SaveCase &c = GetParam();
    // The two addresses serve different bytes, so the saved content tells which of them was used.
    server.on(QStringLiteral("files/origin.bin"), testkit::ApiReply::text("origin bytes", "application/octet-stream"));
    server.on(QStringLiteral("files/url.bin"), testkit::ApiReply::text("url bytes", "application/octet-stream"));
    openPc(kDirect);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString extra = QString::fromUtf8(c.extra);
    // The server's address is known only at run time, so the table holds a placeholder. Extras
    // without "%1" pass unchanged.
    extra.replace(QStringLiteral("%1"), server.baseUrl() + QStringLiteral("files/origin.bin"));
    auto m = message(id(1), kPeer, 11,
                     {.url = server.baseUrl() + QStringLiteral("files/url.bin"), .fileName = QString::fromUtf8(c.fileName),
                      .extraInfo = extra, .type = 4});
    testkit::await(pc->handleFileSave(m, folder.path()));
    EXPECT_TRUE(toasts().contains(tr(c.toast))) << toasts().join('|').toStdString();
    // The loading mask has to be gone after a failure as well as after a success.
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    const QStringList saved = QDir(folder.path()).entryList(QDir::Files);
    if (*c.saved) {
        ASSERT_EQ(saved, QStringList{QString::fromUtf8(c.saved)});
        QFile file(QDir(folder.path()).filePath(saved.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An origin address in the extra information wins over the message's own url; without one,
        // or when the extra is not JSON, the url is used.
        EXPECT_EQ(file.readAll(), QString::fromUtf8(c.extra).contains(QStringLiteral("originUrl")) ? "origin bytes" : "url bytes");
    } else {
        EXPECT_TRUE(saved.isEmpty());
        // A local origin does not fall back to the url: neither address is fetched and the folder
        // stays empty.
        EXPECT_EQ(server.count(QStringLiteral("files/url.bin")) + server.count(QStringLiteral("files/origin.bin")), 0);
    }
}

// The name comes from the last part of phonePath if there is one, else from that of the file name:
// "/phone/b.pdf" gives "b.pdf" although the message says "a.pdf", and "../../x" gives "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTest,
    ::testing::Values(SaveCase{"originAndPhonePathFirst", "a.pdf", R"({"originUrl":"%1","phonePath":"/phone/b.pdf"})", "b.pdf", "save_success"},
                      SaveCase{"climbingNameStaysInside", "../../x", "{}", "x", "save_success"},
                      SaveCase{"climbingPhonePath", "a.pdf", R"({"phonePath":"../x"})", "x", "save_success"},
                      SaveCase{"malformedExtraKeepsTheMessagesOwn", "a.pdf", "not json %1", "a.pdf", "save_success"},
                      SaveCase{"localOrigin", "a.pdf", R"({"originUrl":"file:///etc/passwd"})", "", "save_fail"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- self-destructing voice messages ---

TEST_F(ActionsTest, ReplayingAVoiceMessageResumesItsCountdownNeverRestartsIt)
{
    // Replaces real time before the chat opens, so the countdown moves only when the test advances
    // it.
    fendal::ManualClock clock;
    openPc(kDirect);
    // For this message of duration 3 the countdown starts at 6. The second argument of the click
    // handler is true when playing starts and false when it ends.
    auto voice = message(id(1), kPeer, 11, {.channel = kDirect, .duration = 3, .type = 11, .isBurn = 1});
    const auto left = [&] { return voice->burnSecondsLeft().value(); };

    pc->burningVideoMessageClick(voice, true);   // the first play
    EXPECT_FALSE(timers->isCounting(*voice));
    pc->burningVideoMessageClick(voice, false);  // it ended: the full time starts
    ASSERT_TRUE(timers->isCounting(*voice));
    EXPECT_EQ(left(), 6);
    clock.advanceMs(2000);
    EXPECT_EQ(left(), 4);

    pc->burningVideoMessageClick(voice, true);   // played again: paused
    EXPECT_FALSE(timers->isCounting(*voice));
    // Five seconds are more than the four left: had the countdown gone on during playback, it
    // would have run out here.
    clock.advanceMs(5000);
    EXPECT_EQ(left(), 4);
    pc->burningVideoMessageClick(voice, false);  // goes on from 4, not from 6
    EXPECT_TRUE(timers->isCounting(*voice));
    EXPECT_EQ(left(), 4);
    // One more second shows that the countdown really runs again and is not just marked as
    // counting.
    clock.advanceMs(1000);
    EXPECT_EQ(left(), 3);

    // The user's own voice messages never count down.
    auto mine = message(id(2), kMe, 12, {.channel = kDirect, .type = 11, .isBurn = 1});
    pc->burningVideoMessageClick(mine, false);
    EXPECT_FALSE(timers->isCounting(*mine));
}

// --- the voice room ---

class RecordingCalls : public CallController {
public:
    // The overrides answer as if no call were going on and do nothing, except joinFromChat, which
    // notes its arguments.
    bool isCalling() const override { return false; }
    QCoro::Task<> requestLeaveRoom() override { co_return; }
    void onHangUpCall() override {}
    void getUserList() override {}
    void handleMessage(fendal::MessageModelPtr, bool) override {}
    void changeToMiniFloat() override {}
    bool isGroup() const override { return false; }
    qint64 groupId() const override { return 0; }
    QStringList userListUuids() const override { return {}; }
    // Flattens the arguments into strings so that one list comparison covers them all: the group
    // id in decimal, the kind as "group" or "one", and a missing user as an empty string.
    void joinFromChat(QString channel, QString title, qint64 groupId, bool isGroup, std::optional<fendal::UserModel> userInfo) override
    {
        joins << QStringList{channel, title, QString::number(groupId), isGroup ? QStringLiteral("group") : QStringLiteral("one"),
                             userInfo ? userInfo->userUUid : QString()};
    }
    QCoro::Task<> callOut(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override { co_return; }
    QList<QStringList> joins;
};

TEST_F(ActionsTest, JoiningTheRoomShowsTheMaskAndHandsTheChatToTheCallManager)
{
    // Has to be registered under the CallController type before the tap, so the chat finds it. The
    // registry owns the object; calls only borrows it.
    auto *calls = engine->registry().put<CallController>(std::make_unique<RecordingCalls>());
    openPc(kGroup, QStringLiteral("77"), 2);
    pc->onTapJoinVoiceRoom();
    EXPECT_TRUE(engine->overlay().isLoadingShown());
    ASSERT_EQ(calls->joins.size(), 1);
    // The last entry is empty because a group has no single peer to pass on.
    EXPECT_EQ(calls->joins.first(), (QStringList{kGroup, pc->title.value(), QStringLiteral("77"), QStringLiteral("group"), QString()}));
}

// --- the menu's other entries ---

TEST_F(ActionsTest, SaveToOtherCopiesTheFileWhereTheUserPicked)
{
    openPc(kDirect);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = QDir(folder.path()).filePath(QStringLiteral("copy.pdf"));
    // Takes the place of the real dialog and answers at once with the target path; it has to be
    // set before the menu entry runs.
    downloads->setSaveDialog([target](QString, QString, QString) -> QCoro::Task<QString> { co_return target; });
    auto m = message(id(1), kPeer, 11, {.fileName = QStringLiteral("plan.pdf"), .type = 4});
    m->recordedLocalPath = ownFile(QStringLiteral("plan.pdf"), "plan");
    pc->_onMenuSaveToOther(m);
    // The toast comes when the copy is finished, so the file is read only after it.
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr("save_success")); }));
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "plan");
}

} // namespace
} // namespace chattest
