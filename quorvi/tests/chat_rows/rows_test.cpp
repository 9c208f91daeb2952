// Message rows: notice or entry, the body cell by content type, the bubble with its forward
// header, the sender's name and avatar, the status line with the resend, the self-destruct
// badges, the menu tint, multi-select and the recycling of rows.
#include "rows_fixture.h"

#include "overlay/overlay_dialog.h"
#include "database/message_database.h"
#include "features/chat/cells/business_cells.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/cells/notification_cells.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/menu/pop_menu_widget.h"
#include "features/chat/rows/row_pieces.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "utils/message_preview.h"

#include "network/api/message_api.h"
#include "utils/time_format.h"

#include <QJsonArray>
#include <QLabel>

namespace rowstest {
namespace {

using Shape = PcChatItemWarp::Shape;
using CellKind = PcChatBodyItem::CellKind;

// ---- notice or entry ----

struct ShapeCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique and hold only letters, digits and underscores.
    const char *name;
    // Goes to openChat() and so to the controller. The message does not follow it: typed() puts
    // kDirect into every message, so these cases vary the chat and not the message's own channel.
    QString channel;
    qint64 type;
    // An empty optional leaves the message's sub type unset, which is different from sub type 0.
    std::optional<qint64> subType;
    // The sender: "me", "peer" or a third user.
    const char *from;
    Shape shape;
};

// SetUp has already opened the direct chat when a case starts; the test then opens the case's own
// chat, which drops the rows and builds a new factory.
class RowShape : public RowsTest, public ::testing::WithParamInterface<ShapeCase> {};

// Builds one message per case, lets the factory choose the row and checks both halves of the
// choice: the reported shape and the piece that exists for it, with the piece of the other shape
// null.
TEST_P(RowShape, IsANoticeOnlyWhereItMustBe)
{
    const ShapeCase &c = GetParam();
    openChat(c.channel);
    // The own uuid comes from the running instance and is not known while the case table is built,
    // so the table holds words. A word other than "me" and "peer" ends up as the third user.
    const QString from = QString::fromLatin1(c.from) == QLatin1String("me") ? me()
                         : QString::fromLatin1(c.from) == QLatin1String("peer") ? kPeer
                                                                                 : QStringLiteral("third-uuid");
    MessageModelPtr m = typed(c.type, c.subType, from);
    PcChatItemWarp *r = row(m);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shape(), c.shape);
    // For the centring check, twice the box's left plus its width equals the row's width when both
    // margins match: in a row of 791 a box of 201 starts at 295, and 590 + 201 = 791. The
    // tolerance of 2 allows for rounding.
    switch (c.shape) {
    case Shape::notice:
        ASSERT_NE(r->notice(), nullptr);
        EXPECT_EQ(r->body(), nullptr);
        // Centred across the row.
        EXPECT_NEAR(r->notice()->box()->mapTo(r, QPoint()).x() * 2 + r->notice()->box()->width(), r->width(), 2);
        break;
    case Shape::serviceNotice:
        ASSERT_NE(r->serviceNotice(), nullptr);
        EXPECT_EQ(r->body(), nullptr);
        break;
    case Shape::entry:
        ASSERT_NE(r->body(), nullptr);
        EXPECT_EQ(r->notice(), nullptr);
        break;
    }
}

// The cases come in pairs that differ in one value. Type 12 with sub type 11 from a third user is
// a notice in the direct chat and an entry in the group, while sub type 1 is a notice in both.
// Type 17 needs the service chat and sub type 3 together to become a service notice.
INSTANTIATE_TEST_SUITE_P(
    Messages, RowShape,
    ::testing::Values(ShapeCase{"system", kGroup, 10, 2, "peer", Shape::notice},
                      ShapeCase{"call_invitation_group", kGroup, 12, 1, "peer", Shape::notice},
                      ShapeCase{"call_invitation_direct", kDirect, 12, 1, "peer", Shape::notice},
                      ShapeCase{"call_of_third_user_direct", kDirect, 12, 11, "third", Shape::notice},
                      ShapeCase{"call_of_third_user_group", kGroup, 12, 11, "third", Shape::entry},
                      ShapeCase{"call_of_peer_direct", kDirect, 12, 11, "peer", Shape::entry},
                      ShapeCase{"call_of_mine_direct", kDirect, 12, 3, "me", Shape::entry},
                      ShapeCase{"order_notice_service_chat", kService, 17, 3, "peer", Shape::serviceNotice},
                      // Drawn without sender elsewhere, it could pass for the platform's notice.
                      ShapeCase{"order_notice_elsewhere", kGroup, 17, 3, "third", Shape::entry},
                      ShapeCase{"service_other_sub_type", kService, 17, 2, "peer", Shape::entry}),
    [](const auto &info) { return std::string(info.param.name); });

