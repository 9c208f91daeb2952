/*
 * Tests the message service from both sides: what it asks of the fake API server and what it
 * leaves in the local store. Most tests put rows in the store or register a reply for a path, run
 * one service call to its end, then check the result, the request bodies and the rows. Registering
 * a path again replaces its reply, which lets one test go through failure and success in turn.
 * Request counts add up over a whole test, so later checks look at the last request or at the
 * total.
 */
#include "message_fixture.h"

#include "exception/im_error.h"
#include "message/message_service.h"
#include "network/api/message_api.h"

using namespace messagetest;

namespace {

class MessageServiceTest : public MessageTest {
protected:
    MessageService &service() { return fendal->message(); }
    void storeOlder(int count, qint64 below)
    {
        QList<MessageModelPtr> list;
        // The bound itself is left out: 30 messages below 1000 get the tokens 999 down to 970.
        for (int i = 1; i <= count; ++i)
            list << msg(kChat, below - i);
        run(messages().saveList(list, false, false));
    }
};

// Thirty is the limit the service sends in its list request, so exactly thirty stored messages
// make a whole page and the server is not asked.
TEST_F(MessageServiceTest, OlderPagesComeFromTheStoreWhenItHoldsAWholePage)
{
    storeOlder(30, 1000);
    const auto page = run(service().fetchChannelMessagesByTime(kChat, 1000, fendal->newCancelToken()));
    EXPECT_EQ(page.size(), 30);
    EXPECT_EQ(api.count(MessageApi::listPath), 0);
}

// One message short of a page is enough to cause a request. The store holds 999 to 971 and the
// server adds 969 to 960, with nothing at 970.
TEST_F(MessageServiceTest, AShortStoredPageAsksTheServerAndGivesWhatTheStoreThenHolds)
{
    storeOlder(29, 1000);
    api.on(MessageApi::listPath, [](const ApiRequest &) {
        QJsonArray msgs;
        for (qint64 t = 960; t < 970; ++t)
            msgs.append(msg(kChat, t)->toJson());
        return ApiReply::ok(QJsonObject{{"msgs", msgs}});
    });
    const auto page = run(service().fetchChannelMessagesByTime(kChat, 1000, fendal->newCancelToken()));
    ASSERT_EQ(api.count(MessageApi::listPath), 1);
    EXPECT_EQ(api.requests(MessageApi::listPath).first().jsonObject(),
              (QJsonObject{{"from", 1000}, {"channel", kChat}, {"limit", 30}, {"offset", 0}, {"asc", false}}));
    EXPECT_EQ(stored(kChat).size(), 39);
    QSet<qint64> tokens;
    for (const auto &m : page)
        tokens << *m->pubTimeServer;
    // All ten fetched tokens must be in the page. Cutting it to the newest 30 would keep 999 to
    // 971 and 969 only, and fail here.
    for (qint64 t = 960; t < 970; ++t)
        EXPECT_TRUE(tokens.contains(t)) << t;
    for (qint64 t : tokens)
        EXPECT_LT(t, 1000);

    // Nothing is stored below 900, the lowest token being 960, so the result rests on the server's
    // empty reply alone.
    api.on(MessageApi::listPath, ApiReply::ok(QJsonObject{{"msgs", QJsonArray{}}}));
    EXPECT_TRUE(run(service().fetchChannelMessagesByTime(kChat, 900, fendal->newCancelToken())).isEmpty());
    EXPECT_EQ(stored(kChat).size(), 39);
}

TEST_F(MessageServiceTest, AnEmptyKeywordGivesTheNewestPageNotASearch)
{
    run(messages().save(msg(kChat, 10, 1, QStringLiteral("apple"))));
    run(messages().save(msg(kChat, 11, 1, QStringLiteral("pear"))));
    EXPECT_EQ(run(service().fetchChannelMessages(kChat, QString())).size(), 2);
    // Matches inside a word: pea is part of pear but not of apple.
    const auto found = run(service().fetchChannelMessages(kChat, QStringLiteral("pea")));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->text, QStringLiteral("pear"));
}

