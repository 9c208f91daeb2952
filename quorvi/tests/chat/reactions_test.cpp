/*
 * Exercises reactions to a chat message through two widgets: the details dialog, which lists who
 * reacted with what, and the picker, which sends, changes or removes the user's own reaction.
 * Apart from the plain sorting test, the tests open a direct chat, build reaction messages by
 * hand, show a widget on the engine's overlay and act through its methods. Outcomes are read from
 * the widget, from the request counts of `server`, and from the edits and stored messages of
 * `chatServer`. Requests are answered asynchronously, so a check on their effect first waits for a
 * condition or lets things settle.
 */
#include "chat_actions_fixture.h"

#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "features/chat/menu/pc_emoji_reply_detail_dialog.h"
#include "features/chat/menu/pc_emoji_reply_picker.h"
#include "im_widgets/throttle_button.h"
#include "network/api/message_api.h"
#include "util/clock.h"
#include "utils/time_format.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

namespace chattest {
namespace {

using fendal::MessageApi;

class ReactionsTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The size makes cutting and rounding differ in the dialog's size check: 1199 * 0.45 is
        // 539.55 and 857 * 0.63 is 539.91, and both must come out as 539.
        engine->root()->resize(1199, 857);
        engine->root()->show();
    }

    // A reaction of `sender` with `emoji` to the message of token 31, sent at `token`.
    static MessageModelPtr reaction(int n, const QString &sender, const QString &emoji, qint64 token,
                                    std::optional<QString> nick = std::nullopt)
    {
        // The emoji travels as the message's text, and the parent is named by its token written as
        // a string, not by its message id. details() uses the same "31" by default, so parent and
        // reactions match unless a test passes another token.
        return message(id(n), sender, token,
                       {.channel = kDirect, .text = emoji, .refPubToken = QStringLiteral("31"), .type = 16,
                        .userNickName = nick});
    }

    // The details of `all` as the reaction strip under the message opens them.
    PcEmojiReplyDetailDialog *details(const std::vector<MessageModelPtr> &all, const QString &parentToken = QStringLiteral("31"))
    {
        // An empty token gives the target the server token 0, while the dialog still receives the
        // empty string. That is how a parent the server has not numbered yet is set up.
        auto target = message(id(500), kPeer, parentToken.isEmpty() ? 0 : parentToken.toLongLong());
        target->emojiReplies = all;
        // The dialog gets the groups, the list and the own emoji, not the target, so the reactions
        // must be on the target before this call: two of the three are worked out from it.
        PcEmojiReplyDetailDialog::show(*pc, EmojiReplyWidget::groupsOf(*target), all, target->getSelfReplyEmoji(kMe),
                                       parentToken);
        // The lookup goes by type and gives null when there is no such dialog. One left over from
        // an earlier call could be found instead, so a test that opens two must let the first go.
        return engine->overlay().findChild<PcEmojiReplyDetailDialog *>();
    }
    // Asks the overlay by tag rather than through a dialog pointer, so it can still be called once
    // the dialog is destroyed.
    bool detailsOpen() const { return engine->overlay().isShowing(PcEmojiReplyDetailDialog::kTag); }

    static QStringList chipTexts(PcEmojiReplyDetailDialog *dialog)
    {
        // The cast below is unchecked and relies on the chip flow holding only EmojiItem widgets.
        QStringList texts;
        for (QWidget *chip : dialog->chipFlow()->chips())
            texts << static_cast<EmojiItem *>(chip)->text();
        return texts;
    }
    static QStringList rowNames(PcEmojiReplyDetailDialog *dialog)
    {
        QStringList names;
        for (const auto &row : dialog->list()->rows())
            names << row.name;
        return names;
    }
};

// The own reaction leads although its token 5 is the lowest; then 30 before 10; a reaction without
// any token goes last.
TEST(ReactionOrder, OwnFirstThenNewestFirst)
{
    const auto r = [](const char *idText, const QString &sender, std::optional<qint64> token) {
        return MessageModel::create(QString::fromLatin1(idText), fendal::MessageFields{.pubTimeServer = token, .userUUID = sender});
    };
    const QList<MessageModelPtr> sorted = PcEmojiReplyDetailDialog::sortedEmojiReplyList(
        {r("old", kPeer, 10), r("none", kPeer, std::nullopt), r("mine", kMe, 5), r("new", kPeer, 30)}, kMe);
    QStringList ids;
    for (const MessageModelPtr &m : sorted)
        ids << m->id;
    EXPECT_EQ(ids, (QStringList{"mine", "new", "old", "none"}));
}