// Looks inside the entry that the case call_of_third_user_group only classifies: the sender must
// be visible, because in a group the row is what tells who called.
TEST_F(RowsTest, ACallOfAThirdUserInAGroupIsAnEntryWithAvatarNameAndCallCell)
{
    openChat(kGroup);
    MessageModelPtr m = typed(12, 11, QStringLiteral("third-uuid"));
    // Set before row(), which binds the message at once; the row is built from what the message
    // holds at that moment.
    m->extraInfo = json({{QStringLiteral("messageType"), QStringLiteral("close")}});
    PcChatItemWarp *r = row(m);
    ASSERT_NE(r->body(), nullptr);
    EXPECT_TRUE(r->body()->avatar()->isVisibleTo(r));
    EXPECT_TRUE(r->body()->info()->nickName()->isVisibleTo(r));
    EXPECT_EQ(r->body()->info()->nickName()->text(), QStringLiteral("Alice"));
    // The cast gives null for a cell of another class, so this checks the type of the cell and not
    // just that there is one.
    EXPECT_NE(qobject_cast<ChatVoiceCallBody *>(r->body()->info()->bubble()->body()->cell()), nullptr);
}

// ---- the body cell ----

struct BodyCase {
    const char *name;
    qint64 type;
    // For types 7, 18 and 19 the sub type decides the cell; the cases of the plain types leave it
    // empty.
    std::optional<qint64> subType;
    // The expected result of the choice, compared with what the body item reports after binding.
    CellKind kind;
    // The text of a one-text cell ("" for cells of their own); "unknown" for the placeholder.
    const char *text;
};

class BodyCell : public RowsTest, public ::testing::WithParamInterface<BodyCase> {};

// Checks the kind of cell for all cases and the text only where the case names one. The word
// "unknown" stands for the bracketed translation of unknown_msg; an empty text means that only the
// kind and the width are checked.
TEST_P(BodyCell, FollowsTheContentType)
{
    const BodyCase &c = GetParam();
    // A group is used so that type 17 is drawn as an entry with a body; in the service chat some
    // of its messages are notices and have none.
    openChat(kGroup);
    PcChatItemWarp *r = row(typed(c.type, c.subType));
    ASSERT_NE(r->body(), nullptr);
    PcChatBodyItem *body = r->body()->info()->bubble()->body();
    EXPECT_EQ(body->cellKind(), c.kind);
    const QString expected = QString::fromUtf8(c.text);
    if (expected == QLatin1String("unknown")) {
        EXPECT_EQ(body->plainText(), unknown());
    } else if (!expected.isEmpty()) {
        EXPECT_EQ(body->plainText(), bracket(tr(c.text)));
    }
    // The lower bound holds for the placeholder and for the richer cells alike, whatever their
    // content.
    EXPECT_GE(body->width(), PcChatBodyItem::kMinWidth);
}

// For type 7 the sub type is the content type of the reply: 1 gives the text cell and 2 the image
// cell, while 7, a reply within a reply, and 25 fall back to the unknown text. A new content type
// needs a row here, and so does a sub type that gets a cell of its own.
INSTANTIATE_TEST_SUITE_P(
    Types, BodyCell,
    ::testing::Values(BodyCase{"text", 1, {}, CellKind::text, ""},
                      // Mentions and links read as text in every preview: so in the row.
                      BodyCase{"mention", 6, {}, CellKind::text, ""}, BodyCase{"link", 8, {}, CellKind::text, ""},
                      BodyCase{"reply_to_text", 7, 1, CellKind::text, ""},
                      BodyCase{"reply_picture", 7, 2, CellKind::image, ""},
                      BodyCase{"reply_reply", 7, 7, CellKind::unknownText, "unknown"},
                      BodyCase{"reply_out_of_range", 7, 25, CellKind::unknownText, "unknown"},
                      BodyCase{"unknown_type", 42, {}, CellKind::unknownText, "unknown"},
                      BodyCase{"edit", 9, {}, CellKind::unknownText, "unknown"},
                      BodyCase{"audio", 11, {}, CellKind::audio, ""},
                      BodyCase{"card", 5, {}, CellKind::card, ""},
                      BodyCase{"finance_order", 13, {}, CellKind::unknownText, "unknown"},
                      BodyCase{"club_transfer", 15, {}, CellKind::gameTopUp, ""},
                      BodyCase{"emoji_reply", 16, {}, CellKind::unknownText, "unknown"},
                      BodyCase{"service_sub_type_2", 17, 2, CellKind::unknownText, "unknown"},
                      BodyCase{"platform_search_count", 18, 1, CellKind::text, ""},
                      BodyCase{"platform_invalid_order", 18, 2, CellKind::tribeInvalidOrder, ""},
                      BodyCase{"platform_status", 18, 3, CellKind::orderStatusChange, ""},
                      BodyCase{"platform_warning", 18, 4, CellKind::botWarningNormal, ""},
                      BodyCase{"platform_critical", 18, 5, CellKind::botWarningCritical, ""},
                      BodyCase{"platform_sub_type_9", 18, 9, CellKind::unknownText, "unknown"},
                      BodyCase{"match_recharge", 19, 1, CellKind::matchOrder, ""},
                      BodyCase{"game_support_0", 19, 0, CellKind::unknownText, "unknown"}),
    [](const auto &info) { return std::string(info.param.name); });

