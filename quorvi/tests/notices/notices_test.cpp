/*
 * Runs the notifications page against a test server and checks the controller's rows, the list
 * model, the index bar with its bubble, and the requests that answers send. A test first puts a
 * canned list in the catalogue with serve, then opens the page with openList, which waits for the
 * request that opening causes. After that it drives the page through touches, clicks or direct
 * controller calls. Row numbers are shared by controller and view: each shown group takes one
 * header row followed by its notes, and the view model adds a spacer behind them. The last part
 * tests the splitting of message text into pieces without a page or server.
 */
#include "../shell/shell_fixture.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_host.h"
#include "features/notices/notifi_list_view.h"
#include "features/notices/notifi_message_item.h"
#include "network/api/system_api.h"
#include "routing/router.h"
#include "util/clock.h"

#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace noticestest {
namespace {

using namespace quorvi;

// With no content given, the note carries an empty message_content object, which the
// unknown-template test relies on.
QJsonObject note(qint64 id, qint64 templte, const QJsonObject &content = {})
{
    return QJsonObject{{"id", id}, {"message_templte", templte}, {"message_content", content},
                       {"create_time", "2026-03-04T10:11:12"}};
}

// Ids run upwards from firstId, so group(1, 2, 500) holds notes 500 and 501. The notes repeat the
// group's own template number, and zero notes gives a group with an empty list rather than no
// group.
QJsonObject group(qint64 templte, int notes, qint64 firstId = 100)
{
    QJsonArray list;
    for (int i = 0; i < notes; ++i)
        list << note(firstId + i, templte, {{"user_nickname", QStringLiteral("User %1").arg(i)}, {"content_a", "a"}});
    return QJsonObject{{"message_templte", templte}, {"group_title", QStringLiteral("Group %1").arg(templte)},
                       {"messageg_info", list}};
}

class NoticesTest : public shelltest::ShellTest {
protected:
    // A child widget counts as visible only while its window is shown, so the bubble and snack
    // checks need the show() here. The fixed size keeps the row layout the same from run to run.
    void SetUp() override
    {
        ShellTest::SetUp();
        owner->window()->resize(1199, 857);
        owner->window()->show();
    }
    // Sets the answer for later list requests. It has to come before openList for the first load
    // to see it; a reload gets the same answer again unless a test changes it.
    void serve(const QJsonArray &groups)
    {
        catalogue->setData(fendal::SystemApi::groupMsgListPath, QJsonObject{{"list", groups}});
    }
    // The server's count shows only that the request arrived, so the short settle gives the answer
    // time to reach the view. The result is null when the page holds no list view, which is why
    // callers check it before use.
    NotifiListView *openList()
    {
        EXPECT_TRUE(engine->router()->toNamed(RoutePages::notificationList));
        testkit::waitUntil([&] { return server.count(fendal::SystemApi::groupMsgListPath) >= 1; });
        settle(50);
        return owner->window()->findChild<NotifiListView *>();
    }
    QString tr(const char *key) const { return engine->translations().tr(QString::fromLatin1(key)); }
    // Gathers the text of every visible label in the overlay, not of snacks alone, so tests look
    // for a text with contains() instead of comparing the whole list.
    QStringList snackTexts() const
    {
        QStringList texts;
        for (QLabel *label : engine->overlay().findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    }
};

TEST_F(NoticesTest, OnlyKnownGroupsAreShownEachHeaderBeforeItsNotes)
{
    // The group with template 9 is dropped together with its five notes. What remains is header 0,
    // notes 1 and 2, and header 3, which makes four items.
    serve(QJsonArray{group(1, 2), group(9, 5), group(7, 0)});
    NotifiListView *view = openList();
    ASSERT_NE(view, nullptr);
    NotifiListController &c = view->controller();
    ASSERT_EQ(c.groups().size(), 2);
    EXPECT_EQ(c.groups().at(0).headerIndex, 0);
    EXPECT_EQ(c.groups().at(1).headerIndex, 3);
    EXPECT_EQ(c.itemCount(), 4);
    EXPECT_EQ(c.getGroupHeaderIndex(0), 0);
    EXPECT_EQ(c.getGroupHeaderIndex(3), 1);
    // Row 1 is a note, so it has no group header index; only rows 0 and 3 do.
    EXPECT_EQ(c.getGroupHeaderIndex(1), std::nullopt);
    ASSERT_NE(c.getModelByIndex(1), nullptr);
    // Row 2 is the second note of the first group, whose ids start at 100.
    EXPECT_EQ(c.getModelByIndex(2)->id, 101);
    // There is no model for a header row or for a row past the controller's items. Row 4 exists
    // only in the view model, as the spacer.
    EXPECT_EQ(c.getModelByIndex(0), nullptr);
    EXPECT_EQ(c.getModelByIndex(4), nullptr);
    // The rows, then the space after the last one.
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(view->model()->kindOf(3), NotifiListModel::Kind::header);
    EXPECT_EQ(view->model()->kindOf(4), NotifiListModel::Kind::spacer);
    EXPECT_EQ(view->list()->visualRect(view->model()->index(4, 0)).height(), NotifiListModel::kSpacerHeight);
    // The second group has no notes: no badge (its header is the last row).
    EXPECT_TRUE(c.groups().at(1).group.messagegInfo.isEmpty());
    ASSERT_NE(view->indexBar(), nullptr);
    // Each group gets an entry 28 high, so two groups make 56. The touch positions in the later
    // tests count in the same steps.
    EXPECT_EQ(view->indexBar()->size(), QSize(24, 56));
    EXPECT_EQ(view->indexBar()->x(), view->indexBar()->parentWidget()->width() - 24);
    EXPECT_FALSE(view->bubble()->isVisible());
    // The page's bar reads "message".
    auto *title = view->findChild<QLabel *>(QStringLiteral("notifiTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), tr("message"));
}

TEST_F(NoticesTest, AnEmptyListShowsNoRowsNoBarAndNoBubble)
{
    serve({});
    NotifiListView *view = openList();
    ASSERT_NE(view, nullptr);
    // Without items the spacer row is left out too.
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(view->indexBar(), nullptr);
    QCoro::waitFor(view->controller().requestMessageList());
    // With no groups there is no entry to pick, so a touch must be harmless and leave the bubble
    // hidden, also after a second empty load.
    view->touchIndexBarPosition(10);
    EXPECT_FALSE(view->bubble()->isVisible());
}

TEST_F(NoticesTest, TheIndexBarJumpsToAGroupButNotToAHeaderAlreadyInSightAtTheEnd)
{
    // Headers fall on rows 0, 13 and 26, and the last group's single note on row 27. The long
    // first groups make the list scroll, while the short last one can never fill the view.
    serve(QJsonArray{group(1, 12, 100), group(3, 12, 200), group(5, 1, 300)});
    NotifiListView *view = openList();
    NotifiListController &c = view->controller();
    ASSERT_EQ(c.groups().size(), 3);
    QScrollBar *bar = view->list()->verticalScrollBar();

    // Below the last entry: the last group.
    view->touchIndexBarPosition(28 * 7);
    EXPECT_EQ(c.currentGroupIndex.value(), 2);
    settle(10);
    // Touching the marked entry again does not move the list.
    const int at = bar->value();
    // 59 / 28 gives entry 2, which the previous touch already marked.
    view->touchIndexBarPosition(28 * 2 + 3);
    EXPECT_EQ(bar->value(), at);

    // At the very end, the last group's header is in sight: touching it does not scroll.
    view->list()->scrollToBottom();
    view->reportPositions();
    // These two checks secure the setting for the next touch: the last row is shown and the first
    // shown row lies above header 26, so that header is in sight.
    ASSERT_EQ(c.itemPositionsListener()->positions().last(), c.itemCount() - 1);
    const int firstShown = c.itemPositionsListener()->positions().first();
    ASSERT_LT(firstShown, c.groups().at(2).headerIndex);
    // Marking another group first makes the touch a real change. Otherwise the rule for an already
    // marked entry would keep the list still and hide what is tested here.
    c.currentGroupIndex.set(0);
    const int bottom = bar->value();
    view->touchIndexBarPosition(28 * 2 + 3);
    EXPECT_EQ(bar->value(), bottom);
    EXPECT_EQ(c.currentGroupIndex.value(), 2);
    // A group above the shown rows is jumped to.
    view->touchIndexBarPosition(3);
    EXPECT_LT(bar->value(), bottom);
    EXPECT_EQ(c.itemPositionsListener()->positions().first(), 0);
    EXPECT_EQ(c.currentGroupIndex.value(), 0);

    // Scrolling marks the group of the first shown row.
    view->jumpTo(c.groups().at(1).headerIndex + 2);
    EXPECT_EQ(c.currentGroupIndex.value(), 1);
}

TEST_F(NoticesTest, TouchingTheBarShowsTheBubbleUntilShortlyAfterTheRelease)
{
    serve(QJsonArray{group(1, 2), group(3, 2, 200)});
    NotifiListView *view = openList();
    NotifiIndexBar *bar = view->indexBar();
    ASSERT_NE(bar, nullptr);
    // Time for the bubble's delay moves only through this clock, so it must exist before the
    // release starts the delay. The bubble is still there after 99 ms and gone at 100.
    fendal::ManualClock clock;
    // A y of 33 falls in the second entry, which covers 28 to 55.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(12, 28 + 5));
    EXPECT_TRUE(view->controller().isTouchingIndexBar.value());
    EXPECT_EQ(view->controller().currentGroupIndex.value(), 1);
    ASSERT_TRUE(view->bubble()->isVisible());
    EXPECT_EQ(view->bubble()->size(), QSize(40, 30));
    // The bubble is 30 high and the entry 28, so centring it on the entry moves it up by 1.
    EXPECT_EQ(view->bubble()->y(), view->indexBarTop() + 28 - 1);
    // The bubble's right edge stays 30 from the parent's edge, which leaves 6 between it and the
    // 24 wide bar.
    EXPECT_EQ(view->bubble()->x(), bar->parentWidget()->width() - 30 - 40);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(12, 28 + 5));
    EXPECT_TRUE(view->bubble()->isVisible());
    clock.advanceMs(99);
    EXPECT_TRUE(view->bubble()->isVisible());
    clock.advanceMs(1);
    EXPECT_FALSE(view->bubble()->isVisible());
}

TEST_F(NoticesTest, AgreeAndRefuseAnswerTheNotificationThenTheListReloads)
{
    serve(QJsonArray{group(1, 2, 500)});
    NotifiListView *view = openList();
    NotifiListController &c = view->controller();
    // The buttons are areas within a row, not widgets, so their places are worked out from the
    // message, the row's rectangle and the translations, and the click goes to the list's
    // viewport. The rectangle is read at each click because a reload may lay the rows out anew.
    const auto clickButton = [&](int row, bool agree) {
        const QRect rect = view->list()->visualRect(view->model()->index(row, 0));
        const auto buttons = NotifiMessageItem::buttonsIn(*c.getModelByIndex(row), rect, engine->translations());
        ASSERT_TRUE(buttons.has_value());
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, (agree ? buttons->agree : buttons->refuse).center());
    };
    clickButton(1, true);
    // The second list request is the reload that follows a successful answer.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::SystemApi::groupMsgListPath) == 2; }));
    auto requests = server.requests(fendal::SystemApi::processPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.last().json.toObject(), (QJsonObject{{"message_id", 500}, {"process", 3}}));
    EXPECT_TRUE(snackTexts().contains(tr("operation_success")));
    ASSERT_TRUE(testkit::waitUntil([&] { return c.itemCount() == 3; }));
    // Gives the reloaded rows time to be laid out before the next click reads their rectangles.
    settle(20);
    clickButton(2, false);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::SystemApi::groupMsgListPath) == 3; }));
    requests = server.requests(fendal::SystemApi::processPath);
    EXPECT_EQ(requests.last().json.toObject(), (QJsonObject{{"message_id", 501}, {"process", 4}}));
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // A header row has no notification: nothing is sent.
    QCoro::waitFor(c.requestMessageProcess(0, NotifiListController::kAgree));
    EXPECT_EQ(server.count(fendal::SystemApi::processPath), 2);
}

