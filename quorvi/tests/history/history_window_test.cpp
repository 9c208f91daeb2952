/*
 * Each test drives the chat history window as a user would and reads the result back from its
 * widgets and from the shared `history` object. Tests that need messages build a stored chat,
 * write it with store() and only then call openWindow(), so the window finds them when it loads.
 * Between an action and its check most tests let the event loop run, with settle() for a fixed
 * time or waitUntil() for a condition. The tab's body is then fetched and cast to the class
 * expected for that tab. The calendar tests also set a manual clock before anything is stored,
 * because the days on offer depend on today.
 */
#include "history_fixture.h"

#include "base/overlay/overlay_dialog.h"
#include "features/history/tabs/history_tabs.h"
#include "im_widgets/light_text.h"
#include "utils/text_excerpt.h"

#include <QLineEdit>
#include <QTableView>

namespace historytest {

namespace {

// Gives null when the open tab's body is of another class, for instance when a PcListRecordView is
// asked for on the calendar tab. Callers therefore check the result, and fetch it only after the
// tab has changed.
template<typename T>
T *bodyOf(PcHistoryRecordView &view)
{
    return qobject_cast<T *>(view.body());
}

} // namespace

TEST_F(HistoryTest, EveryTabOfAnEmptyChannelShowsTheEmptyView)
{
    PcHistoryRecordView &v = openWindow();
    EXPECT_EQ(v.tabBar()->labels(), (QStringList{tr("tab_all"), tr("date"), tr("file"), tr("picture"), tr("video")}));
    for (PcHistorySearchType tab : {PcHistorySearchType::all, PcHistorySearchType::calendar, PcHistorySearchType::file,
                                    PcHistorySearchType::picture, PcHistorySearchType::video}) {
        // The enum's number doubles as the tab's position, so the order of PcHistorySearchType has
        // to match the order of the labels above.
        QTest::mouseClick(v.tabBar(), Qt::LeftButton, {}, v.tabBar()->tabRect(int(tab)).center().toPoint());
        testkit::settle(320);
        ASSERT_EQ(history->searchType.value(), tab);
        // Looked up again in each pass, since the body belongs to the tab just chosen.
        auto *empty = v.body()->findChild<HistoryEmptyView *>();
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible()) << int(tab);
        EXPECT_EQ(empty->text(), tr("no_data"));
        // Only the tab for all messages can be searched by keyword; the field is hidden on the
        // other four.
        EXPECT_EQ(v.searchField()->isVisible(), tab == PcHistorySearchType::all);
    }
}

TEST_F(HistoryTest, TheCardIsGlassOverWhatLiesBehindItBlurred)
{
    // A red page under the dialog.
    auto *page = new QWidget(engine->root());
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // page would stay see-through and there would be no red to blur.
    page->setAutoFillBackground(true);
    QPalette red = page->palette();
    red.setColor(QPalette::Window, Qt::red);
    page->setPalette(red);
    page->setGeometry(engine->root()->rect());
    page->show();
    engine->root()->show();
    HistoryRecordServices services;
    services.pickerDelayMs = 0;
    QPointer<OverlayDialog> dialog = PcHistoryRecordView::open(*engine, HistoryRecordParts{pages(), services, {}}, kDirect, {},
                                                               QStringLiteral("Alice"), false);
    ASSERT_NE(dialog, nullptr);
    auto *card = qobject_cast<PcHistoryRecordView *>(dialog->content());
    ASSERT_NE(card, nullptr);
    // Within the margins, and its backdrop taken once it has come in.
    EXPECT_EQ(card->geometry(), dialog->rect().marginsRemoved(PcHistoryRecordView::kDialogMargins));
    // The backdrop is taken only after the entrance has ended, so both conditions are awaited
    // before its size and pixels are read.
    ASSERT_TRUE(testkit::waitUntil([&] { return !dialog->isEntering() && !card->backdrop().isNull(); }));
    testkit::settle(20);
    // The backdrop is kept at half size in both directions: a card of 900 by 600 would have one of
    // 450 by 300.
    EXPECT_EQ(card->backdrop().size(), card->size() / 2);
    // Pure red has no green, so a centre pixel with clear red and almost no green can only come
    // from the page behind. The limit of 60 instead of 255 leaves room for dimming.
    const QColor behind = card->backdrop().pixelColor(card->backdrop().rect().center());
    EXPECT_GT(behind.red(), 60);
    EXPECT_LT(behind.green(), 10);
    // The red shows through the card's colours, which alone would be darker and bluish.
    const QColor glass = card->grab().toImage().pixelColor(20, 120);
    EXPECT_GT(glass.red(), PcHistoryRecordView::kCardTop.red() + 10);
    dialog->close();
    testkit::settle(20);
    // The page is a child of the engine's root, which outlives the dialog. It goes only after the
    // dialog has closed, and deleting it also takes it off its parent.
    delete page;
}

