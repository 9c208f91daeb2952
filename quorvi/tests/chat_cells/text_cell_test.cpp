/*
 * Checks how a message text is split into mentions, links and plain runs, which links may be
 * opened, and how the text cell behaves. The mention list travels as JSON text beside the message,
 * and the resulting spans are what SpanTextView draws, selects and reacts to. A selection ends up
 * in the chat controller's selectedText and a tapped link in the recording launcher, so those two
 * are where most cell tests look. Tests that read the selection register a chat before they build
 * the cell.
 */
#include "cells_fixture.h"

#include "features/chat/cells/common_chat_text_body.h"
#include "manager/burning_message_timer_manager.h"
#include "util/clock.h"
#include "utils/chat_util.h"

using namespace cellstest;

namespace {

// One mention as compact JSON text, not as an object.
QString mentionItem(QJsonObject o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A mention list of JSON texts.
QString mentions(const QList<QJsonObject> &items)
{
    // The list is encoded twice: each element is a string that holds JSON, so a reader has to
    // parse the array and then every element.
    QJsonArray list;
    for (const QJsonObject &o : items)
        list.append(mentionItem(o));
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The end is exclusive: "@user1" at the start of a text is 0 to 6. The offsets are QJsonValue so
// that a case can also pass a text such as "0" and see it turned down.
QJsonObject range(QJsonValue start, QJsonValue end, const QString &name)
{
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}, {QStringLiteral("userId"), QStringLiteral("7")},
                       {QStringLiteral("name"), name}};
}

// The spans as "kind:text" ("m" mention, "l" link, "p" plain).
QStringList shape(const TextSpans &spans)
{
    // Joins kind and text, so one list comparison covers the borders, the order and the kind of
    // all spans.
    QStringList out;
    for (const TextSpan &s : spans)
        out << QString(s.kind == TextSpan::Kind::mention ? QChar(u'm') : s.kind == TextSpan::Kind::link ? QChar(u'l') : QChar(u'p'))
                   + QLatin1Char(':') + s.text;
    return out;
}

struct SpanCase {
    const char *name;
    QString text;
    // nullopt means that the message has no mention list, which is a different case from a list
    // that can't be parsed.
    std::optional<QString> usersInfos;
    QStringList expected;
};

// Splitting works on plain values, so this suite needs neither an engine nor a widget.
class MessageSpans : public ::testing::TestWithParam<SpanCase> {};

// A range that can't be used is left out and never loses text: the characters it covered stay in a
// plain run. Links are still found when the mention list is unreadable.
TEST_P(MessageSpans, SplitsTextIntoMentionsLinksAndPlainRuns)
{
    const SpanCase &c = GetParam();
    const TextSpans spans = MessageTextSpans::_buildMessageSpans(c.text, c.usersInfos, ChatUIDefine::chatTextStyle(),
                                                                 ChatUIDefine::chatTextStyle().withColor(ChatUIDefine::mentionColor));
    EXPECT_EQ(shape(spans), c.expected);
    // The spans come from two styles, and this makes sure that mentions take the second one with
    // the mention colour.
    for (const TextSpan &s : spans) {
        if (s.kind == TextSpan::Kind::mention) {
            EXPECT_EQ(s.style.color, QColor::fromRgba(0xFF03D522));
        }
    }
}

const QString kHello = QStringLiteral("@user1 hello");
const QString kName = QStringLiteral("user1");

// Of two overlapping ranges the first wins: 3 to 9 starts inside 0 to 6 and is dropped. A range
// whose name differs from its text still splits the text, but as a plain run. In the legacy form
// "~`" marks the place of a mention and index counts the text pieces before it: 1 in "Hi ~`, see
// you" and 0 in "~`hi", also when given as text. A text that holds the mark is split there even if
// its mention is a range, so that mention stays plain.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSpans,
    ::testing::Values(
        SpanCase{"mention", kHello, mentions({range(0, 6, kName)}), {"m:@user1", "p: hello"}},
        SpanCase{"mention_at_end", QStringLiteral("hi @user1"), mentions({range(3, 9, kName)}), {"p:hi ", "m:@user1"}},
        SpanCase{"end_beyond_text", kHello, mentions({range(0, 40, kName)}), {"p:@user1 hello"}},
        SpanCase{"name_not_in_range", kHello, mentions({range(0, 6, QStringLiteral("bob"))}), {"p:@user1", "p: hello"}},
        SpanCase{"negative_start", kHello, mentions({range(-3, 6, kName)}), {"p:@user1 hello"}},
        SpanCase{"reversed", kHello, mentions({range(6, 0, kName)}), {"p:@user1 hello"}},
        SpanCase{"overlapping", kHello, mentions({range(0, 6, kName), range(3, 9, QStringLiteral("r1"))}), {"m:@user1", "p: hello"}},
        SpanCase{"offset_as_text", kHello, mentions({range(QStringLiteral("0"), 6, kName)}), {"p:@user1 hello"}},
        SpanCase{"legacy", QStringLiteral("Hi ~`, see you"),
                 mentions({QJsonObject{{QStringLiteral("index"), 1}, {QStringLiteral("name"), kName}}}),
                 {"p:Hi ", "m:@user1", "p:, see you"}},
        SpanCase{"legacy_index_as_text", QStringLiteral("~`hi"),
                 mentions({QJsonObject{{QStringLiteral("index"), QStringLiteral("0")}, {QStringLiteral("name"), kName}}}),
                 {"m:@user1", "p:hi"}},
        SpanCase{"current_form_holding_separator", QStringLiteral("a~`b @user1"), mentions({range(5, 11, kName)}),
                 {"p:a", "p:b @user1"}},
        SpanCase{"list_not_json", QStringLiteral("see www.x.com"), QStringLiteral("[oops"), {"p:see ", "l:www.x.com"}},
        SpanCase{"item_not_object", kHello, QStringLiteral("[\"5\"]"), {"p:@user1 hello"}},
        SpanCase{"link_ends_at_blank", QStringLiteral("www.x.com next"), std::nullopt, {"l:www.x.com", "p: next"}},
        SpanCase{"link_ends_at_ideographic_space", QStringLiteral("www.x.com\u3000next"), std::nullopt,
                 {"l:www.x.com", "p:\u3000next"}},
        SpanCase{"scheme_in_capitals", QStringLiteral("go HTTPS://X.COM/a!"), std::nullopt, {"p:go ", "l:HTTPS://X.COM/a!"}},
        SpanCase{"markup_as_written", QStringLiteral("<img src=file:///etc/passwd>"), std::nullopt,
                 {"p:<img src=file:///etc/passwd>"}},
        SpanCase{"empty", QString(), std::nullopt, {}}),
    [](const ::testing::TestParamInfo<SpanCase> &info) { return std::string(info.param.name); });

