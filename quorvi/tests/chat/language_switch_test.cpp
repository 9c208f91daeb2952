// A language switch made on the language page while the open chat translates: the real chat pane
// and its controller, the switch as the page makes it.

#include "pc_chat_fixture.h"

#include "../drawn_texts.h"

#include "database/message_database.h"
#include "features/settings/language/pc_language_view.h"
#include "network/api/message_api.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QJsonArray>
#include <QLabel>
#include <QJsonObject>

namespace chattest {
namespace {

const QString kChat = QStringLiteral("c-peer");

class LanguageSwitchTest : public PcChatTest {
protected:
    void SetUp() override
    {
        PcChatTest::SetUp();
        fendal::LoginUserData &account = main().user().loginUser();
        account.setLanguage(QStringLiteral("en"));
        account.setLastLanguage(QStringLiteral("en"));
        account.setCountryCode(QStringLiteral("US"));
        account.setLastCountryCode(QStringLiteral("US"));
        // Every answer comes late, the switch happens while the first is on its way; only English
        // is translated, so nothing asked after the switch hides what the first answer left.
        server.on(fendal::MessageApi::translatePath, [](const testkit::ApiRequest &request) {
            const QString into = request.jsonObject().value(QStringLiteral("target_lang")).toString();
            QJsonArray results;
            for (const QJsonValue &token : request.jsonObject().value(QStringLiteral("msg_pub")).toArray()) {
                if (into == QStringLiteral("en_US"))
                    results.append(QJsonObject{{QStringLiteral("msg_pub"), token}, {QStringLiteral("target_text"), QStringLiteral("into en_US")}});
            }
            return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("results"), results}}).after(1000);
        });
    }

    // The messages of the open chat as the store holds them now.
    QList<MessageModelPtr> stored()
    {
        auto reading = main().stores().messageDatabase().queryByChannel(kChat);
        return testkit::await(std::move(reading));
    }
};

TEST_F(LanguageSwitchTest, DropsTheTranslationInFlightAndClearsTheOldLanguagesStoredOnes)
{
    testkit::ChatHistory history(kChat);
    const auto asked = history.add({.time = QTime(9, 0), .text = QStringLiteral("你好世界")});
    const auto translated = history.add({.time = QTime(9, 1), .text = QStringLiteral("早上好")});
    store(history);
    saveRow([] {
        fendal::ConversationModel row(kChat);
        row.isAutoTranslate = 1;
        return row;
    }());
    testkit::await(main().message().updateMessageTranslate(kChat, *translated->pubTimeServer, QStringLiteral("en_US"),
                                                           QStringLiteral("Good morning")));

    showPane(kChat);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::translatePath) == 1; }));
    ASSERT_TRUE(pc->translatingPubTimes.contains(*asked->pubTimeServer));

    LanguageList languages(*engine, instances.get(), true);
    languages.choose(3);
    ASSERT_TRUE(testkit::waitUntil([&] { return engine->translations().locale()->countryCode == QStringLiteral("RU"); }));
    // The switch, clearing included, is over long before the answer's time; that time passes and
    // what the answers leave is written.
    testkit::settle(1400);

    const auto oldLanguage = [](const MessageModelPtr &m) {
        const QString text = m->translatedText.value_or(QString());
        return text == QStringLiteral("into en_US") || text == QStringLiteral("Good morning");
    };
    const QList<MessageModelPtr> inStore = stored();
    ASSERT_EQ(inStore.size(), 2);
    EXPECT_TRUE(std::none_of(inStore.cbegin(), inStore.cend(), oldLanguage));
    // The chat read the cleared store again: it shows no translation of the old language.
    const QList<MessageModelPtr> &shown = pc->messageList.value();
    EXPECT_TRUE(std::none_of(shown.cbegin(), shown.cend(), oldLanguage));
    for (const testkit::ApiRequest &request : server.requests(fendal::MessageApi::translatePath).mid(1))
        EXPECT_EQ(request.jsonObject().value(QStringLiteral("target_lang")).toString(), QStringLiteral("ru_RU"));
    EXPECT_EQ(main().user().loginUser().lastCountryCode(), QStringLiteral("RU"));
}

// The rows, the pins' bar, the voice banner's join and the reply banner of the open chat are not
// kept in the language they were made in.
TEST_F(PcChatTest, TheOpenChatsRowsAndBannersFollowALanguageSwitch)
{
    testkit::ChatHistory history(kChat);
    const auto edited = history.add({.time = QTime(9, 0), .text = QStringLiteral("first")});
    edited->isEdit = 1;
    const auto reply = history.add({.type = 7, .time = QTime(9, 1), .text = QStringLiteral("second"), .subType = 1});
    reply->replyMsg = edited;
    reply->refPubToken = QString::number(*edited->pubTimeServer);
    store(history);
    PcChatView &pane = showPane(kChat);
    pc->replyMessage = edited;
    pc->isReplyMode.set(true);
    testkit::settle(20);

    Translations &t = engine->translations();
    const auto shows = [&](const QString &text) {
        const QStringList drawn = drawntexts::of(&pane);
        return std::any_of(drawn.cbegin(), drawn.cend(), [&](const QString &run) { return run.contains(text); });
    };
    QStringList before;
    for (const char *key : {"already_edit", "quote", "join_in"})
        before << t.tr(QString::fromLatin1(key));
    EXPECT_TRUE(shows(before.at(0)));
    EXPECT_TRUE(shows(before.at(1)));

    t.setLocale(AppLocale::fromName(QStringLiteral("zh_TW")));
    testkit::settle(20);
    EXPECT_TRUE(shows(t.tr(QStringLiteral("already_edit"))));
    EXPECT_TRUE(shows(t.tr(QStringLiteral("quote"))));
    EXPECT_FALSE(shows(before.at(0)));
    EXPECT_FALSE(shows(before.at(1) + QStringLiteral(" to")));
    EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("joinText"))->text(), t.tr(QStringLiteral("join_in")));
}

} // namespace
} // namespace chattest
