/*
 * Checks the reaction strip of a message, the wording and layout of call records, the notices in a
 * chat and the contact card. Each test builds messages from MessageFields, hands them to a widget
 * placed with show(), and then reads the widget back or clicks it. What a click causes is read
 * from the journal, a recording call controller or the router. The chat that registerChat() opens
 * is shared state: tests change its fields between steps, so the order of registering, building
 * and clicking matters.
 */
#include "cells_fixture.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/cells/notification_cells.h"
#include "features/chat/cells/span_text_view.h"
#include "routing/page.h"
#include "manager/fendal_manager.h"

#include <QLabel>

using namespace cellstest;

namespace {

// A reaction is itself a message: type 16, with the emoji as its text and the reacting user as its
// sender.
MessageModelPtr reaction(const QString &emoji, const QString &uuid, const QString &id)
{
    return MessageModel::create(id, MessageFields{.text = emoji, .type = 16, .userUUID = uuid});
}

class Reactions : public CellsTest {
protected:
    // Builds a strip for a message holding the given emoji and user pairs, in list order. The
    // reactions are attached before the widget is built, so the message is complete when the
    // constructor gets it. The token becomes the message's pubTimeServer, which a click later
    // reports as the parent.
    EmojiReplyWidget *strip(const QList<std::pair<QString, QString>> &reactions, qint64 token = 0)
    {
        MessageModelPtr m = message({.text = QStringLiteral("hi"), .type = 1, .pubTimeServer = token});
        std::vector<MessageModelPtr> list;
        // Numbers the ids r1, r2 and so on, so that two reactions with the same emoji still
        // differ.
        int n = 0;
        for (const auto &[emoji, uuid] : reactions)
            list.push_back(reaction(emoji, uuid, QStringLiteral("r%1").arg(++n)));
        m->emojiReplies = list;
        return show(new EmojiReplyWidget(*context, m));
    }
    // Flattens the strip to texts of emoji, blank and count, such as "😀 2", so one comparison
    // covers grouping, order and counts.
    static QStringList chips(const EmojiReplyWidget *w)
    {
        QStringList out;
        for (const EmojiItem *chip : w->chips())
            out << chip->text();
        return out;
    }
};

TEST_F(Reactions, GroupsByEmojiInOrderAndShowsAtMostThreeChips)
{
    registerChat();
    // Users a and b gave the same emoji, so they share one chip with the count 2; 👍 comes second
    // because it first appears later in the list.
    EmojiReplyWidget *w = strip({{"😀", "a"}, {"😀", "b"}, {"👍", "c"}});
    EXPECT_EQ(chips(w), (QStringList{"😀 2", "👍 1"}));
    EXPECT_EQ(w->more(), nullptr);
    EXPECT_EQ(w->chips().first()->size(), QSize(40, 25));

    // Four different emoji are one more than the strip shows: the first three keep their chips and
    // 🎉 gives way to the "..." widget.
    EmojiReplyWidget *four = strip({{"😀", "a"}, {"👍", "b"}, {"❤️", "c"}, {"🎉", "d"}});
    EXPECT_EQ(chips(four), (QStringList{"😀 1", "👍 1", "❤️ 1"}));
    ASSERT_NE(four->more(), nullptr);
    EXPECT_EQ(four->more()->text(), QStringLiteral("..."));
    // 1199 * 0.4 is 479.6 and the cast drops the fraction, so the limit checked here is 479.
    EXPECT_LE(four->maximumWidth(), int(1199 * 0.4));
}

TEST_F(Reactions, TheOwnGroupIsOutlinedGreenAndAClickOpensTheDetailsWithEveryReaction)
{
    registerChat();
    // Three reactions give two chips, because the one with an empty emoji forms no group. Of the
    // two groups only 😀 holds a reaction of kMe.
    EmojiReplyWidget *w = strip({{"👍", "a"}, {"", kMe}, {"😀", kMe}}, 0);
    ASSERT_EQ(chips(w), (QStringList{"👍 1", "😀 1"}));
    EXPECT_EQ(w->chips().at(0)->borderColor(), EmojiItem::kBorder);
    EXPECT_EQ(w->chips().at(1)->borderColor(), QColor::fromRgba(0xFF1FFFA2));

    // The point is in the strip's coordinates, so the click goes to the strip and lands on the
    // first chip.
    click(w, w->chips().at(0)->geometry().center());
    ASSERT_EQ(journal.reactionDetails, 1);
    EXPECT_EQ(journal.reactionGroups.size(), 2);
    // The reaction without text counts nowhere in the strip but is in the full list.
    EXPECT_EQ(journal.reactionAll.size(), 3u);
    // The clicked chip belongs to another user's group, yet the own reaction is reported: the
    // details cover the whole message, not just the clicked group.
    ASSERT_TRUE(journal.reactionOwn);
    // A token of 0 is reported as an empty parent, not as the text "0".
    EXPECT_EQ(journal.reactionParent, QString());

    // This token is odd and above 2^53, so a double could not hold it exactly. The check below
    // fails if the value loses its last digits on the way to the text.
    EmojiReplyWidget *sent = strip({{"👍", "a"}}, 17000000000000123);
    click(sent, sent->chips().first()->geometry().center());
    EXPECT_EQ(journal.reactionParent, QStringLiteral("17000000000000123"));
}

TEST_F(Reactions, NothingShowsWithoutReactionsOrWithoutAnOpenChat)
{
    // Built before registerChat() on purpose: the message does have a reaction, so what empties
    // the strip is the lack of an open chat.
    EmojiReplyWidget *noChat = strip({{"👍", "a"}});
    EXPECT_TRUE(noChat->isEmpty());
    // An empty strip asks for no room at all, so it leaves no gap in a layout.
    EXPECT_EQ(noChat->sizeHint(), QSize(0, 0));
    registerChat();
    // Now a chat is open and the empty list alone is the reason.
    EXPECT_TRUE(strip({})->isEmpty());
}

// --- call records ---

struct CallCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    int subType;
    bool mine;
    bool group;
    // A part that starts with "=" is taken literally without that sign, as "=01:15" for a
    // formatted duration.
    QStringList parts;   // keys to translate ("@nick": the sender's nickname, "#": a blank)
    // In seconds. Cases without a duration leave it at 0.
    qint64 duration = 0;
};