TEST(CaptionSpans, EmojiGetSize25OnlyBesideALinkAndLinksAreGreenAndUnderlined)
{
    const TextStyle base = ChatUIDefine::chatTextStyle();
    // Without a link the emoji keep the size of the base style, 14.
    const TextSpans emojiOnly = ChatTextUtil::buildTextWithLinks(base, QStringLiteral("😀😀"));
    ASSERT_EQ(emojiOnly.size(), 1);
    EXPECT_EQ(emojiOnly.first().style.fontSize, 14);

    // One link in the text changes the size of the whole run: the emoji before it and the link
    // itself both get 25.
    const TextSpans withLink = ChatTextUtil::buildTextWithLinks(base, QStringLiteral("😀 https://x.com/a"));
    ASSERT_EQ(shape(withLink), (QStringList{"p:😀 ", "l:https://x.com/a"}));
    EXPECT_EQ(withLink.at(0).style.fontSize, 25);
    EXPECT_EQ(withLink.at(1).style.fontSize, 25);
    EXPECT_EQ(withLink.at(1).style.color, QColor::fromRgba(0xFF03D522));
    EXPECT_TRUE(withLink.at(1).underline);
    EXPECT_EQ(withLink.at(1).style.fontFamily, QStringLiteral("PingFang SC"));

    // A style without a font size falls back to 15 for plain text.
    const TextSpans noSize = ChatTextUtil::buildTextWithLinks(TextStyle{}, QStringLiteral("see www.x.com now"));
    EXPECT_EQ(noSize.at(0).style.fontSize, 15);
    // "\b" is a boundary of ASCII word characters: the link ends before the Chinese text.
    EXPECT_EQ(shape(ChatTextUtil::buildTextWithLinks(base, QStringLiteral("www.x.com日本"))),
              (QStringList{"l:www.x.com", "p:日本"}));
}