// The counterpart of order_notice_service_chat: in the same chat sub type 3 is a notice without a
// body, while sub type 2 keeps its bubble, and the placeholder is visible in it.
TEST_F(RowsTest, AServiceMessageOfSubType2ShowsTheUnknownTextInABubble)
{
    openChat(kService);
    PcChatItemWarp *r = row(typed(17, 2));
    ASSERT_NE(r->body(), nullptr);
    EXPECT_EQ(r->body()->info()->bubble()->body()->plainText(), unknown());
    EXPECT_TRUE(r->body()->info()->bubble()->isVisibleTo(r));
}

// ---- the bubble ----

TEST_F(RowsTest, AnOwnForwardNamesYouAndPutsTheBodyInTheBox)
{
    MessageModelPtr m = text(me(), QStringLiteral("venue: Hall B"));
    // The name stored with the forward is "Me", yet the header must read the translated "you": the
    // forwarder's id, equal to the own uuid, decides and not the stored name.
    m->extraInfo = json({{QStringLiteral("forwardUserName"), QStringLiteral("Me")}, {QStringLiteral("forwardUserId"), me()}});
    PcChatItemWarp *r = row(m);
    MessageBubble *bubble = r->body()->info()->bubble();
    // An assertion and not an expectation, because the label, name and box checked next mean
    // something only while the header is shown.
    ASSERT_TRUE(bubble->isForwardShown());
    EXPECT_EQ(bubble->forwardLabel(), tr("forward_from") + QStringLiteral("："));
    EXPECT_EQ(bubble->forwardName(), tr("you"));
    // The body is moved between two parents: inside the forward box while the header is shown,
    // outside it otherwise. The end of this test checks the way back.
    EXPECT_EQ(bubble->body()->parentWidget(), bubble->forwardBox());
    EXPECT_LE(bubble->forwardBox()->width(), MessageBubble::kForwardBoxMaxWidth);

    // Another's forward names the forwarder; the same row without it shows the plain body again.
    MessageModelPtr other = text(kPeer, QStringLiteral("hi"), QStringLiteral("m2"));
    // The name carries markup and is expected back character for character, so the header must not
    // interpret it.
    other->extraInfo = json({{QStringLiteral("forwardUserName"), QStringLiteral("Bob <b>x</b>")},
                             {QStringLiteral("forwardUserId"), QStringLiteral("bob-uuid")}});
    PcChatItemWarp *r2 = row(other);
    EXPECT_EQ(r2->body()->info()->bubble()->forwardName(), QStringLiteral("Bob <b>x</b>"));
    // Valid JSON, but an array without the forward keys. The message is changed in place, so the
    // row shows the difference only after rebind().
    other->extraInfo = QStringLiteral("[1,2]");
    rebind(r2, other);
    EXPECT_FALSE(r2->body()->info()->bubble()->isForwardShown());
    EXPECT_NE(r2->body()->info()->bubble()->body()->parentWidget(), r2->body()->info()->bubble()->forwardBox());
}

TEST_F(RowsTest, ExtraInformationThatIsNoObjectHidesTheForwardHeader)
{
    // Three ways to hold no object: text that does not parse, an array, and a bare string that
    // happens to spell the key's name. The last would fool a plain search for the key in the text.
    for (const QString &extra : {QStringLiteral("not json"), QStringLiteral("[1]"), QStringLiteral("\"forwardUserName\"")}) {
        MessageModelPtr m = text(kPeer, QStringLiteral("x"));
        m->extraInfo = extra;
        EXPECT_FALSE(row(m)->body()->info()->bubble()->isForwardShown()) << extra.toStdString();
    }
}

TEST_F(RowsTest, BubbleColoursFollowSideAndContent)
{
    // fromRgba reads the number as alpha, red, green, blue: 0xFF0197F3 is an opaque (1, 151, 243).
    // The colours below are white at alpha 51 and 26 of 255, about 20 and 10 percent.
    EXPECT_EQ(row(text(me(), QStringLiteral("mine")))->body()->info()->bubble()->color(), QColor::fromRgba(0xFF0197F3));
    EXPECT_EQ(row(text(kPeer, QStringLiteral("theirs")))->body()->info()->bubble()->color(), QColor(255, 255, 255, 51));
    EXPECT_EQ(row(typed(5, {}))->body()->info()->bubble()->color(), QColor(255, 255, 255, 26));
    // A reply with a card as content is a card's bubble.
    EXPECT_EQ(row(typed(7, 5, me()))->body()->info()->bubble()->color(), QColor(255, 255, 255, 26));
}

