/*
 * Checks how file messages are named, measured, drawn and opened, first through static helpers and
 * then through real cells and the download card. The name and size tests call plain functions and
 * need no chat around them. The cell tests put a message model into a cell and read its texts and
 * icon back. The card tests build on the same fixture, open the card through the chat controller
 * and look it up in the overlay. Progress is pushed by hand under the message's id, which is what
 * ties a cell's ring and the card's bar to a transfer.
 */
#include "media_fixture.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/pc_chat_file_body.h"
#include "features/chat/download/down_file_controller.h"
#include "im_widgets/throttle_button.h"
#include "utils/file_names.h"

#include <QVBoxLayout>

namespace chattest {
namespace {

using fendal::MessageSendStatus;

// ---- names and sizes ----

struct NameCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // No name and an empty name are different inputs: the card's label is "unknown" for the first
    // and empty for the second, while the cell's label is "unknown" for both.
    std::optional<QString> fileName;
    const char *cellLabel;    // "" with no name: the translation of "unknown" is checked instead
    const char *cardName;
    const char *cardLabel;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, GiveTheLabelsAndTheCardsName)
{
    const NameCase &c = GetParam();
    // Passed with a capital and expected back as "unknown", while the label of README keeps its
    // capitals.
    const QString unknown = QStringLiteral("Unknown");
    EXPECT_EQ(PcChatFileBody::extensionLabel(c.fileName, unknown), QString::fromUtf8(c.cellLabel));
    // The card's name is the part before the last dot, cut to 25 characters, then "... " and the
    // ending: report.pdf becomes "report... .pdf". A name without a dot stays as it is.
    EXPECT_EQ(PcDownloadFileView::displayName(c.fileName), QString::fromUtf8(c.cardName));
    EXPECT_EQ(PcDownloadFileView::extensionLabel(c.fileName, unknown), QString::fromUtf8(c.cardLabel));
}

// In the surrogate case 24 letters come before the emoji, which is the 25th character but takes
// two UTF-16 units. A cut after 25 units would split it, so 26 units are kept.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNames,
    ::testing::Values(NameCase{"readme", QStringLiteral("README"), "README", "README", "README"},
                      NameCase{"pdf", QStringLiteral("report.pdf"), "pdf", "report... .pdf", "pdf"},
                      NameCase{"two_dots", QStringLiteral("archive.tar.gz"), "gz", "archive.tar... .gz", "gz"},
                      NameCase{"long", QStringLiteral("a-very-long-file-name-for-testing.txt"), "txt",
                               "a-very-long-file-name-for... .txt", "txt"},
                      NameCase{"no_name", std::nullopt, "unknown", "", "unknown"},
                      NameCase{"empty_name", QString(), "unknown", "", ""},
                      // The 25th character is outside the basic plane: it is kept whole.
                      NameCase{"surrogate_at_the_cut", QStringLiteral("abcdefghijklmnopqrstuvwx😀yz.png"), "png",
                               "abcdefghijklmnopqrstuvwx😀... .png", "png"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileSizes, AreFormattedWithTwoDecimals)
{
    EXPECT_EQ(fendal::FileUtils::formatBytes(0), QStringLiteral("0 B"));
    // Zero and negative sizes both give "0 B" without decimals. The last case is rounded: 1500000
    // / 1048576 = 1.4305, shown as 1.43.
    EXPECT_EQ(fendal::FileUtils::formatBytes(-5), QStringLiteral("0 B"));
    EXPECT_EQ(fendal::FileUtils::formatBytes(1'048'576), QStringLiteral("1.00 MB"));
    EXPECT_EQ(fendal::FileUtils::formatBytes(1'500'000), QStringLiteral("1.43 MB"));
}

// ---- the cell ----

class FileCellTest : public MediaTest {
protected:
    // Builds a file message from the peer unless `sender` says otherwise. A missing name still
    // gets a URL, made from "noname", while `fileName` itself stays unset so that the cell has to
    // fall back.
    MessageModelPtr fileMessage(std::optional<QString> name, const QString &sender = kPeer, qint64 size = 1'500'000)
    {
        return media(4, sender, {.url = served(name.value_or(QStringLiteral("noname"))), .fileName = name, .fileSize = size});
    }
};

TEST_F(FileCellTest, ShowsTheNameTheLabelAndTheSize)
{
    auto *cell = make<PcChatFileBody>(fileMessage(QStringLiteral("report.pdf")));
    EXPECT_EQ(cell->icon(), PcChatFileBody::Icon::file);
    EXPECT_EQ(cell->labelText(), QStringLiteral("pdf"));
    EXPECT_EQ(cell->nameText(), shownFileName(QStringLiteral("report.pdf")));
    EXPECT_EQ(cell->sizeText(), QStringLiteral("1.43 MB"));
    EXPECT_LE(cell->box()->width(), PcChatFileBody::kMaxWidth);

    // A message with neither a name nor a usable size: the name falls back to the translation, the
    // label to the plain word, and -20 bytes read as "0 B".
    auto *nameless = make<PcChatFileBody>(fileMessage(std::nullopt, kPeer, -20));
    EXPECT_EQ(nameless->nameText(), tr("unknown"));
    EXPECT_EQ(nameless->labelText(), QStringLiteral("unknown"));
    EXPECT_EQ(nameless->sizeText(), QStringLiteral("0 B"));
}

// A sender's name that hides its real ending behind a right-to-left override shows its real
// ending, isolated from the text around it; a 300-byte name shows whole.
TEST_F(FileCellTest, SpoofedAndOverlongNamesShowTheirRealText)
{
    const QChar isolate(0x2068), popIsolate(0x2069);
    // U+202E turns the direction of what follows, so this name would be drawn as "invoiceexe.pdf"
    // although the file is an .exe.
    auto *spoofed = make<PcChatFileBody>(fileMessage(QStringLiteral("invoice\u202Efdp.exe")));
    EXPECT_EQ(spoofed->nameText(), isolate + QStringLiteral("invoicefdp.exe") + popIsolate);
    EXPECT_EQ(spoofed->labelText(), QStringLiteral("exe"));
    // The card's name also loses the override character, but it gets no isolates around it.
    EXPECT_EQ(PcDownloadFileView::displayName(QStringLiteral("invoice\u202Efdp.exe")), QStringLiteral("invoicefdp... .exe"));
    EXPECT_EQ(shownFileName(QStringLiteral("\u202Bx.txt")), isolate + QStringLiteral("x.txt") + popIsolate);

    // 296 letters and the four characters of ".pdf" make the 300 bytes.
    const QString overlong = QString(296, QLatin1Char('n')) + QStringLiteral(".pdf");
    auto *longName = make<PcChatFileBody>(fileMessage(overlong));
    EXPECT_EQ(longName->labelText(), QStringLiteral("pdf"));
    EXPECT_TRUE(longName->nameText().startsWith(isolate + QStringLiteral("nnn")));
    EXPECT_LE(longName->box()->width(), PcChatFileBody::kMaxWidth);
    EXPECT_EQ(PcDownloadFileView::displayName(overlong), QString(25, QLatin1Char('n')) + QStringLiteral("... .pdf"));
}

TEST_F(FileCellTest, TheIconFollowsTheSendStatusAndTheSelfDestruct)
{
    const MessageModelPtr sending = fileMessage(QStringLiteral("a.txt"), kMe);
    // The status must be set before the cell is made, since the cell is expected to show the
    // upload icon and have a ring from the start.
    sending->sendStatus = qint64(MessageSendStatus::sending);
    auto *cell = make<PcChatFileBody>(sending);
    EXPECT_EQ(cell->icon(), PcChatFileBody::Icon::uploading);
    ASSERT_NE(cell->ring(), nullptr);
    // The ring follows the value stored under the message's id; nothing is called on the cell
    // itself.
    progress().updateProgress(sending->id, 0.4);
    EXPECT_DOUBLE_EQ(cell->ring()->progress(), 0.4);
    // Sent: the file icon again.
    const MessageModelPtr sent = MessageModel::create(*sending);
    sent->sendStatus = qint64(MessageSendStatus::sendSuccess);
    cell->setMessage(sent);
    EXPECT_EQ(cell->icon(), PcChatFileBody::Icon::file);
    EXPECT_EQ(cell->ring(), nullptr);

    const MessageModelPtr failed = fileMessage(QStringLiteral("b.txt"), kMe);
    failed->sendStatus = qint64(MessageSendStatus::sendFailed);
    EXPECT_EQ(make<PcChatFileBody>(failed)->icon(), PcChatFileBody::Icon::failed);

    const MessageModelPtr burn = fileMessage(QStringLiteral("secret.doc"));
    burn->isBurn = 1;
    auto *burnCell = make<PcChatFileBody>(burn);
    EXPECT_EQ(burnCell->icon(), PcChatFileBody::Icon::burnReceived);
    // The real name of a received burn file is hidden behind the "view_file" text. The sender's
    // own burn file gets a different icon.
    EXPECT_EQ(burnCell->nameText(), tr("view_file"));
    const MessageModelPtr ownBurn = fileMessage(QStringLiteral("mine.doc"), kMe);
    ownBurn->isBurn = 1;
    EXPECT_EQ(make<PcChatFileBody>(ownBurn)->icon(), PcChatFileBody::Icon::burnOwn);
}

TEST_F(FileCellTest, ACaptionFollowsTheBoxAndTheWholeCellOpensTheFile)
{
    const MessageModelPtr m = fileMessage(QStringLiteral("notes.txt"), kPeer, 12);
    m->text = QStringLiteral("the notes");
    // With a local path already recorded, the click opens that very file, as the launcher's URL
    // shows.
    m->recordedLocalPath = ownFile(QStringLiteral("notes-on-disk.txt"), "notes");
    auto *cell = make<PcChatFileBody>(m);
    EXPECT_TRUE(cell->caption()->isVisibleTo(cell));
    EXPECT_EQ(cell->caption()->text(), QStringLiteral("the notes"));
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->caption()->geometry().center());
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    EXPECT_EQ(launcher->opened.first(), QUrl::fromLocalFile(*m->recordedLocalPath));
}

TEST_F(FileCellTest, ALongCaptionInAWideBubbleLiesWhollyBelowTheBox)
{
    const MessageModelPtr m = fileMessage(QStringLiteral("report-q3.pdf"));
    // Two lines at the caption's 250 pixels, one in the bubble's wider room.
    m->text = QStringLiteral("The numbers for Q3, page 4 has the summary");
    auto *bubble = new QWidget(host.get());
    // The margins take 24 of the bubble's 420 pixels, which leaves 396 for the cell, more than the
    // 250 the caption may use.
    auto *layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(12, 9, 12, 9);
    auto *cell = new PcChatFileBody(*cells, m, bubble);
    layout->addWidget(cell);
    bubble->setFixedWidth(420);
    // The bubble gets exactly the height the layout asks for at this width. If the cell worked out
    // its caption's height from 396 pixels and not from 250, there would be room for one line only
    // and the last check would fail.
    bubble->setFixedHeight(layout->totalHeightForWidth(420));
    bubble->show();
    testkit::settle(5);
    CellText *caption = cell->caption();
    ASSERT_LE(caption->width(), PcChatFileBody::kMaxWidth);
    // Makes sure that the caption really wraps, since a one-line caption would pass the checks
    // below whatever the cell does.
    ASSERT_GT(caption->heightForWidth(caption->width()), QFontMetrics(caption->font()).height() + 4);
    // `QRect::bottom()` is the last row inside the box, so the first free row is one further down.
    EXPECT_GE(caption->y(), cell->box()->geometry().bottom() + 1);
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
}

// ---- the card ----

class DownloadCardViewTest : public FileCellTest {
protected:
    // Opens the file through the controller and waits until the card turns up in the overlay. On a
    // timeout the test is marked as failed and null is returned; an ASSERT cannot be used in a
    // function that returns a value.
    PcDownloadFileView *openCard(const MessageModelPtr &m)
    {
        pc->openFile(m);
        PcDownloadFileView *card = nullptr;
        EXPECT_TRUE(testkit::waitUntil([&] {
            card = engine->overlay().findChild<PcDownloadFileView *>();
            return card != nullptr;
        }));
        return card;
    }
    void closeCard(PcDownloadFileView *card)
    {
        // Becomes null when the card is destroyed, so it can be tested afterwards where the plain
        // pointer could not.
        QPointer<PcDownloadFileView> alive(card);
        card->closeButton()->onTap();
        // The dialog goes with deleteLater, which settling runs.
        testkit::settle(20);
        ASSERT_FALSE(alive);
    }
};

TEST_F(DownloadCardViewTest, DownloadsWithTheBarAndThenOpens)
{
    // The reply is held back 300 ms so that the running state can be checked before the download
    // ends.
    server.on(QStringLiteral("files/plan.pdf"), testkit::ApiReply::text("%PDF-1.4 plan", "application/pdf").after(300));
    const MessageModelPtr m = fileMessage(QStringLiteral("plan.pdf"), kPeer, 2048);
    PcDownloadFileView *card = openCard(m);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(200, 220));
    EXPECT_EQ(card->nameText(), shownFileName(QStringLiteral("plan... .pdf")));
    EXPECT_EQ(card->labelText(), QStringLiteral("pdf"));
    EXPECT_EQ(card->sizeText(), tr("file_size") + QStringLiteral("2.00 KB"));
    EXPECT_EQ(card->buttonText(), tr("re_file"));
    EXPECT_EQ(DownFileController::find(engine->registry()), card->controller());