TEST_F(HistoryTest, TheTabBarSplitsItsWidthInFive)
{
    PcHistoryRecordView &v = openWindow();
    const QRectF first = v.tabBar()->tabRect(0);
    const QRectF last = v.tabBar()->tabRect(4);
    EXPECT_DOUBLE_EQ(first.width(), last.width());
    // The five tabs share the bar's width less 8: a bar 508 wide would give each tab 100. Widths
    // may be fractions, hence the tolerance.
    EXPECT_NEAR(first.width() * 5, v.tabBar()->width() - 8, 0.01);
    EXPECT_EQ(v.tabBar()->width(), v.width() - 2 * PcHistoryRecordView::kInset);
    // A newly opened window stands on the first tab, so the indicator covers exactly that tab's
    // rectangle.
    EXPECT_EQ(v.tabBar()->indicatorRect(), first);
}

// Finding ignores case but highlighting does not: "hello" lists both messages, yet only "say
// hello" contains it letter for letter.
TEST_F(HistoryTest, ASmallLetterHitInACapitalisedWordIsListedButNotHighlighted)
{
    testkit::ChatHistory stored(kDirect);
    add(stored, 1, QDate(2024, 3, 5), QTime(9, 0), QStringLiteral("Hello <b>World</b>"));
    add(stored, 1, QDate(2024, 3, 5), QTime(9, 1), QStringLiteral("say hello"));
    store(stored);
    PcHistoryRecordView &v = openWindow();
    v.searchField()->setText(QStringLiteral("hello"));
    ASSERT_TRUE(testkit::waitUntil([&] { return history->searchResults.size() == 2; }));
    testkit::settle(20);
    auto *body = bodyOf<PcListRecordView>(v);
    ASSERT_NE(body, nullptr);
    // The cast of the rows below checks nothing. It relies on the list showing search results,
    // whose rows are PcListRecordWidget, while the plain list of this tab has PcAllRecordWidget
    // rows.
    ASSERT_TRUE(body->showsResults());
    QStringList highlighted;
    QStringList texts;
    for (const auto &[index, row] : body->list()->visibleRows()) {
        LightText *text = static_cast<PcListRecordWidget *>(row)->contentText();
        texts << text->text();
        for (const LightText::Piece &piece : text->pieceList())
            if (piece.highlighted)
                highlighted << text->text();
    }
    // Newest first: the message of 9:01 comes before that of 9:00. The tags in the text are shown
    // as typed, not read as markup.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("say hello"), QStringLiteral("Hello <b>World</b>")}));
    EXPECT_EQ(highlighted, QStringList{QStringLiteral("say hello")});
    EXPECT_TRUE(v.clearButton()->isVisible());

    // A keyword without results shows the empty view; clearing lists every message again.
    v.searchField()->setText(QStringLiteral("nothing"));
    ASSERT_TRUE(testkit::waitUntil([&] { return body->emptyView()->isVisible(); }));
    QTest::mouseClick(v.clearButton(), Qt::LeftButton, {}, v.clearButton()->rect().center());
    ASSERT_TRUE(testkit::waitUntil([&] { return !body->emptyView()->isVisible(); }));
    // Clearing leaves the result mode in the same body, so the pointer taken before the search is
    // still the one to ask.
    EXPECT_FALSE(body->showsResults());
    EXPECT_EQ(body->list()->visibleRows().size(), 2);
    EXPECT_FALSE(v.clearButton()->isVisible());
}