// The parameter is the size of the window, not of the row; the row's width is derived from it.
class BubbleWidth : public RowsTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(BubbleWidth, IsAtMostAShareOfTheWindow)
{
    const QSize window = GetParam();
    // The limit under test depends on the window, so the new size has to be in effect, with its
    // events handled, before the first row is laid out.
    engine->root()->resize(window);
    QCoreApplication::processEvents();
    // The part of the window left to the list: 1199 - 408 = 791, the default width in row(), and
    // 980 - 408 = 572.
    const int listWidth = window.width() - 408;
    // 42 characters repeated 12 times make 504, enough to need several lines at both window sizes.
    const QString longText = QStringLiteral("a rather long message that goes on and on ").repeated(12);
    for (const QString &from : {me(), kPeer}) {
        PcChatItemWarp *r = row(text(from, longText), listWidth);
        MessageBubble *bubble = r->body()->info()->bubble();
        // The product is cut to a whole number: 1199 * 0.28 = 335.72 gives at most 335, and 980 *
        // 0.28 = 274.4 gives at most 274.
        EXPECT_LE(bubble->width(), int(window.width() * 0.28)) << window.width();
        // The lower bound, above 305 or 244 here, makes sure that a long text really uses the
        // space and does not wrap early.
        EXPECT_GT(bubble->width(), int(window.width() * 0.28) - 30);
        // Own bubbles end at the right, received ones begin after the avatar.
        const QRect at(bubble->mapTo(r, QPoint()), bubble->size());
        // QRect::right() is the last column inside the rectangle, so one more is subtracted to get
        // the free space beside an own bubble.
        if (from == me()) {
            EXPECT_EQ(r->width() - at.right() - 1, RowBody::kOwnRight);
        } else {
            EXPECT_EQ(at.left(), HeardImg::kLeft + HeardImg::kSide + RowBody::kAvatarGap);
        }
        // The text wraps inside: the row is as high as what it shows.
        EXPECT_GT(r->height(), 60);
    }
    // A short text keeps a short bubble.
    PcChatItemWarp *shortRow = row(text(kPeer, QStringLiteral("ok")), listWidth);
    EXPECT_LT(shortRow->body()->info()->bubble()->width(), 80);
    // A business card keeps the width of its cell: its bubble widens to hold it.
    PcChatItemWarp *card = row(typed(18, 2), listWidth);
    // The cell has a fixed width, so the share of the window does not shrink this bubble; it must
    // hold the cell and 24 more.
    EXPECT_GE(card->body()->info()->bubble()->width(), LabelledRowsBody::kWidth + 24);
}

// Tests are named by width alone, so two sizes with the same width would clash.
INSTANTIATE_TEST_SUITE_P(Sizes, BubbleWidth, ::testing::Values(QSize(1199, 857), QSize(980, 800)),
                         [](const auto &info) { return std::to_string(info.param.width()); });

// ---- name and avatar ----

TEST_F(RowsTest, AnUnknownSenderWithoutANameShowsAnEmptyLineAndTheDefaultAvatar)
{
    MessageModelPtr m = text(QStringLiteral("stranger-uuid"), QStringLiteral("hi"));
    // text() names every sender but kMe "Alice", so the name has to be removed to get a stranger
    // without one.
    m->userNickName.reset();
    PcChatItemWarp *r = row(m);
    NickNameWidget *name = r->body()->info()->nickName();
    EXPECT_TRUE(name->isVisibleTo(r));
    // The line keeps its full height while it is empty, so a name that arrives later does not move
    // the bubble below it.
    EXPECT_EQ(name->height(), NickNameWidget::kHeight);
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(r->body()->avatar()->image()->kind(), ImageLoad::Source::defaultIcon);
    // The image lies inside the avatar widget, so both offsets are added to get its distance from
    // the left.
    EXPECT_EQ(r->body()->avatar()->pos().x() + r->body()->avatar()->image()->x(), HeardImg::kLeft);

    // The stored user, once it arrives, names the row and gives its avatar.
    fendal::UserModel user;
    user.userUUid = QStringLiteral("stranger-uuid");
    user.nickName = QStringLiteral("Stranger");
    user.avatar = QStringLiteral("http://127.0.0.1:9/avatar.png");
    // There is no rebind() here: the row has to follow the user store by itself, and the name
    // widget fetched above has to stay the same object.
    users->updateUserInfo(user);
    EXPECT_EQ(name->text(), QStringLiteral("Stranger"));
    // Only the kind of source is checked, so the test does not depend on the picture being loaded.
    EXPECT_EQ(r->body()->avatar()->image()->kind(), ImageLoad::Source::network);
    // The remark wins over the nickname, which is still set.
    user.remark = QStringLiteral("Neighbour");
    users->updateUserInfo(user);
    EXPECT_EQ(name->text(), QStringLiteral("Neighbour"));
}

