/*
 * Checks the conversions between shortcut texts, key events and sets of logical keys, and the
 * comparisons made on those sets. A stored text is parsed into a KeySet, a key press becomes a
 * LogicalKey, and the two meet in a comparison that ignores which side a modifier is on. Key
 * events pass through a mapping in which Ctrl stands for Command and Super for Control, so a set
 * has two written forms: one that matches the stored text and one that names the keys as they are
 * pressed here.
 */
#include "utils/shortcut_handler.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

LogicalKey key(char c) { return LogicalKey::character(QLatin1Char(c)); }

TEST(ShortcutHandler, ParsesAndWritesShortcutTexts)
{
    const KeySet parsed = ShortcutHandler::parseShortcutString(QStringLiteral("Cmd+Shift+A"));
    EXPECT_EQ(parsed, (KeySet{LogicalKey::meta(), LogicalKey::shift(), key('a')}));
    // The letter comes after the modifiers and is held in lower case (0x61 is 'a'), although the
    // text has and writes back a capital A.
    EXPECT_EQ(parsed.last().keyId, 0x61u);
    EXPECT_EQ(ShortcutHandler::shortcutText(parsed), QStringLiteral("Cmd+Shift+A"));

    const KeySet digit = ShortcutHandler::parseShortcutString(QStringLiteral("ctrl+1"));
    EXPECT_EQ(digit, (KeySet{LogicalKey::control(), key('1')}));
    EXPECT_EQ(digit.last().keyId, 0x31u);
    // F5 is neither a modifier name nor a single character, so it is dropped without an error and
    // Ctrl remains alone.
    EXPECT_EQ(ShortcutHandler::parseShortcutString(QStringLiteral("Ctrl+F5")), KeySet{LogicalKey::control()});
    // "win" is another name for the meta key, the repeated alt is kept once, and the empty part
    // between the two plus signs is skipped.
    EXPECT_EQ(ShortcutHandler::parseShortcutString(QStringLiteral("win+alt+alt++x")),
              (KeySet{LogicalKey::meta(), LogicalKey::alt(), key('x')}));
    // The side of a modifier is not written out.
    EXPECT_EQ(ShortcutHandler::shortcutText({LogicalKey::controlLeft(), LogicalKey::altRight(), LogicalKey::metaLeft(), key('7')}),
              QStringLiteral("Ctrl+Alt+Cmd+7"));
}

struct SetCase {
    const char *name;
    KeySet keys;
    bool conflict;
};

class SystemConflict : public ::testing::TestWithParam<SetCase> {};