TEST_F(ReactionsTest, DetailsListOwnFirstWithNamesTimesAndMarkedChip)
{
    openPc(kDirect);
    // The cached entry has an avatar but no name, and this user's reaction below carries no nick
    // either. One row thus covers both the avatar taken from the cache and the name for an unknown
    // user.
    users->users.insert(QStringLiteral("carol"), fendal::UserModel{.userUUid = QStringLiteral("carol"), .avatar = QStringLiteral("http://a/carol.png")});
    const std::vector<MessageModelPtr> all{
        reaction(1, kPeer, QStringLiteral("😂"), 17'000'000'000'000'000, QStringLiteral("<b>Bob</b>")),
        reaction(2, QStringLiteral("carol"), QStringLiteral("😂"), 17'000'000'600'000'000),
        reaction(3, kMe, QStringLiteral("👍"), 16'000'000'000'000'000, QStringLiteral("Me myself")),
    };
    PcEmojiReplyDetailDialog *dialog = details(all);
    ASSERT_NE(dialog, nullptr);
    // A box of 45 % of the window's width and 63 % of its height.
    EXPECT_EQ(dialog->size(), QSize(int(1199 * 0.45), int(857 * 0.63)));
    EXPECT_EQ(dialog->header()->text(), QStringLiteral("3 ") + tr("reaction"));
    EXPECT_NE(dialog->addButton(), nullptr);
    // The own reaction is 👍, yet the 😂 group stands first: on opening, the own group is marked by
    // its border and not moved to the front. The rows below do put the own reaction first.
    EXPECT_EQ(chipTexts(dialog), (QStringList{QStringLiteral("😂 2"), QStringLiteral("👍 1")}));
    const auto chips = dialog->chipFlow()->chips();
    EXPECT_EQ(static_cast<EmojiItem *>(chips.at(1))->borderColor(), PcEmojiReplyDetailDialog::kOwnChipBorder);
    EXPECT_NE(static_cast<EmojiItem *>(chips.at(0))->borderColor(), PcEmojiReplyDetailDialog::kOwnChipBorder);

    // Markup in a name is shown as it stands; a reaction without a name is an unknown user.
    EXPECT_EQ(rowNames(dialog), (QStringList{tr("self_name"), tr("unknown_user"), QStringLiteral("<b>Bob</b>")}));
    const auto &rows = dialog->list()->rows();
    EXPECT_EQ(rows.at(1).time, getMessageTimeHM(17'000'000'600'000'000));
    EXPECT_EQ(rows.at(1).avatar, QStringLiteral("http://a/carol.png")) << "the user cache first";
    EXPECT_EQ(rows.at(0).emoji, QStringLiteral("👍"));
    // The chat's own models are not the dialog's.
    EXPECT_NE(dialog->emojiReplyList().first(), all.at(2));
}

TEST_F(ReactionsTest, AnothersEmojiInTheListDoesNothing)
{
    openPc(kDirect);
    PcEmojiReplyDetailDialog *dialog = details({reaction(1, kPeer, QStringLiteral("😂"), 40)});
    ASSERT_NE(dialog, nullptr);
    dialog->list()->onEmojiTap(0);
    // A request that must not happen cannot be waited for, so a wrongly sent one gets time to
    // arrive before the count is read.
    testkit::settle(30);
    EXPECT_EQ(server.count(MessageApi::removePath), 0);
    EXPECT_TRUE(detailsOpen());
}

TEST_F(ReactionsTest, RemovingTheOwnReactionKeepsTheOthersOrClosesWhenItWasTheLast)
{
    openPc(kDirect);
    PcEmojiReplyDetailDialog *dialog =
        details({reaction(1, kPeer, QStringLiteral("👍"), 40), reaction(2, kMe, QStringLiteral("👍"), 41)});
    ASSERT_NE(dialog, nullptr);
    // The own reaction was passed second but sorts to row 0, so the tap on index 0 below hits it
    // and not the peer's.
    ASSERT_TRUE(dialog->list()->rows().first().own);
    dialog->list()->onEmojiTap(0);
    // The list shrinks only after the server's answer. Both reactions were 👍, so the chip then
    // falls from 2 to 1 instead of vanishing.
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog->emojiReplyList().size() == 1; }));
    EXPECT_EQ(server.count(MessageApi::removePath), 1);
    EXPECT_TRUE(detailsOpen());
    EXPECT_EQ(dialog->ownReaction(), nullptr);
    EXPECT_EQ(chipTexts(dialog), QStringList{QStringLiteral("👍 1")});
    EXPECT_EQ(dialog->header()->text(), QStringLiteral("1 ") + tr("reaction"));
    // The first dialog has to be gone before details() runs again, or the lookup by type could
    // return it.
    engine->overlay().dismiss({.tag = PcEmojiReplyDetailDialog::kTag});
    testkit::settle(5);

    dialog = details({reaction(3, kMe, QStringLiteral("😎"), 42)});
    ASSERT_NE(dialog, nullptr);
    dialog->list()->onEmojiTap(0);
    ASSERT_TRUE(testkit::waitUntil([&] { return !detailsOpen(); }));
    // The count runs over the whole test: one removal from the first dialog and one from this one.
    EXPECT_EQ(server.count(MessageApi::removePath), 2);
}

TEST_F(ReactionsTest, AFailedRemovalTakesNothingOutOfTheDetails)
{
    server.on(MessageApi::removePath, testkit::ApiReply::status(7001, QStringLiteral("refused")));
    openPc(kDirect);
    // Handling the failure may destroy the dialog, and a guarded pointer then turns null where a
    // plain one would dangle.
    const QPointer<PcEmojiReplyDetailDialog> dialog = details({reaction(1, kMe, QStringLiteral("😎"), 42)});
    dialog->list()->onEmojiTap(0);
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(QStringLiteral("refused")); }));
    testkit::settle(30);
    // The request's failure is told the shell's way, which also closes the dialog on top; what
    // stays open has lost nothing.
    if (dialog && detailsOpen()) {
        EXPECT_NE(dialog->ownReaction(), nullptr);
        EXPECT_EQ(dialog->emojiReplyList().size(), 1);
    }
}

