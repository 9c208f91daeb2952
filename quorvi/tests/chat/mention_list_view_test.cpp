/*
 * Checks the group chat's mention list: its size and place, scrolling, eliding, key and pointer
 * selection, and what Return inserts. showList() opens the pane and the list, then puts the test's
 * rows into the controller's filteredMembers, and the view follows from there. Highlight changes
 * are read back from the controller's selectIndex, where -1 means no row. Keys reach the list
 * either directly through handleKeyCode() or as events sent to the input field, and an accepted
 * key locks the list for 150 ms, so tests that send several keys have to move a manual clock.
 */
#include "input_box_fixture.h"

#include "features/chat/input/chat_at_list_controller.h"
#include "theme/styles.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace chattest {
namespace {

const QString kGroupChat = QStringLiteral("g-box");

// The uuid is derived from the id, so id 101 gets "uuid-101". Without a remark the field stays
// unset, which is different from an empty remark.
fendal::UserModel person(qint64 id, const QString &nickName, std::optional<QString> remark = std::nullopt)
{
    fendal::UserModel u;
    u.userId = id;
    u.userUUid = QStringLiteral("uuid-%1").arg(id);
    u.nickName = nickName;
    u.remark = std::move(remark);
    return u;
}

fendal::UserModel everyone(const QString &name)
{
    fendal::UserModel u;
    u.userId = ChatAtListController::kEveryoneId;
    u.nickName = name;
    return u;
}

// The group chat with its mention list shown and its rows set by the test.
class MentionListTest : public InputBoxTest {
protected:
    // The list has to be switched on before the host can be asked for it. The returned reference
    // is good until the list is hidden, because hiding destroys the view.
    PcChatAtListView &showList(QList<fendal::UserModel> rows)
    {
        showPane(kGroupChat, QStringLiteral("77"));
        pc->changeAtViewShowStatus(true);
        auto *host = view->findChild<PcChatAtListHost *>();
        EXPECT_NE(host, nullptr);
        PcChatAtListView *list = host->list();
        EXPECT_NE(list, nullptr);
        // The members the controller loads are replaced by the test's.
        testkit::settle(30);
        list->controller()->filteredMembers.assign(std::move(rows));
        testkit::settle(10);
        return *list;
    }
    // The count includes the "everyone" row: rows(6) is that row plus Member 1 to Member 5 with
    // ids 101 to 105. Even rows(0) yields one row, so an empty list is made with showList({}).
    QList<fendal::UserModel> rows(int n)
    {
        QList<fendal::UserModel> out{everyone(tr(QStringLiteral("all_persons")))};
        for (int i = 1; i < n; ++i)
            out << person(100 + i, QStringLiteral("Member %1").arg(i));
        return out;
    }
    int selected(PcChatAtListView &list) { return list.controller()->selectIndex.value(); }
};

TEST_F(MentionListTest, HeightFollowsTheRowsAndOnlyTheListTakesThePointer)
{
    // The expected heights fit 30 pixels plus 31 per row: 30 + 2 * 31 = 92 and 30 + 4 * 31 = 154.
    EXPECT_EQ(PcChatAtListView::panelHeight(0), 30);
    EXPECT_EQ(PcChatAtListView::panelHeight(2), 92);
    EXPECT_EQ(PcChatAtListView::panelHeight(4), 154);
    // Never more than four rows: the others scroll.
    EXPECT_EQ(PcChatAtListView::panelHeight(6), 154);
    EXPECT_EQ(PcChatAtListView::panelHeight(250), 154);

    PcChatAtListView &list = showList({});
    EXPECT_EQ(list.height(), 30);
    auto *host = view->findChild<PcChatAtListHost *>();
    // The rows change while the list is open, so the height has to follow the controller without
    // reopening the view.
    list.controller()->filteredMembers.assign(rows(2));
    testkit::settle(10);
    EXPECT_EQ(list.height(), 92);
    EXPECT_EQ(list.x(), PcChatAtListView::kLeft);
    // QRect::right() is the last pixel inside the rectangle, one less than x plus width, hence the
    // extra 1 in the margin; bottom() works the same way.
    EXPECT_EQ(host->width() - list.geometry().right() - 1, PcChatAtListView::kRight);
    EXPECT_EQ(host->height() - list.geometry().bottom() - 1, PcChatAtListView::kBottom);
    // A masked widget gets no mouse events outside its mask, so the pane under the rest of the
    // host stays clickable.
    EXPECT_EQ(host->mask(), QRegion(list.geometry()));
    list.controller()->filteredMembers.assign(rows(6));
    testkit::settle(10);
    EXPECT_EQ(list.height(), 154);
    EXPECT_GT(list.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list.rowText(0), tr(QStringLiteral("all_persons")));

    // Hiding ends the view and its controller.
    pc->changeAtViewShowStatus(false);
    testkit::settle(10);
    EXPECT_EQ(host->list(), nullptr);
    EXPECT_EQ(engine->registry().find<ChatAtListController>(), nullptr);
}

TEST_F(MentionListTest, ALargeGroupShowsFourRowsAboveTheInputAndScrollsTheRest)
{
    PcChatAtListView &list = showList(rows(250));
    EXPECT_EQ(list.height(), PcChatAtListView::panelHeight(4));
    EXPECT_EQ(list.viewport()->height(), PcChatAtListView::panelHeight(4) - 2 * PcChatAtListView::kVerticalSpace);
    // The scroll range is counted in pixels, not rows: the height of all 250 rows less the part
    // that is visible.
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 250 * PcChatAtListView::kRow - list.viewport()->height());
    // Its first row ("everyone") can be reached: inside the pane, above the input box.
    const QRect first(list.viewport()->mapTo(view.data(), list.rowRect(0).topLeft()), list.rowRect(0).size());
    EXPECT_TRUE(view->rect().contains(first));
    // Both rectangles are mapped into the pane's coordinates; otherwise their edges could not be
    // compared.
    const QRect input(box()->mapTo(view.data(), QPoint(0, 0)), box()->size());
    EXPECT_LE(first.bottom(), input.top());
    EXPECT_GE(first.top(), PcChatView::kTopBarHeight);
    EXPECT_EQ(list.rowAt(list.rowRect(0).center()), 0);
}

