// The reply and edit banners above the input and the pinned bar above the list, in the pane with
// the real input box.
#include "input_box_fixture.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/banners/message_banners.h"
#include "utils/file_names.h"
#include "features/chat/desktop/chat_title.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "network/api/message_api.h"

#include <QJsonArray>

namespace chattest {
namespace {

using fendal::PinMessageModel;
using Kind = BannerThumbnail::Kind;

// The group channel used by the pinned bar test; the part after the dash is what that test passes
// to showBanners as the target.
const QString kBannerGroup = QStringLiteral("g-4242");

// Builds a message of the given type. The type argument replaces whatever type the fields carry,
// and each message gets the same fixed id, so tests tell messages apart by their content or their
// server token, not by id.
MessageModelPtr messageOf(qint64 type, fendal::MessageFields fields = {})
{
    fields.type = type;
    // Without a sender the message counts as the peer's. The burn tests rely on this default,
    // while the edit tests pass kMe explicitly.
    if (!fields.userUUID)
        fields.userUUID = kPeer;
    return MessageModel::create(QStringLiteral("0123456789abcdef01234567"), std::move(fields));
}

// The form in which previews name a kind of content instead of showing it: a translated word in
// square brackets.
QString bracketed(const Translations &t, const QString &key)
{
    return QLatin1Char('[') + t.tr(key) + QLatin1Char(']');
}

// Extends the input box fixture with a pane that also has the reply banner, the edit banner and
// the pinned bar, so that the tests can check how these share the space and the input text with
// the real input box.
class BannerTest : public InputBoxTest {
protected:
    // Opens a chat in the pane. The view is built on the first call and reused by later ones,
    // which only switch the channel. A test that needs stored history or a prepared server reply
    // must set it up before calling this, because opening the channel starts the loading.
    PcChatView &showBanners(const QString &channel = kDirectChat, const QString &target = kPeer)
    {
        if (!view) {
            // Starts from the fixture's own parts, so the real input box stays, and adds only the
            // three panel makers. The makers capture nothing; the controller and the parent widget
            // come in as arguments.
            PcChatViewParts withBanners = parts();
            withBanners.panels.replyBanner = [](PcChatController &chat, QWidget *parent) -> QWidget * {
                return new MessageReplyWidget(chat, parent);
            };
            withBanners.panels.editBanner = [](PcChatController &chat, QWidget *parent) -> QWidget * {
                return new MessageEditWidget(chat, parent);
            };
            withBanners.panels.pinnedBar = [](PcChatController &chat, QWidget *parent) -> QWidget * {
                return new ChatPinMessageItem(chat, parent);
            };
            view = new PcChatView(*engine, withBanners, engine->root());
            // The pane starts at 408 and is 791 wide, so its right edge is at 1199, the root width
            // that the edit test later resizes to.
            view->setGeometry(408, 0, 791, 857);
            view->show();
            pc = &view->controller();
        }
        pc->setupChannel(channel, QStringLiteral("Alice"), target, 0);
        // The draft loads asynchronously. Tests write into the input straight after this call, so
        // a draft still on its way could interfere with their text.
        EXPECT_TRUE(testkit::waitUntil([&] { return !pc->isDraftLoading(); }));
        testkit::settle(20);
        return *view;
    }
    MessageReplyWidget *replyBanner() const { return view->findChild<MessageReplyWidget *>(); }
    MessageEditWidget *editBanner() const { return view->findChild<MessageEditWidget *>(); }
    ChatPinMessageItem *pinBar() const { return view->findChild<ChatPinMessageItem *>(); }
    // Visibility is asked relative to the pane, so the answer does not depend on whether the
    // pane's own parents are on screen. A null widget counts as not shown.
    bool shown(QWidget *w) const { return w && w->isVisibleTo(view); }