TEST_F(RowsTest, NamesFromOutsideShowOnOneLineAsTextAndBadAddressesAsTheDefault)
{
    // The three names cover markup, three kinds of line break (line feed, carriage return with
    // line feed, and the Unicode line separator) and a length of 10,000 characters.
    for (const QString &nick : {QStringLiteral("<b>Bold</b> <img src=x>"), QStringLiteral("two\nlines\r\nand\u2028more"),
                                QStringLiteral("n").repeated(10'000)}) {
        MessageModelPtr m = text(QStringLiteral("odd-uuid"), QStringLiteral("hi"));
        m->userNickName = nick;
        m->userAvatar = QStringLiteral("javascript:alert(1)");
        PcChatItemWarp *r = row(m);
        NickNameWidget *name = r->body()->info()->nickName();
        EXPECT_EQ(name->height(), NickNameWidget::kHeight);
        EXPECT_FALSE(name->text().contains(QLatin1Char('\n')));
        EXPECT_FALSE(name->text().contains(QChar(0x2028)));
        // Concerns the long name: its 10,000 characters are cut to at most 300 before they reach
        // the label.
        EXPECT_LE(name->text().size(), 300);
        // Without this an empty name would pass the checks above. Only the first 20 characters are
        // compared, because the rest may have been cut.
        EXPECT_TRUE(name->text().startsWith(oneLineText(nick).left(20)));
        // Cut at the bubble's widest, never wider than the row.
        EXPECT_LE(name->label()->width(), int(1199 * 0.28));
        EXPECT_EQ(r->body()->avatar()->image()->kind(), ImageLoad::Source::defaultIcon);
    }
    // The function returns an empty string for a local path and for a web address without a host,
    // and gives a complete one back unchanged. The empty result is what leads to the default icon.
    EXPECT_EQ(safeImageSource(QStringLiteral("/etc/passwd")), QString());
    EXPECT_EQ(safeImageSource(QStringLiteral("http://")), QString());
    EXPECT_EQ(safeImageSource(QStringLiteral("https://cdn.example.com/a.png")), QStringLiteral("https://cdn.example.com/a.png"));
}

TEST_F(RowsTest, TheAvatarOpensTheSenderAndItsMenuNearTheBottomIsLifted)
{
    openChat(kGroup);
    MessageModelPtr m = text(kPeer, QStringLiteral("hi"));
    PcChatItemWarp *r = row(m);
    HeardImg *avatar = r->body()->avatar();
    // The widget includes the margin left of the image, so kLeft is added to land 20 pixels inside
    // the picture.
    click(avatar, QPoint(HeardImg::kLeft + 20, 20));
    EXPECT_EQ(journal.userInfo, QStringList{kPeer});
    // The flag reaches the popup through the callbacks set in openChat(); it is true because the
    // group chat was opened first.
    EXPECT_EQ(userInfoFromGroup, QList<bool>{true});

    // A right click low in the window lifts the menu to the height less 100.
    OverlayHost &overlay = engine->overlay();
    const int h = overlay.height();
    ASSERT_GT(h, 200);
    // With a height of 857, a click at 817 is lifted to 757, while one at 762 stays although it is
    // below 757. The lift therefore starts somewhere between 95 and 40 pixels from the bottom, not
    // at 100.
    EXPECT_EQ(HeardImg::menuPoint(QPoint(50, h - 40), h), QPoint(50, h - 100));
    EXPECT_EQ(HeardImg::menuPoint(QPoint(50, h - 95), h), QPoint(50, h - 95));
    // Takes a global position, while the frame is measured in overlay coordinates below; mapping
    // through the overlay keeps the two comparable.
    avatar->showPopMenu(overlay.mapToGlobal(QPoint(50, h - 40)));
    ASSERT_EQ(overlay.dialogs().size(), 1);
    QWidget *frame = overlay.dialogs().last()->content();
    const QRect at(frame->mapTo(&overlay, QPoint()), frame->size());
    EXPECT_EQ(at.left(), 50);
    // QRect::bottom() is the last line inside the rectangle, hence the one added. The lifted point
    // is where the menu ends, not where it begins.
    EXPECT_EQ(at.bottom() + 1, h - 100);
    auto *menu = frame->findChild<AvatarMenu *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->size(), AvatarMenu::kSize);
    EXPECT_EQ(menu->text(), QStringLiteral("@ Alice"));
    menu->tap();
    // Closing is finished by the event loop, so the list of dialogs is read only after it has run.
    testkit::settle(20);
    EXPECT_TRUE(overlay.dialogs().isEmpty());

    // No menu for a sender without a name.
    m->userNickName.reset();
    // The name was removed without binding the row again, so the avatar has to look at the message
    // when the menu is asked for, not at what it was bound with.
    avatar->showPopMenu(overlay.mapToGlobal(QPoint(50, 100)));
    EXPECT_TRUE(overlay.dialogs().isEmpty());
}

// ---- status line and resend ----

TEST_F(RowsTest, TicksFollowTheReadStateAndReceivedMessagesShowNoMarks)
{
    MessageModelPtr m = text(me(), QStringLiteral("sent"));
    m->sendStatus = 1;
    m->unread = 1;
    PcChatItemWarp *r = row(m);
    // Fetched once and used across rebind(): the row updates its status widget and does not
    // replace it.
    ChatStatus *status = r->body()->info()->status();
    EXPECT_EQ(status->deliveryMark(), QStringLiteral("single"));
    // The send status stays 1, so the unread flag alone turns the single mark into the double one.
    m->unread = 0;
    rebind(r, m);
    EXPECT_EQ(status->deliveryMark(), QStringLiteral("double"));
    EXPECT_EQ(status->time()->text(), getMessageTimeHM(m->showTime()));

    MessageModelPtr theirs = text(kPeer, QStringLiteral("x"), QStringLiteral("m2"));
    // Status 2 makes an own message show as failed, as the resend tests check; on a received one
    // it must leave no mark. The edited text is shown for received messages too.
    theirs->sendStatus = 2;
    theirs->isEdit = 1;
    PcChatItemWarp *r2 = row(theirs);
    EXPECT_EQ(r2->body()->info()->status()->deliveryMark(), QString());
    EXPECT_FALSE(r2->body()->info()->status()->showsFailed());
    EXPECT_FALSE(r2->body()->info()->failedMark()->isVisibleTo(r2));
    EXPECT_EQ(r2->body()->info()->status()->editedText(), tr("already_edit"));
}

// The pair holds the send status and whether the mark in the bubble is the one tapped first.
class Resend : public RowsTest, public ::testing::WithParamInterface<std::pair<qint64, bool>> {};

// Goes through both answers of the dialog in one run: cancelling must change nothing, and
// confirming must switch to sending and reach the server.
TEST_P(Resend, BothFailedMarksAskFirstAndConfirmingSendsAgainAtOnce)
{
    const auto [status, fromBubble] = GetParam();
    MessageModelPtr m = text(me(), QStringLiteral("could not be sent"));
    m->sendStatus = status;
    // Waits until the message is stored, so the resend starts from a message the database already
    // knows.
    testkit::await(main().stores().messageDatabase().save(m));
    PcChatItemWarp *r = row(m);
    MessageInfoContainer *info = r->body()->info();
    ASSERT_TRUE(info->failedMark()->isVisibleTo(r));
    ASSERT_TRUE(info->status()->showsFailed());
    EXPECT_EQ(info->failedMark()->size(), QSize(20, 20));

    // One mark is cancelled, the other confirmed (each tap is throttled on its own).
    OverlayHost &overlay = engine->overlay();
    QWidget *bubbleMark = info->failedMark();
    QWidget *lineMark = info->status()->failedMark();
    // With true the bubble's mark is cancelled and the line's mark confirmed, with false the other
    // way round; the two cases with status 2 thus try both answers on both marks.
    QWidget *first = fromBubble ? bubbleMark : lineMark;
    QWidget *second = fromBubble ? lineMark : bubbleMark;
    // Looks up the topmost dialog at each call, so one lambda serves both dialogs. The assertion
    // inside leaves only the lambda, not the test.
    auto tapNamed = [&](const char *name) {
        auto *button = overlay.dialogs().last()->content()->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        click(button, button->rect().center());
        testkit::settle(20);
    };
    click(first, QPoint(4, 4));
    ASSERT_EQ(overlay.dialogs().size(), 1);
    EXPECT_EQ(overlay.dialogs().last()->content()->findChild<QLabel *>(QStringLiteral("content"))->text(),
              tr("resend_message_tip"));
    tapNamed("cancel");
    EXPECT_TRUE(overlay.dialogs().isEmpty());
    // After cancelling the message must still count as failed, or the second mark could not be
    // tapped.
    EXPECT_TRUE(info->status()->showsFailed());
    click(second, QPoint(4, 4));
    ASSERT_EQ(overlay.dialogs().size(), 1);
    tapNamed("ok");
    EXPECT_TRUE(overlay.dialogs().isEmpty());
    // Checked before waiting for the server: the row has to show the sending state as soon as the
    // dialog closes, not when an answer comes.
    EXPECT_TRUE(info->status()->showsSending());
    EXPECT_FALSE(info->failedMark()->isVisibleTo(r));
    // The request leaves asynchronously, so the server's log is polled until the send path
    // appears; the test fails if it does not appear in time.
    EXPECT_TRUE(testkit::waitUntil([&] {
        for (const testkit::ApiRequest &request : server.requests()) {
            if (request.path == fendal::MessageApi::sendPath)
                return true;
        }
        return false;
    }));
}

INSTANTIATE_TEST_SUITE_P(Marks, Resend,
                         ::testing::Values(std::pair<qint64, bool>{2, true}, std::pair<qint64, bool>{2, false},
                                           // Out of range counts as failed.
                                           std::pair<qint64, bool>{7, true}),
                         [](const auto &info) {
                             // Gives names such as status_2_bubble and status_7_bubble; the word
                             // tells which mark is tapped first.
                             return "status_" + std::to_string(info.param.first) + (info.param.second ? "_bubble" : "_line");
                         });

// ---- self-destructing messages ----

TEST_F(RowsTest, BurnBadgesLockThenCountDownOnlyOnReceivedMessages)
{
    MessageModelPtr theirs = text(kPeer, QStringLiteral("secret"));
    // Set before the row is made, because the badge is chosen when the message is bound.
    theirs->isBurn = 1;
    PcChatItemWarp *r = row(theirs);
    RowBody *body = r->body();
    EXPECT_EQ(body->lockIcon(), QStringLiteral("icon_lock_red"));
    EXPECT_FALSE(body->showsCountdown());
    // Top-right corner of a received bubble.
    MessageBubble *bubble = body->info()->bubble();
    // The seconds are set before counting starts, so the badge has its number when it appears.
    // Both values are observed, and the row follows them without a rebind().
    theirs->burnSecondsLeft().set(9);
    theirs->isBurnCounting().set(true);
    EXPECT_EQ(body->lockIcon(), QString());
    ASSERT_TRUE(body->showsCountdown());
    EXPECT_EQ(body->countdown()->text(), QStringLiteral("9"));
    // QRect::topRight() lies on the last column inside the badge, so flush with the bubble's edge
    // means width - 1.
    EXPECT_EQ(body->countdown()->geometry().topRight(), QPoint(bubble->width() - 1, 0));
    theirs->burnSecondsLeft().set(8);
    EXPECT_EQ(body->countdown()->text(), QStringLiteral("8"));

    MessageModelPtr mine = text(me(), QStringLiteral("mine"), QStringLiteral("m2"));
    mine->isBurn = 1;
    PcChatItemWarp *own = row(mine);
    // An own message shows the open lock in the opposite corner, the top left, and keeps its badge
    // free of a countdown even while the counting flag is set.
    EXPECT_EQ(own->body()->lockIcon(), QStringLiteral("icon_unlock_red"));
    EXPECT_EQ(own->body()->countdown()->geometry().topLeft(), QPoint(0, 0));
    mine->isBurnCounting().set(true);
    EXPECT_FALSE(own->body()->showsCountdown());
}

// ---- menu, tint and multi-select ----

TEST_F(RowsTest, ARightClickOnTheBubbleAsksForOneMenuAndTheOpenMenuTintsItsRow)
{
    MessageModelPtr m = text(kPeer, QStringLiteral("menu please"));
    PcChatItemWarp *r = row(m);
    PcChatItemWarp *other = row(text(kPeer, QStringLiteral("other"), QStringLiteral("m2")));
    // text() gives both messages the same server time, and the open menu marks its row by time.
    // Without a different time here the other row would be tinted as well.
    other->message()->pubTimeServer = m->showTime() + 1;
    QList<std::pair<MessageModelPtr, QWidget *>> menus;
    QObject::connect(pc.data(), &PcChatController::messageMenuRequested, pc.data(),
                     [&](MessageModelPtr asked, QWidget *anchor, QPoint, QString) { menus << std::pair(asked, anchor); });
    QWidget *bubble = r->body()->info()->bubble();
    click(bubble, QPoint(10, bubble->height() / 2), Qt::RightButton);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus.at(0).first, m);
    // The anchor passed along is the whole row, not the bubble that was clicked.
    EXPECT_EQ(menus.at(0).second, r);

    // The menu is open: its row is tinted until it closes.
    EXPECT_EQ(pc->menuMessageTimeToken.value(), m->showTime());
    EXPECT_TRUE(r->isTinted());
    // The blue of the own bubbles, (1, 151, 243), at alpha 51.
    EXPECT_EQ(r->background(), QColor(0x01, 0x97, 0xF3, 51));
    EXPECT_FALSE(other->isTinted());
    ASSERT_NE(openChatMenu(*pc), nullptr);
    // Closing the menu must be enough to remove the tint; the row is not bound again.
    openChatMenu(*pc)->close();
    EXPECT_FALSE(r->isTinted());
    EXPECT_EQ(r->background().alpha(), 0);

    // In multi-select mode no menu is asked for.
    pc->isMultiSelect.set(true);
    click(bubble, QPoint(10, bubble->height() / 2), Qt::RightButton);
    // The count is still the one from the first click, so the second click asked for nothing.
    EXPECT_EQ(menus.size(), 1);
}