TEST_F(MessageServiceTest, AReadReceiptGoesOutOnlyForSomeoneElsesMessagesWithTheLaterEnd)
{
    QList<MessageModelPtr> own{msg(kChat, 10, 1, QStringLiteral("a"), kMe), msg(kChat, 11, 1, QStringLiteral("b"), kMe)};
    for (const auto &m : own)
        run(messages().save(m));
    // Reading only one's own messages sends no receipt, yet the conversation's read time still
    // moves to the newest of them, 11.
    run(service().messageRead(kChat, own));
    EXPECT_EQ(api.count(MessageApi::readPath), 0);
    EXPECT_EQ(run(conversations().query(kChat))->readTime, 11);

    QList<MessageModelPtr> mixed{msg(kChat, 20), msg(kChat, 21, 1, QStringLiteral("c"), kMe), msg(kChat, 22)};
    run(service().messageRead(kChat, mixed));
    // The list now runs from 22 down to 20. The receipt must carry 22 both times, so the service
    // cannot simply take the first or the last entry.
    std::reverse(mixed.begin(), mixed.end());
    run(service().messageRead(kChat, mixed));
    const auto receipts = api.requests(MessageApi::readPath);
    ASSERT_EQ(receipts.size(), 2);
    for (const auto &r : receipts)
        EXPECT_EQ(r.jsonObject().value("msg_pub").toInteger(), 22);
}

TEST_F(MessageServiceTest, DeletionsAskTheServerOnlyWhenToldAndStopWhenItFails)
{
    for (qint64 t : {10, 11, 12})
        run(messages().save(msg(kChat, t)));
    // With the server flag false no cancel token is needed, and only the listed token 10 goes,
    // leaving 11 and 12.
    EXPECT_TRUE(run(service().deleteChannelMessages(kChat, std::nullopt, false, QList<qint64>{10})));
    EXPECT_EQ(api.count(MessageApi::removePath), 0);
    EXPECT_EQ(stored(kChat).size(), 2);

    api.on(MessageApi::removePath, ApiReply::status(7, QStringLiteral("no")));
    // The server is asked before the store is touched, so its refusal surfaces as IMError and both
    // rows survive.
    EXPECT_THROW(run(service().deleteChannelMessages(kChat, fendal->newCancelToken(), true)), IMError);
    EXPECT_EQ(stored(kChat).size(), 2);

    api.on(MessageApi::removePath, ApiReply::ok());
    EXPECT_TRUE(run(service().deleteChannelMessages(kChat, fendal->newCancelToken(), true)));
    const QJsonObject body = api.requests(MessageApi::removePath).last().jsonObject();
    // Without a token list the key is still sent, holding an explicit null, and the whole channel
    // is emptied. Qt does not count a missing key as null, so leaving msg_pub out would fail.
    EXPECT_TRUE(body.contains("msg_pub"));
    EXPECT_TRUE(body.value("msg_pub").isNull());
    EXPECT_EQ(stored(kChat).size(), 0);
}

TEST_F(MessageServiceTest, TranslationsAskForTheAccountsLanguageAndNeverForAnUnderscore)
{
    run(messages().save(msg(kChat, 10)));
    api.on(MessageApi::translatePath, ApiReply::ok(QJsonObject{{"results", QJsonArray{QJsonObject{{"msg_pub", 10}, {"target_text", "hola"}}}}}));

    const auto results = run(service().translateMessages(kChat, {10}, fendal->newCancelToken()));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(api.requests(MessageApi::translatePath).last().jsonObject().value("target_lang").toString(), QStringLiteral("en"));
    // The translated text may reach the store after the results have been returned, so give that
    // work time to run before reading the row.
    settle();
    EXPECT_EQ(storedAt(kChat, 10)->translatedText, QStringLiteral("hola"));
    run(service().clearTranslateForLang(QStringLiteral("en")));
    EXPECT_FALSE(storedAt(kChat, 10)->translatedText.has_value());

    // signIn sets no language, and the first request asked for en. Language and country are joined
    // by an underscore, so zh and TW must give zh_TW.
    fendal->user().loginUser().setLastLanguage(QStringLiteral("zh"));
    fendal->user().loginUser().setLastCountryCode(QStringLiteral("TW"));
    run(service().translateMessages(kChat, {10}, fendal->newCancelToken()));
    EXPECT_EQ(api.requests(MessageApi::translatePath).last().jsonObject().value("target_lang").toString(), QStringLiteral("zh_TW"));
}

