// The contacts tab with every section open, its search, and the chat tab's search with results
// in its three sections and with none.
#include "shots.h"

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/pc_contact_page.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/pc_chat_search_widget.h"
#include "features/main/pc_main_controller.h"
#include "im_widgets/pc_search_field.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "routing/route_pages.h"
#include "manager/fendal_manager.h"
#include "routing/router.h"
#include "testkit/conversation_rows.h"
#include "testkit/world/world.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

// Starts the app with a stored account, fills the main instance's databases from the world and
// announces the change. It returns without waiting for the lists on screen, so contactsTab and
// chatSearch each wait for the rows they need.
quorvi::MainWindowApp &contactsWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    if (app.engine().router()->currentRoute() != quorvi::RoutePages::pcMain)
        throw std::runtime_error("the main window is not shown");
    app.engine().root()->resize(stage.size());
    // The conversations and their messages as a signed-in client holds them.
    fendal::Fendal *main = app.fendalManager().main();
    const QList<fendal::ConversationModel> rows = testkit::galleryConversationRows(stage.world());
    // The messages of all conversations go into one flat list, so that a single saveList call can
    // store them after the conversations.
    QList<fendal::MessageModelPtr> messages;
    for (const fendal::ConversationModel &row : rows) {
        for (const QJsonObject &json : stage.world().messages(row.channel)) {
            try {
                messages << fendal::MessageModel::fromJson(json);
            } catch (...) {
                // an odd input of the world is left out of the pictures
            }
        }
    }
    // The lambda captures nothing and takes its data as parameters: a coroutine keeps its
    // parameters in its own frame, while captures belong to the closure object, which may be gone
    // when the coroutine resumes. The QPointer turns null if the instance is destroyed in the
    // meantime.
    stage.run([](QPointer<fendal::Fendal> instance, QList<fendal::ConversationModel> list,
                 QList<fendal::MessageModelPtr> stored) -> QCoro::Task<> {
        for (const fendal::ConversationModel &row : list) {
            // Tested before every save, because each co_await is a point where the instance may
            // have been destroyed.
            if (!instance)
                co_return;
            auto saving = instance->stores().conversationDatabase().save(row);
            co_await std::move(saving);
        }
        if (!instance)
            co_return;
        auto saving = instance->stores().messageDatabase().saveList(stored, false, false);
        co_await std::move(saving);
    }(main, rows, messages));
    // Sent after the saving, so that a listener which reads the database finds the rows. One
    // event, for the first channel, stands for the whole batch; the empty test is needed because
    // first() requires an element.
    if (main && !rows.isEmpty())
        main->eventBus().emitConversationUpdate(rows.first().channel);
    return app;
}

// The contacts tab once the world's friends, groups, applications and service account are in.
quorvi::MainWindowApp &contactsTab(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsWindow(stage);
    quorvi::ControllerRegistry &registry = app.engine().registry();
    // As a user would: the tab is chosen once the catch-up has stored the conversations (the
    // service accounts come from them).
    auto *conversations = registry.find<quorvi::PcConversationController>();
    if (!stage.advanceUntil([&] { return conversations->conversationList.size() >= 20; }, 30000))
        throw std::runtime_error("the conversations did not load");
    stage.advance(3000);
    registry.find<quorvi::PcMainController>()->onContactsTab();
    auto *contacts = registry.find<quorvi::PcContactController>();
    // Friends must number at least 20, while one entry is enough for each of the other sections.
    // All four are required together, so that no section is still empty when the callers take
    // over.
    if (!stage.advanceUntil([&] {
            return contacts->friendList.size() >= 20 && !contacts->groupList.isEmpty() && !contacts->newFriendList.isEmpty()
                && !contacts->serviceList.isEmpty();
        }, 20000))
        throw std::runtime_error("the contacts did not load");
    stage.advance(400);
    return app;
}

// Opens the three sections that have an expanded flag, after contactsTab has made sure that each
// has entries. The friends need no flag here.
QWidget *contactsAllOpen(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    auto *contacts = app.engine().registry().find<quorvi::PcContactController>();
    contacts->newFriendExpanded.set(true);
    contacts->groupExpanded.set(true);
    contacts->serviceExpanded.set(true);
    stage.advance(400);
    return app.engine().root();
}

