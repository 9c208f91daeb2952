/*
 * Loads one conversation's stored messages and derives from them what the tabs of the history
 * window show. A load builds one entry of content, lower-case text, local date and month key for
 * each kept message; the calendar, the keyword search and the month groups read these entries
 * instead of parsing messages again. Menu actions look up the chat pane in the window's registry
 * when they run, since the pane is not owned here. A deletion reloads the messages and applies the
 * current tab again before it reports success. Coroutines that touch the controller after a wait
 * check a liveness token first, because the window may have closed meanwhile.
 */
#include "features/history/controller/pc_history_record_controller.h"

#include "base/chat_pane_controller.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "message/message_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/im_file_util.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QCoroSignal>
#include <QUrl>
#include <algorithm>

namespace quorvi {

namespace {
using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

// The platform's folder picker, without blocking the loop.
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QString start)
{
    // The dialog has no parent, so nothing else deletes it. The QPointer notices if it is
    // destroyed during the wait, which then counts as a cancelled choice.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    // The choice is read before deleteLater(). Deletion is deferred because this code may be
    // resumed from within the dialog's own finished signal.
    const QStringList picked = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || picked.isEmpty() || picked.first().isEmpty())
        co_return std::nullopt;
    co_return picked.first();
}

// The transparent layer of the window's size that carries the menu grid at its place; a press
// outside the grid closes it.
class MenuLayer : public QWidget {
public:
    // The layer becomes the parent of the grid and so deletes it. `menus` is kept by reference and
    // must outlive the layer.
    MenuLayer(PCChatMenuView *menu, QPoint bottomLeft, HistoryMenuController &menus)
        : m_menu(menu), m_bottomLeft(bottomLeft), m_menus(menus)
    {
        m_menu->setParent(this);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Far larger than a window on purpose: the layer has no natural size of its own and is meant
    // to fill all the room it can get.
    QSize sizeHint() const override { return {100000, 100000}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The grid's bottom-left corner belongs at the pointer, so its height is subtracted, and
        // then it is pushed back inside the layer. With a layer of 800 by 600, a grid of 150 by
        // 100 and the pointer at (700, 60), the corner (700, -40) becomes (650, 0). The inner max
        // keeps the upper bound from falling below 0 when the layer is smaller than the grid, as
        // std::clamp needs ordered bounds.
        const QSize s = m_menu->sizeHint();
        QPoint topLeft(m_bottomLeft.x(), m_bottomLeft.y() - s.height());
        topLeft.setX(std::clamp(topLeft.x(), 0, std::max(0, width() - s.width())));
        topLeft.setY(std::clamp(topLeft.y(), 0, std::max(0, height() - s.height())));
        m_menu->setGeometry(QRect(topLeft, s));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The grid is a child of the layer, so its geometry and the event's position share one
        // coordinate system. hide() closes the dialog that holds this layer, so nothing may use
        // the layer after it.
        if (!m_menu->geometry().contains(event->position().toPoint()))
            m_menus.hide();
    }

private:
    PCChatMenuView *m_menu;
    QPoint m_bottomLeft;
    HistoryMenuController &m_menus;
};

} // namespace

// ---- SelectedMap, HistoryMenuController ----

void SelectedMap::set(qint64 token, bool ticked)
{
    // A token gets its place in the order once; later calls change only its tick. After set(5,
    // true), set(3, true) and set(5, false) the keys are still 5, 3.
    if (!m_values.contains(token))
        m_order << token;
    m_values.insert(token, ticked);
}

void HistoryMenuController::show(OverlayDialog *dialog)
{
    // The previous menu is closed before the new one is remembered; otherwise its pointer would be
    // lost and hide() could no longer reach it.
    hide();
    m_dialog = dialog;
}

void HistoryMenuController::hide()
{
    // The pointer is null already if the dialog was destroyed by other means. It is also cleared
    // after close(), so isShown() answers false at once even if the object lives a little longer.
    if (m_dialog)
        m_dialog->close();
    m_dialog = nullptr;
}

// ---- PcHistoryRecordController ----

