/*
 * Drives the input box as a person would, with keys, clicks, pastes and drops, and checks the
 * field, the pop-up, the send-file dialog, the toasts and what is stored and sent. Apart from the
 * placement cases, each test shows the pane first, because the controller exists only from then
 * on. Files from the chooser, the clipboard or a drop meet in the controller's `pendingFiles`,
 * which the dialog shows and edits until they are sent. Results that arrive later are awaited with
 * `waitUntil`; `settle` gives something unwanted the time to happen before its absence is checked.
 */
#include "input_box_fixture.h"

#include "../show_through.h"

#include "config/config.h"
#include "features/chat/input/emoji/pc_chat_popup_emoji.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "im_widgets/throttle_button.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QtEndian>

namespace chattest {
namespace {

void click(QWidget *widget, QPoint at = {})
{
    // Ends this helper only; the calling test goes on after the failure.
    ASSERT_NE(widget, nullptr);
    // The default point (0, 0) means the centre, so the top left corner itself cannot be clicked
    // through this helper.
    const QPoint point = at.isNull() ? widget->rect().center() : at;
    QTest::mousePress(widget, Qt::LeftButton, {}, point);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, point);
}

// Ctrl+V with `mime` on the clipboard (which takes it over).
void paste(QWidget *field, QMimeData *mime = nullptr)
{
    // Without `mime` the clipboard keeps what it holds, which repeats the paste before.
    if (mime)
        QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Sends the press directly, so the widget gets it even without the focus.
void key(QWidget *widget, int k, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, k, modifiers);
    QCoreApplication::sendEvent(widget, &press);
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Subtracting the lowest bit from 0 gives a mask of all ones if the bit is set and 0 if
        // not, so the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG that declares `width` x `height` and has no pixel data: readers learn its size from the
// header alone.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Type and data are gathered in one array because the chunk's checksum covers both, but not
    // the length before them.
    QByteArray ihdr("IHDR");
    char be[4];
    qToBigEndian(width, be);
    ihdr.append(be, 4);
    qToBigEndian(height, be);
    ihdr.append(be, 4);
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    // The length counts the data alone: 4 bytes of width, 4 of height and the 5 above make 13. The
    // four letters of the type are left out.
    qToBigEndian(quint32(13), be);
    png.append(be, 4);
    png.append(ihdr);
    qToBigEndian(crc32Of(ihdr), be);
    png.append(be, 4);
    return png;
}

// --- typing and sending ---

TEST_F(InputBoxTest, EnterSendsWhatWasTypedBlanksIncludedAndNothingWhenEmpty)
{
    showPane();
    PcChatInputView *input = box();
    ASSERT_NE(input, nullptr);
    PCInputFormWidget *field = input->field();
    EXPECT_EQ(input->chatBar()->height(), PcChatInputView::kBarHeight);
    EXPECT_TRUE(testkit::waitUntil([&] { return field->hasFocus(); }));

    // The menu is opened first so that the Enter below has something to close even though there is
    // nothing to send.
    input->popupController().showMenu();
    ASSERT_NE(input->emojiButton()->content(), nullptr);
    field->clearFocus();
    key(field, Qt::Key_Return);
    EXPECT_FALSE(input->popupController().menuShown.value());
    EXPECT_EQ(input->emojiButton()->content(), nullptr);
    // Leaves time for a wrongly started send to reach the server or the store before both are
    // found empty.
    testkit::settle(50);
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 0);
    EXPECT_TRUE(storedIn(kDirectChat).isEmpty());

    // Three blanks count as a message: they must arrive untrimmed, unlike the empty field above.
    text().setValue(TextEditingValue::collapsed(QStringLiteral("   "), 3));
    key(field, Qt::Key_Enter);
    ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() == 1; }));
    EXPECT_EQ(chatServer->stored().first().value(QStringLiteral("txt")).toString(), QStringLiteral("   "));
    EXPECT_EQ(text().text(), QString());
}