    card->button()->onTap();
    EXPECT_TRUE(card->bar()->isVisibleTo(card));
    EXPECT_EQ(card->buttonText(), QString());
    // Half of the message's 2048 bytes gives the "1.00 KB / 2.00 KB" below.
    progress().updateProgress(m->id, 0.5);
    EXPECT_EQ(card->bar()->text(), QStringLiteral("1.00 KB / 2.00 KB"));
    // The button's text is empty during the download and turns to "open_file" at its end, so it
    // serves as the signal that the file is there.
    ASSERT_TRUE(testkit::waitUntil([&] { return card->buttonText() == tr("open_file"); }));
    madeFiles << m->localPath();
    // The open button's action (a second tap within 300 ms of the first would be throttled).
    card->controller()->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    EXPECT_EQ(launcher->opened.first(), QUrl::fromLocalFile(m->localPath()));
}

TEST_F(DownloadCardViewTest, ClosedMidDownloadAndReopenedTheBarRunsOn)
{
    const MessageModelPtr m = fileMessage(QStringLiteral("big.zip"), kPeer, 4096);
    // A download of it is running (its value held by the running transfer).
    progress().updateProgress(m->id, 0.25);
    const std::shared_ptr<fendal::ProgressValue> running = progress().getProgress(m->id);
    PcDownloadFileView *card = openCard(m);
    EXPECT_TRUE(card->bar()->isVisibleTo(card));
    closeCard(card);
    // The card's controller must leave the registry together with the card, although the transfer
    // goes on.
    EXPECT_EQ(engine->registry().find<FileDownloadViewController>(), nullptr);

    // The file's cell comes and goes meanwhile; the card still hears the download.
    delete make<PcChatFileBody>(m);
    // Sent while no card is open. The reopened card must therefore read the current value, 0.5,
    // and not wait for the next change.
    progress().updateProgress(m->id, 0.5);
    PcDownloadFileView *again = openCard(m);
    EXPECT_TRUE(again->bar()->isVisibleTo(again));
    EXPECT_DOUBLE_EQ(again->bar()->fraction(), 0.5);
    // A cell for the same message ends while the card is open. The 0.75 that follows must still
    // reach the bar, so the cell may not take the card's subscription with it.
    delete make<PcChatFileBody>(m);
    progress().updateProgress(m->id, 0.75);
    EXPECT_DOUBLE_EQ(again->bar()->fraction(), 0.75);
}

TEST_F(DownloadCardViewTest, AReceivedBurnFileStartsItsCountdownWhenOpenedFromTheCard)
{
    server.on(QStringLiteral("files/secret.txt"), testkit::ApiReply::text("secret", "text/plain"));
    const MessageModelPtr m = fileMessage(QStringLiteral("secret.txt"), kPeer, 6);
    m->isBurn = 1;
    PcDownloadFileView *card = openCard(m);
    card->button()->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return card->buttonText() == tr("open_file"); }));
    madeFiles << m->localPath();
    // The open button's action (a second tap this soon would be throttled).
    card->controller()->openFile(m);
    // A missing entry reads as 0 and fails too. The check comes without any waiting, so the time
    // must be set within `openFile` itself.
    EXPECT_GT(m->extraInfoMap().value(QLatin1String("burnExpireTime")).toInteger(), 0);
}

} // namespace
} // namespace chattest