TEST_F(MentionListTest, HugeListsOfLongAndRightToLeftNamesKeepToTheirRows)
{
    QList<fendal::UserModel> members{everyone(tr(QStringLiteral("all_persons")))};
    const QString hebrew = QStringLiteral("\u05D0\u05D1\u05D2\u05D3 \u05D4\u05D5\u05D6 ").repeated(25).left(200);
    const QString arabic = QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A ").repeated(25).left(200);
    // Together with "everyone" this makes 5000 rows, indexes 0 to 4999. The remainder by 3 picks
    // the script, so rows 1, 2 and 3 checked below are Arabic, Latin and Hebrew, each cut to 200
    // characters.
    for (int i = 1; i < 5000; ++i) {
        const QString name = i % 3 == 0 ? hebrew : i % 3 == 1 ? arabic : QStringLiteral("Member %1 ").arg(i).repeated(40).left(200);
        members << person(100 + i, name);
    }
    PcChatAtListView &list = showList(members);
    EXPECT_EQ(list.height(), PcChatAtListView::panelHeight(4));
    for (int index : {1, 2, 3}) {
        const QString shown = list.shownRowText(index);
        EXPECT_EQ(list.rowText(index).size(), 200);
        // U+2026 is the ellipsis: the painted text is shortened to fit while rowText() keeps the
        // full name.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << index;
        EXPECT_LE(QFontMetrics(TextStyle{.fontSize = 14}.font(list.font())).horizontalAdvance(shown),
                  list.rowTextRect(index).width());
    }

    // Up from no highlight: the last member, scrolled into view.
    ASSERT_TRUE(list.handleKeyCode(PcChatAtListView::kKeyUp));
    EXPECT_EQ(selected(list), 4999);
    EXPECT_TRUE(list.viewport()->rect().contains(list.rowRect(4999)));
    // The pointer over a row of the scrolled list highlights that row, not the one that was there
    // before the scroll.
    list.verticalScrollBar()->setValue(2500 * PcChatAtListView::kRow + 7);
    const QPoint at(40, list.rowRect(2502).center().y());
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(list.viewport(), &move);
    EXPECT_EQ(selected(list), 2502);
    EXPECT_TRUE(list.rowRect(selected(list)).contains(at));
}