TEST_F(InputBoxTest, TheFieldTakesTheFocusBackOnlyWhileNothingElseIsOpen)
{
    showPane();
    PCInputFormWidget *field = box()->field();
    // A widget gets the focus only inside the active window, which a test window does not become
    // by itself everywhere.
    QApplication::setActiveWindow(engine->root());
    ASSERT_TRUE(testkit::waitUntil([&] { return field->hasFocus(); }));
    // Nothing gives the focus back here but the field itself.
    field->clearFocus();
    EXPECT_TRUE(testkit::waitUntil([&] { return field->hasFocus(); }));

    // A dialog is open: the focus stays where it went.
    in().sendMultiFiles({textFile(QStringLiteral("focus.txt"))});
    ASSERT_NE(dialog(), nullptr);
    // The focus is put on the field and taken away again, so that it is lost while the dialog is
    // open, the case in which the field must not take it back.
    field->setFocus();
    field->clearFocus();
    testkit::settle(30);
    EXPECT_FALSE(field->hasFocus());
    // Closed before the next part, so that the pop-up is then the only thing that can hold the
    // focus off.
    engine->overlay().findDialog(PcSendFileDialog::kTag)->close();

    // So while the emoji pop-up is open.
    box()->popupController().showMenu();
    field->clearFocus();
    testkit::settle(30);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(InputBoxTest, ShiftEnterPutsOneLineBreakInPlaceOfTheSelection)
{
    showPane();
    PCInputFormWidget *field = box()->field();
    // Positions 3 to 8 cover " two " with both its blanks. The break takes their place at position
    // 3, which gives "one\nthree" and puts the caret at 4.
    text().setValue(TextEditingValue{QStringLiteral("one two three"), 3, 8, -1, -1});
    key(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text().text(), QStringLiteral("one\nthree"));
    EXPECT_EQ(text().value().selectionBase, 4);
    EXPECT_EQ(text().value().selectionExtent, 4);
    EXPECT_EQ(field->editorText(), QStringLiteral("one\nthree"));
    // An auto-repeated Shift+Enter breaks again; nothing is sent.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, QString(), true);
    // The break goes in at the caret, position 4, after the first one. The held key counts like a
    // new press here.
    QCoreApplication::sendEvent(field, &repeat);
    EXPECT_EQ(text().text(), QStringLiteral("one\n\nthree"));
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 0);
}

TEST_F(InputBoxTest, TheToolbarFollowsTheChatAndTheServiceBarSwitchesBack)
{
    showPane();
    PcChatInputView *input = box();
    EXPECT_FALSE(input->callButton()->isVisible());
    EXPECT_FALSE(input->serviceSwitch()->isVisible());
    pc->voiceCallPermission.set(true);
    EXPECT_TRUE(input->callButton()->isVisible());
    pc->tempChat.set(true);
    // The permission is still set, so a temporary chat hides the button even where calls are
    // allowed.
    EXPECT_FALSE(input->callButton()->isVisible());

    // Switches the same pane to another channel, so `input` still points to the live view.
    showPane(QStringLiteral("chsn-shop"), QStringLiteral("1"));
    ASSERT_TRUE(input->serviceSwitch()->isVisible());
    click(input->serviceSwitch());
    // Mode 1 shows the service bar and mode 0 the chat bar, and one always takes the place of the
    // other.
    EXPECT_EQ(in().inputMode.value(), 1);
    EXPECT_TRUE(input->serviceBar()->isVisible());
    EXPECT_FALSE(input->chatBar()->isVisible());
    EXPECT_EQ(input->serviceBar()->height(), PcChatInputView::kServiceBarHeight);
    click(input->serviceBack());
    EXPECT_EQ(in().inputMode.value(), 0);
    EXPECT_TRUE(input->chatBar()->isVisible());
}

// --- the emoji pop-up ---

TEST_F(InputBoxTest, AClickOnTheOpenPanelsButtonClosesItForAQuarterSecond)
{
    showPane();
    // Time moves only through `advanceMs`, so the closing and the clicks after it fall at exact
    // moments.
    fendal::ManualClock clock;
    PcChatPopupEmoji *button = box()->emojiButton();
    click(button);
    ASSERT_NE(button->content(), nullptr);
    EXPECT_EQ(button->content()->size(), PcChatInputView::kEmojiBox);

    // The press that closes it is on its own button: it must not open it again.
    click(button);
    testkit::settle(10);
    EXPECT_EQ(button->content(), nullptr);
    EXPECT_FALSE(button->isResponsive());
    // At 200 ms the quarter second is not over and the click does nothing. At 200 + 60 = 260 ms
    // the button answers again, so the refused click must not have started the wait anew.
    clock.advanceMs(200);
    click(button);
    EXPECT_EQ(button->content(), nullptr);
    clock.advanceMs(60);
    EXPECT_TRUE(button->isResponsive());
    click(button);
    EXPECT_NE(button->content(), nullptr);

    // A press anywhere else closes it too.
    click(box()->field());
    testkit::settle(10);
    EXPECT_EQ(button->content(), nullptr);
}