PcHistoryRecordController::PcHistoryRecordController(const PageContext &context, QString channelId,
                                                     HistoryRecordServices services)
    : BaseController(context), channel(std::move(channelId)), m_services(std::move(services))
{
    // Fills in the platform's picker when the caller gave none, so saveToOther() can call
    // pickFolder without testing it.
    if (!m_services.pickFolder)
        m_services.pickFolder = pickFolderWithDialog;
}

PcHistoryRecordController::~PcHistoryRecordController() = default;

void PcHistoryRecordController::onInit()
{
    BaseController::onInit();
    fendal::runDetached(getAllMessage(), this, QStringLiteral("PcHistoryRecordController::getAllMessage"));
}

void PcHistoryRecordController::onClose()
{
    // The menu's layer refers to menuController, a member of this object, so the menu is closed
    // while that member still exists.
    menuController.hide();
    BaseController::onClose();
}

// Replaces the loaded messages and all that is derived from them at load time. Of two overlapping
// loads the later one wins: the first holds generation 1, the second raises the counter to 2, and
// the first then finds 1 != 2 and drops its answer without counting in m_loadsDone. The order of
// the stored list is kept.
QCoro::Task<> PcHistoryRecordController::getAllMessage()
{
    const auto alive = liveness();
    const quint64 generation = ++m_loadGeneration;
    fendal::MessageService &service = fendal().message();
    auto reading = service.fetchChannelMessages(channel);
    const QList<MessageModelPtr> stored = co_await reading;
    if (!alive || generation != m_loadGeneration)
        co_return;

    QList<MessageModelPtr> shown;
    shown.reserve(stored.size());
    QHash<const MessageModel *, Entry> entries;
    entries.reserve(stored.size());
    for (const MessageModelPtr &m : stored) {
        // A message without a status counts as 0 and is kept. What is skipped here gets no entry
        // either, so it is missing from the search, the tabs and the calendar alike.
        const MessageType kind = m->messageType();
        // The store leaves out deleted messages and reactions already; what it might still hold of
        // them is never shown either.
        if (kind == MessageType::system || kind == MessageType::voiceCall || kind == MessageType::emojiReply
            || m->status.value_or(0) == 2)
            continue;
        Entry entry;
        entry.textual = RecordCommonUtil::isOfKind(*m, MessageType::text);
        entry.content = RecordCommonUtil::_getContent(*m);
        // Only text messages and replies of the text kind get a lower-case copy, since the keyword
        // search looks at no others.
        if (entry.textual)
            entry.lower = entry.content.toLower();
        entry.date = m_dates.dateOf(m->timeToken().value());
        entry.monthKey = RecordCommonUtil::monthKey(entry.date);
        entries.insert(m.get(), std::move(entry));
        shown << m;
    }
    // The entries are replaced before allMessages, so whoever reacts to the new list finds entries
    // that match it. The keys are plain addresses; allMessages holds the shared pointers that keep
    // those objects alive. buildCalendar() comes last because it needs both.
    m_entries = std::move(entries);
    ++m_loadsDone;
    allMessages.assign(std::move(shown));
    buildCalendar();
}

// Finds an entry by the object's address, not by its time token: another object for the same
// message has none, and callers must handle null. The pointer returned is valid only until the
// next load replaces m_entries.
const PcHistoryRecordController::Entry *PcHistoryRecordController::entryOf(const MessageModel &message) const
{
    auto found = m_entries.constFind(&message);
    return found == m_entries.constEnd() ? nullptr : &*found;
}

QString PcHistoryRecordController::contentOf(const MessageModel &message) const
{
    if (const Entry *entry = entryOf(message))
        return entry->content;
    return RecordCommonUtil::_getContent(message);
}

// Not const, because the fallback may add an offset to the cache in m_dates.
QDate PcHistoryRecordController::dateOf(const MessageModel &message)
{
    if (const Entry *entry = entryOf(message))
        return entry->date;
    return m_dates.dateOf(message.timeToken().value());
}