TEST(Links, OnlyWebAddressesAreOpenedAndASchemelessLinkGetsHttps)
{
    // A link without a scheme gets https in front. One that has a scheme is left as written, and
    // the capitals in "HTTP" do not matter.
    EXPECT_EQ(ChatTextUtil::linkAddress(QStringLiteral("www.x.com")), QStringLiteral("https://www.x.com"));
    EXPECT_EQ(ChatTextUtil::linkAddress(QStringLiteral("HTTP://x.com")), QStringLiteral("HTTP://x.com"));
    // The launcher is handed over to IMFileUtil, so the raw pointer is taken before the move and
    // may be used only while files exists.
    auto launcher = std::make_unique<RecordingLauncher>();
    RecordingLauncher *opened = launcher.get();
    IMFileUtil files(std::move(launcher));
    EXPECT_TRUE(ChatTextUtil::_openLink(files, QStringLiteral("www.x.com")));
    EXPECT_TRUE(ChatTextUtil::_openLink(files, QStringLiteral("http://x.com/p?q=1")));
    // These go straight to openWebLink(), because _openLink() would first turn them into https
    // addresses. The list covers other schemes and an https address without a host.
    for (const char *refused : {"javascript:alert(1)", "file:///etc/passwd", "https://", "ftp://x.com", "data:text/html,x"})
        EXPECT_FALSE(files.openWebLink(QString::fromUtf8(refused))) << refused;
    // A link text is always made a web address.
    EXPECT_TRUE(ChatTextUtil::linkAddress(QStringLiteral("javascript:alert(1)")).startsWith(QLatin1String("https://")));
    // Just the two accepted links arrived, so none of the refused ones reached the launcher.
    ASSERT_EQ(opened->opened.size(), 2);
    EXPECT_EQ(opened->opened.at(0), QUrl(QStringLiteral("https://www.x.com")));
    EXPECT_EQ(opened->opened.at(1), QUrl(QStringLiteral("http://x.com/p?q=1")));
}

class TextCell : public CellsTest {
protected:
    // Shows a text cell for the given fields. A missing type becomes 1, so most tests name only
    // what matters to them.
    CommonChatTextBody *textCell(MessageFields fields)
    {
        if (!fields.type)
            fields.type = 1;
        return show(new CommonChatTextBody(*context, message(std::move(fields))));
    }
};

TEST_F(TextCell, SelectingTheMentionCopiesItAndACollapsedSelectionEmptiesTheCopy)
{
    PcChatController &chat = registerChat();
    CommonChatTextBody *cell = textCell({.text = kHello, .usersInfos = mentions({range(0, 6, kName)})});
    SpanTextView *view = cell->textView();
    EXPECT_EQ(view->fullText(), kHello);
    // Span 0 is the mention and span 1 the plain rest.
    const QRectF first = view->spanRect(0);
    // The drag starts half a pixel inside the mention and ends on the left edge of the next span,
    // which selects characters 0 to 6 and not the blank after them.
    drag(view, first.topLeft() + QPointF(0.5, first.height() / 2), QPointF(view->spanRect(1).left(), first.center().y()));
    EXPECT_EQ(chat.selectedText, QStringLiteral("@user1"));

    // Start and end are equal, so nothing is selected. The controller has to be told this too, or
    // a copy would still take "@user1".
    view->setSelection(3, 3);
    EXPECT_EQ(chat.selectedText, QString());
}