TEST_F(RowsTest, MultiSelectShowsTheBoxesAndATenthCheckStaysUnchecked)
{
    // Ten rows, one more than can be checked. Even numbers are received and odd ones own, so both
    // positions of the box are covered, and the ids differ to keep the messages apart.
    QList<PcChatItemWarp *> made;
    for (int i = 0; i < 10; ++i)
        made << row(text(i % 2 ? me() : kPeer, QStringLiteral("m %1").arg(i), QStringLiteral("id%1").arg(i)));
    EXPECT_FALSE(made.first()->checkHolder()->isVisibleTo(made.first()));
    // Called without a message, so the mode starts with nothing checked; nine clicks then give
    // exactly nine.
    pc->_onMenuMultiSelect(nullptr);
    for (PcChatItemWarp *r : made) {
        ASSERT_TRUE(r->checkHolder()->isVisibleTo(r));
        const QRect box(r->checkBox()->mapTo(r, QPoint()), r->checkBox()->size());
        EXPECT_EQ(box.left(), PcChatItemWarp::kCheckLeft);
        // The box is centred on the height of an own row, while on a received row it sits at a
        // fixed distance from the top, however high the row is.
        if (r->isOwn()) {
            EXPECT_NEAR(box.center().y(), r->height() / 2, 2);
        } else {
            EXPECT_EQ(box.top(), PcChatItemWarp::kVerticalPadding + PcChatItemWarp::kCheckTop);
        }
    }
    for (int i = 0; i < 9; ++i) {
        click(made.at(i)->checkBox(), QPoint(10, 10));
        EXPECT_TRUE(made.at(i)->checkBox()->isChecked()) << i;
    }
    // The refused click must leave box and list in agreement: unchecked, still nine messages, and
    // a toast that names the limit.
    click(made.at(9)->checkBox(), QPoint(10, 10));
    EXPECT_FALSE(made.at(9)->checkBox()->isChecked());
    EXPECT_EQ(pc->checkedMessages.size(), 9);
    EXPECT_TRUE(toasts().contains(QStringLiteral("最多选择9条消息")));
    // Unchecking one frees a place.
    click(made.at(0)->checkBox(), QPoint(10, 10));
    EXPECT_FALSE(made.at(0)->checkBox()->isChecked());
    pc->cancelMultipleSelect();
    EXPECT_FALSE(made.first()->checkHolder()->isVisibleTo(made.first()));
}