    // Pins of the open group, each on a message of the list (by its server token) or none.
    static PinMessageModel pinOf(const MessageModelPtr &message, qint64 token)
    {
        PinMessageModel pin;
        pin.channel = kBannerGroup;
        pin.pubTimeServer = token;
        pin.message = message;
        return pin;
    }
};

// ---- what the banners show of each kind ----

struct BannerCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char *name;
    qint64 type;
    // Set for replies (type 7) only: the type of the content that the reply itself carries, which
    // then decides the thumbnail and the preview.
    std::optional<qint64> subType;
    // True for the edit banner, false for the reply banner. The same message can get a different
    // size or corner radius in each.
    bool edit;
    bool burnFromPeer;        // an unopened self-destructing message of the peer
    Kind kind;
    // The width and height of the square thumbnail in pixels. Neither this nor the radius is
    // compared when the expected kind is none.
    int side;
    int radius;
    const char *previewKey;   // the preview is "[" + its translation + "]"
    const char *literal;      // else this text
};

// Needs no pane: the thumbnail description and the preview text are computed from the message
// alone, so the plain chat fixture with its translations is enough.
class BannerKindTest : public ChatTest, public ::testing::WithParamInterface<BannerCase> {};

// Runs each case through the two decisions a banner makes, which thumbnail to build and which text
// to show, and compares both with the table.
TEST_P(BannerKindTest, ThumbnailAndPreviewFollowTheKind)
{
    const BannerCase &c = GetParam();
    // The message carries a text, a file name, a card picture and image links all at once,
    // whatever its type. Picking the wrong field for a type therefore shows up as a wrong preview
    // instead of an empty one.
    fendal::MessageFields fields{.text = QStringLiteral("hello"), .fileName = QStringLiteral("report.pdf"),
                                 .cardAvatar = QStringLiteral("https://img.example/card.png"),
                                 .extraInfo = QStringLiteral(R"({"smallImageUrl":"https://img.example/s.png","videoThumbUrl":"https://img.example/v.png"})"),
                                 .subType = c.subType};
    if (c.burnFromPeer)
        fields.isBurn = 1;
    const MessageModelPtr m = messageOf(c.type, fields);
    // The hidden flag is handed in directly here. How a banner works it out from the message is
    // covered by the burning message test in the pane.
    const bool hidden = c.burnFromPeer;
    const BannerThumbnail t = BannerThumbnail::of(*m, c.edit, hidden);
    EXPECT_EQ(t.kind, c.kind);
    // With no thumbnail there is nothing to build, so the size checks and the build call are left
    // out.
    if (c.kind != Kind::none) {
        EXPECT_EQ(t.side, c.side);
        EXPECT_EQ(t.radius, c.radius);
        // The widget is built without a parent, so the test has to own it and delete it.
        std::unique_ptr<QWidget> built(t.build());
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->size(), QSize(c.side, c.side));
    }
    // Among all the cases only a video in the edit banner fills its area; the same video in the
    // reply banner does not, although side and radius are equal.
    EXPECT_EQ(t.filledArea, c.kind == Kind::video && c.edit);
    const Translations &tr = engine->translations();
    // Each case sets either a translation key or a literal. For example "picture" becomes the
    // translated word in brackets, while "hello" is expected as it stands.
    QString expected = c.previewKey ? bracketed(tr, QString::fromLatin1(c.previewKey)) : QString::fromUtf8(c.literal);
    // A file's name shows isolated from the text around it.
    if (c.kind == Kind::file && c.literal)
        expected = shownFileName(expected);
    EXPECT_EQ(bannerPreviewText(tr, *m, hidden), expected);
}

// The table pins down differences that are easy to lose in a refactoring. A picture has radius 8
// in a direct reply but 16 inside a reply or an edit, and a card measures 56, 48 and 30 in those
// three places. An unopened burning picture loses its thumbnail, while an unopened burning file
// keeps its icon and hides only the name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BannerKindTest,
    ::testing::Values(BannerCase{"replyPicture", 2, {}, false, false, Kind::image, 48, 8, "picture", nullptr},
                      BannerCase{"replyToAReplyWithAPicture", 7, 2, false, false, Kind::image, 48, 16, "picture", nullptr},
                      BannerCase{"editPicture", 2, {}, true, false, Kind::image, 48, 16, "picture", nullptr},
                      BannerCase{"replyVideo", 3, {}, false, false, Kind::video, 48, 16, "video", nullptr},
                      BannerCase{"editVideo", 3, {}, true, false, Kind::video, 48, 16, "video", nullptr},
                      BannerCase{"replyCard", 5, {}, false, false, Kind::card, 56, 5, "business_card", nullptr},
                      BannerCase{"replyToAReplyWithACard", 7, 5, false, false, Kind::card, 48, 5, "business_card", nullptr},
                      BannerCase{"editCard", 5, {}, true, false, Kind::card, 30, 5, "business_card", nullptr},
                      BannerCase{"replyFile", 4, {}, false, false, Kind::file, 48, 0, nullptr, "report.pdf"},
                      BannerCase{"editFile", 4, {}, true, false, Kind::file, 38, 0, nullptr, "report.pdf"},
                      BannerCase{"replyVoice", 11, {}, false, false, Kind::audio, 48, 0, "voice", nullptr},
                      BannerCase{"editVoice", 11, {}, true, false, Kind::audio, 30, 0, "voice", nullptr},
                      BannerCase{"replyVoiceCall", 12, {}, false, false, Kind::none, 0, 0, "unknown_msg", nullptr},
                      BannerCase{"replyText", 1, {}, false, false, Kind::none, 0, 0, nullptr, "hello"},
                      BannerCase{"replyToAReplyWithText", 7, 1, false, false, Kind::none, 0, 0, nullptr, "hello"},
                      BannerCase{"unopenedBurningPicture", 2, {}, false, true, Kind::none, 0, 0, "picture", nullptr},
                      BannerCase{"unopenedBurningText", 1, {}, false, true, Kind::none, 0, 0, "text_message", nullptr},
                      BannerCase{"unopenedBurningFile", 4, {}, false, true, Kind::file, 48, 0, "file", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the banners in the pane ----

TEST_F(BannerTest, ReplyBannerShowsTheRepliedMessageAndItsCloseKeepsTheInput)
{
    showBanners();
    // The banner widget exists as soon as the pane does and is merely hidden, so finding it is no
    // proof that a reply is going on.
    ASSERT_NE(replyBanner(), nullptr);
    EXPECT_FALSE(shown(replyBanner()));

    fendal::MessageFields picture{.userNickName = QStringLiteral("Alice Smith")};
    picture.extraInfo = QStringLiteral(R"({"smallImageUrl":"https://img.example/s.png"})");
    // Enters reply mode through the same handler that the message menu uses, so controller state
    // and banner are tested together.
    pc->_onMenuReply(messageOf(2, picture));
    MessageReplyWidget &banner = *replyBanner();
    EXPECT_TRUE(shown(&banner));
    // The widget is 12 pixels taller than the visible box inside it.
    EXPECT_EQ(banner.height(), MessageReplyWidget::kHeight + 12);
    EXPECT_EQ(banner.box()->height(), MessageReplyWidget::kHeight);
    EXPECT_EQ(banner.box()->geometry().left(), 20);
    // QRect::right() is the last column inside the box, hence 21 for a margin of 20. In a banner
    // 791 wide the box ends at column 770, which leaves columns 771 to 790 free.
    EXPECT_EQ(banner.box()->geometry().right(), banner.width() - 21);
    EXPECT_EQ(banner.titleText(), tr(QStringLiteral("quote")) + QStringLiteral(" to Alice Smith"));
    EXPECT_EQ(banner.previewText(), bracketed(engine->translations(), QStringLiteral("picture")));
    ASSERT_NE(qobject_cast<ImageLoad *>(banner.thumbnailView()), nullptr);
    EXPECT_EQ(banner.thumbnailView()->size(), QSize(48, 48));
    // The banner sits right above the input.
    EXPECT_EQ(banner.geometry().bottom() + 1, box()->geometry().top());

    // Replying to another message while replying shows that one; without a nickname the title
    // names nobody.
    pc->_onMenuReply(messageOf(5, {.cardAvatar = QStringLiteral("https://img.example/card.png")}));
    EXPECT_EQ(banner.titleText(), tr(QStringLiteral("quote")) + QStringLiteral(" to "));
    // A card in a direct reply takes 56 pixels, so the thumbnail was rebuilt for the new message
    // and not just given another picture.
    EXPECT_EQ(banner.thumbnailView()->size(), QSize(56, 56));

    // Text typed during a reply belongs to the user, so closing the banner may drop the reply but
    // not this text.
    text().setText(QStringLiteral("typed"));
    banner.closeButton()->onTap();
    EXPECT_FALSE(pc->isReplyMode.value());
    EXPECT_EQ(pc->replyMessage, nullptr);
    EXPECT_FALSE(shown(replyBanner()));
    EXPECT_EQ(text().text(), QStringLiteral("typed"));
}

// Follows one edit from start to close with an oversized text, then a second edit begun on an
// empty input, to check both what the banner shows and what the input holds afterwards.
TEST_F(BannerTest, EditBannerCutsItsPreviewToTheWindowAndItsCloseGivesTheInputBack)
{
    // Tap throttling runs on this clock, so the time between two taps passes only when the test
    // advances it.
    fendal::ManualClock clock;
    // The preview's width limit depends on this width: 1000 - 560 = 440, the number checked below.
    engine->root()->resize(1000, 800);
    showBanners();
    // Must follow showBanners, which gives a new view its default geometry. 300 + 700 ends at the
    // root's width of 1000.
    view->setGeometry(300, 0, 700, 800);
    text().setText(QStringLiteral("before the edit"));

    // Outside text of many lines and markup, 100,000 characters long: one line, cut, as text.
    QString longText = QStringLiteral("<b>bold</b>\nsecond line\r\n");
    // Adds five characters per round until the length reaches 100,000, far more than any window
    // can show on one line.
    while (longText.size() < 100000)
        longText += QStringLiteral("word ");
    pc->_onMenuEdit(messageOf(1, {.text = longText, .userUUID = kMe}));
    testkit::settle(10);
    MessageEditWidget &banner = *editBanner();
    EXPECT_TRUE(shown(&banner));
    EXPECT_FALSE(shown(replyBanner()));
    EXPECT_EQ(banner.box()->height(), MessageEditWidget::kHeight);
    EXPECT_EQ(banner.box()->geometry().left(), MessageEditWidget::kSide);
    EXPECT_EQ(banner.titleText(), tr(QStringLiteral("edit_message")));
    EXPECT_EQ(banner.thumbnailView(), nullptr);
    // The line breaks are gone from the whole preview, not just from the visible part: both "\n"
    // and "\r\n" have to turn into spaces. The markup stays as plain characters.
    EXPECT_FALSE(banner.previewText().contains(QLatin1Char('\n')));
    EXPECT_TRUE(banner.previewText().startsWith(QStringLiteral("<b>bold</b> second line")));
    EXPECT_LE(banner.previewLabel()->width(), 440);
    EXPECT_EQ(banner.previewLabel()->maximumWidth(), 440);
    // previewText holds the flattened line and shownText what is left after cutting. The ellipsis
    // character (U+2026) at the end proves that the label really shortened it.
    EXPECT_TRUE(banner.previewLabel()->shownText().endsWith(QChar(0x2026)));
    // Only the banner's preview is flattened and cut; the input starts with the message's text as
    // it was written.
    EXPECT_TRUE(text().text().startsWith(QStringLiteral("<b>bold</b>")));

    // A wider window lets the line grow.
    engine->root()->resize(1199, 857);
    view->setGeometry(408, 0, 791, 857);
    testkit::settle(10);
    // 1199 - 560 = 639, so the limit is recomputed on a resize and not only when the edit begins.
    EXPECT_EQ(banner.previewLabel()->maximumWidth(), 1199 - 560);

    banner.closeButton()->onTap();
    EXPECT_FALSE(pc->isEditMode.value());
    // Closing has to clear both the mode and the message; a message left behind would keep the
    // edit half alive.
    EXPECT_EQ(pc->editMessage, nullptr);
    EXPECT_FALSE(shown(editBanner()));
    // The edited text goes; what the input held before the edit comes back.
    EXPECT_EQ(text().text(), QStringLiteral("before the edit"));

    // Without anything kept, closing empties the input (a tap after the close's 300 ms).
    clock.advanceMs(300);
    // Clears the restored text first, so that the second edit begins with nothing to keep.
    text().setText(QString());
    pc->_onMenuEdit(messageOf(1, {.text = QStringLiteral("fix me"), .userUUID = kMe}));
    EXPECT_EQ(text().text(), QStringLiteral("fix me"));
    editBanner()->closeButton()->onTap();
    EXPECT_TRUE(text().text().isEmpty());
}

// The peer's self-destructing text must not leak through the reply banner before it has been
// opened. The test first checks the placeholder, then marks the message as opened and checks that
// the text appears.
TEST_F(BannerTest, AnUnopenedBurningMessageOfThePeerShowsOnlyItsPlaceholder)
{
    showBanners();
    // Has no sender, so messageOf makes it the peer's, which is what the hiding depends on.
    fendal::MessageFields secret{.text = QStringLiteral("the secret"), .isBurn = 1};
    pc->_onMenuReply(messageOf(1, secret));
    EXPECT_EQ(replyBanner()->previewText(), bracketed(engine->translations(), QStringLiteral("text_message")));

    // Once opened (or one's own), the content shows.
    pc->replyMessage->isBurnStarted = true;
    // Setting a plain field on the message notifies nobody. Refreshing the reply mode, whose value
    // stays the same, makes the banner compute its preview again.
    pc->isReplyMode.refresh();
    EXPECT_EQ(replyBanner()->previewText(), QStringLiteral("the secret"));
}

// ---- stepping through pins ----

TEST_F(ChatTest, JumpToPinMessageStepsBackwardsThroughThePinsAndWraps)
{
    // The history has to be stored before the channel is opened, because opening it fills the
    // message list that the jumps search.
    testkit::ChatHistory history(QStringLiteral("c-peer"));
    history.addDay(QDate::currentDate(), 12);
    store(history);
    open(QStringLiteral("c-peer"));

    // No pins: nothing happens.
    chat->jumpToPinMessage();
    EXPECT_TRUE(list.jumps.isEmpty());
    EXPECT_EQ(chat->currentPinIndex.value(), 0);

    const QList<MessageModelPtr> newest = history.newestFirst();
    QList<PinMessageModel> pins;
    // These are positions in the newest-first list, so pin 0 is the newest of the three and pin 2
    // the oldest.
    for (int i : {2, 5, 9}) {
        // A pin here carries only its server token. That is enough for stepping, since the message
        // is found in the list by its time.
        PinMessageModel pin;
        pin.pubTimeServer = newest.at(i)->pubTimeServer;
        pins << pin;
    }
    chat->pinList.assign(pins);
    // Finds the list row whose time equals the pin's token, or -1 if that message is not in the
    // list. Rows are looked up instead of written down, so the test does not depend on how the
    // list is laid out.
    auto rowOf = [&](int pin) {
        const qint64 token = *pins.at(pin).pubTimeServer;
        for (qsizetype r = 0; r < chat->messageList.size(); ++r)
            if (chat->messageList.at(r)->showTime() == token)
                return int(r);
        return -1;
    };
    QList<int> expected;
    // The index starts at 0. Each call jumps to the current pin and then steps back by one,
    // wrapping from 0 to 2, so the four calls visit 0, 2, 1, 0 and leave the index at 2.
    for (int pin : {0, 2, 1, 0}) {
        expected << rowOf(pin);
        chat->jumpToPinMessage();
    }
    QList<int> rows;
    // The first part of each recorded jump is the row it went to.
    for (const auto &jump : list.jumps)
        rows << jump.first;
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(chat->currentPinIndex.value(), 2);
}

// ---- the pinned bar ----

TEST_F(BannerTest, PinnedBarShowsTheCurrentPinAndStepsWithThrottledTaps)
{
    // Drives the 300 ms tap throttle by hand, so the boundary can be hit exactly without real
    // waiting.
    fendal::ManualClock clock;
    testkit::ChatHistory history(kBannerGroup);
    history.addDay(QDate::currentDate(), 6);
    store(history);
    const QList<MessageModelPtr> newest = history.newestFirst();
    // The server's pins: a text, one that came without its message, a picture.
    const qint64 textToken = *newest.at(1)->pubTimeServer;
    const qint64 bareToken = *newest.at(3)->pubTimeServer;
    const qint64 pictureToken = *newest.at(4)->pubTimeServer;
    // Builds one pin as the server sends it. A null message leaves the "msg" entry out altogether,
    // which is how a bare pin arrives.
    auto pinJson = [](qint64 token, qint64 updated, const MessageModelPtr &message) {
        QJsonObject pin{{QStringLiteral("channel"), kBannerGroup}, {QStringLiteral("_p"), token},
                        {QStringLiteral("user_id"), 1001}, {QStringLiteral("is_deleted"), 0},
                        {QStringLiteral("update_time"), updated}};
        if (message)
            pin.insert(QStringLiteral("msg"), message->toJson());
        return pin;
    };
    MessageModelPtr text = messageOf(1, {.channel = kBannerGroup, .text = QStringLiteral("first pin"), .pubTimeServer = textToken});
    MessageModelPtr picture = messageOf(2, {.channel = kBannerGroup, .url = QStringLiteral("https://img.example/p.png"),
                                            .pubTimeServer = pictureToken});
    // The update times 3, 2 and 1 are all different, so no two pins tie if they are ordered by
    // time.
    const QJsonArray served{pinJson(textToken, 3, text), pinJson(bareToken, 2, nullptr), pinJson(pictureToken, 1, picture)};
    // The reply has to be in place before the chat opens, since opening the group fetches the
    // pins. The list is captured by value, so the handler does not depend on the test's local
    // variable.
    server.on(fendal::MessageApi::pinListPath, [served](const testkit::ApiRequest &) {
        return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("pins"), served}, {QStringLiteral("time"), 5}});
    });
    showBanners(kBannerGroup, QStringLiteral("4242"));
    ASSERT_TRUE(testkit::waitUntil([&] { return pc->pinList.size() == 3; }));
    testkit::settle(20);
    ChatPinMessageItem &bar = *pinBar();
    // Takes the order from the controller. The helpers below identify a pin by its token, so the
    // expectations hold in whatever order the pins are kept.
    const QList<PinMessageModel> pins = pc->pinList.value();
    const QString pictureText = bracketed(engine->translations(), QStringLiteral("picture"));
    // The text each pin should show. The bare pin has no message to describe, so its preview is
    // empty.
    auto previewOf = [&](int i) {
        const qint64 token = pins.at(i).pubTimeServer.value_or(0);
        return token == textToken ? QStringLiteral("first pin") : token == pictureToken ? pictureText : QString();
    };
    auto rowOf = [&](int i) {
        for (qsizetype r = 0; r < pc->messageList.size(); ++r)
            if (pc->messageList.at(r)->showTime() == pins.at(i).pubTimeServer)
                return int(r);
        return -1;
    };

    EXPECT_TRUE(shown(&bar));
    // The bar lies directly under the top bar and spans the full width of the pane.
    EXPECT_EQ(bar.geometry(), QRect(0, PcChatView::kTopBarHeight, view->width(), ChatPinMessageItem::kHeight));
    EXPECT_EQ(pc->currentPinIndex.value(), 0);
    EXPECT_EQ(bar.countText(), tr(QStringLiteral("chat_top_messages")) + QStringLiteral(" · 3"));
    EXPECT_EQ(bar.previewText(), previewOf(0));

    // A tap jumps to the shown pin and shows the previous one (from the first: the last); a tap
    // within 300 ms of it is dropped.
    bar.barButton()->onTap();
    // The highlight goes to the pin that was shown when the tap came, while the bar has already
    // moved on: from index 0 it wraps to 2.
    EXPECT_EQ(pc->highlightIndex.value(), rowOf(0));
    EXPECT_EQ(pc->currentPinIndex.value(), 2);
    EXPECT_EQ(bar.previewText(), previewOf(2));
    // 299 ms after the accepted tap the next one is dropped. One more millisecond makes exactly
    // 300, and that tap counts.
    clock.advanceMs(299);
    bar.barButton()->onTap();
    EXPECT_EQ(pc->currentPinIndex.value(), 2);
    clock.advanceMs(1);
    bar.barButton()->onTap();
    EXPECT_EQ(pc->highlightIndex.value(), rowOf(2));
    EXPECT_EQ(pc->currentPinIndex.value(), 1);
    EXPECT_EQ(bar.previewText(), previewOf(1));

    // Each pin shows its thumbnail: the picture's 28 x 28, none for the text and the bare pin,
    // which still counts.
    for (int i = 0; i < 3; ++i) {
        // Sets the index directly instead of tapping, so no throttling is involved and the bar has
        // to react to the value alone.
        pc->currentPinIndex.set(i);
        const qint64 token = pins.at(i).pubTimeServer.value_or(0);
        if (token == pictureToken) {
            EXPECT_EQ(bar.thumbnail(), ChatPinMessageItem::Thumbnail::image);
            ASSERT_NE(bar.thumbnailView(), nullptr);
            EXPECT_EQ(bar.thumbnailView()->size(), QSize(28, 28));
        } else {
            // Going through all three pins also proves that a picture's thumbnail is removed again
            // when the next pin has none.
            EXPECT_EQ(bar.thumbnailView(), nullptr);
        }
        EXPECT_EQ(bar.previewText(), previewOf(i));
        EXPECT_EQ(bar.countText(), tr(QStringLiteral("chat_top_messages")) + QStringLiteral(" · 3"));
    }

    // The icon opens the list of all pins, except in multi-select, where the bar still jumps.
    pc->currentPinIndex.set(1);
    // Enters multi-select with no message chosen beforehand.
    pc->_onMenuMultiSelect(nullptr);
    bar.iconButton()->onTap();
    EXPECT_FALSE(pc->pinnedListShown.value());
    // Lets the throttle period pass, so a missing reaction to the next tap could not be blamed on
    // it.
    clock.advanceMs(300);
    bar.barButton()->onTap();
    // From 1 the jump steps back to 0, so multi-select blocks only the icon and not the bar.
    EXPECT_EQ(pc->currentPinIndex.value(), 0);
    pc->cancelMultipleSelect();
    clock.advanceMs(300);
    bar.iconButton()->onTap();
    EXPECT_TRUE(pc->pinnedListShown.value());

    // No pins: no bar.
    pc->pinList.clear();
    // The widget outlives the pins and is only hidden, which is why the reference to it is still
    // usable here.
    EXPECT_FALSE(shown(&bar));
}

// Checks the bar twice: right after opening, and again after asking for the pins explicitly.
TEST_F(BannerTest, OneToOneChatsShowNoPinnedBar)
{
    showBanners();
    EXPECT_FALSE(shown(pinBar()));
    // Pins are fetched for groups only: a one-to-one chat's list stays empty.
    pc->getPinList();
    // Gives an answer time to arrive, so the empty list means that nothing was loaded and not that
    // it is still on its way.
    testkit::settle(20);
    EXPECT_TRUE(pc->pinList.isEmpty());
    EXPECT_FALSE(shown(pinBar()));
}

// One pin, with the text and thumbnail its bar should show. The bar has its own rules for both,
// which differ in places from those of the reply and edit banners.
struct PinTextCase {
    const char *name;
    std::optional<qint64> type;   // none: the pin came without its message
    const char *text;             // the message's text (none: absent)
    bool burnFromPeer;
    const char *expected;         // "{key}" stands for the key's translation
    ChatPinMessageItem::Thumbnail thumbnail;
};

// Calls the bar's static helpers directly, so neither a pane nor a bar widget is created.
class PinTextTest : public ChatTest, public ::testing::WithParamInterface<PinTextCase> {};

TEST_P(PinTextTest, PreviewAndThumbnailFollowTheMessagesType)
{
    const PinTextCase &c = GetParam();
    PinMessageModel pin;
    if (c.type) {
        // The file name is set for every type, so it must turn up only where a file is shown.
        // Without a type this block is skipped and the pin's message stays null.
        fendal::MessageFields fields{.fileName = QStringLiteral("report.pdf"), .isBurn = c.burnFromPeer ? 1 : 0};
        // Leaves the text unset when the case has none, because an absent text is a case of its
        // own: a mention then falls back to another label.
        if (c.text)
            fields.text = QString::fromUtf8(c.text);
        pin.message = messageOf(*c.type, fields);
    }
    const Translations &t = engine->translations();
    QString expected = QString::fromUtf8(c.expected);
    // Matches one "{key}" and captures the key without its braces.
    static const QRegularExpression key(QStringLiteral("\\{([^}]*)\\}"));
    QString resolved;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &m : key.globalMatch(expected)) {
        // Copies the plain text since the last match and then the translation. For
        // "[{top_up_withdraw} {message}]" this yields "[", the first translation, a space and the
        // second one; the "]" is added after the loop.
        resolved += expected.mid(from, m.capturedStart() - from) + t.tr(m.captured(1));
        from = m.capturedEnd();
    }
    resolved += expected.mid(from);
    // A visible file name is expected in its isolated form. An unopened burning file shows a
    // translated word instead, so nothing is isolated there.
    if (c.thumbnail == ChatPinMessageItem::Thumbnail::file && !c.burnFromPeer)
        resolved = shownFileName(resolved);
    EXPECT_EQ(ChatPinMessageItem::getMessageText(t, pin, c.burnFromPeer), resolved);
    EXPECT_EQ(ChatPinMessageItem::getMessageImage(pin, c.burnFromPeer), c.thumbnail);
}

