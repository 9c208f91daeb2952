// The chat input box in the main window's chat pane with the stand-in world's chats: the input bar
// (with the call button; a temporary chat without it), the service account's menu bar, the
// send-file dialog with three files and with files dragged over it, the mention list of the big
// group (two and six rows), the emoji pop-up (both tabs, and shifted left at a window's edge) and
// the file button's chooser.
#include "shots.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/chat_at_list_controller.h"
#include "features/chat/input/emoji/pc_chat_popup_emoji.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "features/chat/input/pc_chat_at_list_view.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/input/pc_chat_input_view.h"
#include "features/chat/input/pc_send_file_dialog.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "base/overlay/overlay_host.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <stdexcept>

namespace shots {

namespace {

// Each value is one picture of the chat pane. inputBox opens the service channel for serviceBar,
// the group for the two mention values and the direct chat for the other six, so a new value
// without a case of its own would show the plain direct chat.
enum class InputState { withCall, temporary, serviceBar, sendFiles, dragOver, mentionTwo, mentionSix, emojiStandard, emojiFavourites };

// Searches the window's widget tree on each call, so it needs a chat opened beforehand. It throws
// instead of returning null, which lets callers click the view's buttons without a check.
quorvi::PcChatInputView &inputView(Stage &stage)
{
    auto *view = stage.app()->window()->findChild<quorvi::PcChatInputView *>();
    if (!view)
        throw std::runtime_error("the chat pane shows no input box");
    return *view;
}

// Three files of the kinds a user sends: a picture (a thumbnail), a spreadsheet and a file
// without an extension.
QStringList threeFiles(Stage &stage)
{
    // The stage takes over the folder because QTemporaryDir deletes its contents when destroyed,
    // and the dialogs still use the files after this function has returned.
    QTemporaryDir &dir = stage.keep(std::make_unique<QTemporaryDir>());
    const QString photo = dir.filePath(QStringLiteral("Harbour at dusk.PNG"));
    // A QImage made from a size starts with undefined pixels; the sky fill over the whole
    // rectangle gives each one a value before the sun and the water go on top.
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(0x3B, 0x2A, 0x7A));
    sky.setColorAt(0.6, QColor(0xF2, 0x8C, 0x5A));
    sky.setColorAt(1, QColor(0x1E, 0x3D, 0x6B));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xFF, 0xD2, 0x7A));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320, 170), 40, 40);
    p.fillRect(QRect(0, 230, 480, 90), QColor(0x1A, 0x2B, 0x4C));
    p.end();
    image.save(photo, "PNG");
    const QString sheet = dir.filePath(QStringLiteral("Budget Q3.csv"));
    QFile csv(sheet);
    // The header line is 13 bytes, so 900 repeats make a file of 11,700 bytes; the README below
    // has 5,300. The two sizes are fixed, so a size shown for them is the same in each run.
    if (csv.open(QIODevice::WriteOnly))
        csv.write(QByteArray("month,amount\n").repeated(900));
    // Closing writes out what QFile still buffers, so the file has its full length on disk before
    // its path is handed on.
    csv.close();
    const QString readme = dir.filePath(QStringLiteral("README"));
    QFile plain(readme);
    if (plain.open(QIODevice::WriteOnly))
        plain.write(QByteArray(5300, 'r'));
    plain.close();
    // All three paths lie in one folder. fileChooser relies on this when it takes the folder from
    // the first entry alone.
    return {photo, sheet, readme};
}

