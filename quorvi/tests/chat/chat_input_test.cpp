/*
 * Drives the desktop chat pane's input from opening a chat to what is posted, stored or shown,
 * with a fake chat server and a fake host behind it. openPc() registers the pane's controller,
 * which brings the input controller along, and waits for the chat's draft; the input can be used
 * only after that. Tests then change the text through its controller or through a real field, call
 * the send controller or a menu handler, and look at the server's requests, the stored messages,
 * the list's jumps or the text. Sending runs on after the call returns, so results are waited for,
 * and where nothing may happen the test settles first.
 */
#include "chat_test.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "channel/method_channel.h"
#include "features/chat/chat_send_controller.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/chat_at_list_controller.h"
#include "features/chat/input/mention_text_edit.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "model/proto/im_message.pb.h"
#include "model/proto_json.h"
#include "testkit/fake_chat_server.h"

#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace chattest {
namespace {

fendal::UserModel member(qint64 id, const QString &nickName, std::optional<QString> remark = std::nullopt)
{
    fendal::UserModel u;
    u.userId = id;
    u.userUUid = QStringLiteral("uuid-%1").arg(id);
    u.nickName = nickName;
    u.remark = std::move(remark);
    return u;
}

// What a post carried, read back as the message it describes.
MessageModelPtr posted(const testkit::ApiRequest &request)
{
    // The post carries the message as proto3 JSON under "content". Fields it leaves out keep their
    // defaults, which is why the tests read type and isBurn with a fallback of 0.
    im::message::pb::ChannelMessage content;
    fendal::mergeFromProto3Json(content, request.jsonObject().value(QStringLiteral("content")).toObject());
    return MessageModel::fromProtoBuf(content);
}

// The desktop chat controller (which registers the input) on a fake chat server, with the host's
// app channel answered by a fake HEIC conversion.
class InputTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        chatServer = testkit::FakeChatServer::install(server);
        // Calls made on appChannel arrive here, because both ends share the messenger and the
        // channel name.
        hostChannel.setMethodCallHandler([this](const QString &method, const QVariant &arguments, MethodReply reply) {
            if (method != ChatSendController::kHeicMethod) {
                reply(MethodResult::notImplemented());
                return;
            }
            // Recorded before the answer, so conversions that fail are counted too.
            heicCalls << arguments.toMap().value(QStringLiteral("heicString")).toString();
            // Without heicAnswer the host reports success but gives no path, which is a different
            // case from notImplemented above.
            reply(heicAnswer ? MethodResult::success(*heicAnswer) : MethodResult::success());
        });
    }

    // Opens a chat as a user would: the first call creates the controller, later ones switch the
    // same pane to another chat, which is what saves and loads drafts.
    PcChatController &openPc(const QString &channel, const QString &target = kPeer)
    {
        // The registry owns the controller. pc is a QPointer and turns null once the registry
        // drops it, so a later call would create a new one.
        if (!pc) {
            pc = engine->registry().put<ChatPaneController>(
                std::make_unique<PcChatController>(pages(), ChatServices{*timers, *users, &appChannel}));
            pc->setListPositions(&list);
        }
        pc->setupChannel(channel, QStringLiteral("Chat"), target, 0);
        // The chat's stored draft is in the input before the test types.
        EXPECT_TRUE(testkit::waitUntil([&] { return !pc->isDraftLoading(); }));
        testkit::settle(20);
        return *pc;
    }
    // find() gives null once the pane is gone, so this may be called only between openPc() and the
    // controller's removal.
    PcChatInputController &in() { return *PcChatInputController::find(engine->registry()); }
    AtTextSpanController &text() { return *in().textController; }

    // "hi @Bob " with its mention, as typed.
    void typeMention()
    {
        // The caret stands behind the "@" at offset 3, and atIndex names that "@" as the one the
        // pick completes. The result is "hi @Bob " with a mention at 3-7.
        text().setValue(TextEditingValue::collapsed(QStringLiteral("hi @"), 4));
        text().atIndex = 3;
        text().insertAtFriends({member(42, QStringLiteral("Bob"))});
    }
    // A row on the list, so that a scroll shows as a jump.
    void someRow()
    {
        // The jumps are cleared after the list is filled, so a jump seen later comes from the
        // send.
        pc->messageList.assign({MessageModel::create(QStringLiteral("row"), fendal::MessageFields{.channel = pc->channel, .type = 1})});
        list.jumps.clear();
    }
    QList<MessageModelPtr> stored(const QString &channel)
    {
        // Reads the local store, at most 50 messages. Tests of pictures and forwards wait on this
        // and not on a request to the server.
        return testkit::await(main().message().fetchChannelMessages(channel, std::nullopt, 50));
    }
    QString picture(const QString &name)
    {
        // The content is PNG whatever the name ends in, so a ".heic" made here is one by its name
        // alone. The path is noted for TearDown() to delete.
        const QString path = QDir::temp().filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path, "PNG");
        files << path;
        return path;
    }
    void TearDown() override
    {
        for (const QString &file : std::as_const(files))
            QFile::remove(file);
        ChatTest::TearDown();
    }

    std::shared_ptr<testkit::FakeChatServer> chatServer;
    // Declared before the two channels that are built on it, so it is constructed first and
    // destroyed last.
    ChannelMessenger messenger;
    MethodChannel appChannel{messenger, QStringLiteral("com.quorvi.channel")};
    MethodChannel hostChannel{messenger, QStringLiteral("com.quorvi.channel"), ChannelEnd::host};
    QStringList heicCalls;
    // The path the fake host gives for a converted picture; unset means an answer without a path.
    std::optional<QString> heicAnswer;
    QStringList files;
    QPointer<PcChatController> pc;
};