using Thumb = ChatPinMessageItem::Thumbnail;
// Some rows are easy to mistake for slips. A mention shows "@" and a translated word, not its
// text, and a reply shows nothing even though it has text. An unknown type appears without
// brackets here but with them in the reply banner. Hiding a burning picture removes its thumbnail,
// while a burning file keeps the icon.
INSTANTIATE_TEST_SUITE_P(
    Types, PinTextTest,
    ::testing::Values(PinTextCase{"noMessage", std::nullopt, nullptr, false, "", Thumb::none},
                      PinTextCase{"text", 1, "hi there", false, "hi there", Thumb::none},
                      PinTextCase{"textWithoutText", 1, nullptr, false, "", Thumb::none},
                      PinTextCase{"textOfLines", 1, "one\ntwo", false, "one two", Thumb::none},
                      PinTextCase{"link", 8, "https://a.example", false, "https://a.example", Thumb::none},
                      PinTextCase{"image", 2, nullptr, false, "[{picture}]", Thumb::image},
                      PinTextCase{"video", 3, nullptr, false, "[{video}]", Thumb::video},
                      PinTextCase{"file", 4, nullptr, false, "report.pdf", Thumb::file},
                      PinTextCase{"card", 5, nullptr, false, "[{business_card}]", Thumb::card},
                      PinTextCase{"mention", 6, "@Bob hi", false, "@{message}", Thumb::none},
                      PinTextCase{"mentionWithoutText", 6, nullptr, false, "{text_message}", Thumb::none},
                      PinTextCase{"reply", 7, "a reply", false, "", Thumb::none},
                      PinTextCase{"voice", 11, nullptr, false, "[{voice}]", Thumb::audio},
                      PinTextCase{"financeOrder", 13, nullptr, false, "[{top_up_withdraw} {message}]", Thumb::none},
                      PinTextCase{"voiceCall", 12, nullptr, false, "{unknown_msg}", Thumb::none},
                      PinTextCase{"unopenedBurningText", 1, "the secret", true, "[{text_message}]", Thumb::none},
                      PinTextCase{"unopenedBurningPicture", 2, nullptr, true, "[{picture}]", Thumb::none},
                      PinTextCase{"unopenedBurningFile", 4, nullptr, true, "[{file}]", Thumb::file}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace chattest
