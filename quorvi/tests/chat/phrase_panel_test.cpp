/*
 * Drives the phrase panel with synthetic mouse and key events, then checks the widgets and the
 * requests that reach the test server. Two kinds of time run side by side: slides and button
 * throttles wait for the fixture's manual clock, while messages and saves are waited for with
 * testkit::waitUntil. A test therefore clicks, moves the clock past the slide, and only then looks
 * for a page or its text. A list of its own has to be served before the panel opens, or before the
 * save whose reload should bring it.
 */
#include "phrase_fixture.h"

#include "features/chat/phrases/phrase_widgets.h"
#include "im_widgets/custom_reorderable_list_view.h"
#include "im_widgets/throttle_button.h"
#include "utils/text_editing.h"

#include <QPlainTextEdit>

namespace chattest {
namespace {

// A point of (0, 0) counts as null in Qt, so it means the centre here and the top left pixel
// cannot be asked for. Coordinates are the widget's own.
void click(QWidget *widget, QPoint at = {})
{
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(widget, nullptr);
    const QPoint point = at.isNull() ? widget->rect().center() : at;
    QTest::mousePress(widget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

// A missing button or label reads as an empty string, so a comparison with a real caption fails
// instead of crashing.
QString buttonText(QWidget *button)
{
    auto *label = button ? button->findChild<QLabel *>(QStringLiteral("buttonText")) : nullptr;
    return label ? label->text() : QString();
}

// The panel slid in, with the pages asked for slid in too.
class PhrasePanelTest : public PhraseTest {
protected:
    // phraseCount goes with the list being served: a test that serves an empty list passes 0. The
    // clock moves by exactly one slide, so the panel is at rest when it is returned.
    PcChatUsefulExpressionsView &openPanel(int phraseCount = 3)
    {
        showPane(phraseCount);
        click(box()->phrasesButton());
        clock.advanceMs(ChatUsefulExpressionsController::kSlideMs);
        turn();
        return *panel();
    }
    // Opens a page from the panel and lets it slide in.
    void slideIn()
    {
        // The page opened by the click gets its turn before time moves; the extra 20 ms carry the
        // slide beyond its end. The list page is waited for with the add page's duration as well.
        turn();
        clock.advanceMs(PcChatUsefulExpressionsAddWidget::kSlideMs + 20);
        turn();
    }

    fendal::ManualClock clock;
};

TEST_F(PhrasePanelTest, ThePhraseButtonSlidesThePanelInOverTheRightEdgeAndOutAgain)
{
    showPane();
    pc->isShowSettingPanel.set(true);
    PcChatUsefulExpressionsView *view = panel();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isVisible());
    click(box()->phrasesButton());
    EXPECT_TRUE(phrases().panelShown.value());
    EXPECT_FALSE(pc->isShowSettingPanel.value()) << "the settings panel makes way";
    EXPECT_TRUE(view->isVisible());
    // Halfway through, the panel's left edge must still be to the right of its resting place,
    // which is the view's width less kPanelWidth.
    clock.advanceMs(ChatUsefulExpressionsController::kSlideMs / 2);
    EXPECT_GT(view->panel()->mapTo(view, QPoint()).x(), view->width() - PcChatUsefulExpressionsView::kPanelWidth);
    clock.advanceMs(ChatUsefulExpressionsController::kSlideMs);
    // QRect::right() is x + width - 1, hence the 1 taken from the parent's width: in a parent 800
    // wide the last column is 799.
    EXPECT_EQ(view->geometry().right(), view->parentWidget()->width() - 1);
    EXPECT_EQ(view->panel()->mapTo(view, QPoint()).x(), view->width() - PcChatUsefulExpressionsView::kPanelWidth);
    EXPECT_EQ(view->panel()->width(), PcChatUsefulExpressionsView::kPanelWidth);
    EXPECT_EQ(view->panel()->height(), view->height());
    EXPECT_EQ(view->title()->text(), tr(QStringLiteral("useful_expressions")));
    EXPECT_EQ(buttonText(view->addButton()), tr(QStringLiteral("add")));
    EXPECT_EQ(buttonText(view->amendButton()), tr(QStringLiteral("amend")));
    EXPECT_EQ(view->addButton()->width(), view->amendButton()->width());
    EXPECT_EQ(view->addButton()->parentWidget()->height(), PcChatUsefulExpressionsView::kBottomBarHeight);

    // The button was clicked moments ago by this clock; without the wait its throttle would
    // swallow the second click.
    clock.advanceMs(ThrottleButton::kDefaultDurationMs);
    click(box()->phrasesButton());
    EXPECT_FALSE(phrases().panelShown.value());
    clock.advanceMs(ChatUsefulExpressionsController::kSlideMs);
    EXPECT_FALSE(view->isVisible()) << "out of sight it takes no clicks";
}

TEST_F(PhrasePanelTest, ATapOnTheChatClosesThePanel)
{
    openPanel();
    click(view->content());
    EXPECT_FALSE(phrases().panelShown.value());
}

TEST_F(PhrasePanelTest, ARowClickOnlyHighlightsAndItsButtonSends)
{
    PcChatUsefulExpressionsView &view = openPanel();
    ASSERT_EQ(view.rows().size(), 3);
    EXPECT_TRUE(view.rows()[0]->isSelected());
    const QStringList texts{view.rows()[0]->findChild<QLabel *>(QStringLiteral("phraseText"))->text(),
                            view.rows()[2]->findChild<QLabel *>(QStringLiteral("phraseText"))->text()};
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Phrase A"), QStringLiteral("Phrase C")}));
    click(view.rows()[1], QPoint(20, 10));
    EXPECT_EQ(phrases().selectedIndex.value(), 1);
    EXPECT_TRUE(view.rows()[1]->isSelected());
    EXPECT_FALSE(view.rows()[0]->isSelected());
    // Nothing can be waited for when no message is expected, so a fixed pause gives a wrong one
    // time to arrive.
    testkit::settle(100);
    EXPECT_TRUE(sent().isEmpty());
    click(view.rows()[2]->findChild<ThrottleButton *>(QStringLiteral("phraseSend")));
    EXPECT_EQ(sentAfter(1), QStringList{QStringLiteral("Phrase C")});
}

TEST_F(PhrasePanelTest, WithoutPhrasesThePanelAndTheListPageShowTheEmptyState)
{
    serve({});
    PcChatUsefulExpressionsView &view = openPanel(0);
    EXPECT_TRUE(view.emptyView()->isVisible());
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_TRUE(view.addButton()->isVisible());
    EXPECT_TRUE(view.amendButton()->isVisible());
    click(view.amendButton());
    slideIn();
    PcChatUsefulExpressionsEditListWidget *list = view.listPage();
    ASSERT_NE(list, nullptr);
    // Both modes are entered by member pointer. The check at the top of the second pass also
    // covers the way back from sort mode, since onPcEditComplete has just ended it.
    for (auto mode : {&UsefulExpressionsListController::onSort, &UsefulExpressionsListController::onPcEditKey}) {
        EXPECT_TRUE(list->emptyView()->isVisible());
        (list->controller()->*mode)();
        turn();
        EXPECT_TRUE(list->emptyView()->isVisible());
        list->controller()->onPcEditComplete();
        turn();
    }
}

TEST_F(PhrasePanelTest, TheAddPageRefusesThe201stCharacterAndDimsOkForBlanksYetSavesThem)
{
    PcChatUsefulExpressionsView &view = openPanel();
    click(view.addButton());
    slideIn();
    PcChatUsefulExpressionsAddWidget *add = view.addPage();
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->width(), PcChatUsefulExpressionsAddWidget::kWidth);
    EXPECT_EQ(add->mapTo(&view, QPoint()).x(), view.width() - PcChatUsefulExpressionsAddWidget::kWidth);
    EXPECT_EQ(add->field()->height(), PcChatUsefulExpressionsAddWidget::kFieldHeight);
    EXPECT_EQ(add->title()->text(), tr(QStringLiteral("add_useful_expressions")));
    EXPECT_EQ(add->field()->placeholderText(), tr(QStringLiteral("add_useful_expressions_tip")));
    EXPECT_EQ(add->counter()->text(), QStringLiteral("0/200"));
    EXPECT_TRUE(add->isOkDimmed());
    EXPECT_TRUE(add->field()->hasFocus());

    // With 199 letters in the field, b becomes the 200th and is kept, while c would be the 201st
    // and is refused; the text thus ends in ab.
    QTest::keyClicks(add->field(), QString(199, QLatin1Char('a')));
    QTest::keyClicks(add->field(), QStringLiteral("bc"));
    EXPECT_EQ(add->field()->toPlainText().size(), 200);
    EXPECT_TRUE(add->field()->toPlainText().endsWith(QStringLiteral("ab")));
    EXPECT_EQ(add->counter()->text(), QStringLiteral("200/200"));
    EXPECT_FALSE(add->isOkDimmed());

    // A text of blanks only counts as 0 and dims OK, yet the button still works and the two spaces
    // are sent as they are.
    add->field()->setPlainText(QStringLiteral("  "));
    EXPECT_EQ(add->counter()->text(), QStringLiteral("0/200"));
    EXPECT_TRUE(add->isOkDimmed());
    click(add->okButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseAdd) == 1; }));
    EXPECT_EQ(server.requests(kPhraseAdd).first().jsonObject().value("often_message").toString(), QStringLiteral("  "));
    ASSERT_TRUE(testkit::waitUntil([&] { return !add->controller()->pageShown.value(); }));
    clock.advanceMs(PcChatUsefulExpressionsAddWidget::kSlideMs + 20);
    EXPECT_FALSE(add->isVisible()) << "the page slides out after saving";
    EXPECT_TRUE(box()->field()->hasFocus()) << "the input takes the focus back";
}