TEST_F(HistoryTest, AMatchFarIntoALongMessageIsShownInItsRow)
{
    testkit::ChatHistory stored(kDirect);
    // The lead is 59 characters long and "reached the " adds 12, so the match starts at index 71,
    // too far in for a row that shows the text from its beginning.
    const QString lead = QStringLiteral("We walked along the ridge for most of the morning and then ");
    add(stored, 1, QDate(2024, 3, 5), QTime(9, 0), lead + QStringLiteral("reached the Lantern hut at noon, tired"));
    store(stored);
    PcHistoryRecordView &v = openWindow();
    v.searchField()->setText(QStringLiteral("lantern"));
    ASSERT_TRUE(testkit::waitUntil([&] { return history->searchResults.size() == 1; }));
    testkit::settle(20);
    auto *body = bodyOf<PcListRecordView>(v);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->list()->visibleRows().size(), 1);
    LightText *text = static_cast<PcListRecordWidget *>(body->list()->visibleRows().first().second)->contentText();
    // The part around the match, as the chat tab's search shows it; the match is on screen.
    EXPECT_TRUE(text->text().startsWith(kExcerptEllipsis)) << text->text().toStdString();
    // contains() minds case, so this also shows that the row keeps the stored capital although the
    // keyword was typed in small letters.
    EXPECT_TRUE(text->shownText().contains(QStringLiteral("Lantern"))) << text->shownText().toStdString();
}

TEST_F(HistoryTest, RowsOfTheAllTabByKind)
{
    testkit::ChatHistory stored(kDirect);
    const QDate day(2024, 3, 5);
    const auto picture = add(stored, 2, day, QTime(9, 0));
    auto order = stored.add({.type = 13, .sender = QString(), .day = day, .time = QTime(9, 1), .text = QString()});
    auto card = add(stored, 5, day, QTime(9, 2), QString(), kPeer);
    auto reply = stored.add({.type = 7, .sender = kPeer, .day = day, .time = QTime(9, 3), .text = QStringLiteral("look"),
                             .subType = 2});
    // Nicknames: none for the order, the peer's (with markup) for the others.
    for (const auto &m : {card, reply})
        m->userNickName = QStringLiteral("Alice <i>");
    // The reply refers to the picture twice, by its server token as text and by the message
    // itself. Both are set before store(), as are the nicknames.
    reply->refPubToken = QString::number(picture->pubTimeServer.value_or(0));
    reply->replyMsg = picture;
    store(stored);

    PcHistoryRecordView &v = openWindow();
    auto *body = bodyOf<PcListRecordView>(v);
    ASSERT_NE(body, nullptr);
    // Keyed by time token, so the checks don't depend on the order of rows. Two messages with the
    // same token would leave fewer than four entries and fail the size check.
    QHash<qint64, PcAllRecordWidget *> rows;
    for (const auto &[index, row] : body->list()->visibleRows()) {
        auto *r = static_cast<PcAllRecordWidget *>(row);
        rows.insert(r->message()->timeToken().value(), r);
    }
    ASSERT_EQ(rows.size(), 4);
    PcAllRecordWidget *orderRow = rows.value(order->timeToken().value());
    EXPECT_TRUE(orderRow->showsUnknownLabel());
    EXPECT_EQ(orderRow->senderText(), tr("unknown") + QLatin1Char(' ') + tr("message"));
    PcAllRecordWidget *cardRow = rows.value(card->timeToken().value());
    // The nickname's markup has to appear literally in the sender's label.
    EXPECT_EQ(cardRow->senderText(), QStringLiteral("Alice <i>"));
    EXPECT_EQ(cardRow->content(), PcAllRecordWidget::Content::unknown);
    EXPECT_EQ(rows.value(picture->timeToken().value())->senderText(), tr("me"));
    PcAllRecordWidget *replyRow = rows.value(reply->timeToken().value());
    EXPECT_EQ(replyRow->content(), PcAllRecordWidget::Content::image);
    ASSERT_TRUE(replyRow->quoteBox()->isVisible());
    ASSERT_NE(replyRow->quoteBox()->replyMessage(), nullptr);
    // Tokens are compared, not pointers, as the quoted message need not be the same object as the
    // one built here.
    EXPECT_EQ(replyRow->quoteBox()->replyMessage()->timeToken(), picture->timeToken());

    // A tap on the reply with a picture opens the preview among every message.
    QTest::mouseClick(replyRow, Qt::LeftButton, {}, QPoint(70, replyRow->height() - 30));
    ASSERT_EQ(preview->shown.size(), 1);
    EXPECT_EQ(preview->shown.first().first->timeToken(), reply->timeToken());
    // The preview gets all four messages of the chat, not just the two that show a picture.
    EXPECT_EQ(preview->shown.first().second, 4);
}

