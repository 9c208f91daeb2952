/*
 * Checks keyword highlighting in LightText from the split of a string, through the ranges that are
 * drawn, to the text left after cutting, and then the behaviour of settings rows and empty pages.
 * The split and the drawing are tested apart because the split keeps empty pieces that drawing
 * leaves out. The row tests fix who owns the state: a switch changes itself and reports it, while
 * its owner can set the value back without being called again.
 */
#include "i18n/translations.h"
#include "im_widgets/light_text.h"
#include "im_widgets/settings_items.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvi;
using Piece = LightText::Piece;

namespace {

struct PiecesCase {
    const char *name;
    QString text;
    QString keyword;
    // Plain and matching pieces alternate and the list begins and ends with a plain one, empty if
    // need be, so n matches give 2n + 1 pieces.
    QList<Piece> pieces;
};

class LightTextPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(LightTextPieces, OneScanLeftmostNonOverlappingCaseSensitive)
{
    EXPECT_EQ(LightText::pieces(GetParam().text, GetParam().keyword), GetParam().pieces);
}

// In "aaa" the match at 0 uses up two characters and the search goes on behind it, so the possible
// match at 1 is not reported and "a" remains. An empty keyword matches nothing and leaves the text
// as a single piece.
INSTANTIATE_TEST_SUITE_P(
    Texts, LightTextPieces,
    ::testing::Values(
        PiecesCase{"twice", "abab", "ab", {{"", false}, {"ab", true}, {"", false}, {"ab", true}, {"", false}}},
        PiecesCase{"overlapping", "aaa", "aa", {{"", false}, {"aa", true}, {"a", false}}},
        PiecesCase{"middle", "Tom & Jerry", "&", {{"Tom ", false}, {"&", true}, {" Jerry", false}}},
        PiecesCase{"other_case", "Alice", "alice", {{"Alice", false}}},
        PiecesCase{"longer_keyword", "ab", "abc", {{"ab", false}}},
        PiecesCase{"empty_keyword", "abc", "", {{"abc", false}}},
        PiecesCase{"chinese", "张三和张三丰", "张三", {{"", false}, {"张三", true}, {"和", false}, {"张三", true}, {"丰", false}}}),
    [](const auto &info) { return std::string(info.param.name); });

// What the painting draws: each range of the shown text and whether it is in the highlight style.
struct DrawnCase {
    const char *name;
    QString text;
    QString keyword;
    // Positions count from the start of the shown text; together the ranges cover it without gaps.
    QList<std::tuple<int, int, bool>> ranges;   // start, length, highlighted
};

class LightTextDrawn : public ::testing::TestWithParam<DrawnCase> {};

TEST_P(LightTextDrawn, EveryPieceOfTheSplitIsDrawnInItsStyle)
{
    QTextCharFormat normal, highlight;
    normal.setForeground(Qt::white);
    highlight.setForeground(QColor(0x9D, 0x6F, 0xFF));
    LightText view(GetParam().text, GetParam().keyword, normal, highlight);
    // The ranges depend on the layout, so the view gets its size first, with enough width for
    // these short texts to be shown whole.
    view.resize(600, 40);
    QList<std::tuple<int, int, bool>> drawn;
    // A range counts as highlighted by its foreground colour alone, so the two formats must have
    // different colours or every range would pass as a match.
    for (const QTextLayout::FormatRange &range : view.drawnRanges())
        drawn.append({range.start, range.length, range.format.foreground().color() == highlight.foreground().color()});
    EXPECT_EQ(drawn, GetParam().ranges);
}

// Empty pieces draw nothing: "abab" splits into five pieces but yields two ranges. "Alice Smith"
// has 11 characters, 3 highlighted and the other 8 plain.
INSTANTIATE_TEST_SUITE_P(
    Texts, LightTextDrawn,
    ::testing::Values(DrawnCase{"starts_with_keyword", "Alice Smith", "Ali", {{0, 3, true}, {3, 8, false}}},
                      DrawnCase{"side_by_side", "abab", "ab", {{0, 2, true}, {2, 2, true}}},
                      DrawnCase{"other_case", "xAx", "a", {{0, 3, false}}},
                      DrawnCase{"no_match", "Bob", "Ali", {{0, 3, false}}},
                      DrawnCase{"ends_with_keyword", "Tom & Jerry", "Jerry", {{0, 6, false}, {6, 5, true}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LightText, ShowsMarkupAsWrittenAndCutsWithAnEllipsis)
{
    QTextCharFormat normal, highlight;
    highlight.setForeground(QColor(0x9D, 0x6F, 0xFF));
    LightText name(QStringLiteral("<b>Bob</b> &amp; co"), QStringLiteral("Bob"), normal, highlight);
    name.resize(600, 40);
    EXPECT_EQ(name.shownText(), QStringLiteral("<b>Bob</b> &amp; co"));

    // 40 times 8 characters is 320, far more than a line of 120 pixels can hold, so both views
    // below have to cut.
    const QString longText = QStringLiteral("keyword ").repeated(40);
    LightText cut(longText, QStringLiteral("keyword"), normal, highlight, 1, LightText::Overflow::ellipsis);
    cut.resize(120, 20);
    const QString shown = cut.shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LT(shown.size(), longText.size());
    // The cut text asks for the same height as a single short word, which shows that it is held to
    // one line.
    EXPECT_EQ(cut.heightForWidth(120), LightText(QStringLiteral("keyword"), {}, normal, highlight).heightForWidth(120));

    LightText clipped(longText, QStringLiteral("keyword"), normal, highlight, 2, LightText::Overflow::clip);
    clipped.resize(120, 20);
    EXPECT_FALSE(clipped.shownText().endsWith(QChar(0x2026)));
    // Clipping adds no character of its own, so what is shown is an exact beginning of the text.
    EXPECT_TRUE(longText.startsWith(clipped.shownText()));
}

TEST(CommonSettingsItem, TheSwitchShowsTheNewValueCallsBackAndTheOwnerRevertsIt)
{
    QList<bool> heard;
    bool shownWhenCalled = false;
    // The callback needs the row, which does not exist yet while its own constructor is being
    // called; the pointer is filled in before the click.
    CommonSettingsItem *item = nullptr;
    CommonSettingsItem row(QStringLiteral("Block"), {}, false, [&](bool v) {
        heard << v;
        shownWhenCalled = item->switchButton()->isChecked();
    });
    item = &row;
    row.resize(400, 64);
    row.show();
    EXPECT_EQ(row.height(), 64);
    QTest::mouseClick(row.switchButton(), Qt::LeftButton);
    EXPECT_EQ(heard, QList<bool>{true});
    // The switch has already changed when the callback runs, so an owner that reads it there sees
    // the new value.
    EXPECT_TRUE(shownWhenCalled);
    EXPECT_TRUE(row.value());

    // The server refused: the owner rebuilds with the old value; no second callback.
    row.setValue(false);
    EXPECT_FALSE(row.switchButton()->isChecked());
    EXPECT_FALSE(row.value());
    // Still one entry: setting the value from outside does not call back, otherwise an owner
    // reverting a refused change would trigger another one.
    EXPECT_EQ(heard.size(), 1);
    // Its title is plain text.
    EXPECT_EQ(row.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(CommonSingleChooseItem, MarkOnlyWhenChosenAndATapCallsBack)
{
    int taps = 0;
    CommonSingleChooseItem chosen(true, QStringLiteral("English"), [&] { ++taps; });
    CommonSingleChooseItem other(false, QStringLiteral("Русский"), [&] { ++taps; });
    chosen.resize(400, 64);
    chosen.show();
    ASSERT_NE(chosen.mark(), nullptr);
    EXPECT_TRUE(chosen.mark()->isVisible());
    // An unchosen row has no mark at all, not a hidden one, so callers must check for null.
    EXPECT_EQ(other.mark(), nullptr);
    QTest::mouseClick(&chosen, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(taps, 1);
    // The row does not move its own mark.
    EXPECT_TRUE(chosen.isChosen());
}

TEST(EmptyPages, PictureAndTheSavedPhrasesText)
{
    Translations translations;
    translations.installBuiltIn();
    // Built without a parent, so the test has to delete the page itself.
    std::unique_ptr<QWidget> plain(emptyPage());
    EXPECT_EQ(plain->findChild<QLabel *>(QStringLiteral("emptyPageText")), nullptr);
    std::unique_ptr<QWidget> phrases(emptyPageUsefull(translations));
    auto *text = phrases->findChild<QLabel *>(QStringLiteral("emptyPageText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), translations.tr(QStringLiteral("Add frequently used phrases for quick replies")));
}

} // namespace