TEST_F(TextCell, ALegacyMentionIsSelectedWithItsAtSign)
{
    PcChatController &chat = registerChat();
    CommonChatTextBody *cell = textCell({.text = QStringLiteral("Hi ~`, see you"),
                                         .usersInfos = mentions({QJsonObject{{QStringLiteral("index"), 1},
                                                                             {QStringLiteral("name"), kName}}})});
    SpanTextView *view = cell->textView();
    EXPECT_EQ(view->fullText(), QStringLiteral("Hi @user1, see you"));
    // Offsets count in the shown text, not in the stored one. "Hi " fills 0 to 2 and the inserted
    // "@user1" runs from 3 up to 9, although the message holds only the two-character mark there.
    view->setSelection(3, 9);
    EXPECT_EQ(chat.selectedText, QStringLiteral("@user1"));
}

TEST_F(TextCell, ServiceKeysShowTheirTextAndMarkupShowsAsWritten)
{
    // Only the exact key is replaced by its text. With a blank behind it, as in the next check, it
    // is ordinary text.
    EXPECT_EQ(textCell({.text = QStringLiteral("/bind_club")})->textView()->fullText(),
              ServiceNumberTextTransform::getTextByServiceKey(QStringLiteral("/bind_club")));
    EXPECT_EQ(textCell({.text = QStringLiteral("/bind_club ")})->textView()->fullText(), QStringLiteral("/bind_club "));
    // The tags must come out as characters. Read as rich text, the image would be loaded and the
    // tags would vanish.
    const QString markup = QStringLiteral("<img src=file:///tmp/x.png><b>bold</b>");
    EXPECT_EQ(textCell({.text = markup})->textView()->fullText(), markup);
    // A message without text is valid and takes no height.
    CommonChatTextBody *empty = textCell({});
    EXPECT_EQ(empty->textView()->fullText(), QString());
    EXPECT_EQ(empty->textView()->heightForWidth(300), 0);
}

TEST_F(TextCell, ATappedLinkOpensWithHttpsInFront)
{
    registerChat();
    CommonChatTextBody *cell = textCell({.text = QStringLiteral("www.x.com next")});
    SpanTextView *view = cell->textView();
    // In a text cell the link keeps the normal chat style, unlike in a caption, where it turns
    // green and underlined.
    EXPECT_EQ(view->spans().at(0).style, ChatUIDefine::chatTextStyle());
    click(view, view->spanRect(0).center().toPoint());
    ASSERT_EQ(links->opened.size(), 1);
    EXPECT_EQ(links->opened.first(), QUrl(QStringLiteral("https://www.x.com")));
    // The plain text beside it opens nothing.
    click(view, view->spanRect(1).center().toPoint() + QPoint(4, 0));
    EXPECT_EQ(links->opened.size(), 1);
}