TEST_F(NoticesTest, AFailedAnswerSaysSoAndDoesNotReload)
{
    serve(QJsonArray{group(3, 1, 600)});
    // Only the answer call fails; the list path keeps its normal reply, so the page still opens
    // with one header and one note.
    catalogue->setStatus(fendal::SystemApi::processPath, 90001, QStringLiteral("no"));
    NotifiListView *view = openList();
    QCoro::waitFor(view->controller().requestMessageProcess(1, NotifiListController::kRefuse));
    settle(10);
    EXPECT_TRUE(snackTexts().contains(tr("operation_failure")));
    EXPECT_EQ(server.count(fendal::SystemApi::groupMsgListPath), 1);
    EXPECT_EQ(view->controller().itemCount(), 2);
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

TEST_F(NoticesTest, AFailedListKeepsWhatWasShown)
{
    serve(QJsonArray{group(3, 1, 600)});
    NotifiListView *view = openList();
    ASSERT_EQ(view->controller().itemCount(), 2);
    // Set after the page has opened, so the first load succeeds and only the reload fails. The old
    // rows must stay: two items, plus the spacer in the view model.
    catalogue->setStatus(fendal::SystemApi::groupMsgListPath, 500, QStringLiteral("down"));
    QCoro::waitFor(view->controller().requestMessageList());
    EXPECT_EQ(view->controller().itemCount(), 2);
    EXPECT_EQ(view->model()->rowCount(), 3);
}

TEST_F(NoticesTest, AnUnknownTemplateIsAnEmptyCardWithoutButtons)
{
    // The group's template is known while its first note has template 42. Unknown groups are
    // dropped, but an unknown note inside a known group keeps its row, so there are three items.
    serve(QJsonArray{QJsonObject{{"message_templte", 1}, {"group_title", "<b>Mixed</b>"},
                                 {"messageg_info", QJsonArray{note(1, 42), note(2, 7, {{"content_a", QString(100'000, 'z')}})}}}});
    NotifiListView *view = openList();
    NotifiListController &c = view->controller();
    ASSERT_EQ(c.itemCount(), 3);
    const QRect unknown = view->list()->visualRect(view->model()->index(1, 0));
    EXPECT_FALSE(NotifiMessageItem::buttonsIn(*c.getModelByIndex(1), unknown, engine->translations()).has_value());
    EXPECT_LT(unknown.height(), view->list()->visualRect(view->model()->index(2, 0)).height());
    // Painting a long text and markup does not fail (they are drawn cut, as text).
    const QImage shot = view->list()->viewport()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

// A piece holds either text or an icon name, with the other part left empty.
struct PieceCase {
    const char *text;
    QList<NotifiMessageItem::Piece> pieces;
};
class InlineIcons : public ::testing::TestWithParam<PieceCase> {};

TEST_P(InlineIcons, BracedKeysBecomeIcons)
{
    EXPECT_EQ(NotifiMessageItem::textImageList(QString::fromUtf8(GetParam().text)), GetParam().pieces);
}

using P = NotifiMessageItem::Piece;
// A known icon key becomes an icon piece, and an unknown one such as icon_9 vanishes without
// leaving an empty piece. Any other braced word stays as its own text piece without the braces. An
// unclosed brace is kept literally, the extra braces around icon_2 disappear, and an empty text
// yields no pieces.
INSTANTIATE_TEST_SUITE_P(
    Texts, InlineIcons,
    ::testing::Values(PieceCase{"A{icon_0}B", {P{"A", {}}, P{{}, "icon_lock"}, P{"B", {}}}},
                      PieceCase{"A{icon_9}B", {P{"A", {}}, P{"B", {}}}},
                      PieceCase{"plain text", {P{"plain text", {}}}},
                      PieceCase{"{icon_1}{{icon_2}}", {P{{}, "icon_time"}, P{{}, "icon_people2"}}},
                      PieceCase{"{icon_0", {P{"{icon_0", {}}}},
                      PieceCase{"x {seat} y", {P{"x ", {}}, P{"seat", {}}, P{" y", {}}}},
                      PieceCase{"", {}}));

} // namespace
} // namespace noticestest