TEST_F(MessageServiceTest, ExtraAttributesMergeIntoTheStoredMessage)
{
    MessageModelPtr m = msg(kChat, 10);
    m->extraInfo = QStringLiteral(R"({"a":1,"b":1})");
    run(messages().save(m));
    // New keys win over stored ones: b goes from 1 to 2, c is added and a, which the update does
    // not mention, stays.
    run(service().updateMessageExtraInfo(kChat, QJsonObject{{"b", 2}, {"c", 3}}, 10));
    EXPECT_EQ(storedAt(kChat, 10)->extraInfoMap(), (QJsonObject{{"a", 1}, {"b", 2}, {"c", 3}}));
}

// ---- pins and quick phrases ----

QJsonObject serverPin(qint64 token, qint64 updateTime)
{
    // The token appears twice, as _p and inside the nested message. That message gets a fresh id
    // on each call, so two pins built for one token carry different message ids.
    return QJsonObject{{"channel", kChat}, {"_p", token}, {"user_id", 9}, {"is_deleted", 0}, {"update_time", updateTime},
                       {"msg", msg(kChat, token)->toJson()}};
}

TEST_F(MessageServiceTest, PinsArePagedWhilePagesAreFullAndTheStoredListIsReturned)
{
    api.on(MessageApi::pinListPath, [](const ApiRequest &r) {
        const qint64 offset = r.jsonObject().value("offset").toInteger();
        QJsonArray pins;
        // Offsets 0 and 100 give full pages and 200 an empty one. As the total is an exact
        // multiple of the page size, only a third request can show that the list has ended.
        if (offset < 200) {
            for (qint64 i = 0; i < 100; ++i)
                pins.append(serverPin(1000 + offset + i, 1 + offset + i));
        }
        return ApiReply::ok(QJsonObject{{"pins", pins}, {"time", 77}});
    });
    // Starts with one entry, so finding it empty later proves that the callback ran and was handed
    // the empty stored list.
    QList<PinMessageModel> local{PinMessageModel{}};
    const auto pins = run(service().fetchPinMessageList(kChat, fendal->newCancelToken(),
                                                        [&](QList<PinMessageModel> l) { local = l; }));
    EXPECT_TRUE(local.isEmpty());
    const auto requests = api.requests(MessageApi::pinListPath);
    ASSERT_EQ(requests.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].jsonObject().value("offset").toInteger(), 100 * i);
    ASSERT_EQ(pins.size(), 200);
    // Update times run from 1 to 200 in the order the server sends them, so a first entry of 200
    // shows the result was not just the pages joined together.
    EXPECT_EQ(pins.first().updateTime, 200); // newest change first: the store's list
}

TEST_F(MessageServiceTest, TheStoredPinsReachTheCallerBeforeAnyRequestEvenWhenTheServerFails)
{
    run(fendal->stores().commonDatabase().saveAll({PinMessageModel::fromJson(serverPin(5, 1))}));
    // Starts at -1 so that a callback that never runs cannot pass for one that ran before any
    // request.
    int requestsAtLocal = -1;
    int localCount = 0;
    api.on(MessageApi::pinListPath, ApiReply::status(3, QStringLiteral("down")));
    EXPECT_THROW(run(service().fetchPinMessageList(kChat, fendal->newCancelToken(),
                                                   [&](QList<PinMessageModel> l) {
                                                       requestsAtLocal = api.count(MessageApi::pinListPath);
                                                       localCount = int(l.size());
                                                   })),
                 IMError);
    EXPECT_EQ(requestsAtLocal, 0);
    EXPECT_EQ(localCount, 1);

    api.on(MessageApi::pinListPath, ApiReply::ok(QJsonObject{{"time", 1}}));
    // Caught by hand because the code and the message are checked too, not just the type. A reply
    // without pins is an error here, unlike one with an empty list.
    try {
        run(service()._getPinMessageListFromRemote(kChat, 0, fendal->newCancelToken()));
        ADD_FAILURE() << "a reply without pins went through";
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.message, QStringLiteral("error"));
    }
}

