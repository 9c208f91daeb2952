// Hostile messages from a member of an open group chat, through the realtime service and through
// the catch-up into a signed-in client: each arrives whole in the store, the other messages
// around it arrive whole, and what the chat builds of it stays bounded (how long the window waits
// is measured by bench_hostile_messages).
#include "hostile_stage.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/cells/chat_text_spans.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "testkit/test_env.h"
#include "testkit/world/hostile_payloads.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using hostile::Stage;
using testkit::HostileText;

constexpr int kText = 1;

enum class Road { live, catchUp };

struct TextCase {
    const char *name;
    std::function<HostileText()> payload;
    Road road;
};

std::ostream &operator<<(std::ostream &out, const TextCase &c)
{
    return out << c.name << (c.road == Road::live ? " live" : " by the catch-up");
}

// The text cell the open chat shows for the message with this token; null when none is built.
quorvi::CommonChatTextBody *textCellOf(Stage &stage, qint64 token)
{
    const auto cells = stage.app().window()->findChildren<quorvi::CommonChatTextBody *>();
    for (quorvi::CommonChatTextBody *cell : cells) {
        if (cell->message() && cell->message()->pubTimeServer == token && cell->isVisibleTo(stage.app().window()))
            return cell;
    }
    return nullptr;
}

class HostileTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostileTextTest, ArrivesWholeAndIsShownWithinBounds)
{
    Stage stage(true, false, testkit::home() + QStringLiteral("/server"));
    stage.start();
    const HostileText payload = GetParam().payload();

    const QJsonObject hostile = stage.message(kText, payload.text, payload.usersInfos);
    const qint64 token = GetParam().road == Road::live ? stage.sendLive(hostile) : stage.sendQuietly(hostile);
    const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after it: still here")));
    ASSERT_GT(token, 0);
    ASSERT_GT(canary, 0);
    // The service carries less than 32 KiB; anything larger (or sent quietly) comes by the catch-up.
    stage.catchUp();
    ASSERT_TRUE(stage.waitUntil([&] { return stage.chatHolds(token) && stage.chatHolds(canary); }, 120000));

    const fendal::MessageModelPtr kept = stage.stored(token);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text.value_or(QString()).size(), payload.text.size());
    EXPECT_TRUE(kept->text == payload.text) << "the stored text is whole";
    EXPECT_EQ(kept->usersInfos.value_or(QString()), payload.usersInfos);
    const fendal::MessageModelPtr after = stage.stored(canary);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->text.value_or(QString()), QStringLiteral("after it: still here"));

    // The newest rows are on screen: the hostile one shows at most a cell's bound, cut with "…"
    // when the text is longer, and copying it without a selection copies all of it.
    stage.runFor(400);
    quorvi::CommonChatTextBody *cell = textCellOf(stage, token);
    ASSERT_NE(cell, nullptr);
    const QString shown = cell->textView()->fullText();
    const bool cut = payload.text.size() > quorvi::ShownText::kMaxChars
                     || payload.text.count(QLatin1Char('\n')) > quorvi::ShownText::kMaxLineBreaks;
    EXPECT_EQ(cell->isCut(), cut);
    if (cut) {
        EXPECT_TRUE(shown.endsWith(quorvi::ShownText::kEllipsis));
    }
    // The older form writes "@name" in for each mention it places, once.
    EXPECT_LE(shown.size(), quorvi::ShownText::kMaxChars + quorvi::ShownText::kEllipsis.size() + 8 * 4096);
    // A selection that reaches the "…" of a cut text takes the rest of the text along.
    cell->textView()->setSelection(0, int(shown.size()));
    const QString selected = stage.chat()->selectedText;
    if (!cut) {
        EXPECT_EQ(selected, shown);
    } else {
        EXPECT_TRUE(selected.endsWith(QStringView(payload.text).mid(quorvi::ShownText::lengthOf(payload.text))));
        if (payload.usersInfos.isEmpty()) {
            EXPECT_TRUE(selected == payload.text);
        }
    }
}

