/*
 * Checks how a chat input keeps "@name" mentions in step with its text. Each edit goes through the
 * controller as a whole new value; the listener moves or drops the stored ranges, the spans are
 * rebuilt at once, and caret corrections follow in the work after the frame. A mention is a
 * half-open range from its '@' to the end of the name, and the blank behind it lies outside. The
 * tests replay typing, erasing, caret moves and insertions, then compare text, caret and ranges.
 * The last part covers writing mentions as JSON and reading them back when a message is edited.
 */
#include "features/chat/input/at_text_span_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace quorvi {
namespace {

fendal::UserModel user(qint64 id, const QString &nickName)
{
    fendal::UserModel u;
    u.userId = id;
    u.userUUid = QStringLiteral("uuid-%1").arg(id);
    u.nickName = nickName;
    return u;
}

// The controller as the input field drives it: every change of the value is drawn at once (the
// build), and the work after the frame runs when the test lets the frame pass.
struct Field {
    AtTextSpanController c;
    QList<TextSpanRun> runs;
    int typed = 0;
    int removed = 0;
    QStringList searches;

    Field()
    {
        // The ranges are corrected from the old and the new text, so this has to run on each
        // change. Were one skipped, the ranges would point at the wrong units from then on.
        c.addTextChangeListener([this](const QString &oldText, const QString &newText) {
            c.updateAtRangesForTextChange(oldText, newText);
            if (newText.isEmpty())
                c.atFriends.clear();
        });
        c.onAtTyped = [this] { ++typed; };
        c.onAtRemoved = [this] { ++removed; };
        c.onSearch = [this](const QString &keyword) { searches << keyword; };
        // The callbacks hold this, so a Field has to stay where it was made.
        QObject::connect(&c, &AtTextSpanController::valueChanged, [this] { runs = c.buildTextSpan(true); });
    }