void PcHistoryRecordController::buildCalendar()
{
    QList<CalendarMonth> months;
    QHash<QString, qsizetype> at;
    const QList<MessageModelPtr> &all = allMessages.value();
    // The list is newest first, so it is walked backwards to meet the oldest month first. `at`
    // maps a month key to its index in `months`. Messages of 3 March, 28 February and 27 February
    // give February with days 27, 28 and then March with day 3.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const Entry *entry = entryOf(**it);
        if (!entry)
            continue;
        const int day = entry->date.day();
        auto found = at.constFind(entry->monthKey);
        if (found == at.constEnd()) {
            at.insert(entry->monthKey, months.size());
            months << CalendarMonth{entry->monthKey, {day}};
        } else if (!months[*found].days.contains(day)) {
            months[*found].days << day;
        }
    }
    // The index keeps the order in which months first occur from the oldest message on; the
    // calendar sorts the keys by date itself.
    calendarDays.set(months);
    // Selects the newest month: 1 for two months, and -1 when there are no messages.
    calendarIndex.set(int(months.size()) - 1);
}

// ---- tabs and search ----

void PcHistoryRecordController::tabIndexChange(PcHistorySearchType type)
{
    // Also used to apply the current tab again after a deletion. The keyword is emptied on each
    // call, whereas searchText stays. The calendar leaves searchResults as they were, because it
    // reads calendarDays instead.
    searchType.set(type);
    searchKey.set(QString());
    switch (type) {
    case PcHistorySearchType::all:
        searchResults.clear();
        break;
    case PcHistorySearchType::file:
    case PcHistorySearchType::picture:
    case PcHistorySearchType::video: {
        const MessageType kind = type == PcHistorySearchType::file ? MessageType::file
                                 : type == PcHistorySearchType::picture ? MessageType::image
                                                                        : MessageType::video;
        // The results must be in place before searchDataDispose(), which groups them and resets
        // their ticks.
        searchResults.assign(RecordCommonUtil::searchHistoryMessagesWithType(allMessages.value(), kind));
        searchDataDispose();
        break;
    }
    case PcHistorySearchType::calendar:
        break;
    }
}

QCoro::Task<> PcHistoryRecordController::searchValueChanged(QString text)
{
    // An empty text clears the results rather than matching everything, which contains() would do
    // with an empty string.
    searchText = text;
    searchKey.set(text);
    hasSearchText.set(!text.isEmpty());
    if (text.isEmpty()) {
        searchResults.clear();
        co_return;
    }
    // The lower-case content of every message was made at the load: a keystroke only compares.
    const QString lower = text.toLower();
    QList<MessageModelPtr> found;
    for (const MessageModelPtr &m : allMessages.value()) {
        const Entry *entry = entryOf(*m);
        if (entry && entry->textual && entry->lower.contains(lower))
            found << m;
    }
    searchResults.assign(std::move(found));
    co_return;
}

// Groups searchResults by month and unticks each of them. Months appear in the order in which the
// results first reach them, and messages keep their order within a month. Tokens from earlier
// results stay in the map with their old ticks; getSelectedMessages() ignores those that are not
// among the current results.
void PcHistoryRecordController::searchDataDispose()
{
    QList<HistoryMonth> months;
    QHash<QString, qsizetype> at;
    selectedMap.update([&](SelectedMap &map) {
        for (const MessageModelPtr &m : searchResults.value()) {
            map.set(m->timeToken().value(), false);
            const Entry *entry = entryOf(*m);
            const QString key = entry ? entry->monthKey : RecordCommonUtil::monthKey(m_dates.dateOf(m->timeToken().value()));
            auto found = at.constFind(key);
            if (found == at.constEnd()) {
                at.insert(key, months.size());
                months << HistoryMonth{key, {m}};
            } else {
                months[*found].messages << m;
            }
        }
    });
    groupedResults.update([&](QList<HistoryMonth> &grouped) { grouped = std::move(months); });
}

// ---- the menu ----