// --- sending a text ---

enum class Mode { reactionChange, newReaction, reply, edit, plain };

// inputKept says whether the input holds text after the send, and scrolled whether the list
// jumped. For an edit, the text held is what was typed before the edit began, not the edited text.
struct SendCase {
    const char *name;
    Mode mode;
    QString path;          // where it was posted
    qint64 type;           // of what was posted
    bool inputKept;
    bool scrolled;
};

class SendTextTest : public InputTest, public ::testing::WithParamInterface<SendCase> {};

// All modes start from the same input, "hi @Bob " with a mention, and one row on the list. What
// they share is checked first, then what is special to the mode.
TEST_P(SendTextTest, PicksTheCaseFromTheModes)
{
    const SendCase &c = GetParam();
    openPc(kDirect);
    typeMention();
    someRow();
    // Serves as the reaction to change, the message to quote or the message to edit. The numbers
    // tell the fields apart: 555 must return as msg_pub in an edit and as the reference in a
    // reply, while 321 is the reference of a reaction.
    const MessageModelPtr own = MessageModel::create(
        QStringLiteral("own"), fendal::MessageFields{.channel = kDirect, .text = QStringLiteral("old"), .refPubToken = QStringLiteral("321"),
                                                     .type = c.mode == Mode::reactionChange ? 16 : 1, .pubTimeServer = 555,
                                                     .userUUID = kMe});
    // Taken before sending, because a plain message or a reply empties the input.
    const QString sent = text().text();
    switch (c.mode) {
    case Mode::reactionChange:
        // Passing the existing reaction makes this an edit of it. The next case passes no message,
        // only the token reacted to, and so sends a new one.
        pc->sendController().sendMsg(QStringLiteral("👍"), own);
        break;
    case Mode::newReaction:
        pc->sendController().sendMsg(QStringLiteral("👍"), nullptr, QStringLiteral("321"));
        break;
    case Mode::reply:
        pc->replyMessage = own;
        pc->isReplyMode.set(true);
        pc->sendController().sendMsg(sent);
        break;
    case Mode::edit:
        pc->_onMenuEdit(own);
        text().setValue(TextEditingValue::collapsed(QStringLiteral("new "), 4));
        // With true the "@" is not yet in the text and comes with the name, so "new " becomes "new
        // @Bob ".
        text().insertAtFriends({member(42, QStringLiteral("Bob"))}, true);
        pc->sendController().sendMsg(text().text());
        break;
    case Mode::plain:
        pc->sendController().sendMsg(sent);
        break;
    }
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(c.path) == 1; }));
    const MessageModelPtr message = posted(server.requests(c.path).first());
    EXPECT_EQ(message->type.value_or(0), c.type);
    EXPECT_EQ(text().text().isEmpty(), !c.inputKept);
    EXPECT_EQ(!list.jumps.isEmpty(), c.scrolled);
    // Whatever the mode was, a send ends it.
    EXPECT_FALSE(pc->isReplyMode.value());
    EXPECT_FALSE(pc->isEditMode.value());
    EXPECT_EQ(message->isBurn.value_or(0), 0);

    switch (c.mode) {
    case Mode::reactionChange:
        EXPECT_EQ(message->text, QStringLiteral("👍"));
        EXPECT_EQ(server.requests(c.path).first().jsonObject().value(QStringLiteral("msg_pub")).toInteger(), 555);
        EXPECT_FALSE(message->usersInfos.has_value() && !message->usersInfos->isEmpty()); // the input's mentions are no part of it
        break;
    case Mode::newReaction:
        EXPECT_EQ(message->refPubToken, QStringLiteral("321"));
        break;
    case Mode::reply:
        // The reply refers to the quoted message by its server time, 555, and not by the token 321
        // which that message itself carries.
        EXPECT_EQ(message->refPubToken, QStringLiteral("555"));
        EXPECT_EQ(message->text, sent);
        break;
    case Mode::edit:
        EXPECT_EQ(message->text, QStringLiteral("new @Bob "));
        EXPECT_EQ(server.requests(c.path).first().jsonObject().value(QStringLiteral("msg_pub")).toInteger(), 555);
        // What was typed before the edit is back.
        EXPECT_EQ(text().text(), QStringLiteral("hi @Bob "));
        EXPECT_EQ(text().atFriends.size(), 1);
        break;
    case Mode::plain: {
        // usersInfos is a JSON array of strings, each of them a JSON object in text form, so it
        // takes two parses. The user's id is a string in there, "42", while the offsets are
        // numbers.
        const QJsonArray mentions = QJsonDocument::fromJson(message->usersInfos.value_or(QString()).toUtf8()).array();
        ASSERT_EQ(mentions.size(), 1);
        const QJsonObject bob = QJsonDocument::fromJson(mentions.first().toString().toUtf8()).object();
        EXPECT_EQ(bob.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
        EXPECT_EQ(bob.value(QStringLiteral("start")).toInt(), 3);
        EXPECT_EQ(bob.value(QStringLiteral("end")).toInt(), 7);
        break;
    }
    }
}

