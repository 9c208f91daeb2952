// The chat-history window over the main window, opened from the group panel of the world's
// every-kind chat: the all tab (every kind, a quote box), a search with its highlight, the file,
// picture (with multi-select) and video tabs, the calendar, and a chat without history.
#include "shots.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/history/controller/pc_history_record_controller.h"
#include "features/history/tabs/history_tabs.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/history/window/pc_history_record_view.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <QLineEdit>
#include <stdexcept>

namespace shots {

namespace {

enum class HistoryState { all, search, file, pictures, multiSelect, videos, calendar, empty };

QWidget *history(Stage &stage, HistoryState state)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    const testkit::ChatFixture fixture(stage.world());
    testkit::await(fixture.storeInto(*app.fendalManager().main()));
    const QString channel = state == HistoryState::empty ? QStringLiteral("ch_no_history") : fixture.everyKindChannel();
    const QString group = fixture.everyKindChannel();
    app.chats().gotoChatRoom(group, fixture.conversation(group).name.value_or(QString()),
                             QString::number(testkit::World::productGroupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat || !stage.waitUntil([&] { return !chat->messageList.isEmpty(); }))
        throw std::runtime_error("the chat shows no messages");
    app.checkNetwork().networkStatus().set(quorvi::NetworkStatus::connected);
    app.checkNetwork().imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    stage.waitUntil([&] { return chat->groupInfo.value().has_value(); });
    quorvi::PcHistoryRecordView *view = nullptr;
    if (state == HistoryState::empty) {
        // A chat that holds no history: the window straight over the main window.
        quorvi::PcHistoryRecordView::open(app.engine(),
                                          quorvi::HistoryRecordParts{{app.engine(), &app.fendalManager(), nullptr}, {}, {}},
                                          channel, {}, QStringLiteral("Tessbon Service"), false);
    } else {
        // The way a user opens it: the chat's side panel, then its history row.
        chat->isShowSettingPanel.set(true);
        stage.settle();
        // A group chat's side panel is the group panel; its history row opens the window.
        quorvi::PcGroupManagerView *panel = nullptr;
        if (!stage.waitUntil([&] {
                panel = app.window()->findChild<quorvi::PcGroupManagerView *>();
                return panel && panel->controller() && panel->controller()->groupModel.value();
            }))
            throw std::runtime_error("the chat has no side panel");
        panel->historyRow()->onTap();
    }
    stage.waitUntil([&] { return (view = app.window()->findChild<quorvi::PcHistoryRecordView *>()) != nullptr; });
    if (!view)
        throw std::runtime_error("the history did not open");
    quorvi::PcHistoryRecordController &h = view->controller();
    stage.waitUntil([&] { return !h.allMessages.isEmpty() || state == HistoryState::empty; });
    stage.advance(400);
    switch (state) {
    case HistoryState::all:
        // Down to the first quoted message, so that the picture shows other kinds than texts.
        if (auto *all = qobject_cast<quorvi::PcListRecordView *>(view->body())) {
            const auto &messages = h.allMessages.value();
            for (int i = 0; i < messages.size(); ++i) {
                if (messages[i]->replyMsg) {
                    stage.settle();
                    all->list()->scrollToRow(std::max(0, i - 1));
                    break;
                }
            }
        }
        break;
    case HistoryState::search:
        view->searchField()->setText(QStringLiteral("the"));
        break;
    case HistoryState::file:
        h.tabIndexChange(quorvi::PcHistorySearchType::file);
        break;
    case HistoryState::pictures:
    case HistoryState::multiSelect:
        h.tabIndexChange(quorvi::PcHistorySearchType::picture);
        if (state == HistoryState::multiSelect && !h.searchResults.isEmpty()) {
            h.isMultiSelect.set(true);
            h.selectedMessage(h.searchResults.at(0)->timeToken().value());
        }
        break;
    case HistoryState::videos:
        h.tabIndexChange(quorvi::PcHistorySearchType::video);
        break;
    case HistoryState::calendar:
        h.tabIndexChange(quorvi::PcHistorySearchType::calendar);
        break;
    default:
        break;
    }
    stage.advance(600);
    // The tab bar's indicator slides in real time.
    const int tab = int(h.searchType.value());
    stage.waitUntil([&] { return view->tabBar()->indicatorRect() == view->tabBar()->tabRect(tab); }, 2000);
    stage.settle();
    return app.window();
}

} // namespace

QList<Shot> historyShots()
{
    auto row = [](const char *state, HistoryState which) {
        return Shot{QStringLiteral("history"), QString::fromLatin1(state), [which](Stage &s) { return history(s, which); }};
    };
    return {
        row("all", HistoryState::all),           row("search", HistoryState::search),
        row("file", HistoryState::file),         row("pictures", HistoryState::pictures),
        row("multi_select", HistoryState::multiSelect), row("videos", HistoryState::videos),
        row("calendar", HistoryState::calendar), row("empty", HistoryState::empty),
    };
}

} // namespace shots