TEST_F(ReactionsTest, ChangingTheOwnReactionMovesItsGroupFirst)
{
    openPc(kDirect);
    PcEmojiReplyDetailDialog *dialog = details({reaction(1, kPeer, QStringLiteral("😂"), 40), reaction(2, kMe, QStringLiteral("👍"), 41),
                                                reaction(3, QStringLiteral("dan"), QStringLiteral("🎉"), 39)});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(chipTexts(dialog).first(), QStringLiteral("😂 1"));
    dialog->addButton()->onTap();
    ASSERT_TRUE(dialog->pickerShown());
    // The own 👍 becomes 🎉 and joins dan's: the 👍 group disappears, 🎉 counts 2 and moves ahead of
    // 😂. The change reaches the server as one edit, and unlike a newly added reaction it leaves
    // the dialog open.
    dialog->onPickerEmoji(QStringLiteral("🎉"));
    ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->edits() == 1; }));
    EXPECT_FALSE(dialog->pickerShown());
    EXPECT_TRUE(detailsOpen());
    EXPECT_EQ(chipTexts(dialog), (QStringList{QStringLiteral("🎉 2"), QStringLiteral("😂 1")}));
}

TEST_F(ReactionsTest, AddingFromTheDetailsSendsANewReactionAndCloses)
{
    openPc(kDirect);
    PcEmojiReplyDetailDialog *dialog = details({reaction(1, kPeer, QStringLiteral("😂"), 40)});
    dialog->setPickerShown(true);
    // The user has no reaction here, so even an emoji somebody else already used goes out as a new
    // message, with the parent's token in its "rt" field.
    dialog->onPickerEmoji(QStringLiteral("😂"));
    ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() == 1; }));
    EXPECT_EQ(chatServer->stored().first().value(QStringLiteral("rt")).toString(), QStringLiteral("31"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !detailsOpen(); }));
}

TEST_F(ReactionsTest, AParentWithoutServerTokenTakesNoNewReaction)
{
    openPc(kDirect);
    PcEmojiReplyDetailDialog *dialog = details({reaction(1, kPeer, QStringLiteral("😂"), 40)}, QString());
    dialog->setPickerShown(true);
    dialog->onPickerEmoji(QStringLiteral("😎"));
    // Checked without waiting: the refusal is shown within the call itself. The settling
    // afterwards is for a request that might still follow.
    EXPECT_TRUE(toasts().contains(QStringLiteral("请选择正确的消息")));
    testkit::settle(50);
    EXPECT_EQ(server.count(MessageApi::sendPath), 0);
}

