// The quoted message inside a row: thumbnail and preview by the quoted kind, the title, the box's
// colour by side, and the jump to the quoted message.
#include "rows_fixture.h"

#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "utils/file_names.h"

namespace rowstest {
namespace {

using Thumbnail = PcChatReplyWidget::Thumbnail;

// Shared by the tests of the quote box. Rows are built in full, and the box is then looked up
// inside them, so the tests cover the way from the message to the box as well.
class Quote : public RowsTest {
protected:
    // A reply from `from` quoting `quoted`.
    MessageModelPtr replyTo(const MessageModelPtr &quoted, const QString &from = kPeer, const QString &token = QStringLiteral("1700"))
    {
        // Type 7 with subtype 1 is a reply with a text answer. refPubToken names the quoted
        // message by its pubTimeServer; the default "1700" fits the target in the jump test.
        MessageModelPtr m = message(MessageFields{.channel = kDirect, .text = QStringLiteral("answer"), .refPubToken = token,
                                                  .type = 7, .pubTimeServer = 17'000'000'000'000'999, .userUUID = from,
                                                  .userNickName = QStringLiteral("Alice"), .subType = 1},
                                    QStringLiteral("reply"));
        // The quoted message hangs on the model itself, so it is attached after the fields. It
        // must be there before a row is built from the reply.
        m->replyMsg = quoted;
        return m;
    }
    // Follows the row down to its quote box. The box exists even in a row that quotes nothing and
    // is merely hidden then, so tests check its visibility and not for null.
    PcChatReplyWidget *quoteOf(PcChatItemWarp *r) { return r->body()->info()->bubble()->reply(); }
};

struct QuoteCase {
    const char *name;
    MessageFields fields;
    Thumbnail thumbnail;
    // The preview: a key to translate in brackets, or the text itself when it starts with "=".
    const char *preview;
};

// Adds the table's cases to the Quote fixture, so each kind is shown in a real row.
class QuotedKind : public Quote, public ::testing::WithParamInterface<QuoteCase> {};

TEST_P(QuotedKind, ShowsItsThumbnailAndPreview)
{
    const QuoteCase &c = GetParam();
    // The case is const, so a copy takes the sender. Every kind then has the same title, and Bob
    // being another user is no matter here because no case sets isBurn.
    MessageFields fields = c.fields;
    fields.userUUID = QStringLiteral("bob-uuid");
    fields.userNickName = QStringLiteral("Bob");
    PcChatItemWarp *r = row(replyTo(message(fields, QStringLiteral("quoted"))));
    PcChatReplyWidget *quote = quoteOf(r);
    // isVisibleTo() asks whether the box would show if the row did, so the answer does not depend
    // on the window.
    ASSERT_TRUE(quote->isVisibleTo(r));
    EXPECT_EQ(quote->thumbnail(), c.thumbnail);
    // A thumbnail view must exist for every kind but none, so a text quote holds no empty picture.
    EXPECT_EQ(quote->thumbnailView() != nullptr, c.thumbnail != Thumbnail::none);
    const QString preview = QString::fromUtf8(c.preview);
    // "=report.pdf" stands for the text report.pdf, while "voice" stands for its translation in
    // brackets.
    QString expected = preview.startsWith(QLatin1Char('=')) ? preview.mid(1) : bracket(tr(c.preview));
    // A file's name shows isolated from the text around it.
    if (fields.type == 4 && fields.fileName)
        expected = shownFileName(expected);
    EXPECT_EQ(quote->previewText(), expected);
    EXPECT_EQ(quote->titleText(), tr("quote") + QStringLiteral("：Bob"));
}

// The odd cases matter most here. extraInfo that is an array instead of an object still gives the
// image thumbnail. A user's text that equals a key is shown as typed and not translated. A quoted
// reply of subtype 2 reads as a picture but has no thumbnail. A text message without text gives an
// empty preview, not the unknown placeholder.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QuotedKind,
    ::testing::Values(
        QuoteCase{"picture", {.extraInfo = QStringLiteral(R"({"smallImageUrl":"https://cdn.example.com/s.png"})"), .type = 2},
                  Thumbnail::image, "picture"},
        QuoteCase{"video", {.extraInfo = QStringLiteral(R"({"videoThumbUrl":"https://cdn.example.com/v.png"})"), .type = 3},
                  Thumbnail::video, "video"},
        QuoteCase{"file_without_name", {.type = 4}, Thumbnail::file, "file"},
        QuoteCase{"file_with_name", {.fileName = QStringLiteral("report.pdf"), .type = 4}, Thumbnail::file, "=report.pdf"},
        QuoteCase{"audio", {.type = 11}, Thumbnail::audio, "voice"},
        QuoteCase{"card", {.cardAvatar = QStringLiteral("https://cdn.example.com/c.png"), .type = 5}, Thumbnail::card, "business_card"},
        QuoteCase{"voice_call", {.text = QStringLiteral("g-1"), .type = 12, .subType = 11}, Thumbnail::none, "unknown_msg"},
        QuoteCase{"reply_with_picture", {.text = QStringLiteral("x"), .type = 7, .subType = 2}, Thumbnail::none, "picture"},
        QuoteCase{"street", {.text = QStringLiteral("meet me on the street"), .type = 1}, Thumbnail::none, "=meet me on the street"},
        QuoteCase{"mention", {.text = QStringLiteral("@Tester look"), .type = 6}, Thumbnail::none, "=@Tester look"},
        QuoteCase{"no_text", {.type = 1}, Thumbnail::none, "="},
        QuoteCase{"text_reading_like_a_key", {.text = QStringLiteral("unknown_msg"), .type = 1}, Thumbnail::none, "=unknown_msg"},
        QuoteCase{"bad_extra", {.extraInfo = QStringLiteral("[1]"), .type = 2}, Thumbnail::image, "picture"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Quote, AQuotedSenderWithoutANameGivesTheWordAlone)
{
    // The title keeps its colon when the nickname is missing.
    MessageModelPtr quoted = message(MessageFields{.text = QStringLiteral("hi"), .type = 1}, QStringLiteral("q"));
    PcChatReplyWidget *quote = quoteOf(row(replyTo(quoted)));
    EXPECT_EQ(quote->titleText(), tr("quote") + QStringLiteral("："));
    // A quoted message without any field shows the placeholders.
    PcChatReplyWidget *empty = quoteOf(row(replyTo(message(MessageFields{}, QStringLiteral("e")))));
    EXPECT_EQ(empty->titleText(), tr("quote") + QStringLiteral("："));
    EXPECT_EQ(empty->previewText(), bracket(tr("unknown_msg")));
    EXPECT_EQ(empty->thumbnail(), Thumbnail::none);
}

TEST_F(Quote, AnotherUsersUnopenedBurnMessageShowsItsKindNotItsContent)
{
    MessageModelPtr secret = message(MessageFields{.text = QStringLiteral("the secret"), .type = 1, .isBurn = 1,
                                                   .userUUID = QStringLiteral("bob-uuid")},
                                     QStringLiteral("q"));
    PcChatReplyWidget *quote = quoteOf(row(replyTo(secret)));
    EXPECT_EQ(quote->previewText(), bracket(tr("text_message")));
    MessageModelPtr picture = message(MessageFields{.extraInfo = QStringLiteral(R"({"smallImageUrl":"https://cdn.example.com/s.png"})"),
                                                    .type = 2, .isBurn = 1, .userUUID = QStringLiteral("bob-uuid")},
                                      QStringLiteral("q2"));
    // The picture has an address for its thumbnail, but the thumbnail is left out as well, since
    // it would show the content.
    PcChatReplyWidget *pictureQuote = quoteOf(row(replyTo(picture)));
    EXPECT_EQ(pictureQuote->previewText(), bracket(tr("picture")));
    EXPECT_EQ(pictureQuote->thumbnail(), Thumbnail::none);

    // Once opened, or when it is the user's own, the text shows.
    secret->isBurnStarted = true;
    // Asks the static function directly, so no row has to be rebuilt after the flag has changed.
    EXPECT_EQ(PcChatReplyWidget::getMessageText(factory->context().cells, *secret), QStringLiteral("the secret"));
    MessageModelPtr mine = message(MessageFields{.text = QStringLiteral("my secret"), .type = 1, .isBurn = 1, .userUUID = me()},
                                   QStringLiteral("q3"));
    EXPECT_EQ(PcChatReplyWidget::getMessageText(factory->context().cells, *mine), QStringLiteral("my secret"));
}

TEST_F(Quote, TheBoxIsWhiteInOwnBubblesAndBlueInReceivedOnes)
{
    MessageModelPtr quoted = message(MessageFields{.text = QStringLiteral("hi"), .type = 1}, QStringLiteral("q"));
    // An alpha of 77 out of 255 is about 30 percent, so the bubble's own colour shows through. The
    // quoted message is the same in both rows; only the sender of the reply decides the colour.
    EXPECT_EQ(quoteOf(row(replyTo(quoted, me())))->fill(), QColor(255, 255, 255, 77));
    EXPECT_EQ(quoteOf(row(replyTo(quoted)))->fill(), QColor(0x01, 0x97, 0xF3, 77));
    // A message that quotes nothing has no box.
    EXPECT_FALSE(quoteOf(row(text(kPeer, QStringLiteral("plain"))))->isVisibleTo(rows.last()));
}

TEST_F(Quote, AClickJumpsToALoadedMessageOnly)
{
    // Jumps are recorded by list instead of scrolling a view, so it has to be attached before the
    // first tap.
    pc->setListPositions(&list);
    MessageModelPtr target = message(MessageFields{.channel = kDirect, .text = QStringLiteral("original"), .type = 1,
                                                   .pubTimeServer = 1700, .userUUID = QStringLiteral("bob-uuid")},
                                     QStringLiteral("target"));
    MessageModelPtr newer = text(kPeer, QStringLiteral("newer"), QStringLiteral("newer"));
    // The newest message comes first, so the target has index 1. An index of 0 would hardly differ
    // from a default.
    pc->messageList.assign({newer, target});
    // Each tap builds a new row for the reply and clicks the button of its quote box.
    auto tap = [&](const MessageModelPtr &reply) {
        PcChatReplyWidget *quote = quoteOf(row(reply));
        click(quote->button(), quote->button()->rect().center());
    };
    // The token "1700" matches the target's pubTimeServer of 1700, so the list jumps there and the
    // row is highlighted.
    tap(replyTo(target));
    EXPECT_EQ(pc->highlightIndex.value(), 1);
    ASSERT_EQ(list.jumps.size(), 1);
    EXPECT_EQ(list.jumps.at(0).first, 1);

    // Clears the highlight, so that any later jump would show as a value other than -1.
    pc->highlightIndex.set(-1);
    tap(replyTo(target, kPeer, QStringLiteral("99999")));   // not loaded
    tap(replyTo(target, kPeer, QStringLiteral("abc")));     // no number
    tap(replyTo(target, kPeer, QString()));                 // empty
    MessageModelPtr absent = replyTo(target);
    absent->refPubToken.reset();
    tap(absent);
    EXPECT_EQ(pc->highlightIndex.value(), -1);
    EXPECT_EQ(list.jumps.size(), 1);
    // A missing token counts as 0 and one that is no number gives no value. Neither leads to a
    // jump.
    EXPECT_EQ(PcChatReplyWidget::jumpToken(*absent), 0);
    EXPECT_EQ(PcChatReplyWidget::jumpToken(*replyTo(target, kPeer, QStringLiteral("abc"))), std::nullopt);
}

// Rows are reused for other messages, so nothing of the earlier quote may stay behind.
TEST_F(Quote, ARowShowingAnotherReplyTakesItsQuote)
{
    MessageModelPtr first = message(MessageFields{.text = QStringLiteral("first"), .type = 1, .userNickName = QStringLiteral("A")},
                                    QStringLiteral("q1"));
    MessageModelPtr second = message(MessageFields{.type = 4, .userNickName = QStringLiteral("B")}, QStringLiteral("q2"));
    PcChatItemWarp *r = row(replyTo(first));
    EXPECT_EQ(quoteOf(r)->previewText(), QStringLiteral("first"));
    // The text quote becomes a file quote: the preview, the thumbnail and the quoted message must
    // all change together.
    rebind(r, replyTo(second));
    EXPECT_EQ(quoteOf(r)->quoted(), second);
    EXPECT_EQ(quoteOf(r)->previewText(), bracket(tr("file")));
    EXPECT_EQ(quoteOf(r)->thumbnail(), Thumbnail::file);
    // A message without a quote hides the box of the same row again.
    rebind(r, text(kPeer, QStringLiteral("plain")));
    EXPECT_FALSE(quoteOf(r)->isVisibleTo(r));
}

} // namespace
} // namespace rowstest