// Joins the cell fixture with the parameter interface. TestWithParam would not do here, since it
// brings its own Test base besides the one in CellsTest.
class CallTexts : public CellsTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallTexts, ReadAsTheTableSays)
{
    const CallCase &c = GetParam();
    // The sender is set to match c.mine, so the message and the flag passed to the function below
    // agree.
    MessageModelPtr m = message({.duration = c.duration, .type = 12, .userUUID = c.mine ? kMe : QStringLiteral("x"),
                                 .userNickName = QStringLiteral("Carla"), .subType = c.subType});
    // Puts the expected text together from the same translations the code uses, so the table holds
    // in whatever language is active. {"the_other_party", "#", "missed"} becomes two translated
    // words with a blank between them.
    QString expected;
    for (const QString &part : c.parts)
        expected += part == QLatin1String("#") ? QStringLiteral(" ")
                    : part == QLatin1String("@nick") ? QStringLiteral("Carla")
                    : part.startsWith(QLatin1Char('=')) ? part.mid(1)
                                                        : engine->translations().tr(part);
    EXPECT_EQ(ChatVoiceCallBody::getVoiceCallDisplayContent(*context, *m, c.mine, c.group), expected);
}

// The wording depends on the subtype, the side and the kind of chat. For subtype 2 a group names
// the other sender, the own record says "you", and a one-to-one chat says "the_other_party".
// Durations show hours only when there are some: 75 is 1 * 60 + 15 and reads 01:15, while 3723 is
// 3600 + 2 * 60 + 3 and reads 01:02:03. Subtypes 7, 14 and 40 all fall back to unknown_msg.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallTexts,
    ::testing::Values(CallCase{"own_missed", 4, true, false, {"missed"}},
                      CallCase{"peer_missed", 4, false, false, {"the_other_party", "#", "missed"}},
                      CallCase{"peer_refused", 3, false, false, {"the_other_party", "#", "refused_label"}},
                      CallCase{"group_cancel_by_other", 2, false, true, {"@nick", "#", "cancel_chat"}},
                      CallCase{"group_cancel_own", 2, true, true, {"you", "#", "callMessage_canceled"}},
                      CallCase{"one_to_one_cancel", 2, false, false, {"the_other_party", "#", "callMessage_canceled"}},
                      CallCase{"group_invite", 1, false, true, {"@nick", "#", "start_chat"}},
                      CallCase{"busy_peer", 5, false, false, {"the_other_party", "#", "chat_busying"}},
                      CallCase{"left_75s", 6, false, false, {"chat_duration", "#", "=01:15"}, 75},
                      CallCase{"left_3723s", 6, true, true, {"chat_duration", "#", "=01:02:03"}, 3723},
                      CallCase{"close", 11, false, false, {"chat_end"}},
                      CallCase{"join", 7, false, false, {"unknown_msg"}},
                      CallCase{"meeting", 14, false, true, {"unknown_msg"}},
                      CallCase{"out_of_range", 40, false, false, {"unknown_msg"}}),
    [](const ::testing::TestParamInfo<CallCase> &info) { return std::string(info.param.name); });