TEST_P(SystemConflict, MatchesTheReservedTableExactly)
{
    // The cases show that order and side do not matter (q before the right meta key still
    // matches), but the number of keys does: adding Shift to the reserved meta+C frees it.
    // Control+C is free too, as the table is written with the meta key.
    EXPECT_EQ(ShortcutHandler::hasSystemConflict(GetParam().keys), GetParam().conflict);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemConflict,
                         ::testing::Values(SetCase{"left_meta_c", {LogicalKey::metaLeft(), key('c')}, true},
                                           SetCase{"q_right_meta", {key('q'), LogicalKey::metaRight()}, true},
                                           SetCase{"meta_h", {LogicalKey::meta(), key('h')}, true},
                                           SetCase{"three_keys", {LogicalKey::metaLeft(), LogicalKey::shiftLeft(), key('c')}, false},
                                           SetCase{"meta_b", {LogicalKey::meta(), key('b')}, false},
                                           SetCase{"control_c", {LogicalKey::control(), key('c')}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ShortcutHandler, ComparesSetsWhateverSideAModifierIsOn)
{
    EXPECT_TRUE(ShortcutHandler::areShortcutSetsEqual({LogicalKey::shiftLeft(), LogicalKey::metaLeft(), key('k')},
                                                      {LogicalKey::meta(), LogicalKey::shift(), key('k')}));
    // Containing the other set is not enough; the extra Shift makes them differ.
    EXPECT_FALSE(ShortcutHandler::areShortcutSetsEqual({LogicalKey::meta(), key('k')},
                                                       {LogicalKey::meta(), LogicalKey::shift(), key('k')}));
    // Left and right Control both become the plain one, so three keys shrink to two.
    EXPECT_EQ(ShortcutHandler::normalizeKeys({LogicalKey::controlLeft(), LogicalKey::controlRight(), key('k')}),
              (KeySet{LogicalKey::control(), key('k')}));
    // These sizes pin the tables: adding or removing an entry means changing the count here.
    EXPECT_EQ(ShortcutHandler::macSystemShortcuts().size(), 24);
    EXPECT_EQ(ShortcutHandler::modifierKeys().size(), 12);
}

TEST(ShortcutHandler, OnlyLettersAndDigitsCountAsSuchKeys)
{
    EXPECT_FALSE(ShortcutHandler::hasLetterOrDigitKey(ShortcutHandler::modifierKeys()));
    EXPECT_TRUE(ShortcutHandler::hasLetterOrDigitKey({LogicalKey::control(), key('9')}));
    // A function key also yields a logical key, but one that must not count as a letter or digit.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    EXPECT_FALSE(ShortcutHandler::hasLetterOrDigitKey({LogicalKey::fromKeyEvent(f5)}));
}

TEST(ShortcutHandler, KeyPressesBecomeLogicalKeys)
{
    // The held Ctrl does not change the result: each event stands for the key pressed, and
    // modifiers arrive as events of their own.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
    EXPECT_EQ(LogicalKey::fromKeyEvent(letter), key('k'));
    // No native codes are passed, so the side is unknown and the plain Shift is expected.
    QKeyEvent plainShift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(LogicalKey::fromKeyEvent(plainShift), LogicalKey::shift());
}

// Ctrl is the Mac's Command key here (its side kept) and Super the Mac's Control.
TEST(ShortcutHandler, CtrlReadsAsCommandAndSuperAsControl)
{
    // Qt reports Key_Control for both sides, so only the native codes (105 and 0xffe4 here, 37 and
    // 0xffe3 for the left key) can tell them apart.
    QKeyEvent rightControl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
    EXPECT_EQ(LogicalKey::fromKeyEvent(rightControl), LogicalKey::metaRight());
    QKeyEvent leftControl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0xffe3, 0);
    EXPECT_EQ(LogicalKey::fromKeyEvent(leftControl), LogicalKey::metaLeft());
    // Without native codes the mapping to Command still applies, just with no side.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(LogicalKey::fromKeyEvent(control), LogicalKey::meta());
    QKeyEvent super(QEvent::KeyPress, Qt::Key_Meta, Qt::MetaModifier, 133, 0xffeb, 0);
    EXPECT_EQ(LogicalKey::fromKeyEvent(super), LogicalKey::controlLeft());
    // Here the Qt key itself names the right side, so no native code is needed.
    QKeyEvent superRight(QEvent::KeyPress, Qt::Key_Super_R, Qt::MetaModifier);
    EXPECT_EQ(LogicalKey::fromKeyEvent(superRight), LogicalKey::controlRight());

    // Ctrl+V as pressed is a reserved set; a stored "Cmd+1" is pressed as Ctrl+1 and read "Ctrl+1".
    QKeyEvent v(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
    EXPECT_TRUE(ShortcutHandler::hasSystemConflict({LogicalKey::fromKeyEvent(leftControl), LogicalKey::fromKeyEvent(v)}));
    const KeySet stored = ShortcutHandler::parseShortcutString(QStringLiteral("Cmd+1"));
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"));
    // The stored set holds the plain meta key and the press gives the right one; they match
    // because sides are ignored.
    EXPECT_TRUE(ShortcutHandler::areShortcutSetsEqual(stored, {LogicalKey::fromKeyEvent(rightControl), LogicalKey::fromKeyEvent(one)}));
    EXPECT_EQ(ShortcutHandler::shortcutText(stored), QStringLiteral("Cmd+1"));
    // shortcutText() above returns the stored spelling, while displayText() names the key to
    // press: Cmd is shown as Ctrl and Control as Super.
    EXPECT_EQ(ShortcutHandler::displayText(stored), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(ShortcutHandler::displayText({LogicalKey::controlLeft(), LogicalKey::shift(), key('a')}), QStringLiteral("Super+Shift+A"));
}

} // namespace