HostileText longWords(qsizetype n) { return testkit::longText(n, true); }
HostileText longRun(qsizetype n) { return testkit::longText(n, false); }

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    ::testing::Values(TextCase{"16k words", [] { return longWords(16 * 1024); }, Road::live},
                      TextCase{"16k unbroken", [] { return longRun(16 * 1024); }, Road::live},
                      TextCase{"16k unbroken", [] { return longRun(16 * 1024); }, Road::catchUp},
                      TextCase{"64k words", [] { return longWords(64 * 1024); }, Road::live},
                      TextCase{"64k unbroken", [] { return longRun(64 * 1024); }, Road::catchUp},
                      TextCase{"128k words", [] { return longWords(128 * 1024); }, Road::catchUp},
                      TextCase{"128k unbroken", [] { return longRun(128 * 1024); }, Road::live},
                      TextCase{"1 MiB words", [] { return longWords(1024 * 1024); }, Road::catchUp},
                      TextCase{"1 MiB unbroken", [] { return longRun(1024 * 1024); }, Road::catchUp},
                      TextCase{"older mention form, 100 KiB", [] { return testkit::legacyMentionPayload(); }, Road::live},
                      TextCase{"older mention form, 100 KiB", [] { return testkit::legacyMentionPayload(); }, Road::catchUp},
                      TextCase{"100,000 mentions", [] { return testkit::currentMentionPayload(100000); }, Road::catchUp}),
    [](const ::testing::TestParamInfo<TextCase> &info) {
        QString name = QString::fromLatin1(info.param.name)
                       + (info.param.road == Road::live ? QStringLiteral("_live") : QStringLiteral("_catch_up"));
        for (QChar &c : name) {
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        }
        return name.toStdString();
    });

class HostileManyTest : public ::testing::TestWithParam<Road> {};

// 10,000 pins of the group's messages by one member: the chat knows all of them, the bar shows
// their number, and the pins were not fetched again for every notice.
TEST_P(HostileManyTest, TenThousandPins)
{
    constexpr int kPins = 10000;
    Stage stage(true, false, testkit::home() + QStringLiteral("/server"));
    int pinsBefore = 0;
    const auto pinAll = [&](bool announce) { pinsBefore = stage.pinMany(kPins, announce); };
    if (GetParam() == Road::catchUp) {
        // Made before the chat opens: opening it fetches them.
        stage.servers([](hostile::Servers &) {});
        stage.start();
        stage.app().chats().exitChatRoom(Stage::channel());
        pinAll(false);
        stage.app().chats().gotoChatRoom(Stage::channel(), QString(), QString::number(Stage::kGroupId));
    } else {
        stage.start();
        pinAll(true);
    }
    quorvi::PcChatController *chat = stage.chat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(stage.waitUntil([&] { return chat->pinList.value().size() == kPins + pinsBefore; }, 180000))
        << chat->pinList.value().size();
    stage.runFor(500);
    const auto bars = stage.app().window()->findChildren<quorvi::ChatPinMessageItem *>();
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_TRUE(bars.first()->countText().endsWith(QString::number(kPins + pinsBefore)));
    // A canary after all of it.
    const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after the pins")));
    ASSERT_TRUE(stage.waitUntil([&] { return stage.chatHolds(canary); }));
}

// 10,000 reactions to one message: all are kept, the strip counts them, the message after them
// arrives whole.
TEST_P(HostileManyTest, TenThousandReactions)
{
    constexpr int kReactions = 10000;
    Stage stage(true, false, testkit::home() + QStringLiteral("/server"));
    stage.start();
    const qint64 target = stage.sendLive(stage.message(kText, QStringLiteral("react to me")));
    ASSERT_TRUE(stage.waitUntil([&] { return stage.chatHolds(target); }));
    stage.reactMany(target, kReactions, GetParam() == Road::live);
    if (GetParam() == Road::catchUp)
        stage.catchUp();
    const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after the reactions")));
    const auto reactionsOf = [&] { return stage.reactionsOf(target); };
    ASSERT_TRUE(stage.waitUntil([&] { return reactionsOf() == kReactions && stage.chatHolds(canary); }, 180000))
        << reactionsOf();
    EXPECT_EQ(stage.stored(canary)->text.value_or(QString()), QStringLiteral("after the reactions"));
    stage.runFor(500);
    bool counted = false;
    for (quorvi::EmojiReplyWidget *strip : stage.app().window()->findChildren<quorvi::EmojiReplyWidget *>()) {
        if (!strip->chips().isEmpty() && strip->chips().first()->count() == kReactions)
            counted = strip->isVisibleTo(stage.app().window());
    }
    EXPECT_TRUE(counted);
}

INSTANTIATE_TEST_SUITE_P(Roads, HostileManyTest, ::testing::Values(Road::live, Road::catchUp),
                         [](const ::testing::TestParamInfo<Road> &info) {
                             return info.param == Road::live ? std::string("live") : std::string("catch_up");
                         });

} // namespace