class CallCell : public CellsTest {
protected:
    // Makes a call record of subtype 11 whose extraInfo lists meetings 1 to n and users 1 to n.
    // The meetings are in ascending order, so the newest is the last entry. The groupName key is
    // present only for a group, and extraId 55 is the value a click on the card should hand on.
    MessageModelPtr call(int summaries, int users, bool group, const QString &sender = QStringLiteral("x"))
    {
        QJsonArray list;
        for (int i = 1; i <= summaries; ++i)
            list.append(QJsonObject{{QStringLiteral("summary_id"), i}, {QStringLiteral("title"), QStringLiteral("Meeting %1").arg(i)}});
        QJsonArray people;
        for (int i = 1; i <= users; ++i)
            people.append(QJsonObject{{QStringLiteral("user_id"), i}, {QStringLiteral("user_nickname"), QStringLiteral("P%1").arg(i)}});
        QJsonObject extra{{QStringLiteral("summaries"), list}, {QStringLiteral("meeting_users"), people}};
        if (group)
            extra.insert(QStringLiteral("groupName"), QStringLiteral("Team"));
        return message({.extraInfo = json(extra), .type = 12, .userUUID = sender, .subType = 11, .extraId = 55});
    }
};

TEST_F(CallCell, ShowsTheNewestTwoMeetingsAndHowManyMoreWithAtMostFourAvatarsBeyondFive)
{
    // Of three meetings the last two show, newest first, and the line below counts the rest: 3 - 2
    // gives "+1". Seven users are cut to four avatars.
    auto *three = show(new ChatVoiceCallBody(*context, call(3, 7, true)));
    ASSERT_EQ(three->meetingItems().size(), 2);
    EXPECT_EQ(three->meetingItems().at(0)->title(), QStringLiteral("Meeting 3"));
    EXPECT_EQ(three->meetingItems().at(1)->title(), QStringLiteral("Meeting 2"));
    ASSERT_NE(three->moreLine(), nullptr);
    EXPECT_EQ(three->moreLine()->text(), tr("meeting_count") + QStringLiteral("+1"));
    EXPECT_EQ(three->meetingItems().at(0)->avatarCount(), 4);
    EXPECT_EQ(three->meetingItems().at(0)->width(), 200);

    // Five users still get five avatars, so the cut to four does not start at five. One meeting
    // leaves nothing to count, hence no line for more.
    auto *one = show(new ChatVoiceCallBody(*context, call(1, 5, true)));
    EXPECT_EQ(one->meetingItems().size(), 1);
    EXPECT_EQ(one->moreLine(), nullptr);
    EXPECT_EQ(one->meetingItems().at(0)->avatarCount(), 5);

    // Without meetings the card is not built at all, so callers of meetingCard() must expect null.
    auto *none = show(new ChatVoiceCallBody(*context, call(0, 2, false)));
    EXPECT_EQ(none->meetingCard(), nullptr);
}