TEST_F(HistoryTest, AFileRemovedWhileOpenReadsNotDownloadedAfterItsRebuild)
{
    testkit::ChatHistory stored(kDirect);
    auto file = add(stored, 4, QDate(2024, 3, 5));
    // An overlong name with path parts and, below, a negative size: the row must cope with both.
    // Whether the file exists is decided by the recorded local path, not by this name.
    file->fileName = QString(10000, QLatin1Char('n')) + QStringLiteral("/../x.pdf");
    file->fileSize = -5;
    file->recordedLocalPath = localFile(QStringLiteral("x.pdf"));
    store(stored);
    PcHistoryRecordView &v = openWindow();
    history->tabIndexChange(PcHistorySearchType::file);
    testkit::settle(20);
    auto *body = bodyOf<PcFileRecordView>(v);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->list()->visibleRows().size(), 1);
    auto *row = static_cast<PcFileRecordWidget *>(body->list()->visibleRows().first().second);
    EXPECT_TRUE(row->fileExists());
    // Grabbing renders the row, so its painting really runs with the odd name and size.
    row->grab();

    QFile::remove(file->recordedLocalPath.value());
    body->list()->reload();
    // The reload rebuilds the rows, so the row is fetched again; the earlier pointer must not be
    // used after it.
    row = static_cast<PcFileRecordWidget *>(body->list()->visibleRows().first().second);
    EXPECT_FALSE(row->fileExists());
}

TEST_F(HistoryTest, ElevenPicturesMakeTwoRowsInTheMonthsBox)
{
    testkit::ChatHistory stored(kDirect);
    // One minute apart, from 9:00 to 9:10, so that all fall in the same month and have a definite
    // order.
    for (int i = 0; i < 11; ++i)
        add(stored, 2, QDate(2024, 3, 5), QTime(9, i));
    store(stored);
    PcHistoryRecordView &v = openWindow();
    history->tabIndexChange(PcHistorySearchType::picture);
    testkit::settle(20);
    auto *body = bodyOf<PcPictureRecordView>(v);
    ASSERT_NE(body, nullptr);
    HistoryMediaGrid *grid = body->grid();
    ASSERT_EQ(grid->months().size(), 1);
    EXPECT_EQ(grid->months().first().key, QStringLiteral("3/2024"));
    EXPECT_EQ(HistoryMediaGrid::rowsFor(11), 2);
    EXPECT_DOUBLE_EQ(grid->boxWidth(), 958);
    // Ten square cells share 958, which makes 95.8 a side; eleven pictures need two rows, so 2 ×
    // 95.8 = 191.6.
    EXPECT_NEAR(grid->boxHeight(11), 191.6, 1e-9);
    // The height is rounded up to whole pixels: 50 + 191.6 = 241.6 becomes 242, so the last row is
    // not cut.
    EXPECT_EQ(grid->contentHeight(), int(std::ceil(50 + 191.6)));
    // Ten cells in the first row, the eleventh under the first.
    EXPECT_NEAR(grid->cellRect(0, 9).right(), 40 + 958, 1e-6);
    // With ten cells to a row, index 10 falls in column 0 of the second row.
    EXPECT_DOUBLE_EQ(grid->cellRect(0, 10).left(), grid->cellRect(0, 0).left());
    EXPECT_GT(grid->cellRect(0, 10).top(), grid->cellRect(0, 0).bottom());
    // The bar belongs to multi-select, which has not been started here.
    EXPECT_FALSE(body->bottomBar()->isVisible());
}

