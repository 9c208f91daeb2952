// The quick-phrase side panel of the chat pane with the stand-in world's phrases: the panel's
// list, the add page with a text being typed, and the list page in shortcut mode while a new
// shortcut is being captured (Ctrl held).
#include "shots.h"

#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/pc_chat_input_view.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/pc_chat_useful_expressions_add_widget.h"
#include "features/chat/phrases/pc_chat_useful_expressions_edit_list_widget.h"
#include "features/chat/phrases/pc_chat_useful_expressions_view.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <stdexcept>

namespace shots {

namespace {

// Pictures the chat's phrase panel in three states that share one path. phrasePanel() opens a
// stored direct chat, waits for its messages and phrases, opens the panel by a click, and then
// branches on this enum for the clicks and input a state needs. phraseShots() binds one enum value
// into each row's function.
enum class PhraseState { list, addPage, shortcutCapture };

QWidget *phrasePanel(Stage &stage, PhraseState state)
{
    const testkit::ChatFixture fixture(stage.world());
    quorvi::PcChatController *chat = &openStoredChat(stage, fixture.directChannel(), fixture.peer().userUUid, fixture.peer().showName());
    quorvi::MainWindowApp &app = *stage.app();
    auto *phrases = quorvi::ChatUsefulExpressionsController::ofChat(app.engine().registry());
    // Four phrases are awaited along with the messages, so the panel opens on a filled list.
    if (!phrases || !stage.waitUntil([&] { return !chat->messageList.isEmpty() && phrases->phrases.size() >= 4; }))
        throw std::runtime_error("the chat or its phrases did not load");
    QWidget *window = app.window();
    // Both widgets are looked up before the click below, so they have to exist while the panel is
    // still closed.
    auto *input = window->findChild<quorvi::PcChatInputView *>();
    auto *panel = window->findChild<quorvi::PcChatUsefulExpressionsView *>();
    if (!input || !panel)
        throw std::runtime_error("the chat pane has no phrase panel");
    click(input->phrasesButton());
    phrases->selectedIndex.set(1);
    stage.advance(400);

    switch (state) {
    // The steps above already lead to this state.
    case PhraseState::list:
        break;
    case PhraseState::addPage: {
        click(panel->addButton());
        stage.advance(400);
        // The page is checked only after the click has had 400 ms to take effect; the text is then
        // set on its field.
        if (!panel->addPage())
            throw std::runtime_error("the add page did not open");
        panel->addPage()->field()->setPlainText(QStringLiteral("Running ten minutes late, start without me 🙏"));
        stage.advance(400);
        break;
    }
    case PhraseState::shortcutCapture: {
        click(panel->amendButton());
        stage.advance(400);
        auto *list = panel->listPage();
        // The list page has a controller of its own, so its phrases are awaited separately from
        // the panel's.
        if (!list || !stage.waitUntil([&] { return list->controller()->phrases.size() >= 4; }))
            throw std::runtime_error("the list page did not load");
        click(list->shortcutButton());
        stage.advance(400);
        // The third chip is clicked below, so at least three must exist.
        if (list->chips().size() < 3)
            throw std::runtime_error("the list page shows no chips");
        click(list->chips()[2]);
        stage.advance(100);
        // No release follows, so Ctrl still counts as held when the picture is taken. The event
        // goes straight to the list page, whatever has the focus, and sendEvent() handles it at
        // once, so a local object will do.
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QCoreApplication::sendEvent(list, &ctrl);
        stage.advance(100);
        break;
    }
    }
    stage.settle();
    return window;
}

} // namespace

QList<Shot> phraseShots()
{
    auto row = [](const char *state, PhraseState which) {
        // `which` is captured by value because the function is called after row() has returned.
        return Shot{QStringLiteral("phrase-panel"), QString::fromLatin1(state), [which](Stage &s) { return phrasePanel(s, which); }};
    };
    return {
        row("list", PhraseState::list),
        row("add_page", PhraseState::addPage),
        row("list_page_shortcut", PhraseState::shortcutCapture),
    };
}

} // namespace shots