TEST_F(CallCell, OwnCallLinesAreMirroredAndTheIconFollowsTheWindow)
{
    auto *own = show(new ChatVoiceCallBody(*context, call(1, 1, false, kMe)));
    EXPECT_TRUE(own->isFromMe());
    // An icon that starts beyond the middle of the line sits on its right side; the received call
    // below has it on the left.
    EXPECT_GT(own->icon()->x(), own->callLine()->width() / 2);
    // The window is at least 600 wide and high: 25 scaled units.
    EXPECT_EQ(own->icon()->width(), int(std::lround(25.0 * host->width() / 1199)));
    auto *other = show(new ChatVoiceCallBody(*context, call(1, 1, false)));
    EXPECT_LT(other->icon()->x(), other->callLine()->width() / 2);
}

TEST_F(CallCell, ALineTapCallsThePeerOnlyInAOneToOneChatAndTheCardOpensItsDetailsOncePer300Ms)
{
    // Time moves only through advanceMs(), so the 300 ms limit is tested without waiting. The
    // clock is in place before the cell is built and clicked.
    fendal::ManualClock clock;
    // The registry takes ownership; the raw pointer is kept just to read what was recorded. It has
    // to be registered before the first tap.
    auto *recorder = engine->registry().put<CallController>(std::make_unique<RecordingCall>());
    PcChatController &chat = registerChat(QStringLiteral("g70001"));
    auto *cell = show(new ChatVoiceCallBody(*context, call(2, 2, true)));
    click(cell, cell->callLine()->geometry().center());
    // Gives a call that is started late the chance to show up, so that the empty list below means
    // something.
    testkit::settle(5);
    EXPECT_TRUE(recorder->calls.isEmpty());

    // The cell stays the same and only the chat changes, so the cell must look at the chat when it
    // is tapped, not when it is built.
    chat.channel = QStringLiteral("peer-channel");
    chat.userInfo = fendal::UserModel{.userId = 9, .userUUid = QStringLiteral("peer"), .nickName = QStringLiteral("Alice")};
    click(cell, cell->callLine()->geometry().center());
    testkit::settle(5);
    ASSERT_EQ(recorder->calls, QStringList{QStringLiteral("peer-channel")});
    EXPECT_EQ(recorder->titles.first(), QStringLiteral("Alice"));
    EXPECT_EQ(recorder->peers.first(), QStringLiteral("peer"));

    const QPoint card = cell->meetingCard()->geometry().center();
    // Both clicks happen at the same clock time, so the second falls within the limit and is
    // dropped.
    click(cell, card);
    click(cell, card);
    EXPECT_EQ(journal.meetingDetails, 1);
    EXPECT_EQ(journal.meetingExtraId, 55);
    // The limit ends at exactly 300 ms: a click at that moment counts again.
    clock.advanceMs(300);
    click(cell, card);
    EXPECT_EQ(journal.meetingDetails, 2);
}

// --- notices ---

TEST_F(CellsTest, CallNoticesNameTheSenderOrYou)
{
    registerChat(QStringLiteral("g70001"));
    auto invite = message({.type = 12, .userUUID = QStringLiteral("x"), .userNickName = QStringLiteral("Carla"), .subType = 1});
    auto *notice = show(new NotificationBody(*context, invite, pc));
    EXPECT_EQ(notice->text(), QStringLiteral("Carla ") + tr("start_chat"));
    // The message object is the same as before with a new sender, so setMessage() must rebuild the
    // text even when the pointer has not changed. The nickname is still set, but "you" takes its
    // place.
    invite->userUUID = kMe;
    notice->setMessage(invite);
    EXPECT_EQ(notice->text(), tr("you") + QLatin1Char(' ') + tr("start_chat"));
}