TEST_F(HistoryTest, InMultiSelectOnlyTheTickBoxSelectsAndATapPreviews)
{
    testkit::ChatHistory stored(kDirect);
    const auto a = add(stored, 2, QDate(2024, 3, 5), QTime(9, 0));
    const auto b = add(stored, 2, QDate(2024, 3, 5), QTime(9, 1));
    store(stored);
    PcHistoryRecordView &v = openWindow();
    history->tabIndexChange(PcHistorySearchType::picture);
    // The menu on a message starts the mode but does not tick that message, as the check after the
    // first tap shows.
    runMenu(MenuAction::multiple, b);
    testkit::settle(20);
    auto *body = bodyOf<PcPictureRecordView>(v);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->bottomBar()->isVisible());
    // Clicks go to the viewport at positions computed from the grid's rectangles; there is no
    // widget per cell to click.
    QWidget *cells = body->grid()->viewport();

    // The newest picture is the first cell.
    QTest::mouseClick(cells, Qt::LeftButton, {}, body->grid()->cellRect(0, 0).center().toPoint() + QPoint(0, 20));
    ASSERT_EQ(preview->shown.size(), 1);
    EXPECT_EQ(preview->shown.first().first->timeToken(), b->timeToken());
    // A token absent from the map reads as false, so this holds whether the entry is missing or
    // unticked.
    EXPECT_FALSE(history->selectedMap.value().value(b->timeToken().value()));

    QTest::mouseClick(cells, Qt::LeftButton, {}, body->grid()->tickRect(0, 0).center().toPoint());
    EXPECT_TRUE(history->selectedMap.value().value(b->timeToken().value()));
    // Still one preview: the click on the tick box selected the picture without opening it.
    EXPECT_EQ(preview->shown.size(), 1);
    EXPECT_EQ(history->getSelectedMessages().size(), 1);

    // The bar's cancel ends the mode and unticks.
    QWidget *cancel = body->bottomBar()->cancelButton();
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    EXPECT_FALSE(history->isMultiSelect.value());
    EXPECT_TRUE(history->getSelectedMessages().isEmpty());
    // The older picture is there so that the first cell has to be chosen by time.
    Q_UNUSED(a);
}

// ---- the calendar ----

class HistoryCalendarTest : public HistoryTest {
protected:
    // Local noon of a day, as the library's clock.
    void setNow(QDate day) { clock.setMicros(QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch() * 1000); }
    // Set the clock and store the messages before calling this, since the window reads both when
    // it opens. The check is an EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    PcCalendarRecordView &openCalendar()
    {
        PcHistoryRecordView &v = openWindow();
        history->tabIndexChange(PcHistorySearchType::calendar);
        testkit::settle(20);
        auto *body = bodyOf<PcCalendarRecordView>(v);
        EXPECT_NE(body, nullptr);
        return *body;
    }
    // Every test gets a new clock, created after the base fixture object and destroyed before it.
    fendal::ManualClock clock;
};