// Opens the chat that the state needs, drives its controllers or buttons into that state and
// returns the main window. The service and mention states return early because they use other
// chats; the rest share the direct chat and the final settle.
QWidget *inputBox(Stage &stage, InputState state)
{
    const testkit::ChatFixture fixture(stage.world());
    if (state == InputState::serviceBar) {
        openStoredChat(stage, fixture.serviceChannel(), QStringLiteral("1"),
                 fixture.conversation(fixture.serviceChannel()).name.value_or(QString()));
        click(inputView(stage).serviceSwitch());
        stage.settle();
        return stage.app()->window();
    }
    if (state == InputState::mentionTwo || state == InputState::mentionSix) {
        const QString group = fixture.groupChannel();
        quorvi::PcChatController &chat = openStoredChat(stage, group, QString::number(testkit::World::communityGroupId),
                                                  fixture.conversation(group).name.value_or(QString()));
        quorvi::PcChatInputController *input = chat.inputController();
        // The second value is the caret offset: the text has 14 characters, so the caret stands
        // right behind the @, where a mention is typed.
        input->textController->setValue(quorvi::TextEditingValue::collapsed(QStringLiteral("Good morning @"), 14));
        // The list is opened through the controller, since the text was set in code and no key
        // press took place.
        chat.changeAtViewShowStatus(true);
        auto *list = stage.app()->window()->findChild<quorvi::PcChatAtListView *>();
        // Waiting for more than six rows shows that the members have arrived and that both the cut
        // to two and the cut to six really shorten the list. A timeout ends in the same exception
        // as a missing list.
        if (!list || !stage.waitUntil([&] { return list->rowCount() > 6; }))
            throw std::runtime_error("the mention list has no members");
        if (state == InputState::mentionTwo) {
            // mid() returns a list of its own, so the value can be replaced without reading from
            // the list being overwritten.
            QList<fendal::UserModel> two = list->controller()->filteredMembers.value().mid(0, 2);
            list->controller()->filteredMembers.assign(two);
            // Selects the second of the two rows, while the six-row state selects the first. The
            // index is set after the list is cut, so it points at a row that is still there.
            list->controller()->selectIndex.set(1);
        } else {
            QList<fendal::UserModel> six = list->controller()->filteredMembers.value().mid(0, 6);
            list->controller()->filteredMembers.assign(six);
            list->controller()->selectIndex.set(0);
        }
        stage.settle();
        return stage.app()->window();
    }
    quorvi::PcChatController &chat = openStoredChat(stage, fixture.directChannel(), fixture.peer().userUUid, fixture.peer().showName());
    switch (state) {
    case InputState::withCall:
        chat.voiceCallPermission.set(true);
        // Offsets count UTF-16 units: the words and spaces take 31 and the emoji is a surrogate
        // pair, which makes 33 and puts the caret at the very end.
        chat.inputController()->textController->setValue(
            quorvi::TextEditingValue::collapsed(QStringLiteral("See you at the harbour at six? 🌅"), 33));
        break;
    case InputState::temporary:
        // The call permission is granted here as well, so the missing call button comes from
        // tempChat and not from a lacking permission.
        chat.voiceCallPermission.set(true);
        chat.tempChat.set(true);
        break;
    case InputState::sendFiles:
    case InputState::dragOver: {
        chat.inputController()->sendMultiFiles(threeFiles(stage));
        // A condition that never holds turns waitUntil into a plain pause that uses up its whole
        // limit, here 300.
        stage.waitUntil([&] { return false; }, 300);
        if (state == InputState::dragOver) {
            auto *dialog = stage.app()->window()->findChild<quorvi::PcSendFileDialog *>();
            if (!dialog)
                throw std::runtime_error("no send-file dialog");
            auto *mime = new QMimeData;
            mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/more.txt"))});
            // The event only borrows the mime data, so the data has to live until sendEvent has
            // returned and is deleted by hand afterwards. No leave or drop event follows, which
            // keeps the dialog in its dragged-over state for the picture.
            QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, mime, Qt::LeftButton, {});
            QCoreApplication::sendEvent(dialog, &enter);
            delete mime;
        }
        stage.advance(600);
        break;
    }
    case InputState::emojiStandard:
    case InputState::emojiFavourites: {
        click(inputView(stage).emojiButton());
        auto *panel = stage.app()->window()->findChild<quorvi::PcEmojiWidget *>();
        if (!panel)
            throw std::runtime_error("the emoji pop-up did not open");
        if (state == InputState::emojiFavourites) {
            panel->setTab(1, false);
            // favourites() can still be null right after the tab change, so it is tested before
            // its cells are counted.
            stage.waitUntil([&] { return panel->favourites() && panel->favourites()->cells().size() >= 4; });
            stage.waitUntil([&] { return false; }, 800);
        }
        break;
    }
    // Reached by no value: the service and mention states have returned above, and the other six
    // have cases.
    default:
        break;
    }
    stage.settle();
    return stage.app()->window();
}