TEST_F(InputBoxTest, AChosenEmojiGoesAtTheEndAndThePanelCloses)
{
    showPane();
    // The caret stands after "hi", which tells an emoji put at the end from one put at the caret.
    text().setValue(TextEditingValue::collapsed(QStringLiteral("hi there"), 2));
    PcChatPopupEmoji *button = box()->emojiButton();
    click(button);
    auto *panel = button->content()->findChild<PcEmojiWidget *>();
    ASSERT_NE(panel, nullptr);
    EmojiGridView *grid = panel->grid(0);
    // The grid has to be laid out before its cell rectangles are asked for.
    testkit::settle(10);
    const QString emoji = grid->emojiAt(1);
    // A scroll area's mouse events go to its viewport, and the cell's rectangle is used in the
    // viewport's coordinates.
    click(grid->viewport(), grid->cellRect(1).center());
    EXPECT_EQ(text().text(), QStringLiteral("hi there") + emoji);
    // Positions count UTF-16 units, as `size()` does, so the caret lies behind the whole emoji
    // even if it takes two of them.
    EXPECT_EQ(text().value().selectionBase, int(text().text().size()));
    testkit::settle(10);
    EXPECT_EQ(button->content(), nullptr);
    EXPECT_TRUE(box()->field()->hasFocus());
}

TEST_F(InputBoxTest, TheSqueezedPanelKeepsEveryColumnInside)
{
    showPane();
    click(box()->emojiButton());
    auto *panel = box()->emojiButton()->content()->findChild<PcEmojiWidget *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(panel->width(), PcChatInputView::kEmojiBox.width());
    for (int page : {0, 1}) {
        EmojiGridView *grid = panel->grid(page);
        EXPECT_GT(grid->count(), 100);
        // The last cell of the first row reaches furthest to the right, so if it fits, the other
        // columns fit too.
        const QRect last = grid->cellRect(EmojiGridView::kColumns - 1);
        EXPECT_LE(last.right(), grid->viewport()->width()) << page;
        // The columns must not be made to fit by shrinking the cells below 30 pixels.
        EXPECT_GE(grid->cellSide(), 30);
    }
    EXPECT_LE(panel->tabBar()->geometry().bottom(), panel->height());
}

struct PlaceCase {
    const char *name;
    int anchorX;
    // The left edge of the panel within an area 1000 pixels wide.
    int expectedContentX;
};

class PopupPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// The panel stays inside the area; the arrow always points at the button (6 px right of it).
TEST_P(PopupPlaceTest, ThePanelStaysInsideAndTheArrowOnTheButton)
{
    const QRect anchor(GetParam().anchorX, 600, 22, 22);
    const PopupEmojiPlacement placed = PcChatPopupEmoji::place(anchor, QSize(320, 244), 1000);
    EXPECT_EQ(placed.content.x(), GetParam().expectedContentX);
    // `bottom()` is the last row inside, so adding 1 gives the true edge. It lies 10 pixels above
    // the button's top at 600, which puts the top of the 244 pixel high panel at 346.
    EXPECT_EQ(placed.content.bottom() + 1, 600 - 10);
    // For an even width `QRect::center()` lies one pixel left of the true middle, hence the + 1.
    // With the button at 400 the arrow's middle is 400 + 6 + 11 = 417.
    EXPECT_EQ(placed.arrow.center().x() + 1, anchor.left() + 6 + 11);
    // The arrow's middle lies on the button's top edge, so its lower half reaches over the button.
    EXPECT_EQ(placed.arrow.top() + PcChatPopupEmoji::kArrowSize / 2, anchor.top());
}