// Changing a reaction or a message goes to the edit path, keeps text in the input and leaves the
// list where it is. The three sends empty the input and scroll; a new reaction does so too,
// although its emoji did not come from the input. A reply is posted as type 7 where the same text
// alone is type 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendTextTest,
    ::testing::Values(SendCase{"reactionChange", Mode::reactionChange, QStringLiteral("core/message/edit"), 16, true, false},
                      SendCase{"newReaction", Mode::newReaction, QStringLiteral("core/message/send"), 16, false, true},
                      SendCase{"reply", Mode::reply, QStringLiteral("core/message/send"), 7, false, true},
                      SendCase{"edit", Mode::edit, QStringLiteral("core/message/edit"), 1, true, false},
                      SendCase{"plain", Mode::plain, QStringLiteral("core/message/send"), 1, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Sends twice in one chat: without mentions the field is empty and not an empty list, and the
// second post, at index 1, carries the mention.
TEST_F(InputTest, MentionListOnlyWithMentionsAndEveryoneAsMinusOne)
{
    openPc(kDirect);
    text().setValue(TextEditingValue::collapsed(QStringLiteral("plain"), 5));
    pc->sendController().sendMsg(text().text());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(QStringLiteral("core/message/send")) == 1; }));
    EXPECT_TRUE(posted(server.requests(QStringLiteral("core/message/send")).at(0))->usersInfos.value_or(QString()).isEmpty());

    fendal::UserModel everyone;
    everyone.userId = ChatAtListController::kEveryoneId;
    everyone.nickName = QStringLiteral("Everyone");
    // The first send emptied the input, so the "@" has to come with the name here.
    text().insertAtFriends({everyone}, true);
    pc->sendController().sendMsg(text().text());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(QStringLiteral("core/message/send")) == 2; }));
    const QJsonArray mentions =
        QJsonDocument::fromJson(posted(server.requests(QStringLiteral("core/message/send")).at(1))->usersInfos.value_or(QString()).toUtf8())
            .array();
    ASSERT_EQ(mentions.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(mentions.first().toString().toUtf8()).object().value(QStringLiteral("userId")).toString(),
              QStringLiteral("-1"));
}

// --- pictures and files ---

struct HeicCase {
    const char *name;
    QString suffix;
    bool converted;
};

class HeicTest : public InputTest, public ::testing::WithParamInterface<HeicCase> {};