    int caret() const { return c.value().selectionExtent; }
    // Sets the value first and lets the frame pass second, the order in which the input field
    // would do it. A caret read before runPostFrame() may not be corrected yet.
    void show(TextEditingValue value)
    {
        c.setValue(std::move(value));
        c.runPostFrame();
    }
    void set(const QString &text, int caret) { show(TextEditingValue::collapsed(text, caret)); }
    // The whole string arrives as one change, like a paste. To imitate single keystrokes, call it
    // once per character.
    void type(const QString &s)
    {
        QString text = c.text();
        text.insert(caret(), s);
        set(text, caret() + int(s.size()));
    }
    // Removes the unit before the caret, so the caret must be at 1 or more. The controller may
    // then take away more than this one unit.
    void backspace()
    {
        QString text = c.text();
        const int at = caret();
        text.remove(at - 1, 1);
        set(text, at - 1);
    }
    // The text stays the same, so the controller sees a pure caret move, as from an arrow key or a
    // click.
    void moveTo(int at) { set(c.text(), at); }
    // With direct set, the tests insert a mention where no '@' was typed first.
    void insert(const QList<fendal::UserModel> &members, bool direct = false)
    {
        c.insertAtFriends(members, direct);
        c.runPostFrame();
    }
    QList<std::pair<int, int>> ranges() const
    {
        QList<std::pair<int, int>> out;
        for (const AtFriendRange &r : c.atFriends)
            out << std::pair(r.start, r.end);
        return out;
    }
};

struct Case {
    // Becomes the test's name in GoogleTest, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    std::function<void(Field &)> steps;
    QString text;
    int caret;
    QList<std::pair<int, int>> ranges;
    // How often onAtTyped fired. Setting up through abcAlicia already counts as one.
    int typed = 0;
};

class MentionInputTest : public ::testing::TestWithParam<Case> {};

TEST_P(MentionInputTest, Edits)
{
    const Case &c = GetParam();
    Field f;
    c.steps(f);
    EXPECT_EQ(f.c.text(), c.text);
    EXPECT_EQ(f.caret(), c.caret);
    EXPECT_EQ(f.ranges(), c.ranges);
    EXPECT_EQ(f.typed, c.typed);
}

// "abc" and a mention of a six-letter name with its blank: the range covers 3 to 10.
void abcAlicia(Field &f)
{
    f.set(QStringLiteral("abc"), 3);
    f.type(QStringLiteral("@"));
    f.insert({user(7, QStringLiteral("Alicia"))});
}

// A pasted " a@" does not count as a typed '@', because three units arrive at once. A line break
// inside a name becomes a blank, so "<b>A\nB</b>" gives 10 units and, with its '@', the range 0 to
// 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, MentionInputTest,
    ::testing::Values(
        Case{"typedAt", [](Field &f) { f.set(QStringLiteral("hi "), 3); f.type(QStringLiteral("@")); }, QStringLiteral("hi @"), 4, {}, 1},
        Case{"typedFullWidthAt", [](Field &f) { f.set(QStringLiteral("hi"), 2); f.type(QStringLiteral("＠")); }, QStringLiteral("hi＠"), 3, {}, 1},
        Case{"pasteEndingInAt", [](Field &f) { f.set(QStringLiteral("hi"), 2); f.type(QStringLiteral(" a@")); }, QStringLiteral("hi a@"), 5, {}, 0},
        Case{"insertAfterKeyword",
             [](Field &f) {
                 f.set(QStringLiteral("hi "), 3);
                 f.type(QStringLiteral("@"));
                 f.type(QStringLiteral("Ali"));
                 // The typed "@Ali" from 3 to 7 is replaced by "@Alicia " and not added to. The
                 // range is 3 to 10, and the caret stands behind the blank at 11.
                 f.insert({user(7, QStringLiteral("Alicia"))});
             },
             QStringLiteral("hi @Alicia "), 11, {{3, 10}}, 1},
        Case{"insertAfterFullWidthKeyword",
             [](Field &f) {
                 f.set(QStringLiteral("hi "), 3);
                 f.type(QStringLiteral("＠"));
                 f.type(QStringLiteral("Ali"));
                 // The full-width sign is found like the plain one, and the inserted mention has
                 // the plain '@' in its place.
                 f.insert({user(7, QStringLiteral("Alicia"))});
             },
             QStringLiteral("hi @Alicia "), 11, {{3, 10}}, 1},
        Case{"insertWithoutAtNearby",
             [](Field &f) {
                 // The '@' at 0 is 63 units before the caret and is not taken for the start of
                 // this mention. The name goes in at the caret: 63 + 3 = 66 ends the range, and
                 // the caret is at 67.
                 f.set(QStringLiteral("@x ") + QString(60, QLatin1Char('a')), 63);
                 f.insert({user(7, QStringLiteral("Bo"))});
             },
             QStringLiteral("@x ") + QString(60, QLatin1Char('a')) + QStringLiteral("@Bo "), 67, {{63, 66}}, 0},
        Case{"lookBackSkipsAMentionsOwnAt",
             [](Field &f) {
                 abcAlicia(f);
                 // Looking back from 11 meets the '@' at 3, but that one belongs to the first
                 // mention. Replacing from there would destroy it, so the second is added behind
                 // it, from 11 to 15.
                 f.insert({user(8, QStringLiteral("Bob"))});
             },
             QStringLiteral("abc@Alicia @Bob "), 16, {{3, 10}, {11, 15}}, 1},
        Case{"duplicateInsertsNothing",
             [](Field &f) {
                 abcAlicia(f);
                 f.type(QStringLiteral("@"));
                 f.type(QStringLiteral("Al"));
                 // This user is already mentioned, so the text stays as typed, with the "@Al"
                 // still in it.
                 f.insert({user(7, QStringLiteral("Alicia"))});
             },
             QStringLiteral("abc@Alicia @Al"), 14, {{3, 10}}, 2},
        Case{"backspaceAfterMention",
             [](Field &f) {
                 abcAlicia(f);
                 // The key removes only the blank at 10, yet the mention in front of it goes as a
                 // whole, leaving "abc".
                 f.backspace();
             },
             QStringLiteral("abc"), 3, {}, 1},
        Case{"backspaceInFirstOfTwo",
             [](Field &f) {
                 abcAlicia(f);
                 f.insert({user(8, QStringLiteral("Bob"))}, true);
                 f.type(QStringLiteral("x"));
                 f.moveTo(10);
                 // The unit at 9 lies inside the first mention, so that mention goes together with
                 // its blank, 8 units in all. The second moves by the same 8, from 11 to 15 down
                 // to 3 to 7.
                 f.backspace();
             },
             QStringLiteral("abc@Bob x"), 3, {{3, 7}}, 1},
        Case{"typingBeforeShifts",
             [](Field &f) {
                 abcAlicia(f);
                 f.moveTo(0);
                 // Three units are added ahead of the mention, so both ends of its range move from
                 // 3 and 10 to 6 and 13.
                 f.type(QStringLiteral("ok "));
             },
             QStringLiteral("ok abc@Alicia "), 3, {{6, 13}}, 1},
        Case{"clearing",
             [](Field &f) {
                 abcAlicia(f);
                 f.c.clear();
                 // clear() is called on the controller itself and not through show(), so the frame
                 // has to be passed by hand.
                 f.c.runPostFrame();
             },
             QString(), 0, {}, 1},
        Case{"rightArrowFromStart", [](Field &f) { abcAlicia(f); f.moveTo(3); f.moveTo(4); }, QStringLiteral("abc@Alicia "), 10, {{3, 10}}, 1},
        Case{"leftArrowFromEnd", [](Field &f) { abcAlicia(f); f.moveTo(10); f.moveTo(9); }, QStringLiteral("abc@Alicia "), 3, {{3, 10}}, 1},
        Case{"twoCharacterMentionRight",
             [](Field &f) {
                 // A caret that lands inside a mention is sent to the farther edge: in the range 3
                 // to 10, position 4 goes to 10, while 9 and 8 go to 3. This makes one arrow key
                 // press cross the whole mention.
                 f.insert({user(9, QStringLiteral("X"))}, true);
                 f.moveTo(0);
                 f.moveTo(1);
             },
             QStringLiteral("@X "), 2, {{0, 2}}, 0},
        Case{"twoCharacterMentionLeft",
             [](Field &f) {
                 // In the range 0 to 2 the only inner position, 1, is equally far from both edges.
                 // The tie goes to the end, so the step to the left comes back to 2.
                 f.insert({user(9, QStringLiteral("X"))}, true);
                 f.moveTo(2);
                 f.moveTo(1);
             },
             QStringLiteral("@X "), 2, {{0, 2}}, 0},
        Case{"clickInsideLandsOnFartherEdge", [](Field &f) { abcAlicia(f); f.moveTo(8); }, QStringLiteral("abc@Alicia "), 3, {{3, 10}}, 1},
        Case{"nameWithLineBreaksStaysOnOneLine",
             [](Field &f) { f.insert({user(5, QStringLiteral("<b>A\nB</b>"))}, true); },
             QStringLiteral("@<b>A B</b> "), 12, {{0, 11}}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MentionInput, SelectingAllMovesNothing)
{
    Field f;
    abcAlicia(f);
    // The selection runs from 0 to 11 and the two -1 values mean no composing. A real selection
    // must keep both of its ends, unlike a bare caret.
    f.show(TextEditingValue{f.c.text(), 0, 11, -1, -1});
    EXPECT_EQ(f.c.value().selectionBase, 0);
    EXPECT_EQ(f.c.value().selectionExtent, 11);
}

TEST(MentionInput, SearchFollowsTheCaretUntilInserted)
{
    Field f;
    f.set(QStringLiteral("hi "), 3);
    f.type(QStringLiteral("@"));
    f.type(QStringLiteral("B"));
    f.type(QStringLiteral("o"));
    // The '@' itself starts a search with an empty keyword, and each further letter searches again
    // with all that follows the sign.
    EXPECT_EQ(f.searches, (QStringList{QString(), QStringLiteral("B"), QStringLiteral("Bo")}));
    f.insert({user(8, QStringLiteral("Bob"))});
    EXPECT_FALSE(f.c.atIndex.has_value());
    f.type(QStringLiteral("x"));
    // Still three: after the insertion there is no open '@', so typing on searches for nothing.
    EXPECT_EQ(f.searches.size(), 3);
}

TEST(MentionInput, DeletingTheAtEndsTheSearch)
{
    Field f;
    f.set(QStringLiteral("hi "), 3);
    f.type(QStringLiteral("@"));
    f.backspace();
    // Erasing the sign closes the search as well as firing onAtRemoved, so later typing is not
    // taken for a keyword.
    EXPECT_FALSE(f.c.atIndex.has_value());
    EXPECT_EQ(f.removed, 1);
}

TEST(MentionInput, MentionsAreColouredExceptWhileComposing)
{
    Field f;
    abcAlicia(f);
    EXPECT_EQ(f.runs, (QList<TextSpanRun>{{0, 3, TextSpanRun::Kind::plain},
                                          {3, 10, TextSpanRun::Kind::mention},
                                          {10, 11, TextSpanRun::Kind::plain}}));
    TextEditingValue composing = f.c.value();
    // Start and end are the same, so the composing range is empty, yet it is enough to switch the
    // colouring off. The text does not change here, so the runs are rebuilt on a change of the
    // composing range alone.
    composing.composingStart = 11;
    composing.composingEnd = 11;
    f.show(composing);
    for (const TextSpanRun &run : f.runs)
        EXPECT_NE(run.kind, TextSpanRun::Kind::mention);
}

TEST(MentionInput, MentionListKeepsOrderAndDropsStaleRanges)
{
    Field f;
    EXPECT_FALSE(f.c.mentionUsersInfos(QString()).has_value());
    f.set(QStringLiteral("to "), 3);
    fendal::UserModel everyone;
    everyone.userId = -1;
    everyone.nickName = QStringLiteral("All");
    // Two users go in with one call, in list order: the first covers 3 to 7 and the second 8 to
    // 12, each followed by a blank.
    f.insert({user(8, QStringLiteral("Bob")), everyone}, true);
    const QString text = f.c.text();
    ASSERT_EQ(text, QStringLiteral("to @Bob @All "));
    const std::optional<QString> list = f.c.mentionUsersInfos(text);
    ASSERT_TRUE(list.has_value());
    // The list is JSON inside JSON: an array of strings, each of which holds an object as text.
    // That is why every item is parsed a second time.
    const QJsonArray items = QJsonDocument::fromJson(list->toUtf8()).array();
    ASSERT_EQ(items.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(items.at(0).toString().toUtf8()).object();
    // The user's id is written as a string, while start and end are numbers. The ends are the same
    // half-open ones as in the controller.
    EXPECT_EQ(first, (QJsonObject{{QStringLiteral("start"), 3}, {QStringLiteral("end"), 7},
                                  {QStringLiteral("userId"), QStringLiteral("8")}, {QStringLiteral("name"), QStringLiteral("Bob")}}));
    EXPECT_EQ(QJsonDocument::fromJson(items.at(1).toString().toUtf8()).object().value(QStringLiteral("userId")).toString(),
              QStringLiteral("-1"));

    // A mention whose text was changed behind the controller's back is no mention any more.
    EXPECT_EQ(QJsonDocument::fromJson(f.c.mentionUsersInfos(QStringLiteral("to @Bub @All ")).value().toUtf8()).array().size(), 1);
    // The stored ranges lie beyond the end of this two-unit text, so they must be left out without
    // being read. With no mention left there is no list at all, not an empty array.
    EXPECT_FALSE(f.c.mentionUsersInfos(QStringLiteral("👍")).has_value());
}

// Builds the stored form, with each object turned into a string of its own. Values that are not
// objects pass through unchanged, which lets a case plant a broken item.
QString infos(const QList<QJsonValue> &items)
{
    QJsonArray array;
    for (const QJsonValue &item : items)
        array.append(item.isObject() ? QJsonValue(QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact)))
                                     : item);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonObject mentionEntry(int start, int end, const QString &id = QStringLiteral("8"), const QString &name = QStringLiteral("Bob"))
{
    return {{QStringLiteral("start"), start}, {QStringLiteral("end"), end}, {QStringLiteral("userId"), id}, {QStringLiteral("name"), name}};
}

struct EditCase {
    const char *name;
    QString usersInfos;
    QList<std::pair<int, int>> ranges;
};

class EditMessageTest : public ::testing::TestWithParam<EditCase> {};

// Loading a message replaces both text and mentions. The change of text also reaches the listener
// that shifts ranges, so the test starts with an old mention in place to show that it does not
// leak into the result.
TEST_P(EditMessageTest, LoadsTheMessagesOwnMentions)
{
    Field f;
    // Left over from before: neither shifted into nor kept with the message.
    f.set(QStringLiteral("typed @Zed "), 11);
    // In "typed @Zed " the sign stands at 6 and the name ends at 10, so this is a valid range that
    // would survive if it were not discarded.
    f.c.atFriends = {AtFriendRange{user(3, QStringLiteral("Zed")), 6, 10}};
    const auto message = fendal::MessageModel::create(
        QStringLiteral("m1"), fendal::MessageFields{.text = QStringLiteral("hi @Bob and @Al"), .usersInfos = GetParam().usersInfos});
    f.c.setupByEditMessage(*message);
    f.c.runPostFrame();
    EXPECT_EQ(f.c.text(), QStringLiteral("hi @Bob and @Al"));
    EXPECT_EQ(f.ranges(), GetParam().ranges);
}

// The message text has 15 units, with mentions at 3 to 7 and 12 to 15. Bad ranges are dropped:
// negative, reversed, ending at 40, or starting at 5 inside the previous one. An item that cannot
// be parsed ends the reading: what came before it is kept, and the valid entry after it is not
// loaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditMessageTest,
    ::testing::Values(EditCase{"two", infos({mentionEntry(3, 7), mentionEntry(12, 15, QStringLiteral("9"), QStringLiteral("Al"))}), {{3, 7}, {12, 15}}},
                      EditCase{"notJson", QStringLiteral("[{"), {}},
                      EditCase{"notAnArray", QStringLiteral("{\"start\":3}"), {}},
                      EditCase{"negative", infos({mentionEntry(-1, 7)}), {}},
                      EditCase{"reversed", infos({mentionEntry(7, 3)}), {}},
                      EditCase{"pastTheEnd", infos({mentionEntry(12, 40)}), {}},
                      EditCase{"overlapping", infos({mentionEntry(3, 7), mentionEntry(5, 9)}), {{3, 7}}},
                      EditCase{"badItemEndsParsing", infos({mentionEntry(3, 7), QJsonValue(QStringLiteral("x{")), mentionEntry(12, 15)}), {{3, 7}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvi
