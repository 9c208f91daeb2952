// The emoji picker of the reaction dialogs: recent emoji from the stored preference, the smileys,
// the search by name over the whole set and the mark of the user's own reaction.
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "util/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

using namespace quorvi;

// Builds the value of the recent-emoji preference from a plain list. Counters fall from the list's
// size to 1, so three emoji get 3, 2 and 1 and the first one given counts as the most used.
QString recentJson(const QStringList &emoji)
{
    QJsonArray entries;
    for (qsizetype i = 0; i < emoji.size(); ++i) {
        entries.append(QJsonObject{
            {QStringLiteral("emoji"), QJsonObject{{QStringLiteral("emoji"), emoji.at(i)},
                                                  {QStringLiteral("name"), QStringLiteral("x")},
                                                  {QStringLiteral("hasSkinTone"), false}}},
            {QStringLiteral("counter"), int(emoji.size() - i)}});
    }
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

class EmojiPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testkit::await(fendal::Storage::getInstance());
        // An entry left by an earlier test would add a "Recently used" section, so the key is
        // removed before the test as well as after it.
        fendal::Storage::remove(EmojiPickerWidget::kRecentKey);
        engine = std::make_unique<AppEngine>(WindowContext::Role::main);
        engine->translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    }
    void TearDown() override
    {
        // The picker goes before the engine whose translations it was built with. This reset also
        // ends its tap callback before `tapped` is destroyed, as `tapped` is declared last and so
        // is destroyed first.
        picker.reset();
        fendal::Storage::remove(EmojiPickerWidget::kRecentKey);
        engine.reset();
    }

    // The picker, loaded (its pause over) and shown at the reaction dialog's size.
    EmojiPickerWidget &make(const QString &selected = {})
    {
        picker = std::make_unique<EmojiPickerWidget>([this](const QString &e) { tapped << e; }, selected,
                                                     engine->translations());
        picker->resize(300, 400);
        picker->show();
        EXPECT_TRUE(picker->isLoading());
        EXPECT_TRUE(picker->spinner()->isVisible());
        // The clock is manual, so the picker stays in its loading state until this line moves the
        // time. That makes the checks before and after it independent of the machine's speed.
        clock.advanceMs(EmojiPickerWidget::kLoadPauseMs);
        EXPECT_FALSE(picker->isLoading());
        EXPECT_FALSE(picker->spinner()->isVisible());
        return *picker;
    }
    QString tr(const QString &key) const { return engine->translations().tr(key); }
    QStringList headings() const
    {
        QStringList out;
        for (const EmojiPickerGrid::Section &s : picker->grid()->sections())
            out << s.heading;
        return out;
    }
    // Sends press and release straight to the widget, with `at` in its own coordinates. No window
    // system hit test takes part, so a cell can be clicked wherever it lies.
    void click(QWidget *w, QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(w, &release);
    }

    fendal::ManualClock clock;
    std::unique_ptr<AppEngine> engine;
    std::unique_ptr<EmojiPickerWidget> picker;
    QStringList tapped;
};

TEST_F(EmojiPickerTest, WithoutRecentEmojiOnlyTheSmileysShowAndATapReportsTheEmoji)
{
    EmojiPickerWidget &p = make();
    EXPECT_TRUE(p.recentEmojis().isEmpty());
    EXPECT_EQ(headings(), QStringList{tr(QStringLiteral("All emoticons"))});
    // With no recent emoji, the single section holds exactly the first category, so the count is
    // compared with the set itself and not with a fixed number.
    EXPECT_EQ(p.shownEmojis().size(), EmojiSet::emojiCount(EmojiSet::firstCategory()));
    EXPECT_EQ(p.shownEmojis().first().emoji, QStringLiteral("😀"));
    EXPECT_EQ(p.searchField()->placeholderText(), tr(QStringLiteral("search")));
    EXPECT_EQ(p.searchField()->parentWidget()->height(), EmojiPickerWidget::kSearchHeight);

    // Eight columns of 25 x 25 cells; no mark outside search results.
    EmojiPickerGrid &grid = *p.grid();
    EXPECT_EQ(grid.cellRect(0, 0).size(), QSize(25, 25));
    // Cell 8 is the first of the second row, one cell height lower, while cell 7 still lies in the
    // first row at 7 * 25 = 175 pixels. Together the two checks pin eight columns.
    EXPECT_EQ(grid.cellRect(0, 8).top(), grid.cellRect(0, 0).top() + 25);
    EXPECT_EQ(grid.cellRect(0, 7).left(), grid.cellRect(0, 0).left() + 7 * 25);
    click(&grid, grid.cellRect(0, 1).center());
    // Comparing the whole list also shows that one click reports one emoji, not one for the press
    // and another for the release.
    EXPECT_EQ(tapped, QStringList{p.shownEmojis().at(1).emoji.toString()});
}