// The ending is compared as written: ".HEIC" and ".heic" are converted, ".Heic" is sent as it is.
// All three end in one stored message, so that alone would not show the difference; the host's
// recorded calls do.
TEST_P(HeicTest, ConvertsExactlyTheHeicEndings)
{
    openPc(kDirect);
    const QString source = picture(QStringLiteral("c3-photo") + GetParam().suffix);
    const QString jpeg = picture(QStringLiteral("c3-photo-converted.jpg"));
    heicAnswer = jpeg;
    fendal::runDetached(pc->sendController().sendImage(source, QStringLiteral("caption")), pc);
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(kDirect).size() == 1; }));
    // The host must be asked once, with the path of the source file.
    EXPECT_EQ(heicCalls, GetParam().converted ? QStringList{source} : QStringList{});
    EXPECT_EQ(stored(kDirect).first()->text, QStringLiteral("caption"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeicTest,
                         ::testing::Values(HeicCase{"upper", QStringLiteral(".HEIC"), true}, HeicCase{"lower", QStringLiteral(".heic"), true},
                                           HeicCase{"mixed", QStringLiteral(".Heic"), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The host answers with no path, with a file that does not exist and with a directory. None of
// them is a picture to send, and the unconverted source must not go out in its place.
TEST_F(InputTest, HeicThatTheHostCannotConvertSendsNothing)
{
    openPc(kDirect);
    const QString source = picture(QStringLiteral("c3-broken.heic"));
    for (const std::optional<QString> &answer : {std::optional<QString>(), std::optional(QStringLiteral("/nowhere/x.jpg")),
                                                 std::optional(QDir::tempPath())}) {
        heicAnswer = answer;
        fendal::runDetached(pc->sendController().sendImage(source, QString()), pc);
    }
    // All three conversions must have been asked for before the empty store means anything; the
    // settle then leaves time for a message to turn up.
    ASSERT_TRUE(testkit::waitUntil([&] { return heicCalls.size() == 3; }));
    testkit::settle(100);
    EXPECT_TRUE(stored(kDirect).isEmpty());
}

// In edit mode a ".heic" picture goes without the host's conversion, and the send ends the edit.
TEST_F(InputTest, EditedPictureIsNeverConverted)
{
    openPc(kDirect);
    const QString source = picture(QStringLiteral("c3-edit.heic"));
    const MessageModelPtr own = MessageModel::create(
        QStringLiteral("img"), fendal::MessageFields{.channel = kDirect, .type = 2, .pubTimeServer = 9, .userUUID = kMe});
    pc->_onMenuEdit(own);
    text().setValue(TextEditingValue::collapsed(QStringLiteral("caption being edited"), 3));
    fendal::runDetached(pc->sendController().sendImage(source, QString()), pc);
    testkit::settle(50);
    EXPECT_TRUE(heicCalls.isEmpty());
    EXPECT_FALSE(pc->isEditMode.value());
    // The caption being edited is gone, and the input is back to what it held before the edit,
    // which was nothing.
    EXPECT_EQ(text().text(), QString());
}

TEST_F(InputTest, FilesFromAddressesAreNotSentAndTooLargeOnesToast)
{
    openPc(kDirect);
    // An address is no local file, so this leaves neither a message nor a request. It goes before
    // the large file, and both are covered by the checks at the end.
    fendal::runDetached(pc->sendController().sendFile(QStringLiteral("http://example.com/a.txt"), QStringLiteral("a.txt"), 10, QString()), pc);
    // One byte over the limit, as a sparse file (no disk is used).
    const QString big = QDir::temp().filePath(QStringLiteral("c3-big.bin"));
    files << big;
    QFile sparse(big);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // 300 * 1024 * 1024 is 314572800, and this is one more.
    ASSERT_TRUE(sparse.resize(314572801));
    sparse.close();
    fendal::runDetached(pc->sendController().sendFile(big, QStringLiteral("c3-big.bin"), 314572801, QString()), pc);
    ASSERT_TRUE(testkit::waitUntil([&] { return engine->overlay().toasts().current() != nullptr; }));
    // Cast first, so that a toast of another kind fails here and is not read as text.
    auto *toast = qobject_cast<TextToast *>(engine->overlay().toasts().current());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), engine->translations().tr(QStringLiteral("file_send_too_large_tip")));
    testkit::settle(50);
    EXPECT_TRUE(stored(kDirect).isEmpty());
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 0);
}

// Forwards go to "c-other" while kDirect stays the open chat, so the target is the one passed in
// and not the pane's.
TEST_F(InputTest, ForwardsCopiesAndSendsCustomEmojiByAddressOnly)
{
    openPc(kDirect);
    const MessageModelPtr original = MessageModel::create(
        QStringLiteral("orig"), fendal::MessageFields{.channel = kDirect, .text = QStringLiteral("fwd me"), .type = 1,
                                                      .pubTimeServer = 12, .userUUID = kPeer});
    testkit::await(pc->sendController().forwardText(QStringLiteral("c-other"), original, true));
    testkit::await(pc->sendController().forwardWithMessage(QStringLiteral("c-other"), QStringLiteral("note")));
    // Both texts are looked up with contains(), so their order in the store does not matter.
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(QStringLiteral("c-other")).size() == 2; }));
    const QList<MessageModelPtr> forwarded = stored(QStringLiteral("c-other"));
    QStringList texts;
    for (const MessageModelPtr &m : forwarded) {
        texts << m->text.value_or(QString());
        // A forward is a new message with an id of its own; it must not take over that of the
        // message it copies.
        EXPECT_NE(m->id, original->id);
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("fwd me")));
    EXPECT_TRUE(texts.contains(QStringLiteral("note")));

    // A file address is passed over. The one stored message has the http address, which shows that
    // this call left none.
    testkit::await(pc->sendController().sendCustomEmoji(QStringLiteral("file:///tmp/e.png"), QString(), QSizeF(10, 10)));
    testkit::await(pc->sendController().sendCustomEmoji(QStringLiteral("http://127.0.0.1:9/e.png"), QString(), QSizeF(10, 10)));
    ASSERT_TRUE(testkit::waitUntil([&] { return stored(kDirect).size() == 1; }));
    EXPECT_EQ(stored(kDirect).first()->url, QStringLiteral("http://127.0.0.1:9/e.png"));
}