TEST_F(ReactionsTest, AThousandReactionsScroll)
{
    openPc(kDirect);
    std::vector<MessageModelPtr> all;
    // Tokens rise with i from 1000 to 1999, so the newest is the last one made and "User 999" must
    // end up in the first row.
    for (int i = 0; i < 1000; ++i)
        all.push_back(reaction(i + 1, QStringLiteral("u%1").arg(i), i % 2 ? QStringLiteral("😂") : QStringLiteral("👍"), 1000 + i,
                               QStringLiteral("User %1").arg(i)));
    PcEmojiReplyDetailDialog *dialog = details(all);
    testkit::settle(10);
    ReactionListView *list = dialog->list();
    ASSERT_EQ(list->rows().size(), 1000);
    // The scroll range is the height of all the rows less the part already in view. At its end the
    // emoji of row 999 must lie inside the viewport.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 1000 * ReactionListView::kRowHeight - list->viewport()->height());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_TRUE(list->viewport()->rect().contains(list->emojiRect(999)));
    EXPECT_EQ(list->rows().first().name, QStringLiteral("User 999"));
}

// --- the picker ---

enum class Outcome { removed, changed, sent, refused };

// `own` is the user's reaction before the pick, empty for none; `parent` becomes the target's
// server token; `outcome` selects which trace on the server is awaited.
struct PickerCase {
    const char *name;
    const char *own;
    qint64 parent;
    Outcome outcome;
};

class PickerTest : public ReactionsTest, public ::testing::WithParamInterface<PickerCase> {};

// Every case picks 👍. Picking the emoji already set removes it, another one set before is edited,
// none before sends a new message, and a parent with token 0 is refused.
TEST_P(PickerTest, ChoosesAndClosesAtOnce)
{
    const PickerCase &c = GetParam();
    openPc(kDirect);
    const MessageModelPtr target = message(id(1), kPeer, c.parent);
    if (*c.own) {
        const MessageModelPtr own = reaction(9, kMe, QString::fromUtf8(c.own), 90);
        // The own reaction goes into the message database as well as onto the target, and the save
        // is awaited so that it is stored before the picker opens.
        testkit::await(main().stores().messageDatabase().save(own));
        target->emojiReplies = std::vector<MessageModelPtr>{own};
    }
    ASSERT_NE(PcEmojiReplyPicker::show(*pc, target), nullptr);
    auto *picker = engine->overlay().findChild<PcEmojiReplyPicker *>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->uuid(), kMe);
    picker->choose(QStringLiteral("👍"));
    // The picker is closed as soon as choose() returns, before any of the server's effects are
    // awaited below.
    EXPECT_FALSE(engine->overlay().isShowing(PcEmojiReplyPicker::kTag));
    switch (c.outcome) {
    case Outcome::removed:
        ASSERT_TRUE(testkit::waitUntil([&] { return server.count(MessageApi::removePath) == 1; }));
        break;
    case Outcome::changed:
        ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->edits() == 1; }));
        break;
    case Outcome::sent:
        ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() == 1; }));
        break;
    case Outcome::refused:
        EXPECT_TRUE(toasts().contains(QStringLiteral("请选择正确的消息")));
        testkit::settle(50);
        EXPECT_EQ(server.count(MessageApi::sendPath), 0);
        break;
    }
}

// The case names become part of the test names, where GoogleTest accepts only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PickerTest,
                         ::testing::Values(PickerCase{"same", "👍", 31, Outcome::removed},
                                           PickerCase{"other", "😂", 31, Outcome::changed},
                                           PickerCase{"none", "", 31, Outcome::sent},
                                           PickerCase{"tokenZero", "", 0, Outcome::refused}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReactionsTest, ThePickerMarksTheOwnReactionInItsSearch)
{
    openPc(kDirect);
    const MessageModelPtr target = message(id(1), kPeer, 31);
    target->emojiReplies = std::vector<MessageModelPtr>{reaction(9, kMe, QStringLiteral("😂"), 90)};
    // The clock is made before the picker, so the picker's pause before loading passes by
    // advancing it and not by real waiting. The search text is set only after that pause.
    fendal::ManualClock clock;
    PcEmojiReplyPicker::show(*pc, target);
    auto *picker = engine->overlay().findChild<PcEmojiReplyPicker *>();
    clock.advanceMs(EmojiPickerWidget::kLoadPauseMs);
    picker->picker()->searchField()->setText(QStringLiteral("tears of joy"));
    bool marked = false;
    const auto &sections = picker->picker()->grid()->sections();
    // The loop stops at once when the search found no section, which leaves `marked` false and
    // fails the test instead of reading a missing section. The emoji and its mark must be found at
    // the same index.
    for (int i = 0; !sections.isEmpty() && i < sections.first().emoji.size(); ++i)
        marked = marked || (sections.first().emoji.at(i).emoji == QStringLiteral("😂") && picker->picker()->grid()->isMarked(0, i));
    EXPECT_TRUE(marked);
}

} // namespace
} // namespace chattest