TEST_F(PhrasePanelTest, EditingFromTheListPageShowsTheAddPageOverItAndTheNewTextAfter)
{
    PcChatUsefulExpressionsView &view = openPanel();
    click(view.amendButton());
    slideIn();
    PcChatUsefulExpressionsEditListWidget *list = view.listPage();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), PcChatUsefulExpressionsEditListWidget::kWidth);
    EXPECT_EQ(list->mapTo(&view, QPoint()).x(), 0);
    EXPECT_TRUE(list->backButton()->isVisible());
    EXPECT_EQ(buttonText(list->sortButton()), tr(QStringLiteral("sort")));
    EXPECT_EQ(buttonText(list->shortcutButton()), tr(QStringLiteral("keyboard_shortcuts")));
    ASSERT_EQ(list->editButtons().size(), 3);

    click(list->editButtons()[1]);
    slideIn();
    PcChatUsefulExpressionsAddWidget *add = view.addPage();
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    // childAt() returns the topmost child at a point, here 10 pixels in from the right edge.
    // Finding a descendant of the add page there proves the stacking, which isVisible() alone
    // would not.
    EXPECT_EQ(view.childAt(view.width() - 10, 200) != nullptr && add->isAncestorOf(view.childAt(view.width() - 10, 200)),
              true) << "the add page lies over the list page";
    EXPECT_EQ(add->title()->text(), tr(QStringLiteral("edit_useful_expressions")));
    EXPECT_EQ(add->field()->toPlainText(), QStringLiteral("Phrase B"));

    // The new list is served before OK is clicked, so that a reload after the save already brings
    // the renamed text. The phrase keeps its id 2 and its shortcut.
    QJsonArray renamed = shortcutPhrases();
    renamed[1] = phrase(2, QStringLiteral("Phrase B, renamed"), 20, QStringLiteral("Cmd+Shift+1"));
    serve(renamed);
    add->field()->setPlainText(QStringLiteral("Phrase B, renamed"));
    click(add->okButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    // The rows are looked up afresh on each try, as a reload may replace them, and the size is
    // checked before row 1 is touched.
    ASSERT_TRUE(testkit::waitUntil([&] {
        turn();
        return list->rows().size() == 3
               && list->rows()[1]->findChild<QLabel *>(QStringLiteral("phraseText"))->text() == QStringLiteral("Phrase B, renamed");
    }));
    clock.advanceMs(PcChatUsefulExpressionsAddWidget::kSlideMs + 20);
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(PhrasePanelTest, ShortcutModeChipsShowTheKeysAsTheyArePressed)
{
    PcChatUsefulExpressionsView &view = openPanel();
    click(view.amendButton());
    slideIn();
    PcChatUsefulExpressionsEditListWidget *list = view.listPage();
    ASSERT_NE(list, nullptr);
    click(list->shortcutButton());
    turn();
    EXPECT_FALSE(list->backButton()->isVisible());
    EXPECT_FALSE(list->sortButton()->isVisible());
    EXPECT_FALSE(list->addButton()->isVisible());
    ASSERT_TRUE(list->doneButton()->isVisible());
    EXPECT_EQ(list->doneButton()->size(), PcChatUsefulExpressionsEditListWidget::kDoneSize);
    EXPECT_EQ(list->doneLabel()->text(), tr(QStringLiteral("close")));
    ASSERT_EQ(list->chips().size(), 3);
    EXPECT_EQ(list->chips()[0]->size(), PcChatUsefulExpressionsEditListWidget::kChipSize);
    // Stored shortcuts say Cmd where this platform shows Ctrl, so Cmd+Shift+1 reads Ctrl+Shift+1.
    // The third phrase has none and its chip is blank.
    EXPECT_EQ(list->chipLabels()[0]->text(), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(list->chipLabels()[1]->text(), QStringLiteral("Ctrl+Shift+1"));
    EXPECT_EQ(list->chipLabels()[2]->text(), QString());

    click(list->chips()[2]);
    turn();
    // The chip only starts the capture; the keys are sent to the list page, which therefore has to
    // hold the focus.
    EXPECT_TRUE(list->hasFocus());
    QTest::keyPress(list, Qt::Key_Control);
    EXPECT_EQ(list->chipLabels()[2]->text(), QStringLiteral("Ctrl"));
    EXPECT_EQ(list->chipLabels()[2]->palette().color(QPalette::WindowText), phrase_ui::kCaptureColor);
    // Ctrl+1 already belongs to the first phrase, so the capture ends with a message and nothing
    // is kept.
    QTest::keyPress(list, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(snackTexts().contains(tr(QStringLiteral("keyboard_shortcuts_same"))));
    EXPECT_EQ(list->chipLabels()[2]->text(), QString()) << "after a conflict the chip shows what it had";
    QTest::keyRelease(list, Qt::Key_1, Qt::ControlModifier);
    QTest::keyRelease(list, Qt::Key_Control);

    // The same chip is clicked twice, so its throttle has to run out in between.
    clock.advanceMs(ThrottleButton::kDefaultDurationMs);
    click(list->chips()[2]);
    turn();
    QTest::keyPress(list, Qt::Key_Control);
    QTest::keyPress(list, Qt::Key_7, Qt::ControlModifier);
    EXPECT_EQ(list->chipLabels()[2]->text(), QStringLiteral("Ctrl+7"));
    EXPECT_NE(list->chipLabels()[2]->palette().color(QPalette::WindowText), phrase_ui::kCaptureColor);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject().value("msg_keyboard").toString(), QStringLiteral("Cmd+7"));
    QTest::keyRelease(list, Qt::Key_7, Qt::ControlModifier);
    QTest::keyRelease(list, Qt::Key_Control);

    click(list->doneButton());
    turn();
    EXPECT_TRUE(list->backButton()->isVisible());
    EXPECT_TRUE(list->chips().isEmpty());
}

TEST_F(PhrasePanelTest, SortModeDragsRowsByTheHandleAndSavesOnSure)
{
    // Sort times fall from the top, 50, 40, 30, and the numbers 11 to 13 are the ids that the row
    // keys carry as text.
    serve(QJsonArray{phrase(11, QStringLiteral("P1"), 50), phrase(12, QStringLiteral("P2"), 40), phrase(13, QStringLiteral("P3"), 30)});
    PcChatUsefulExpressionsView &view = openPanel();
    click(view.amendButton());
    slideIn();
    PcChatUsefulExpressionsEditListWidget *list = view.listPage();
    ASSERT_NE(list, nullptr);
    click(list->sortButton());
    turn();
    ASSERT_NE(list->sortList(), nullptr);
    EXPECT_EQ(list->doneLabel()->text(), tr(QStringLiteral("sure")));
    const QList<ReorderableListViewChildGlobalKey> keys = list->sortList()->keys();
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0].subKey, QStringLiteral("11"));
    QWidget *icon = list->rows()[0]->findChild<QWidget *>(QStringLiteral("phraseSortIcon"));
    ASSERT_NE(icon, nullptr);
    QWidget *handle = list->sortList()->handleAt(0);
    // The sort icon marks the handle the row is dragged by (once the layouts have settled).
    const auto offset = [&] { return icon->mapTo(list, icon->rect().center()) - handle->mapTo(list, handle->rect().center()); };
    // Centres are compared in the list page's coordinates, with up to 3 pixels of horizontal and
    // vertical distance together allowed.
    EXPECT_TRUE(testkit::waitUntil([&] { return offset().manhattanLength() <= 3; }, 2000))
        << offset().x() << "," << offset().y();

    // The move is made through the controller, not by a real drag. P3 goes above P1 and gets one
    // more than P1's sort time: 50 + 1 = 51.
    list->controller()->onReorder(2, 0);
    turn();
    EXPECT_EQ(list->sortList()->keys()[0].subKey, QStringLiteral("13"));
    click(list->doneButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPhraseUpdate) == 1; }));
    EXPECT_EQ(server.requests(kPhraseUpdate).last().jsonObject().value("sort_time").toDouble(), 51.0);
    turn();
    EXPECT_EQ(list->sortList(), nullptr);
}