// --- drafts ---

QString storedDraft(fendal::Fendal &instance, const QString &channel)
{
    // Gives the encoded draft alone; the quoted message that comes with it is dropped.
    return testkit::await(instance.conversation().fetchDraft(channel)).first;
}

// Switching from A to B saves A's input and loads B's draft, which is then cleared in the store.
// From there on the input is the only place that has B's text, so closing the pane has to write it
// back.
TEST_F(InputTest, DraftsFollowTheOpenedChats)
{
    main().conversation().updateDraft(QStringLiteral("c-b"), QStringLiteral("{\"text\":\"for B\"}"), 5);
    testkit::settle(20);
    openPc(QStringLiteral("c-a"));
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hi"), 2));

    openPc(QStringLiteral("c-b"));
    EXPECT_EQ(QJsonDocument::fromJson(storedDraft(main(), QStringLiteral("c-a")).toUtf8()).object(),
              (QJsonObject{{QStringLiteral("text"), QStringLiteral("hi")}}));
    EXPECT_EQ(text().text(), QStringLiteral("for B"));
    // Read into the input, then cleared.
    EXPECT_EQ(storedDraft(main(), QStringLiteral("c-b")), QString());

    // Closing the pane keeps what B's input holds.
    text().setValue(TextEditingValue::collapsed(QStringLiteral("later"), 5));
    // Destroys the pane's controller, which saves on its way out. pc is null from here on, and the
    // input controller is gone as well.
    engine->registry().remove<ChatPaneController>();
    testkit::settle(20);
    EXPECT_EQ(QJsonDocument::fromJson(storedDraft(main(), QStringLiteral("c-b")).toUtf8()).object().value(QStringLiteral("text")),
              QStringLiteral("later"));
    EXPECT_EQ(PcChatInputController::find(engine->registry()), nullptr);
}

TEST_F(InputTest, DraftOfAChatLeftBeforeItWasReadStaysStored)
{
    main().conversation().updateDraft(QStringLiteral("c-b"), QStringLiteral("{\"text\":\"for B\"}"), 5);
    testkit::settle(20);
    openPc(QStringLiteral("c-a"));
    // B opens and, before its draft is read, C.
    pc->setupChannel(QStringLiteral("c-b"), QStringLiteral("B"), kPeer, 0);
    // Called straight after opening B, with no wait between, so B's draft has not reached the
    // input yet. Leaving B now must not save the empty input over it, nor clear it as if it had
    // been read.
    pc->setupChannel(QStringLiteral("c-c"), QStringLiteral("C"), kPeer, 0);
    testkit::settle(60);
    EXPECT_EQ(storedDraft(main(), QStringLiteral("c-b")), QStringLiteral("{\"text\":\"for B\"}"));
    // B's text must not land in C's input either, should its read finish late.
    EXPECT_EQ(text().text(), QString());
}

TEST_F(InputTest, EngineEndSavesTheDraftToo)
{
    openPc(QStringLiteral("c-a"));
    text().setValue(TextEditingValue::collapsed(QStringLiteral("bye"), 3));
    // Clears the whole registry, where the test of opened chats removes one controller by type.
    // The draft has to reach the store on this way out too.
    engine->registry().clear();
    testkit::settle(20);
    EXPECT_EQ(QJsonDocument::fromJson(storedDraft(main(), QStringLiteral("c-a")).toUtf8()).object().value(QStringLiteral("text")),
              QStringLiteral("bye"));
}

// --- edit and reply modes ---

TEST_F(InputTest, EditingAReplyWithAMentionLoadsTextAndRange)
{
    // The path tested is typing, reply, edit, reply again, edit and close. The unsent text has to
    // survive both edits.
    openPc(kGroup, QStringLiteral("77"));
    text().setValue(TextEditingValue::collapsed(QStringLiteral("unsent"), 6));
    const MessageModelPtr quoted = MessageModel::create(QStringLiteral("q"), fendal::MessageFields{.type = 1, .pubTimeServer = 3});
    pc->_onMenuReply(quoted);
    // The stored form of mentions: an array of JSON texts, hence the doubled escapes. In "ok @Bob"
    // the mention runs from 3 to 7, and the id "42" must come back as the number 42.
    const QString infos = QStringLiteral("[\"{\\\"start\\\":3,\\\"end\\\":7,\\\"userId\\\":\\\"42\\\",\\\"name\\\":\\\"Bob\\\"}\"]");
    const MessageModelPtr own = MessageModel::create(
        QStringLiteral("mine"), fendal::MessageFields{.channel = kGroup, .text = QStringLiteral("ok @Bob"), .usersInfos = infos,
                                                      .type = 7, .pubTimeServer = 8, .userUUID = kMe, .subType = 1});
    pc->_onMenuEdit(own);
    // The reply begun just before is dropped when the edit starts.
    EXPECT_FALSE(pc->isReplyMode.value()) << "an edit is never also a reply";
    EXPECT_TRUE(pc->isEditMode.value());
    EXPECT_EQ(text().text(), QStringLiteral("ok @Bob"));
    ASSERT_EQ(text().atFriends.size(), 1);
    EXPECT_EQ(text().atFriends.first().start, 3);
    EXPECT_EQ(text().atFriends.first().end, 7);
    EXPECT_EQ(text().atFriends.first().friendUser.userId, 42);

    // Replying leaves edit mode; what was typed before the edit is back.
    pc->_onMenuReply(quoted);
    EXPECT_FALSE(pc->isEditMode.value());
    EXPECT_TRUE(pc->isReplyMode.value());
    EXPECT_EQ(text().text(), QStringLiteral("unsent"));
    EXPECT_TRUE(text().atFriends.isEmpty());

    // The edit banner's close does the same.
    pc->_onMenuEdit(own);
    pc->closeEdit();
    EXPECT_EQ(text().text(), QStringLiteral("unsent"));
}

TEST_F(InputTest, MentioningASenderInsertsAtTheCaret)
{
    openPc(kGroup, QStringLiteral("77"));
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hello"), 5));
    // The looked-up user's name wins over the one in the message, so the text gets "Cached Name"
    // and not "Old Name".
    users->users.insert(QStringLiteral("uuid-5"), member(5, QStringLiteral("Cached Name")));
    const MessageModelPtr theirs = MessageModel::create(
        QStringLiteral("t"), fendal::MessageFields{.channel = kGroup, .type = 1, .userID = 5, .userUUID = QStringLiteral("uuid-5"),
                                                   .userNickName = QStringLiteral("Old Name")});
    testkit::await(pc->onAtMessageUser(theirs));
    // Inserted right at the caret, offset 5, with no blank before the "@" and one after the name.
    EXPECT_EQ(text().text(), QStringLiteral("hello@Cached Name "));
    ASSERT_EQ(text().atFriends.size(), 1);
    EXPECT_EQ(text().atFriends.first().friendUser.userId, 5);

    // Own messages and one-to-one chats: nothing.
    const MessageModelPtr mine = MessageModel::create(
        QStringLiteral("m"), fendal::MessageFields{.channel = kGroup, .type = 1, .userID = 1001, .userUUID = kMe, .userNickName = QStringLiteral("Me")});
    testkit::await(pc->onAtMessageUser(mine));
    EXPECT_EQ(text().atFriends.size(), 1);
}

// --- candidates ---

class CandidatesTest : public InputTest {
protected:
    // Sets the server's answers and must come before openPc(), so that they are in place for
    // whatever the pane asks while opening.
    void answerMembers(const QJsonArray &members)
    {
        // No stored group; the server's has no member list: the candidates come from the members' page.
        catalogue->setData(QStringLiteral("core/channel/group/info"), testkit::FakeApiCatalogue::group(77));
        catalogue->setData(QStringLiteral("core/channel/group/member_list"),
                           QJsonObject{{QStringLiteral("offset"), 0}, {QStringLiteral("limit"), 50}, {QStringLiteral("total"), members.size()},
                                       {QStringLiteral("list"), members}});
    }
    // Creates the list for the chat that is open at this moment, then waits for the member request
    // and a little longer for its answer to be taken in. The registry owns the list.
    ChatAtListController &showList()
    {
        atList = engine->registry().put<ChatAtListController>(std::make_unique<ChatAtListController>(pages()));
        // The group's members are asked for after its info; on a busy machine that takes a while.
        testkit::waitUntil([&] { return !server.requests(QStringLiteral("core/channel/group/member_list")).isEmpty(); });
        testkit::settle(80);
        return *atList;
    }
    QStringList names() const
    {
        QStringList out;
        // Everyone is shown as "*" to keep its label out of the expected lists. Members appear by
        // nickname even where a remark decides their place or matches a search.
        for (const fendal::UserModel &u : atList->filteredMembers.value())
            out << (u.userId == ChatAtListController::kEveryoneId ? QStringLiteral("*") : u.nickName);
        return out;
    }
    QPointer<ChatAtListController> atList;
};