// ---- recycling ----

TEST_F(RowsTest, ARecycledRowFollowsOnlyTheMessageItShows)
{
    MessageModelPtr first = text(kPeer, QStringLiteral("first"));
    first->isBurn = 1;
    PcChatItemWarp *r = row(first);
    // The baseline for a row bound once. Both messages are self-destructing, so they need the same
    // number of subscriptions and the counts can be compared.
    const int subscriptions = r->subscriptionCount();
    MessageModelPtr second = text(kPeer, QStringLiteral("second"), QStringLiteral("m2"));
    second->isBurn = 1;
    for (int i = 0; i < 5; ++i)
        rebind(r, i % 2 ? first : second);
    rebind(r, second);
    // Six bindings have followed, the last two to the same message. Subscriptions left over from
    // earlier ones would make the count grow.
    EXPECT_EQ(r->subscriptionCount(), subscriptions);
    // The first message's countdown no longer reaches the row.
    first->isBurnCounting().set(true);
    EXPECT_FALSE(r->body()->showsCountdown());
    second->isBurnCounting().set(true);
    EXPECT_TRUE(r->body()->showsCountdown());
    // The same cell is kept for a message of its kind.
    QWidget *cell = r->body()->info()->bubble()->body()->cell();
    // The cell is compared by address: making a new one for the same kind would defeat the
    // recycling.
    rebind(r, first);
    EXPECT_EQ(r->body()->info()->bubble()->body()->cell(), cell);
}