TEST_F(MessageServiceTest, PinningOnlyTellsTheServer)
{
    // The last argument picks the path: true adds the pin and false removes it. Neither call
    // writes a pin row; fetchPinMessageList is what fills the stored list.
    EXPECT_TRUE(run(service().pinMessage(kChat, 42, fendal->newCancelToken(), true)));
    EXPECT_TRUE(run(service().pinMessage(kChat, 42, fendal->newCancelToken(), false)));
    EXPECT_EQ(api.requests(MessageApi::pinAddPath).first().jsonObject().value("msg_pub").toInteger(), 42);
    EXPECT_EQ(api.count(MessageApi::pinRemovePath), 1);
    EXPECT_TRUE(run(fendal->stores().commonDatabase().queryByChannel(kChat)).isEmpty());
}

TEST_F(MessageServiceTest, QuickPhrasesKeepARealOrderKeyAndSendOnlyWhatIsGiven)
{
    // A reply without a list counts as no phrases, not as an error.
    api.on(MessageApi::oftenListPath, ApiReply::ok(QJsonObject{{"total", 0}}));
    EXPECT_TRUE(run(service().getUsefulExpressions(fendal->newCancelToken())).isEmpty());

    // The list reply spells its key often_messsage, with three s in a row, while the add request
    // below uses often_message. Both spellings must stay as they are.
    api.on(MessageApi::oftenListPath,
           ApiReply::ok(QJsonObject{{"list", QJsonArray{QJsonObject{{"id", 1}, {"often_messsage", "hello"}, {"sort_time", 3.5}},
                                                        QJsonObject{{"id", 2}, {"msg_keyboard", "Ctrl+1"}}}}}));
    const auto phrases = run(service().getUsefulExpressions(fendal->newCancelToken()));
    ASSERT_EQ(phrases.size(), 2);
    EXPECT_EQ(phrases[0].oftenMessage, QStringLiteral("hello"));
    EXPECT_EQ(phrases[0].sortTime, 3.5);
    // Qt treats null and empty strings as equal, so this accepts either for a missing key.
    EXPECT_EQ(phrases[0].msgKeyboard, QString());
    EXPECT_EQ(phrases[1].msgKeyboard, QStringLiteral("Ctrl+1"));

    // The two empty optionals leave no keys in the body, while status 1 is sent although the
    // caller did not pass it. The fractional 3.5 must not be rounded.
    EXPECT_TRUE(run(service().editUsefulExpressions(1, std::nullopt, std::nullopt, 3.5)));
    EXPECT_EQ(api.requests(MessageApi::oftenUpdatePath).last().jsonObject(),
              (QJsonObject{{"often_message_id", 1}, {"status", 1}, {"sort_time", 3.5}}));
    EXPECT_TRUE(run(service().addUsefulExpressions(QStringLiteral("see you"))));
    EXPECT_EQ(api.requests(MessageApi::oftenAddPath).last().jsonObject(), (QJsonObject{{"often_message", "see you"}}));
}

TEST_F(MessageServiceTest, AQuickPhraseOfTheWrongKindIsSkippedAndTheOthersRead)
{
    // Three of the five entries are dropped: a bare string, an id that is text and a keyboard
    // value that is a number. One bad field discards its entire phrase, while 1 and 4 keep their
    // order.
    api.on(MessageApi::oftenListPath,
           ApiReply::ok(QJsonObject{{"list", QJsonArray{QJsonObject{{"id", 1}, {"often_messsage", "hello"}}, "not a phrase",
                                                        QJsonObject{{"id", "two"}}, QJsonObject{{"id", 3}, {"msg_keyboard", 7}},
                                                        QJsonObject{{"id", 4}, {"often_messsage", "bye"}}}}}));
    const auto phrases = run(service().getUsefulExpressions(fendal->newCancelToken()));
    ASSERT_EQ(phrases.size(), 2);
    EXPECT_EQ(phrases[0].oftenMessage, QStringLiteral("hello"));
    EXPECT_EQ(phrases[1].oftenMessage, QStringLiteral("bye"));
}

} // namespace