TEST_F(CellsTest, TheKeepDurationNoticeOffersAChangeOnlyWithADurationAndTheRight)
{
    PcChatController &chat = registerChat(QStringLiteral("g70001"));
    auto keep = [](qint64 duration) {
        return message({.duration = duration, .type = 10, .userUUID = QStringLiteral("x"), .subType = 15});
    };
    // The duration is set but canChangeBurnTimer is not, so there is no offer.
    EXPECT_FALSE(show(new NotificationBody(*context, keep(604800), pc))->offersChange());
    chat.canChangeBurnTimer = true;
    auto *group = show(new NotificationBody(*context, keep(604800), pc));
    EXPECT_TRUE(group->offersChange());
    EXPECT_FALSE(show(new NotificationBody(*context, keep(0), pc))->offersChange());
    // The right is taken away and the chat becomes a direct one. The offer stays, so the right
    // matters only in a group.
    chat.canChangeBurnTimer = false;
    chat.channel = QStringLiteral("peer-channel");
    auto *direct = show(new NotificationBody(*context, keep(3600), pc));
    ASSERT_TRUE(direct->offersChange());
    SpanTextView *view = direct->textView();
    EXPECT_TRUE(view->spans().last().text.endsWith(tr("click_to_change")));
    EXPECT_EQ(view->spans().last().style.fontWeight, 700);
    // The click asks the router for the keep-duration settings with the notice's duration.
    Router &router = *engine->router();
    // The route leads to a bare page, which is enough to check the path and the arguments. It must
    // exist before the click.
    router.setRoutes({RouteDefinition{QStringLiteral("/messageTimeLimited"),
                                      [](WindowContext &window) { return new Page(window); }, {}, RouteTransition::none}});
    // Makes sure that the route found after the click was opened by that click.
    ASSERT_TRUE(router.currentRoute().isEmpty());
    // The middle of the link's last line (it may wrap after its leading blank).
    const int link = int(view->spans().size()) - 1;
    QPoint onLink;
    // Scans the view from its bottom row up and notes the first and last pixel of each row that
    // belongs to the link. The first row that is wide enough gives the point: pixels 30 to 90 give
    // x = 60.
    for (int y = view->height() - 1; y >= 0 && onLink.isNull(); --y) {
        int first = -1, last = -1;
        for (int x = 0; x < view->width(); ++x) {
            if (view->spanAt(QPointF(x, y)) == link) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        // Narrow rows are passed over, so the click does not land at the edge of the text. With a
        // width above 20 the middle is at least 10, so a point that was found can't be taken for a
        // null one.
        if (first >= 0 && last - first > 20)
            onLink = QPoint((first + last) / 2, y);
    }
    ASSERT_FALSE(onLink.isNull());
    click(view, onLink);
    EXPECT_EQ(router.currentRoute(), QStringLiteral("/messageTimeLimited"));
    // The arguments must equal what the chat itself builds for 3600; the lines below then pin the
    // single values for a direct chat.
    const QVariantMap args = chat.msgTimeLimitedArguments(3600);
    EXPECT_EQ(router.arguments(), args);
    EXPECT_EQ(args.value(QStringLiteral("isGroup")).toInt(), 2);
    EXPECT_EQ(args.value(QStringLiteral("isChat")).toInt(), 1);
    EXPECT_EQ(args.value(QStringLiteral("time")).toLongLong(), 3600);
    EXPECT_EQ(args.value(QStringLiteral("groupId")).toString(), QString());
}

TEST_F(CellsTest, ACardOpensThePopupOfTheCardsUserNotOfItsSender)
{
    // The card's user and the sender of the message have different ids, so the popup's id tells
    // which one was used.
    const QJsonObject user{{QStringLiteral("user_id"), 3025}, {QStringLiteral("user_uuid"), QStringLiteral("card-user")},
                           {QStringLiteral("nick_name"), QStringLiteral("Ming")}, {QStringLiteral("random_no"), QStringLiteral("882211")}};
    auto *card = show(new ChatCardBody(*context, message({.extraInfo = json(user), .type = 5, .userUUID = QStringLiteral("sender")})));
    EXPECT_EQ(card->nameText(), QStringLiteral("Ming"));
    EXPECT_EQ(card->numberText(), tr("user_im") + QStringLiteral(":882211"));
    EXPECT_LE(card->width(), 200);
    click(card, QPoint(10, 10));
    EXPECT_EQ(journal.userInfo, QStringList{QStringLiteral("card-user")});
}

} // namespace