TEST_F(MentionListTest, AMemberWithARemarkShowsBothNames)
{
    PcChatAtListView &list = showList({everyone(QStringLiteral("All")), person(5, QStringLiteral("Bob"), QStringLiteral("Boss")),
                                       person(6, QStringLiteral("Eve <i>x</i>"))});
    // The remark comes first, then the nickname. Markup in a name is kept as literal text.
    EXPECT_EQ(list.rowText(1), QStringLiteral("Boss / Bob"));
    EXPECT_EQ(list.rowText(2), QStringLiteral("Eve <i>x</i>"));
}

// One key press: the highlight before it, the key code sent and the highlight expected after it.
// The name becomes the test's suffix, so it has to be unique and limited to letters, digits and
// underscores.
struct KeyCase {
    const char *name;
    int start;
    int keyCode;
    int expected;
};

class MentionKeyTest : public MentionListTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MentionKeyTest, ArrowsWrapAround)
{
    PcChatAtListView &list = showList(rows(6));
    // Setting the start row directly leaves one key to send, so the lock cannot affect the result.
    list.controller()->selectIndex.set(GetParam().start);
    EXPECT_TRUE(list.handleKeyCode(GetParam().keyCode));
    EXPECT_EQ(selected(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MentionKeyTest,
                         ::testing::Values(KeyCase{"down_from_none", -1, 125, 0}, KeyCase{"down_from_last", 5, 125, 0},
                                           KeyCase{"down_in_the_middle", 2, 125, 3}, KeyCase{"up_from_first", 0, 126, 5},
                                           KeyCase{"up_from_none", -1, 126, 5}, KeyCase{"up_in_the_middle", 3, 126, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MentionListTest, TheFieldHandsItsArrowsToTheListOncePerLockAndKeepsTheRowInView)
{
    PcChatAtListView &list = showList(rows(6));
    fendal::ManualClock clock;
    PCInputFormWidget *field = box()->field();
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hi @"), 4));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &up);
    EXPECT_EQ(selected(list), 5);
    EXPECT_EQ(text().text(), QStringLiteral("hi @"));
    // The last row is scrolled into view.
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());

    // A held key: its repeats inside 150 ms are dropped, the next one after moves.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(field, &repeat);
    clock.advanceMs(100);
    QCoreApplication::sendEvent(field, &repeat);
    EXPECT_EQ(selected(list), 5);
    // Now 160 ms after the first key. The repeat dropped at 100 ms did not restart the lock, or
    // this one, 60 ms later, would be dropped too.
    clock.advanceMs(60);
    QCoreApplication::sendEvent(field, &repeat);
    EXPECT_EQ(selected(list), 4);
    // Focus is demanded only if the window is active, since a test platform may not activate it.
    EXPECT_TRUE(box()->field()->hasFocus() || !field->isActiveWindow());
}

TEST_F(MentionListTest, ReturnOnEveryoneInsertsTheEveryoneMention)
{
    PcChatAtListView &list = showList(rows(3));
    fendal::ManualClock clock;
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hi @"), 4));
    // Index of the "@" in "hi @", set by hand because the text is assigned rather than typed.
    text().atIndex = 3;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(box()->field(), &down);
    EXPECT_EQ(selected(list), 0);
    // Passes the lock started by the Down key; without this step the Return would be ignored.
    clock.advanceMs(160);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box()->field(), &enter);
    testkit::settle(20);
    EXPECT_FALSE(pc->isShowAtList.value());
    const QString name = tr(QStringLiteral("all_persons"));
    EXPECT_TRUE(text().text().startsWith(QStringLiteral("hi @") + name)) << text().text().toStdString();
    ASSERT_EQ(text().atFriends.size(), 1);
    EXPECT_EQ(text().atFriends.first().friendUser.userId, ChatAtListController::kEveryoneId);
    // Nothing was sent by that Return.
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 0);
}

TEST_F(MentionListTest, ReturnWithoutAHighlightPicksNothing)
{
    PcChatAtListView &list = showList(rows(3));
    // Return counts as handled even with no row highlighted: it leaves the list open and still
    // starts the lock.
    EXPECT_TRUE(list.handleKeyCode(PcChatAtListView::kKeyReturn));
    EXPECT_TRUE(pc->isShowAtList.value());
    // Locked: the next key inside 150 ms is not handled.
    EXPECT_FALSE(list.handleKeyCode(PcChatAtListView::kKeyDown));
    // An accepted Down would have moved the highlight from -1 to 0.
    EXPECT_EQ(selected(list), -1);
}

} // namespace
} // namespace chattest