TEST_F(TextCell, ARightPressTurnsSelectionOffForHalfASecondAndOpensNoMenu)
{
    // Selection comes back after a delay, so the clock is set up before the cell and moved by
    // hand.
    fendal::ManualClock clock;
    registerChat();
    CommonChatTextBody *cell = textCell({.text = kHello});
    ASSERT_TRUE(cell->selectionEnabled());
    QTest::mousePress(cell->textView(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(cell->selectionEnabled());
    // QTest::mousePress() sends no context menu event, so one is sent here to see what the view
    // does with it. Not accepted means that the view opens nothing itself.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), cell->textView()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(cell->textView(), &menu);
    EXPECT_FALSE(menu.isAccepted());
    // Pins the border of the delay: still off at 499 ms, on again at 500 ms.
    clock.advanceMs(499);
    EXPECT_FALSE(cell->selectionEnabled());
    clock.advanceMs(1);
    EXPECT_TRUE(cell->selectionEnabled());
}

TEST_F(TextCell, AnotherUsersBurnTextShowsThePlaceholderUntilTappedThenCountsDown)
{
    fendal::ManualClock clock;
    registerChat();
    // Burn flag set and a sender other than the user: both are needed for the placeholder, as the
    // own text at the end shows.
    CommonChatTextBody *cell = textCell({.text = QStringLiteral("secret"), .pubTimeServer = 17000000000000000, .isBurn = 1,
                                         .userUUID = QStringLiteral("other")});
    EXPECT_TRUE(cell->showsPlaceholder());
    EXPECT_TRUE(cell->placeholder()->isVisible());
    EXPECT_FALSE(cell->textView()->isVisible());
    EXPECT_EQ(cell->placeholderText(), tr("click_to_view"));

    // The tap does three things at once: it marks the message as opened, starts its countdown in
    // the timer manager and swaps the placeholder for the text in the same cell.
    click(cell, cell->placeholder()->geometry().center());
    EXPECT_TRUE(cell->message()->isBurnStarted);
    EXPECT_TRUE(timers->isCounting(*cell->message()));
    EXPECT_FALSE(cell->showsPlaceholder());
    EXPECT_EQ(cell->textView()->fullText(), QStringLiteral("secret"));

    // Own self-destructing texts show their text.
    CommonChatTextBody *own = textCell({.text = QStringLiteral("mine"), .isBurn = 1, .userUUID = kMe});
    EXPECT_FALSE(own->showsPlaceholder());
    EXPECT_EQ(own->textView()->fullText(), QStringLiteral("mine"));
}

// A text longer than a cell shows is shown up to its bound and ends in "…"; the message keeps
// it whole, and a selection that reaches the "…" takes the rest along.
TEST_F(TextCell, AVeryLongTextIsShownUpToItsBound)
{
    PcChatController &chat = registerChat();
    QString text;
    // Repeats a phrase with a link and an "@" until the text has at least 100000 characters, so
    // the cut meets more than plain words.
    while (text.size() < 100000)
        text += QStringLiteral("word https://example.com/page @name ");
    CommonChatTextBody *cell = textCell({.text = text});
    const QString shown = cell->textView()->fullText();
    EXPECT_TRUE(cell->isCut());
    EXPECT_EQ(shown.size(), ShownText::kMaxChars + ShownText::kEllipsis.size());
    EXPECT_TRUE(shown.endsWith(ShownText::kEllipsis));
    // The ellipsis is one character, so chopping one leaves just the part taken from the message.
    EXPECT_EQ(shown.chopped(1), text.left(ShownText::kMaxChars));
    // The shown part is still long enough to be a tall cell; the bound limits the work, not the
    // cell to a few lines.
    EXPECT_GT(cell->textView()->heightForWidth(400), 1000);
    EXPECT_EQ(cell->message()->text->size(), text.size());
    // The end lies behind the "…", so the copy runs from 5 to the end of the whole message,
    // including what is not shown. The selection from 5 to 9 below stays clear of it and copies
    // just four characters.
    cell->textView()->setSelection(5, int(shown.size()));
    EXPECT_EQ(chat.selectedText, text.mid(5));
    cell->textView()->setSelection(5, 9);
    EXPECT_EQ(chat.selectedText, text.mid(5, 4));

    // Line breaks count too: a text of many short lines stops after the last one shown.
    QString lines;
    // Each line ends in a break, so the text has 1000 of them, more than the cell shows.
    for (int i = 0; i < 1000; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    CommonChatTextBody *tall = textCell({.text = lines});
    EXPECT_TRUE(tall->isCut());
    EXPECT_EQ(tall->textView()->fullText().count(QLatin1Char('\n')), ShownText::kMaxLineBreaks);

    // Within the bounds nothing is cut.
    CommonChatTextBody *plain = textCell({.text = text.left(ShownText::kMaxChars)});
    EXPECT_FALSE(plain->isCut());
    EXPECT_EQ(plain->textView()->fullText(), text.left(ShownText::kMaxChars));
}

TEST_F(TextCell, ACaptionOpensItsLinksAndWritesTheSelection)
{
    PcChatController &chat = registerChat();
    // A caption is built from a text alone, without a message. Its spans are "look " and the link,
    // so the click below aims at span 1.
    auto *caption = show(new ChatDescText(*context, QStringLiteral("look www.x.com")));
    SpanTextView *view = caption->textView();
    click(view, view->spanRect(1).center().toPoint());
    ASSERT_EQ(links->opened.size(), 1);
    EXPECT_EQ(links->opened.first(), QUrl(QStringLiteral("https://www.x.com")));
    view->setSelection(0, 4);
    EXPECT_EQ(chat.selectedText, QStringLiteral("look"));
}

} // namespace