// The panel is centred on the arrow and then kept inside: 400 + 17 - 160 = 257 fits as it is, 10 +
// 17 - 160 = -133 becomes 0, and 980 + 17 - 160 = 837 becomes 1000 - 320 = 680.
INSTANTIATE_TEST_SUITE_P(Cases, PopupPlaceTest,
                         ::testing::Values(PlaceCase{"middle", 400, 400 + 6 + 11 - 160}, PlaceCase{"left_edge", 10, 0},
                                           PlaceCase{"right_edge", 980, 1000 - 320}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- files: choosing, pasting, dropping ---

TEST_F(InputBoxTest, ZeroChosenFilesOpenNothing)
{
    showPane();
    // An empty list is also what a cancelled chooser gives, so it must leave no dialog, no toast
    // check to wait for and a button that is ready again.
    chosen = {};
    click(box()->attachmentButton());
    testkit::settle(20);
    EXPECT_TRUE(in().canChooseFile);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(in().sendFileDialogOpen);

    // The button is throttled: the second choice goes straight to the controller.
    chosen = {textFile(QStringLiteral("notes.txt"))};
    in().chooseFile();
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->currentFiles(), chosen);
}

// What the chooser gives back cannot always be sent: a clear toast, nothing queued, and the
// button chooses again.
enum class Unsendable { vanished, folder, empty };
struct UnsendableCase {
    const char *name;
    Unsendable what;
    // The key of the toast's text. It is translated inside the test, since the table is built
    // before an engine exists.
    QString refusal;
};

// Joins the pane's fixture with the parameter, which the plain parameterised base class could not
// do, as the fixture is already a test class.
class UnsendableChoiceTest : public InputBoxTest, public ::testing::WithParamInterface<UnsendableCase> {
protected:
    QString make()
    {
        switch (GetParam().what) {
        case Unsendable::vanished: {
            // The file is made and removed again, so the path is well formed but leads nowhere, as
            // when a file is deleted between choosing and reading.
            const QString path = textFile(QStringLiteral("gone.txt"));
            QFile::remove(path);
            return path;
        }
        case Unsendable::folder:
            return dir.path();
        case Unsendable::empty:
            return textFile(QStringLiteral("empty.txt"), {});
        }
        // Not reached for the three values above; it gives the function a result on every path.
        return {};
    }
};

TEST_P(UnsendableChoiceTest, ToastsSendsNothingAndTheButtonWorksAgain)
{
    showPane();
    chosen = {make()};
    click(box()->attachmentButton());
    // The choice is answered by a coroutine, so the toast is awaited and not expected at once.
    ASSERT_TRUE(testkit::waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), tr(GetParam().refusal));
    EXPECT_EQ(dialog(), nullptr);
    // A refused file must not stay in the queue, where it would go along with the next choice.
    EXPECT_TRUE(in().pendingFiles.isEmpty());
    EXPECT_TRUE(in().canChooseFile);

    // The button is throttled: the second choice goes straight to the controller.
    chosen = {textFile(QStringLiteral("notes.txt"))};
    in().chooseFile();
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->currentFiles(), chosen);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsendableChoiceTest,
                         ::testing::Values(UnsendableCase{"vanished_before_it_was_read", Unsendable::vanished, QStringLiteral("file_no_exit")},
                                           UnsendableCase{"a_folder", Unsendable::folder, QStringLiteral("file_no_exit")},
                                           UnsendableCase{"an_empty_file", Unsendable::empty, QStringLiteral("file_send_empty_tip")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The system's file dialog, answered as a person answers it: cancelled, then a file chosen.
TEST_F(InputBoxTest, TheSystemFileDialogAnswersEveryTimeItCloses)
{
    showPane();
    // `showPane()` has put the fixture's fake in place, so the real chooser is set back after it.
    in().fileChooser = systemChooser;
    // Waits for a visible file dialog among the top-level windows. Testing for visibility keeps
    // the dialog that was rejected before from being taken for the new one.
    const auto openDialog = [&]() -> QFileDialog * {
        QFileDialog *open = nullptr;
        testkit::waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible())
                    open = dialog;
            return open != nullptr;
        });
        return open;
    };
    in().chooseFile();
    QFileDialog *first = openDialog();
    ASSERT_NE(first, nullptr);
    // While the dialog is open the flag is down. It comes up again only when the chooser answers,
    // which is why a cancelled dialog has to answer as well.
    EXPECT_FALSE(in().canChooseFile);
    first->reject();
    ASSERT_TRUE(testkit::waitUntil([&] { return in().canChooseFile; })) << "a cancelled dialog never answered";
    EXPECT_EQ(dialog(), nullptr);

    const QString notes = textFile(QStringLiteral("notes.txt"));
    in().chooseFile();
    QFileDialog *second = openDialog();
    ASSERT_NE(second, nullptr);
    // The folder is set first, so that the file selected next is looked up in it.
    second->setDirectory(dir.path());
    // `QFileDialog::accept()` is protected, so the call below goes through the base class; being
    // virtual, it still runs the file dialog's own version.
    second->selectFile(notes);
    // As the Open button does.
    static_cast<QDialog *>(second)->accept();
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog() != nullptr; })) << "the chosen file never arrived";
    EXPECT_EQ(dialog()->currentFiles(), QStringList{notes});
    EXPECT_TRUE(in().canChooseFile);
}