TEST_F(EmojiPickerTest, RecentEmojiComeFromTheStoredPreferenceLeastUsedFirstAtMost28)
{
    QStringList stored;
    // Thirty entries are two more than the picker keeps. Their counters run from 30 down to 1, so
    // the last two, with counters 2 and 1, must drop out.
    for (int i = 0; i < 30; ++i)
        stored << EmojiSet::emojiAt(1, i).emoji.toString();
    fendal::Storage::putString(EmojiPickerWidget::kRecentKey, recentJson(stored));
    // The selected emoji is the one with counter 30. It ends up in the last recent cell, index 27
    // of section 0, which is the cell asked about at the end of the test.
    EmojiPickerWidget &p = make(stored.first());
    ASSERT_EQ(p.recentEmojis().size(), 28);
    // The 28 kept entries run from the lowest counter to the highest: `stored.at(27)` with counter
    // 3 comes first and `stored.at(0)` with 30 last.
    EXPECT_EQ(p.recentEmojis().first().emoji, stored.at(27));
    EXPECT_EQ(p.recentEmojis().last().emoji, stored.at(0));
    EXPECT_EQ(headings(), (QStringList{tr(QStringLiteral("Recently used")), tr(QStringLiteral("All emoticons"))}));
    // The own reaction is not marked outside search results.
    EXPECT_FALSE(p.grid()->isMarked(0, 27));
}

// A null string, text that is no JSON and an object in place of the array each give an empty list.
// In the mixed array the bare number, the string and the numeric emoji drop out. The two left are
// ordered by counter, 1 before 3, and 👍 is kept although it has no name.
TEST(EmojiPickerRecent, AStoredValueOfAnotherShapeIsIgnored)
{
    EXPECT_TRUE(EmojiPickerWidget::readRecent(QString()).isEmpty());
    EXPECT_TRUE(EmojiPickerWidget::readRecent(QStringLiteral("not json")).isEmpty());
    EXPECT_TRUE(EmojiPickerWidget::readRecent(QStringLiteral(R"({"emoji":"😀"})")).isEmpty());
    // Entries of another shape are left out, the others kept.
    EXPECT_EQ(EmojiPickerWidget::readRecent(QStringLiteral(R"([1, {"emoji":"😀"}, {"emoji":{"emoji":5}},
        {"emoji":{"emoji":"😂","name":"face with tears of joy","hasSkinTone":false},"counter":3},
        {"emoji":{"emoji":"👍"},"counter":1}])")),
              (QStringList{QStringLiteral("👍"), QStringLiteral("😂")}));
}

TEST_F(EmojiPickerTest, SearchFindsByNameInAnyCaseOverEveryCategoryAndMarksTheOwnReaction)
{
    const QString thumbs = QStringLiteral("👍");
    EmojiPickerWidget &p = make(QStringLiteral("😀"));
    p.searchField()->setText(QStringLiteral("GRIN"));
    // Copied by value, because the next search replaces what the picker shows.
    const QList<Emoji> upper = p.shownEmojis();
    p.searchField()->setText(QStringLiteral("grin"));
    ASSERT_FALSE(p.shownEmojis().isEmpty());
    EXPECT_EQ(p.shownEmojis().size(), upper.size());
    for (qsizetype i = 0; i < upper.size(); ++i)
        EXPECT_EQ(p.shownEmojis().at(i).emoji, upper.at(i).emoji);
    for (const Emoji &e : p.shownEmojis())
        EXPECT_TRUE(e.name.toString().toLower().contains(QStringLiteral("grin")));

    // One grid without headings, 32 x 32 cells, the own reaction marked.
    EmojiPickerGrid &grid = *p.grid();
    ASSERT_EQ(grid.sections().size(), 1);
    EXPECT_TRUE(grid.sections().first().heading.isEmpty());
    EXPECT_EQ(grid.cellRect(0, 0).size(), QSize(32, 32));
    // Counts the marked cells over all results, so a second mark on another emoji fails the test
    // just as a missing one does.
    int marked = 0;
    for (int i = 0; i < p.shownEmojis().size(); ++i) {
        if (grid.isMarked(0, i)) {
            ++marked;
            EXPECT_EQ(p.shownEmojis().at(i).emoji, QStringLiteral("😀"));
        }
    }
    EXPECT_EQ(marked, 1);

    // Beyond the smileys: the whole set is searched.
    p.searchField()->setText(QStringLiteral("thumbs up"));
    // `first()` must not be called on an empty list, so the test stops here if the search found
    // nothing.
    ASSERT_FALSE(p.shownEmojis().isEmpty());
    EXPECT_EQ(p.shownEmojis().first().emoji, thumbs);

    // Nothing found: the picture and the text instead of a grid.
    p.searchField()->setText(QStringLiteral("zzqqxx"));
    EXPECT_TRUE(p.shownEmojis().isEmpty());
    EXPECT_TRUE(grid.showsEmptyResult());
    EXPECT_EQ(grid.emptyText(), tr(QStringLiteral("no_search_result")));

    // Clearing the field shows the smileys again.
    p.searchField()->clear();
    EXPECT_FALSE(grid.showsEmptyResult());
    // Without recent emoji, the cleared field shows the same number of emoji as the full list
    // behind the picker.
    EXPECT_EQ(p.shownEmojis().size(), p.allEmojis().size());
    EXPECT_EQ(headings(), QStringList{tr(QStringLiteral("All emoticons"))});
}

} // namespace