// A kind is the promise that a row made for one message can be bound to another of the same kind,
// so shape, side and cell must all be part of it.
TEST_F(RowsTest, KindsKeepShapeSideAndCellApart)
{
    const int mine = factory->kindOf(*text(me(), QStringLiteral("a")));
    const int theirs = factory->kindOf(*text(kPeer, QStringLiteral("a")));
    EXPECT_NE(mine, theirs);
    EXPECT_NE(factory->kindOf(*typed(10, 2)), theirs);
    EXPECT_NE(factory->kindOf(*typed(5, {})), theirs);
    // Types 1 and 6 use the same text cell, so their rows may be exchanged; a kind per content
    // type would recycle less.
    EXPECT_EQ(factory->kindOf(*typed(6, {})), theirs);
    // The special id is what makes this a time row; the fields are left empty.
    MessageModelPtr time = message({}, MessageModel::timeMessageId);
    EXPECT_EQ(factory->kindOf(*time), PcChatRowFactory::time);
}

// ---- the shared preview rule ----

struct KeysCase {
    const char *name;
    QString text;
    // Holds {picture} and {video} in place of the translations, which can be read only once the
    // engine is running.
    QString expected;
};

class PreviewKeys : public RowsTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(PreviewKeys, BecomeBracketedTranslations)
{
    QString expected = GetParam().expected;
    // replace() changes the string in place and returns it, so the calls chain: "[{picture}]"
    // becomes the translation of picture in square brackets.
    expected.replace(QStringLiteral("{picture}"), tr("picture")).replace(QStringLiteral("{video}"), tr("video"));
    EXPECT_EQ(translatePreviewKeys(GetParam().text, engine->translations()), expected);
}

// In any_character the x is used up as the character between quote and tr, and the exclamation
// mark after it stays. The word street contains tr but no quoted key, and the key in no_tr lacks
// the ending, so both stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, PreviewKeys,
    ::testing::Values(KeysCase{"key", QStringLiteral("'picture'.tr"), QStringLiteral("[{picture}]")},
                      KeysCase{"two_keys", QStringLiteral("a 'picture'.tr b 'video'.tr"), QStringLiteral("a [{picture}] b [{video}]")},
                      // The dot stands for any character.
                      KeysCase{"any_character", QStringLiteral("'video'xtr!"), QStringLiteral("[{video}]!")},
                      KeysCase{"street", QStringLiteral("the street"), QStringLiteral("the street")},
                      KeysCase{"no_tr", QStringLiteral("'picture'"), QStringLiteral("'picture'")},
                      KeysCase{"empty", QString(), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace rowstest