// The user is never a candidate. With nobody else in the group, the entry for everyone is left out
// as well.
TEST_F(CandidatesTest, GroupOfOnlyTheUserIsEmpty)
{
    answerMembers(QJsonArray{testkit::FakeApiCatalogue::member(1001, 77, QStringLiteral("Me"))});
    openPc(kGroup, QStringLiteral("77"));
    showList();
    EXPECT_TRUE(atList->filteredMembers.isEmpty());
    EXPECT_TRUE(atList->allMembers.isEmpty());
}

TEST_F(CandidatesTest, OneRequestOfFiftySortedWithEveryoneFirstAndHashLast)
{
    // Nickname and remark begin with different letters, so the order shows which of them counts.
    QJsonObject withRemark = testkit::FakeApiCatalogue::member(4, 77, QStringLiteral("Zed"));
    withRemark.insert(QStringLiteral("friend_remark"), QStringLiteral("Alpha Boss"));
    answerMembers(QJsonArray{testkit::FakeApiCatalogue::member(1001, 77, QStringLiteral("Me")),
                             testkit::FakeApiCatalogue::member(2, 77, QStringLiteral("123")),
                             testkit::FakeApiCatalogue::member(3, 77, QStringLiteral("张三")), withRemark,
                             testkit::FakeApiCatalogue::member(5, 77, QStringLiteral("bob"))});
    openPc(kGroup, QStringLiteral("77"));
    // Drops the requests made while the chat opened, so the ones counted below are the list's own.
    server.clearRequests();
    showList();
    const QList<testkit::ApiRequest> pages = server.requests(QStringLiteral("core/channel/group/member_list"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().jsonObject().value(QStringLiteral("limit")).toInt(), 50);
    // Zed sorts by the remark "Alpha Boss", under A; by nickname it would follow bob. Next come
    // bob under B and 张三 under Z, as it is read in pinyin (zhang), and "123", which starts with no
    // letter, is last. The user, id 1001, is missing.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("*"), QStringLiteral("Zed"), QStringLiteral("bob"), QStringLiteral("张三"), QStringLiteral("123")}));

    // The search drops the blanks around the term and ignores case; here it finds the remark.
    atList->searchMember(QStringLiteral(" ALPHA "));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Zed")});
    atList->searchMember(QStringLiteral("BO"));
    // "BO" is in the remark "Alpha Boss" and in the nickname "bob", so both stay.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Zed"), QStringLiteral("bob")}));
    atList->searchMember(QStringLiteral("everyone"));
    // The entry for everyone is no match for a search, not even by its own name. An empty search
    // brings all five back.
    EXPECT_TRUE(names().isEmpty());
    atList->searchMember(QString());
    EXPECT_EQ(names().size(), 5);
}

TEST_F(CandidatesTest, PicksHideTheListAndInsert)
{
    answerMembers(QJsonArray{testkit::FakeApiCatalogue::member(5, 77, QStringLiteral("bob"))});
    openPc(kGroup, QStringLiteral("77"));
    pc->changeAtViewShowStatus(true);
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hi @b"), 5));
    // No field is shown here that would build the span, so the test does it.
    text().buildTextSpan();
    showList();
    // Index 0 is everyone, index 1 is bob. The pick replaces the "@b" typed so far and adds a
    // blank.
    atList->pcSelectedFinish(atList->filteredMembers.at(1));
    EXPECT_FALSE(pc->isShowAtList.value());
    EXPECT_EQ(text().text(), QStringLiteral("hi @bob "));

    atList->selectedAllMember();
    EXPECT_EQ(text().text(), QStringLiteral("hi @bob @Everyone "));
    EXPECT_EQ(text().atFriends.last().friendUser.userId, -1);
    // Everyone only once.
    atList->selectedAllMember();
    // The two are bob and everyone; picking everyone again adds no mention.
    EXPECT_EQ(text().atFriends.size(), 2);
}

// --- through the real field ---

class EditorTest : public InputTest {
protected:
    MentionTextEdit &field()
    {
        // Created at first use on the input's controller, so a chat must be open by then. The same
        // field stays in use when openPc() switches chats. It is shown and focused to take keys
        // like the real one.
        if (!editor) {
            editor = std::make_unique<MentionTextEdit>(text());
            editor->resize(400, 120);
            editor->show();
            editor->setFocus();
        }
        return *editor;
    }
    // Lets the field and the controller catch up after a key; the checks come after it, since they
    // may act on an event later in the loop.
    void frame() { testkit::settle(5); }
    QColor colourAt(int offset) { return field().colourAt(offset); }
    void TearDown() override
    {
        // The field works on the input's controller, so it goes before the base class takes down
        // the rest.
        editor.reset();
        InputTest::TearDown();
    }
    std::unique_ptr<MentionTextEdit> editor;
};

TEST_F(EditorTest, TypedAtOpensTheListInGroupsOnly)
{
    openPc(kDirect);
    QTest::keyClicks(&field(), QStringLiteral("hi @"));
    frame();
    EXPECT_FALSE(pc->isShowAtList.value());
    // The "@" is found in a one-to-one chat as well; it is just the list that stays shut.
    EXPECT_EQ(text().atIndex, 3);

    openPc(kGroup, QStringLiteral("77"));
    // The switch put the first chat's text away, and the group starts with an empty field.
    EXPECT_EQ(field().toPlainText(), QString());
    QTest::keyClicks(&field(), QStringLiteral("hi @"));
    frame();
    EXPECT_TRUE(pc->isShowAtList.value());
    // Deleting the "@" closes it again.
    QTest::keyClick(&field(), Qt::Key_Backspace);
    frame();
    EXPECT_FALSE(pc->isShowAtList.value());
}

TEST_F(EditorTest, BackspaceArrowsAndColourOverAMention)
{
    openPc(kGroup, QStringLiteral("77"));
    QTest::keyClicks(&field(), QStringLiteral("abc@"));
    frame();
    in().membersSelect({member(7, QStringLiteral("Alicia"))});
    frame();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("abc@Alicia "));
    // "abc" is 3 characters, "@Alicia" 7 and the blank 1, so the caret ends at 11 and the mention
    // is 3-10. Offset 5 lies inside it and has the mention's colour; offset 1 lies outside and has
    // none of its own.
    EXPECT_EQ(field().textCursor().position(), 11);
    EXPECT_EQ(colourAt(5), MentionTextEdit::kMentionColor);
    EXPECT_FALSE(colourAt(1).isValid());

    // Left from after the blank lands at the mention's end, one more press at its start.
    QTest::keyClick(&field(), Qt::Key_Left);
    frame();
    EXPECT_EQ(field().textCursor().position(), 10);
    // The caret passes over the mention as one piece, from 10 to 3, and Right takes it back from 3
    // to 10. It never rests inside, where typing would break the name.
    QTest::keyClick(&field(), Qt::Key_Left);
    frame();
    EXPECT_EQ(field().textCursor().position(), 3);
    QTest::keyClick(&field(), Qt::Key_Right);
    frame();
    EXPECT_EQ(field().textCursor().position(), 10);

    // No undo: it would bring the mention's text back without the mention.
    EXPECT_FALSE(field().isUndoRedoEnabled());
    QTest::keyClick(&field(), Qt::Key_End);
    // From 11, one press removes the blank and the whole mention, 8 characters, and the mention
    // leaves atFriends with its text.
    QTest::keyClick(&field(), Qt::Key_Backspace);
    frame();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("abc"));
    EXPECT_EQ(field().textCursor().position(), 3);
    EXPECT_TRUE(text().atFriends.isEmpty());
}

TEST_F(EditorTest, PreEditLeavesMentionsUncoloured)
{
    openPc(kGroup, QStringLiteral("77"));
    // No "@" was typed, so the pick brings its own: "@Alicia " in an empty field, with the mention
    // at 0-7 and offset 2 inside it.
    in().membersSelect({member(7, QStringLiteral("Alicia"))});
    frame();
    ASSERT_EQ(colourAt(2), MentionTextEdit::kMentionColor);

    // Preedit text without a commit, as an input method sends it while the user is still choosing.
    // The mention loses its colour for that time but stays a mention.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(&field(), &composing);
    frame();
    EXPECT_TRUE(field().isComposing());
    EXPECT_FALSE(colourAt(2).isValid());

    // Has no preedit text, so it ends the composition and puts the character in. The mention's
    // colour must return without further typing.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(&field(), &commit);
    frame();
    EXPECT_EQ(field().toPlainText(), QStringLiteral("@Alicia 你"));
    EXPECT_EQ(colourAt(2), MentionTextEdit::kMentionColor);
}

} // namespace
} // namespace chattest
