// The main window (the frame, the side menu and the conversation list) in its states, signed in
// to the world's main account with the rows the list tests use.
#include "shots.h"

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "engine/controller_registry.h"
#include "event/im_event_bus.h"
#include "features/conversations/conversation_controllers.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/conversations/pc_conversation_list.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"
#include "features/main/pc_main_side_menu.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/chat_fixture.h"
#include "testkit/conversation_rows.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

namespace shots {

namespace {

using quorvi::PcConversationList;
using quorvi::PcMainPage;

// The signed-in main window; `rows`: the gallery's conversation rows stored as the client keeps
// them (else the list starts empty: the server has no pinned chats either).
PcMainPage &mainPage(Stage &stage, bool rows)
{
    if (!rows)
        stage.api().on(QStringLiteral("core/channel/top/list"),
                       testkit::ApiReply::ok(QJsonObject{{QStringLiteral("tops"), QJsonArray()}, {QStringLiteral("time"), 0}}));
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    auto *page = qobject_cast<PcMainPage *>(app.engine().router()->currentPage());
    if (!page)
        throw std::runtime_error("the main window is not shown");
    QWidget *root = app.engine().root();
    root->resize(stage.size());
    fendal::Fendal *main = app.fendalManager().main();
    if (rows && main) {
        const QList<fendal::ConversationModel> stored = testkit::galleryConversationRows(stage.world());
        stage.run([](QPointer<fendal::Fendal> instance, QList<fendal::ConversationModel> list) -> QCoro::Task<> {
            for (const fendal::ConversationModel &row : list) {
                if (!instance)
                    co_return;
                auto saving = instance->stores().conversationDatabase().save(row);
                co_await std::move(saving);
            }
        }(main, stored));
        main->eventBus().emitConversationUpdate(stored.first().channel);
        auto *list = page->findChild<PcConversationList *>();
        if (!list || !stage.advanceUntil([&] { return list->rows().size() > 5; }, 3000, 100))
            throw std::runtime_error("the conversation list did not fill");
    }
    // Pictured with the realtime link up and its catch-up done, as a user sees the window most of
    // the time.
    stage.awaitCatchUp();
    return *page;
}

PcConversationList &list(PcMainPage &page)
{
    auto *list = page.findChild<PcConversationList *>();
    if (!list)
        throw std::runtime_error("no conversation list");
    return *list;
}

QWidget *empty(Stage &stage)
{
    return mainPage(stage, false).window();
}

// Clicks the first one-to-one chat on screen, its history stored as the catch-up stores it, and
// returns its row: its chat shows beside the list.
int openFirstOneToOne(Stage &stage, PcMainPage &page)
{
    PcConversationList &rows = list(page);
    int index = -1;
    for (int i = 0; i < rows.rows().size() && rows.viewport()->rect().contains(rows.rowRect(i)); ++i) {
        const QString &channel = rows.rows().at(i).channel;
        if (!channel.startsWith(QLatin1Char('g')) && !channel.startsWith(QLatin1String("chsn"))) {
            index = i;
            break;
        }
    }
    if (index < 0)
        throw std::runtime_error("the list shows no one-to-one chat");
    const QString channel = rows.rows().at(index).channel;
    const testkit::ChatFixture fixture(stage.world());
    stage.run([](QPointer<fendal::Fendal> instance, QList<fendal::MessageModelPtr> messages) -> QCoro::Task<> {
        if (!instance)
            co_return;
        for (const fendal::MessageModelPtr &m : messages)
            m->isOfflineMessage = true;
        auto saving = instance->stores().messageDatabase().saveMany(messages);
        co_await std::move(saving);
    }(stage.app()->fendalManager().main(), fixture.messages(channel)));
    // The row again, should the list have moved meanwhile.
    stage.settle();
    for (int i = 0; i < rows.rows().size(); ++i)
        if (rows.rows().at(i).channel == channel)
            index = i;
    click(rows.viewport(), QPointF(rows.rowRect(index).center()));
    auto *chat = quorvi::PcChatController::find(stage.app()->engine().registry());
    if (!chat || !stage.advanceUntil([&] { return !chat->messageList.isEmpty(); }, 5000, 100))
        throw std::runtime_error("the clicked row's chat shows no messages");
    return index;
}

// A row of the list clicked: its chat opens beside the list.
QWidget *listed(Stage &stage)
{
    PcMainPage &page = mainPage(stage, true);
    openFirstOneToOne(stage, page);
    return page.window();
}

// A child account chosen in the side menu: its own rows.
QWidget *child(Stage &stage)
{
    PcMainPage &page = mainPage(stage, true);
    quorvi::FendalManager &instances = stage.app()->fendalManager();
    // The world announces the child accounts as it does after a login's first subscription; each
    // comes with an instance of its own.
    stage.worldServer().deliver(stage.world().announceChildren(testkit::World::mainUserId));
    if (!stage.advanceUntil([&] { return page.sideMenu()->childAvatars().size() == 2; }, 8000, 250))
        throw std::runtime_error("no child account came");
    const qint64 shop = testkit::World::shopChildId;
    quorvi::SideAvatar *avatar = nullptr;
    const QList<fendal::ChildAccountModel> children = instances.childAccountList.value();
    for (qsizetype i = 0; i < children.size() && i < page.sideMenu()->childAvatars().size(); ++i)
        if (children[i].userId.value_or(0) == shop)
            avatar = page.sideMenu()->childAvatars().at(i);
    if (!avatar)
        throw std::runtime_error("the shop account is not in the side menu");
    QSet<QString> mainChannels;
    for (const fendal::ConversationModel &row : list(page).rows())
        mainChannels.insert(row.channel);
    avatar->tap(QPoint());
    // The list shows the child's own chats once its instance has caught up with them.
    const auto childRows = [&] {
        const QList<fendal::ConversationModel> rows = list(page).rows();
        return !rows.isEmpty() && std::none_of(rows.begin(), rows.end(), [&](const fendal::ConversationModel &row) {
            return mainChannels.contains(row.channel);
        });
    };
    // Its catch-up runs over loopback in real time: a loaded machine may need a while.
    if (!stage.advanceUntil(childRows, 15000, 250) && !stage.waitUntil(childRows, 15000))
        throw std::runtime_error("the child account's chats did not show");
    stage.advance(800);
    return page.window();
}

// The realtime service stops answering: the link is down and the client tries again.
QWidget *connecting(Stage &stage)
{
    PcMainPage &page = mainPage(stage, true);
    fendal::Fendal *main = stage.app()->fendalManager().main();
    const auto linked = [main] { return main->connectionStatus().value() == fendal::IMConnectionStatus::connected; };
    stage.realtime().setRefusingConnections(true);
    if (!stage.advanceUntil([&] { return !linked(); }, 20000, 100))
        throw std::runtime_error("the realtime link did not go down");
    stage.advance(200);
    // The rows' pictures come again (over loopback, in real time) after the list moved under the bar.
    stage.waitUntil([] { return false; }, 800);
    return page.window();
}

// A right click on a row: its menu.
QWidget *rowMenu(Stage &stage)
{
    PcMainPage &page = mainPage(stage, true);
    PcConversationList &rows = list(page);
    // Over the list beside an open chat, on a row other than the open one.
    const int open = openFirstOneToOne(stage, page);
    const QPoint at = rows.rowRect(open == 5 ? 6 : 5).center() + QPoint(60, 0);
    QMouseEvent press(QEvent::MouseButtonPress, at, rows.viewport()->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(rows.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, rows.viewport()->mapToGlobal(at), Qt::RightButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(rows.viewport(), &release);
    return page.window();
}

// The own avatar tapped: the profile card.
QWidget *profileCard(Stage &stage)
{
    PcMainPage &page = mainPage(stage, true);
    quorvi::SideAvatar *own = page.sideMenu()->ownAvatar();
    own->tap(own->mapToGlobal(own->rect().center()));
    return page.window();
}

} // namespace

QList<Shot> mainShots()
{
    return {
        {QStringLiteral("main"), QStringLiteral("empty"), empty},
        {QStringLiteral("main"), QStringLiteral("list"), listed},
        {QStringLiteral("main"), QStringLiteral("list_zh"), listed, QStringLiteral("zh_TW")},
        {QStringLiteral("main"), QStringLiteral("child"), child},
        {QStringLiteral("main"), QStringLiteral("connecting"), connecting},
        {QStringLiteral("main"), QStringLiteral("row_menu"), rowMenu},
        {QStringLiteral("main"), QStringLiteral("profile_card"), profileCard},
    };
}

} // namespace shots