TEST_F(HistoryCalendarTest, AMonthWithoutMessagesShowsNoMarksAndItsTapsDoNothing)
{
    setNow(QDate(2024, 6, 1));
    testkit::ChatHistory stored(kDirect);
    add(stored, 1, QDate(2023, 3, 10));
    const auto may = add(stored, 1, QDate(2023, 5, 12));
    store(stored);
    PcCalendarRecordView &body = openCalendar();
    HistoryCalendar *calendar = body.calendar();
    // The range runs over whole months, from the first with a message to the last: 10 March to 12
    // May gives 1 March to 31 May. Today is a year later and does not shorten it.
    EXPECT_EQ(calendar->minimumDate(), QDate(2023, 3, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2023, 5, 31));
    EXPECT_EQ(calendar->yearShown(), 2023);
    EXPECT_EQ(calendar->monthShown(), 5);
    EXPECT_TRUE(calendar->isMarked(QDate(2023, 5, 12)));
    EXPECT_FALSE(calendar->isMarked(QDate(2023, 5, 10)));

    calendar->showPreviousMonth();
    EXPECT_EQ(calendar->monthShown(), 4);
    // The index counts only months that have messages: March is 0 and May is 1. April has no
    // number of its own.
    EXPECT_EQ(history->calendarIndex.value(), 1) << "April has no messages: the index stays";
    EXPECT_FALSE(calendar->isMarked(QDate(2023, 4, 12)));
    body.onDayTapped(QDate(2023, 4, 12));
    testkit::settle(10);
    EXPECT_TRUE(pane().jumps.isEmpty());

    calendar->showPreviousMonth();
    EXPECT_EQ(history->calendarIndex.value(), 0);
    EXPECT_TRUE(calendar->isMarked(QDate(2023, 3, 10)));

    // The manual clock stands still by itself, so without this the two taps would happen at the
    // same instant.
    clock.advanceMs(400);
    // March is on show at this point; the tap goes by the date passed in, not by the month
    // displayed.
    body.onDayTapped(QDate(2023, 5, 12));
    ASSERT_TRUE(testkit::waitUntil([&] { return !pane().jumps.isEmpty(); }));
    // Comparing the whole list also shows that the tap in April added no jump later on.
    EXPECT_EQ(pane().jumps, QList<qint64>{may->timeToken().value()});
}

TEST_F(HistoryCalendarTest, TheCurrentMonthEndsTodayOnBlueAndALeapDayIsReachable)
{
    setNow(QDate(2024, 3, 20));
    testkit::ChatHistory stored(kDirect);
    add(stored, 1, QDate(2024, 2, 29));
    add(stored, 1, QDate(2024, 3, 20), QTime(8, 0));
    store(stored);
    PcCalendarRecordView &body = openCalendar();
    HistoryCalendar *calendar = body.calendar();
    // The last month ends at today when today comes before the month's end: 20 March, not 31
    // March.
    EXPECT_EQ(calendar->maximumDate(), QDate(2024, 3, 20));
    EXPECT_EQ(calendar->today(), QDate(2024, 3, 20));
    EXPECT_EQ(calendar->monthShown(), 3);
    // The key is month/year. Both Februaries lie before now, so neither is cut at today: 29 days
    // in the leap year 2024, 28 in 2023.
    EXPECT_EQ(PcCalendarRecordView::getLastDay(QStringLiteral("2/2024"), fendal::Clock::now()).date(), QDate(2024, 2, 29));
    EXPECT_EQ(PcCalendarRecordView::getLastDay(QStringLiteral("2/2023"), fendal::Clock::now()).date(), QDate(2023, 2, 28));
    calendar->showPreviousMonth();
    EXPECT_EQ(history->calendarIndex.value(), 0);
    EXPECT_TRUE(calendar->isMarked(QDate(2024, 2, 29)));
    body.onDayTapped(QDate(2024, 2, 29));
    ASSERT_TRUE(testkit::waitUntil([&] { return !pane().jumps.isEmpty(); }));
}

TEST_F(HistoryCalendarTest, TheCalendarSpeaksTheTranslationsLocale)
{
    EXPECT_EQ(PcCalendarRecordView::calendarLocale(engine->translations()).name(), QStringLiteral("en_US"));
    engine->translations().setLocale(AppLocale{QStringLiteral("vi"), QStringLiteral("VN")});
    // The locale is worked out from the translations at each call, so a change of language shows
    // without a window being opened.
    EXPECT_EQ(PcCalendarRecordView::calendarLocale(engine->translations()).name(), QStringLiteral("vi_VN"));
}

} // namespace historytest