TEST_F(InputBoxTest, AChooserThatFailsLeavesTheButtonWorking)
{
    showPane();
    in().fileChooser = []() -> QCoro::Task<QStringList> {
        throw std::runtime_error("the chooser broke");
        // Not reached, but it makes the lambda a coroutine. The exception is then kept in the task
        // and comes out where the controller awaits it; without this line it would be thrown by
        // the call itself.
        co_return QStringList();
    };
    in().chooseFile();
    // The flag must come up again on the failing path too, or the second choice below could not
    // open the dialog.
    ASSERT_TRUE(testkit::waitUntil([&] { return in().canChooseFile; }));
    EXPECT_EQ(dialog(), nullptr);

    in().fileChooser = [this]() -> QCoro::Task<QStringList> { return choose(); };
    chosen = {textFile(QStringLiteral("notes.txt"))};
    in().chooseFile();
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog() != nullptr; }));
}

struct SizeCase {
    const char *name;
    QString file;
    // The size in bytes; the file is made sparse, so even the largest takes next to no room.
    qint64 size;
    QString refusal;   // "" passes
};

class FileSizeTest : public InputBoxTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileSizeTest, EachKindHasItsLimitAndARefusalDropsTheWholeBatch)
{
    showPane();
    // A file that passes goes first, so that a refusal of the second one shows whether the first
    // is dropped along with it.
    const QString small = textFile(QStringLiteral("small.txt"));
    const QString file = sparse(GetParam().file, GetParam().size);
    in().sendMultiFiles({small, file});
    if (GetParam().refusal.isEmpty()) {
        ASSERT_NE(dialog(), nullptr);
        // The queue keeps the order in which the files were handed over.
        EXPECT_EQ(in().pendingFiles, QStringList({small, file}));
        EXPECT_EQ(toastText(), QString());
    } else {
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(in().pendingFiles.isEmpty());
        EXPECT_EQ(toastText(), tr(GetParam().refusal));
    }
}