TEST_F(PhrasePanelTest, ALanguageSwitchRetranslatesThePanelAndItsPages)
{
    // With no phrases served, the panel and the list page show their empty views, so those texts
    // can be checked after the switch as well.
    serve({});
    PcChatUsefulExpressionsView &view = openPanel(0);
    click(view.amendButton());
    slideIn();
    // The add page is opened before the switch too, so that its texts have to change in a live
    // widget and are not simply built in the new language.
    click(view.listPage()->addButton());
    slideIn();
    engine->translations().setLocale(AppLocale{QStringLiteral("zh"), QStringLiteral("TW")});
    turn();
    EXPECT_EQ(view.title()->text(), QStringLiteral("常用語"));
    EXPECT_EQ(buttonText(view.addButton()), QStringLiteral("新增"));
    EXPECT_EQ(buttonText(view.amendButton()), QStringLiteral("修改"));
    const auto emptyText = [](QWidget *empty) {
        auto *label = empty->findChild<QLabel *>(QStringLiteral("emptyPageText"));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(emptyText(view.emptyView()), QStringLiteral("新增常用語以便快速回覆"));
    EXPECT_TRUE(view.emptyView()->isVisibleTo(&view));
    EXPECT_EQ(emptyText(view.listPage()->emptyView()), QStringLiteral("新增常用語以便快速回覆"));
    EXPECT_EQ(buttonText(view.listPage()->sortButton()), QStringLiteral("排序"));
    EXPECT_EQ(view.addPage()->title()->text(), QStringLiteral("新增常用語"));
    EXPECT_EQ(view.addPage()->field()->placeholderText(), QStringLiteral("新增常用語以便快速回覆"));
}

} // namespace
} // namespace chattest