// The friends only, as the tab opens.
QWidget *contactsFriends(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    stage.advance(1500);
    // The condition is never true, so this is a plain pause that lasts the full 300; its result is
    // of no interest.
    stage.waitUntil([] { return false; }, 300);
    return app.engine().root();
}

// Types into the contacts tab's own search field and waits on the shared ChatSearchController, the
// same one that chatSearch watches for the chat tab's field.
QWidget *contactsSearch(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    auto *page = app.engine().root()->findChild<quorvi::PcContactPage *>();
    page->searchHead()->field()->onTap();
    type(page->searchHead()->field()->lineEdit(), QStringLiteral("an"));
    auto *search = app.engine().registry().find<quorvi::ChatSearchController>();
    // What is waited for is the typed text arriving in the controller. The number of results isn't
    // tested, and the advance and the pause that follow give the rows and their avatars time to
    // appear.
    if (!stage.waitUntil([&] { return search->searchText.value() == QStringLiteral("an"); }))
        throw std::runtime_error("the contact search did not finish");
    // The avatars arrive.
    stage.advance(1500);
    stage.waitUntil([] { return false; }, 300);
    return app.engine().root();
}

// The chat tab's search for `keyword` once the catch-up has stored the world's messages.
QWidget *chatSearch(Stage &stage, const QString &keyword)
{
    // Starts from contactsWindow and not from contactsTab, so the contacts tab is never chosen and
    // the chat tab's search field is the one in view.
    quorvi::MainWindowApp &app = contactsWindow(stage);
    quorvi::ControllerRegistry &registry = app.engine().registry();
    auto *conversations = registry.find<quorvi::PcConversationController>();
    auto *search = registry.find<quorvi::ChatSearchController>();
    // The friends and groups are stored by the contacts tab's first load.
    auto *contacts = registry.find<quorvi::PcContactController>();
    // Conversations, friends and groups are awaited together before anything is typed, since a
    // search run earlier could miss entries that are not stored yet.
    if (!stage.advanceUntil([&] { return conversations->conversationList.size() >= 20 && contacts->friendList.size() >= 20
                                         && !contacts->groupList.isEmpty(); }, 30000))
        throw std::runtime_error("the conversations did not load");
    stage.advance(3000);
    auto *field = app.engine().root()->findChild<quorvi::PcChatSearchWidget *>();
    type(field->field()->lineEdit(), keyword);
    // Only the keyword is compared, so a search that finds nothing, such as "zzqx", passes this
    // wait just as "ro" does.
    if (!stage.waitUntil([&] { return search->searchText.value() == keyword; }))
        throw std::runtime_error("the search did not finish");
    stage.advance(400);
    return app.engine().root();
}

} // namespace

QList<Shot> contactsShots()
{
    // Functions that take only the stage are listed directly; chatSearch also needs a keyword and
    // is wrapped in a lambda. Rows that differ only in language run the same function and add a
    // locale as the fourth value.
    return {
        {QStringLiteral("contacts"), QStringLiteral("friends"), contactsFriends},
        {QStringLiteral("contacts"), QStringLiteral("all_open"), contactsAllOpen},
        {QStringLiteral("contacts"), QStringLiteral("all_open_zh"), contactsAllOpen, QStringLiteral("zh_TW")},
        {QStringLiteral("contacts_search"), QStringLiteral("results"), contactsSearch},
        {QStringLiteral("chat_search"), QStringLiteral("results"), [](Stage &s) { return chatSearch(s, QStringLiteral("ro")); }},
        {QStringLiteral("chat_search"), QStringLiteral("results_ru"), [](Stage &s) { return chatSearch(s, QStringLiteral("ro")); },
         QStringLiteral("ru_RU")},
        {QStringLiteral("chat_search_empty"), QStringLiteral("nothing_found"),
         [](Stage &s) { return chatSearch(s, QStringLiteral("zzqx")); }},
    };
}

} // namespace shots