// The pop-up of a button at a window's right edge: the panel moves left, the arrow stays on the
// button.
QWidget *emojiAtRightEdge(Stage &stage)
{
    // This state needs no chat, only an engine for the registry and the pages. The stage keeps the
    // engine, the controller and the window, because the pop-up goes on using them after the
    // return.
    auto &engine = stage.keep(std::make_unique<quorvi::AppEngine>(quorvi::WindowContext::Role::main));
    auto &controller = stage.keep(std::make_unique<quorvi::PcChatPopupMenuController>(engine.registry()));
    auto &window = stage.keep(std::make_unique<quorvi::BackgroundWidget>(new QWidget));
    window.resize(stage.size());
    const quorvi::PageContext pages{engine};
    auto *face = quorvi::IconUtils::assetsSFIcon(QStringLiteral("icon_smile"), {.color = QColor(Qt::white), .height = 22, .width = 22});
    // The callback builds the panel inside the area it is given. The panel is inset by 1 pixel on
    // each side, hence the 2 taken off its width and height, which leaves the box a visible rim.
    auto *button = new quorvi::PcChatPopupEmoji(face, [pages](QWidget *area) -> QWidget * {
        auto *box = new QWidget(area);
        box->setFixedSize(quorvi::PcChatInputView::kEmojiBox);
        auto *panel = new quorvi::PcEmojiWidget([] {}, [](const QString &) {}, true, pages, box);
        panel->setGeometry(1, 1, box->width() - 2, box->height() - 2);
        return box;
    }, controller, &window);
    // The button ends 18 pixels before the right edge: in a window 800 wide it spans 760 to 782. A
    // panel centred on it would run out of the window.
    button->setGeometry(window.width() - 40, window.height() - 60, 22, 22);
    window.show();
    stage.settle();
    click(button);
    stage.settle();
    return &window;
}

// The file button's chooser as it opens over the chat, in a folder of the files a user sends.
QWidget *fileChooser(Stage &stage)
{
    const testkit::ChatFixture fixture(stage.world());
    openStoredChat(stage, fixture.directChannel(), fixture.peer().userUUid, fixture.peer().showName());
    const QString folder = QFileInfo(threeFiles(stage).constFirst()).absolutePath();
    click(inputView(stage).attachmentButton());
    QFileDialog *chooser = nullptr;
    // The chooser is a window of its own, so it is looked for among the top-level widgets and not
    // below the main window. The search runs again on each poll until a visible one turns up.
    stage.waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible())
                chooser = dialog;
        return chooser != nullptr;
    });
    if (!chooser)
        throw std::runtime_error("the file button opened no chooser");
    // The folder is set once the chooser is open, replacing whichever one it started in; the pause
    // after it gives the file list time to fill.
    chooser->setDirectory(folder);
    stage.waitUntil([] { return false; }, 300);
    return chooser;
}

} // namespace

QList<Shot> chatInputShots()
{
    // The inner lambda copies the state, because the shots run after this function has returned
    // and its locals are gone.
    auto row = [](const char *screen, const char *state, InputState which) {
        return Shot{QString::fromLatin1(screen), QString::fromLatin1(state), [which](Stage &s) { return inputBox(s, which); }};
    };
    return {
        row("input-bar", "with_call", InputState::withCall),
        row("input-bar", "temporary_chat", InputState::temporary),
        row("service-bar", "menu", InputState::serviceBar),
        row("send-file", "three_files", InputState::sendFiles),
        row("send-file", "drag_hint", InputState::dragOver),
        row("mention-list", "two_rows", InputState::mentionTwo),
        row("mention-list", "six_rows", InputState::mentionSix),
        row("emoji-popup", "standard", InputState::emojiStandard),
        row("emoji-popup", "favourites", InputState::emojiFavourites),
        Shot{QStringLiteral("emoji-popup"), QStringLiteral("right_edge"), [](Stage &s) { return emojiAtRightEdge(s); }},
        Shot{QStringLiteral("file-chooser"), QStringLiteral("open"), [](Stage &s) { return fileChooser(s); }, QStringLiteral("en_US"),
             {QSize(760, 480)}},
    };
}

} // namespace shots