// The limit is 300 * 1024 * 1024 = 314572800 bytes and is itself allowed; one byte more is
// refused. The kind decides the toast and comes from the ending in any case of letters. A name
// without a dot is compared whole, so "gif" counts as a picture and "README" as an ordinary file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeTest,
    ::testing::Values(SizeCase{"picture_at_the_limit", QStringLiteral("a.png"), 314572800, {}},
                      SizeCase{"picture_over", QStringLiteral("a.png"), 314572801, QStringLiteral("image_max_size")},
                      SizeCase{"heic_in_capitals_is_a_picture", QStringLiteral("IMG_1.HEIC"), 314572801, QStringLiteral("image_max_size")},
                      SizeCase{"video_over", QStringLiteral("clip.MP4"), 314572801, QStringLiteral("video_max_size")},
                      SizeCase{"video_at_the_limit", QStringLiteral("clip.mov"), 314572800, {}},
                      SizeCase{"file_over", QStringLiteral("book.pdf"), 314572801, QStringLiteral("file_send_too_large_tip")},
                      SizeCase{"no_dot_compared_whole", QStringLiteral("README"), 314572801, QStringLiteral("file_send_too_large_tip")},
                      SizeCase{"no_dot_named_like_a_kind", QStringLiteral("gif"), 314572801, QStringLiteral("image_max_size")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(InputBoxTest, PastedFilesAndPicturesAreQueuedAndTextIsTypedPlain)
{
    showPane();
    PCInputFormWidget *field = box()->field();

    // Files: the local ones, in order; a folder, a device and an address are left out.
    const QString a = textFile(QStringLiteral("a.txt"));
    const QString b = picture(QStringLiteral("b.png"));
    auto *files = new QMimeData;
    // Only two of the five entries are regular local files, and they stand first and last, so
    // their order in the queue is checked across the gaps.
    files->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(QStringLiteral("/dev/null")),
                   QUrl(QStringLiteral("https://example.com/x.png")), QUrl::fromLocalFile(b)});
    paste(field, files);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(in().pendingFiles, QStringList({a, b}));
    EXPECT_EQ(text().text(), QString());
    // Closing without sending has to empty the queue too, as the next paste expects a single file
    // in it.
    engine->overlay().findDialog(PcSendFileDialog::kTag)->close();
    EXPECT_FALSE(in().sendFileDialogOpen);

    // A picture alone: one private PNG file.
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    auto *pictureData = new QMimeData;
    pictureData->setImageData(image);
    paste(field, pictureData);
    // The picture has to become a file before the dialog can list it, so the dialog is awaited
    // here, unlike after the pasted files.
    ASSERT_TRUE(testkit::waitUntil([&] { return dialog() != nullptr; }));
    testkit::settle(50);
    ASSERT_EQ(in().pendingFiles.size(), 1);
    const QString pasted = in().pendingFiles.first();
    EXPECT_TRUE(pasted.endsWith(QLatin1String(".png")));
    EXPECT_TRUE(pasted.contains(QLatin1String("im_temp_images/im-image-")));
    EXPECT_EQ(QImage(pasted).size(), QSize(20, 10));
    // The flag guards against a second paste during the work and must be up again at its end.
    EXPECT_TRUE(in().canPasteFile);
    engine->overlay().findDialog(PcSendFileDialog::kTag)->close();

    // A paste while another one is being handled only logs.
    in().canPasteFile = false;
    // The clipboard still holds the picture, so only the lowered flag keeps the dialog from
    // opening again.
    paste(field);
    testkit::settle(50);
    EXPECT_EQ(dialog(), nullptr);
    // The refused paste must not raise the flag, since it belongs to the paste still in progress.
    EXPECT_FALSE(in().canPasteFile);
    in().canPasteFile = true;

    // Text, also text that reads like markup, is typed as it stands.
    auto *plain = new QMimeData;
    // The clipboard offers markup and plain text with different contents, so the result tells
    // which of them was used: the plain one, with its tags as ordinary characters.
    plain->setHtml(QStringLiteral("<i>bold</i>"));
    plain->setText(QStringLiteral("<b>bold</b>"));
    paste(field, plain);
    EXPECT_EQ(text().text(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(dialog(), nullptr);
}

struct BadPicture {
    const char *name;
    QByteArray bytes;
};

class BadPictureTest : public InputBoxTest, public ::testing::WithParamInterface<BadPicture> {};

TEST_P(BadPictureTest, IsRefusedWithTheToastAtOnce)
{
    showPane();
    auto *data = new QMimeData;
    // The raw bytes are put under the PNG type, since `setImageData` would need a picture that has
    // already been read.
    data->setData(QStringLiteral("image/png"), GetParam().bytes);
    paste(box()->field(), data);
    ASSERT_TRUE(testkit::waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), tr(QStringLiteral("gen_image_fail")) + QStringLiteral(", ") + tr(QStringLiteral("try_restart")));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(in().canPasteFile);
}

// The first case declares 900 million pixels in a file of 33 bytes; the second has no picture
// header at all. Both end in the same toast.
INSTANTIATE_TEST_SUITE_P(Cases, BadPictureTest,
                         ::testing::Values(BadPicture{"huge", pngHeaderOnly(30000, 30000)},
                                           BadPicture{"not_a_picture", QByteArray("this is no picture at all")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InputBoxTest, DroppedFilesSkipWhatIsNoLocalFile)
{
    PcChatView &pane = showPane();
    const QString a = textFile(QStringLiteral("drop.txt"));
    QMimeData mime;
    // The folder and the remote address come before the file, so that an entry left out must not
    // end the reading of the list.
    mime.setUrls({QUrl::fromLocalFile(dir.path()), QUrl(QStringLiteral("ftp://host/file.bin")), QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&pane, &enter);
    // The state is 1 while files hover over the pane and must be back at 0 after the drop, even
    // though a dialog opens.
    EXPECT_EQ(pc->dragHoverState.value(), 1);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&pane, &drop);
    EXPECT_EQ(pc->dragHoverState.value(), 0);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(in().pendingFiles, QStringList({a}));
}

// --- the send-file dialog ---

TEST_F(InputBoxTest, TheDialogListsWhatArrivesAndRemovalsReachTheQueue)
{
    showPane();
    const QString one = picture(QStringLiteral("Shot.PNG"));
    const QString two = textFile(QStringLiteral("Report Final.PDF"));
    in().sendMultiFiles({one});
    PcSendFileDialog *open = dialog();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->headingText(), tr(QStringLiteral("send_user")) + QLatin1Char(':'));
    const QString three = textFile(QStringLiteral("LICENSE"), QByteArray(2048, 'x'));
    // The dialog is already open, so the new files join it; `open` stays the same object and ends
    // up with three rows.
    in().sendMultiFiles({two, three});
    ASSERT_EQ(open->rows().size(), 3);
    EXPECT_EQ(open->sendText(), tr(QStringLiteral("send")) + QStringLiteral(" (3)"));

    // Names in lower case; a picture in capitals gets its thumbnail; no dot: the icon, no text.
    SendFileRow *shot = open->rows().at(0);
    EXPECT_EQ(shot->name(), QStringLiteral("shot.png"));
    EXPECT_TRUE(shot->wantsThumbnail());
    // The thumbnail arrives later than the row, so it is awaited, while `wantsThumbnail` is known
    // at once.
    EXPECT_TRUE(testkit::waitUntil([&] { return shot->hasThumbnail(); }));
    EXPECT_EQ(open->rows().at(1)->name(), QStringLiteral("report final.pdf"));
    EXPECT_EQ(open->rows().at(1)->extension(), QStringLiteral("pdf"));
    EXPECT_FALSE(open->rows().at(1)->wantsThumbnail());
    EXPECT_EQ(open->rows().at(2)->extension(), QString());
    EXPECT_EQ(open->rows().at(2)->sizeText(), QStringLiteral("2.00 KB"));

    // Removes the row at index 1. The same file has to leave the controller's queue, or it would
    // be sent without being listed.
    open->onDelete(1);
    EXPECT_EQ(open->sendText(), tr(QStringLiteral("send")) + QStringLiteral(" (2)"));
    EXPECT_EQ(in().pendingFiles, QStringList({one, three}));
    EXPECT_EQ(open->rows().size(), 2);

    // A file that cannot be read shows "unknown" and can still be listed.
    open->_handleExternalUpdate({one, dir.filePath(QStringLiteral("gone.bin"))});
    // The list handed in replaces the rows and is not added to them: index 1 held LICENSE before
    // and now holds the missing file.
    EXPECT_EQ(open->rows().at(1)->sizeText(), tr(QStringLiteral("unknown")));
}

TEST_F(InputBoxTest, RemovingTheOnlyFileClosesTheDialogWithNothingQueued)
{
    showPane();
    in().sendMultiFiles({textFile(QStringLiteral("only.txt"))});
    PcSendFileDialog *open = dialog();
    ASSERT_NE(open, nullptr);
    open->onDelete(0);
    testkit::settle(10);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(in().sendFileDialogOpen);
    EXPECT_TRUE(in().pendingFiles.isEmpty());
    // The callback leads into the dialog, so it must be gone together with it.
    EXPECT_FALSE(bool(in().updateDialogFiles));
    testkit::settle(50);
    EXPECT_EQ(server.count(QStringLiteral("core/message/send")), 0);
}

TEST_F(InputBoxTest, NamesWithPathsBreaksAndMarkupArePlainText)
{
    showPane();
    // The backslash and the line break belong to the name itself. The name must be neither cut at
    // the backslash nor read as markup.
    const QString odd = textFile(QStringLiteral("<b>x<\\b>\nline.txt"));
    in().sendMultiFiles({odd});
    PcSendFileDialog *open = dialog();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->rows().first()->name(), QStringLiteral("<b>x<\\b>\nline.txt"));
    const QList<QLabel *> labels = open->findChildren<QLabel *>();
    // By default a QLabel guesses whether its text is rich text, and a file name with tags would
    // then be rendered. Each label in the dialog therefore has to be set to plain text.
    EXPECT_TRUE(std::all_of(labels.cbegin(), labels.cend(), [](QLabel *label) { return label->textFormat() == Qt::PlainText; }));
}

TEST_F(InputBoxTest, SendingHandsEveryFileOverWithTheOneCaption)
{
    showPane();
    const QString image = picture(QStringLiteral("photo.png"));
    const QString file = textFile(QStringLiteral("Notes.TXT"));
    const QString video1 = textFile(QStringLiteral("one.mp4"), QByteArray(100, 'v'));
    const QString video2 = textFile(QStringLiteral("two.mp4"), QByteArray(100, 'v'));
    // Only the first video gets a size; the second has no entry and so stands for a video that
    // cannot be read.
    videoSizes.insert(QStringLiteral("one.mp4"), QSize(640, 360));
    in().sendMultiFiles({image, file, video1, video2});
    PcSendFileDialog *open = dialog();
    ASSERT_NE(open, nullptr);
    QTest::keyClicks(static_cast<QWidget *>(open->captionField()), QStringLiteral("for you"));
    EXPECT_EQ(open->caption(), QStringLiteral("for you"));
    click(open->sendButton());
    testkit::settle(10);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(in().sendFileDialogOpen);
    EXPECT_TRUE(in().pendingFiles.isEmpty());

    // The files are copied before they are stored, so this wait is given 10 seconds.
    ASSERT_TRUE(testkit::waitUntil([&] { return storedIn(kDirectChat).size() == 4; }, 10000));
    // Handed over in order; the pipeline copies each file first, so they are stored as copies end.
    QList<MessageModelPtr> images, files, videos;
    // The order in the store depends on which copy ends first, so the messages are sorted by kind
    // before they are checked.
    for (const MessageModelPtr &m : storedIn(kDirectChat)) {
        EXPECT_EQ(m->text.value_or(QString()), QStringLiteral("for you"));
        (m->isImage() ? images : m->isVideo() ? videos : files) << m;
    }
    ASSERT_EQ(images.size(), 1);
    ASSERT_EQ(files.size(), 1);
    // The name is sent in lower case, as the dialog shows it.
    EXPECT_EQ(files.first()->fileName.value_or(QString()), QStringLiteral("notes.txt"));
    // Every video keeps its own size: the unreadable one goes as 0 x 0, not as the one before.
    ASSERT_EQ(videos.size(), 2);
    // Either video may have been stored first, so both sizes are collected and looked up without
    // regard to order.
    QList<QSize> sizes{QSize(int(videos.at(0)->width()), int(videos.at(0)->height())),
                       QSize(int(videos.at(1)->width()), int(videos.at(1)->height()))};
    EXPECT_TRUE(sizes.contains(QSize(640, 360)));
    EXPECT_TRUE(sizes.contains(QSize(0, 0)));
    // Each video is read once, and the picture and the text file are not read for a video size.
    EXPECT_EQ(videoReads.size(), 2);
    // All four reach the server, each with the caption.
    ASSERT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() == 4; }, 10000));
    for (const QJsonObject &copy : chatServer->stored())
        EXPECT_EQ(copy.value(QStringLiteral("txt")).toString(), QStringLiteral("for you"));
}

TEST_F(InputBoxTest, TheDragHintShowsOverTheDialogAndItsDropsJoinTheQueue)
{
    showPane();
    in().sendMultiFiles({textFile(QStringLiteral("first.txt"))});
    PcSendFileDialog *open = dialog();
    ASSERT_NE(open, nullptr);
    const QString more = textFile(QStringLiteral("more.txt"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(more)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
    // The event goes to the dialog and not to the pane behind it, so the dialog has to accept
    // drags by itself.
    QCoreApplication::sendEvent(open, &enter);
    EXPECT_TRUE(open->isDragging());
    EXPECT_TRUE(open->dragHint()->isVisible());
    // Nothing of the rows beneath competes with the hint's text.
    EXPECT_LT(testkit::showThrough(*open->dragHint(), open->dragHint()->rect().adjusted(10, 10, -10, -10)), 0.02);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(open, &drop);
    EXPECT_FALSE(open->isDragging());
    // The dropped file must show up both as a row and in the controller's queue, which the next
    // line checks, since the two are kept in step.
    EXPECT_EQ(open->rows().size(), 2);
    EXPECT_EQ(in().pendingFiles.size(), 2);
}

} // namespace
} // namespace chattest