QList<MenuAction> PcHistoryRecordController::menuItems(const MessageModel &message) const
{
    // Locating and sending again come first and deletion comes last in every tab. A picture in a
    // channel that starts with "g" gets locate, reSend, saveToOther and delete_; without that
    // prefix, multiple is added after reSend.
    const PcHistorySearchType tab = searchType.value();
    // Looks at the message's own type only. A reply of the file kind is listed in the file tab
    // too, but it gets neither save nor findFileLocation.
    const bool ownFile = message.messageType() == MessageType::file;
    const bool fileOnDisk = ownFile && !message.localPath().isEmpty();
    const bool media = tab == PcHistorySearchType::picture || tab == PcHistorySearchType::video;
    QList<MenuAction> items{MenuAction::locate, MenuAction::reSend};
    if (!isGroup() && media)
        items << MenuAction::multiple;
    if (tab == PcHistorySearchType::all)
        items << MenuAction::copy;
    if (tab == PcHistorySearchType::file && ownFile && !fileOnDisk)
        items << MenuAction::save;
    if (tab == PcHistorySearchType::file && ownFile && fileOnDisk)
        items << MenuAction::findFileLocation;
    if (media)
        items << MenuAction::saveToOther;
    items << MenuAction::delete_;
    return items;
}

void PcHistoryRecordController::showPopMenu(QPoint globalPosition, MessageModelPtr message, QWidget *context,
                                            QWidget *anchorWidget)
{
    if (!message)
        return;
    OverlayHost &overlay = window().overlay();
    // The callback can outlive the controller, so it holds a guarded pointer. Its copy of the
    // shared message pointer keeps the message alive even if a reload replaces the list while the
    // menu is open.
    const QPointer<PcHistoryRecordController> self(this);
    auto *grid = new PCChatMenuView(menuItems(*message), window().translations(), [self, message](MenuAction action) {
        if (self)
            self->clickMenu(action, message);
    });
    auto *layer = new MenuLayer(grid, overlay.mapFromGlobal(globalPosition), menuController);
    DialogOptions options;
    options.maskColor = QColor(Qt::transparent);
    options.animation = DialogAnimation::none;
    options.tag = QStringLiteral("history_menu");
    Q_UNUSED(context);
    Q_UNUSED(anchorWidget);
    menuController.show(overlay.showDialog(layer, options));
}

void PcHistoryRecordController::clickMenu(MenuAction action, MessageModelPtr message)
{
    // The click arrives from inside the menu, so the action is put off to a later turn of the
    // event loop. With `this` as the timer's context, the action is dropped if the controller is
    // destroyed before then.
    menuController.hide();
    // The action runs once the pop-over has gone.
    QTimer::singleShot(0, this, [this, action, message] {
        fendal::runDetached(runMenuAction(action, message), this, QStringLiteral("PcHistoryRecordController::clickMenu"));
    });
}

QCoro::Task<> PcHistoryRecordController::runMenuAction(MenuAction action, MessageModelPtr message)
{
    const auto alive = liveness();
    ChatPaneController *chat = window().registry().find<ChatPaneController>();
    switch (action) {
    case MenuAction::locate:
        jumpToMessage(message);
        break;
    case MenuAction::reSend:
        if (auto *forward = window().registry().find<ForwardPageController>())
            forward->showForwardPage({message});
        break;
    case MenuAction::multiple:
        isMultiSelect.set(true);
        break;
    case MenuAction::copy: {
        auto copying = copyMessage(message);
        co_await copying;
        break;
    }
    case MenuAction::save:
        // `chat` was looked up before the switch and is used only here, with no wait in between; a
        // branch that waits must look it up afresh.
        if (chat)
            chat->openFile(message);
        break;
    case MenuAction::findFileLocation: {
        const QString path = message->localPath();
        if (!path.isEmpty() && m_services.files) {
            auto showing = m_services.files->showInFinder(path);
            co_await showing;
        }
        break;
    }
    case MenuAction::saveToOther: {
        auto saving = saveToOther(message);
        co_await saving;
        break;
    }
    case MenuAction::delete_:
        // In multi-selection the entry deletes all ticked messages, not the one the menu was
        // opened on. A single message goes straight to the chat, which asks its own question.
        if (isMultiSelect.value()) {
            deleteSelectedMessages();
        } else {
            auto deleting = sureDeleteSelectedMessages({message});
            co_await deleting;
        }
        break;
    default:
        break;
    }
    // The window may have gone during a wait, or because locate asked it to close, so the signal
    // is sent only while the controller lives.
    if (alive)
        Q_EMIT menuActionDone(action);
}

QCoro::Task<> PcHistoryRecordController::copyMessage(MessageModelPtr message)
{
    QClipboard *clipboard = QApplication::clipboard();
    // contentKind() looks through replies, so a reply is copied according to the kind it carries.
    switch (RecordCommonUtil::contentKind(*message)) {
    case MessageType::text:
    case MessageType::link:
    case MessageType::mention:
        clipboard->setText(contentOf(*message));
        break;
    case MessageType::card:
        clipboard->setText(message->id);
        break;
    case MessageType::image:
    case MessageType::video:
    case MessageType::file: {
        // The file itself (as a file list), not its path as text.
        auto *data = new QMimeData;
        // The local file is preferred and the remote address is the fallback. With neither, the
        // list of addresses is empty.
        const QString local = message->localPath();
        const QString url = message->url.value_or(QString());
        QList<QUrl> urls;
        if (!local.isEmpty())
            urls << QUrl::fromLocalFile(local);
        else if (!url.isEmpty())
            urls << QUrl(url);
        data->setUrls(urls);
        // The clipboard takes ownership of `data`, so it is not deleted here.
        clipboard->setMimeData(data);
        break;
    }
    default:
        clipboard->setText(message->url.value_or(QString()));
        break;
    }
    toast(tr(QStringLiteral("copy")));
    co_return;
}

QCoro::Task<> PcHistoryRecordController::saveToOther(MessageModelPtr message)
{
    const auto alive = liveness();
    // The picker starts in the user's downloads folder; the folder picked is used as it is.
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // A delay of 0 or less opens the picker without waiting.
    if (m_services.pickerDelayMs > 0) {
        co_await fendal::sleepMs(m_services.pickerDelayMs);
        if (!alive)
            co_return;
    }
    auto picking = m_services.pickFolder(start);
    const std::optional<QString> folder = co_await picking;
    if (!alive || !folder || folder->isEmpty())
        co_return;
    // The chat pane is looked up only after the folder was picked, since a pointer taken earlier
    // could be stale by then.
    if (ChatPaneController *chat = window().registry().find<ChatPaneController>()) {
        auto saving = chat->handleFileSave(message, *folder);
        co_await saving;
    }
}

// ---- selection and deletion ----

void PcHistoryRecordController::selectedMessage(qint64 timeToken)
{
    // A token the map does not know counts as unticked, so its first call ticks it.
    selectedMap.update([&](SelectedMap &map) { map.set(timeToken, !map.value(timeToken)); });
}

void PcHistoryRecordController::cancelClick()
{
    isMultiSelect.set(false);
    selectedMap.update([&](SelectedMap &map) {
        for (const MessageModelPtr &m : searchResults.value())
            map.set(m->timeToken().value(), false);
    });
}

// Answers the ticked messages in the order their tokens first entered the map, not the order of
// ticking. A ticked token without a message in searchResults is skipped, so ticks left over from
// another tab have no effect.
QList<MessageModelPtr> PcHistoryRecordController::getSelectedMessages() const
{
    QList<MessageModelPtr> selected;
    const SelectedMap &map = selectedMap.value();
    for (qint64 token : map.keys()) {
        if (!map.value(token))
            continue;
        const QList<MessageModelPtr> &results = searchResults.value();
        auto found = std::find_if(results.cbegin(), results.cend(),
                                  [token](const MessageModelPtr &m) { return m->timeToken().value() == token; });
        if (found != results.cend())
            selected << *found;
    }
    return selected;
}

void PcHistoryRecordController::deleteSelectedMessages()
{
    // The selection is copied first because cancelClick() clears the ticks. Multi-selection has
    // therefore ended whatever the user answers in the dialog.
    const QList<MessageModelPtr> selected = getSelectedMessages();
    if (selected.isEmpty())
        return;
    cancelClick();
    // The callbacks must close a dialog that does not exist yet when they are made. They share
    // this holder, which is filled when showPcAlterDialog() returns.
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    const QPointer<PcHistoryRecordController> self(this);
    PcAlterDialogOptions options;
    options.maxHeight = 317;
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    *alert = showPcAlterDialog(window().overlay(), QStringLiteral("确定删除吗?"), [alert, self, selected] {
        if (*alert)
            (*alert)->close();
        // The user has confirmed already, so the chat is told not to ask again.
        if (self)
            fendal::runDetached(self->deleteThroughChat(selected, false), self,
                                QStringLiteral("PcHistoryRecordController::deleteSelectedMessages"));
    }, options);
}

QCoro::Task<> PcHistoryRecordController::sureDeleteSelectedMessages(QList<MessageModelPtr> messages)
{
    auto deleting = deleteThroughChat(std::move(messages), true);
    co_await deleting;
}

QCoro::Task<> PcHistoryRecordController::deleteThroughChat(QList<MessageModelPtr> messages, bool confirmInChat)
{
    const auto alive = liveness();
    // Stays `failed` when no chat pane is registered, so the user is told that nothing was
    // deleted.
    DeleteOutcome outcome = DeleteOutcome::failed;
    try {
        ChatPaneController *chat = window().registry().find<ChatPaneController>();
        if (chat && confirmInChat) {
            auto deleting = chat->handleMsgDeleteConfirm(messages);
            outcome = co_await deleting;
        } else if (chat) {
            auto deleting = chat->handleMsgDelete(messages);
            outcome = co_await deleting ? DeleteOutcome::deleted : DeleteOutcome::failed;
        }
    } catch (...) {
        fendal::dropFailure("PcHistoryRecordController::deleteThroughChat");
        outcome = DeleteOutcome::failed;
    }
    // The user said no in the chat's own question: nothing failed.
    if (!alive || outcome == DeleteOutcome::cancelled)
        co_return;
    if (outcome == DeleteOutcome::failed) {
        toast(QStringLiteral("删除失败"));
        co_return;
    }
    // The messages are deleted by now, so a failing reload is only logged as dropped and success
    // is still reported.
    try {
        auto reloading = getAllMessage();
        co_await reloading;
    } catch (...) {
        fendal::dropFailure("PcHistoryRecordController::getAllMessage");
    }
    if (!alive)
        co_return;
    // searchResults still hold the deleted messages until the tab is applied to the reloaded list.
    tabIndexChange(searchType.value());
    changeCount.set(changeCount.value() + 1);
    cancelClick();
    toast(QStringLiteral("删除成功"));
}

// ---- back to the chat ----

void PcHistoryRecordController::jumpToMessage(const MessageModelPtr &message)
{
    if (!message)
        return;
    // The token and the chat pane are fetched before closeRequested(), since its receiver may
    // destroy this controller. After the signal only local variables are used.
    const qint64 token = message->timeToken().value();
    ChatPaneController *chat = window().registry().find<ChatPaneController>();
    Q_EMIT closeRequested();
    if (chat) {
        chat->isShowSettingPanel.set(false);
        chat->jumpToMessageByTime(token);
    }
}

QCoro::Task<> PcHistoryRecordController::jumpToChatPage(QString monthKey, int day)
{
    const QList<CalendarMonth> &months = calendarDays.value();
    // Does nothing for a month or day without messages.
    auto month = std::find_if(months.cbegin(), months.cend(), [&](const CalendarMonth &m) { return m.key == monthKey; });
    if (month == months.cend() || !month->days.contains(day))
        co_return;
    // The pair is (month, year) while getFirstMessageOfDay() takes the year first, hence `second`
    // before `first`: "3/2024" is passed on as 2024, 3.
    const auto parsed = RecordCommonUtil::parseMonthKey(monthKey);
    if (!parsed)
        co_return;
    if (MessageModelPtr first = getFirstMessageOfDay(parsed->second, parsed->first, day))
        jumpToMessage(first);
}

MessageModelPtr PcHistoryRecordController::getFirstMessageOfDay(int year, int month, int day)
{
    MessageModelPtr first;
    for (const MessageModelPtr &m : allMessages.value()) {
        const QDate date = dateOf(*m);
        if (date.year() != year || date.month() != month || date.day() != day)
            continue;
        // The smallest token wins whatever the order of the list, and the result is null when the
        // day has no message.
        if (!first || m->timeToken() < first->timeToken())
            first = m;
    }
    return first;
}

} // namespace quorvi
