#pragma once

#include "base/base_controller.h"
#include "base/overlay/overlay_dialog.h"
#include "features/history/controller/record_common_util.h"
#include "im_widgets/pc_chat_menu_view.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quorvi {

class IMFileUtil;
class OverlayDialog;

// The tabs of the history window, in the tab bar's order.
enum class PcHistorySearchType { all, calendar, file, picture, video };

// The results of one month, newest first.
struct HistoryMonth {
    QString key;
    QList<fendal::MessageModelPtr> messages;
    bool operator==(const HistoryMonth &) const = default;
};

// The days of one month that have messages, in the order they first occur from the oldest on.
struct CalendarMonth {
    QString key;
    QList<int> days;
    bool operator==(const CalendarMonth &) const = default;
};

// The ticks of the picture and video tabs by time token, in the order the tokens came.
class SelectedMap {
public:
    void set(qint64 token, bool ticked);
    bool value(qint64 token) const { return m_values.value(token, false); }
    bool contains(qint64 token) const { return m_values.contains(token); }
    const QList<qint64> &keys() const { return m_order; }
    qsizetype size() const { return m_order.size(); }
    bool operator==(const SelectedMap &other) const { return m_order == other.m_order && m_values == other.m_values; }

private:
    QList<qint64> m_order;
    QHash<qint64, bool> m_values;
};

// The floating message menu of one history window: at most one open.
class HistoryMenuController {
public:
    bool isShown() const { return !m_dialog.isNull(); }
    OverlayDialog *dialog() const { return m_dialog; }
    void show(OverlayDialog *dialog);
    void hide();

private:
    QPointer<OverlayDialog> m_dialog;
};

// What the history's controller is made with besides its page context.
struct HistoryRecordServices {
    // Shows files in their folders (our folders only).
    IMFileUtil *files = nullptr;
    // The folder picker, opened at `start`; nothing when cancelled. The default asks the platform.
    std::function<QCoro::Task<std::optional<QString>>(QString start)> pickFolder;
    // The wait before the picker opens (the menu's pop-over has gone by then).
    int pickerDelayMs = 500;
};

// Everything one open history window shows and does: the conversation's stored messages loaded
// once, the selected tab and keyword with each tab's results, the month and day index of the
// calendar, results grouped by month, the multi-selection, the message menu and its actions, and
// the way back to the chat at a message. It reads the local store only; actions on the chat go
// through the registered chat pane.
class PcHistoryRecordController : public BaseController {
    Q_OBJECT
public:
    PcHistoryRecordController(const PageContext &context, QString channel, HistoryRecordServices services = {});
    ~PcHistoryRecordController() override;

    const QString channel;
    // The search field's text: it stays when a tab change empties the keyword.
    QString searchText;
    Rx<bool> hasSearchText{false};
    Rx<QString> searchKey{QString()};
    RxList<fendal::MessageModelPtr> searchResults;
    RxList<fendal::MessageModelPtr> allMessages;
    Rx<int> changeCount{0};
    Rx<PcHistorySearchType> searchType{PcHistorySearchType::all};
    HistoryMenuController menuController;
    Rx<int> calendarIndex{0};
    // Ascending by month.
    Rx<QList<CalendarMonth>> calendarDays;
    // In the order of searchResults (newest month first).
    Rx<QList<HistoryMonth>> groupedResults;
    Rx<bool> isMultiSelect{false};
    Rx<SelectedMap> selectedMap;

    bool isGroup() const { return channel.startsWith(QLatin1Char('g')); }

    // --- loading ---
    QCoro::Task<> getAllMessage();
    // Loads that have ended so far.
    int loadsDone() const { return m_loadsDone; }

    // --- tabs and search ---
    void tabIndexChange(PcHistorySearchType type);
    QCoro::Task<> searchValueChanged(QString text);
    void searchDataDispose();
    // The plain content of a loaded message (made once per load); computed for any other.
    QString contentOf(const fendal::MessageModel &message) const;
    QString _getContent(const fendal::MessageModel &message) const { return contentOf(message); }
    QList<QJsonObject> _parseMentions(const fendal::MessageModel &message) const
    {
        return RecordCommonUtil::_parseMentions(message);
    }
    // The local date of a loaded message (made once per load).
    QDate dateOf(const fendal::MessageModel &message);

    // --- the menu ---
    // The entries for `message` in the current tab.
    QList<MenuAction> menuItems(const fendal::MessageModel &message) const;
    // Opens the menu with its bottom-left corner at the pointer (global coordinates).
    void showPopMenu(QPoint globalPosition, fendal::MessageModelPtr message, QWidget *context,
                     QWidget *anchorWidget = nullptr);
    void clickMenu(MenuAction action, fendal::MessageModelPtr message);

    // --- selection and deletion ---
    void selectedMessage(qint64 timeToken);
    void cancelClick();
    QList<fendal::MessageModelPtr> getSelectedMessages() const;
    void deleteSelectedMessages();
    QCoro::Task<> sureDeleteSelectedMessages(QList<fendal::MessageModelPtr> messages);

    // --- back to the chat ---
    void jumpToMessage(const fendal::MessageModelPtr &message);
    QCoro::Task<> jumpToChatPage(QString monthKey, int day);
    fendal::MessageModelPtr getFirstMessageOfDay(int year, int month, int day);

Q_SIGNALS:
    // The window closes (a jump back to the chat).
    void closeRequested();
    // A menu action ran (tests wait for it).
    void menuActionDone(MenuAction action);

protected:
    void onInit() override;
    void onClose() override;

private:
    struct Entry {
        QString content;
        QString lower;
        QDate date;
        QString monthKey;
        bool textual = false;
    };
    const Entry *entryOf(const fendal::MessageModel &message) const;
    void buildCalendar();
    QCoro::Task<> runMenuAction(MenuAction action, fendal::MessageModelPtr message);
    QCoro::Task<> copyMessage(fendal::MessageModelPtr message);
    QCoro::Task<> saveToOther(fendal::MessageModelPtr message);
    // Deletes through the chat (with its own confirmation or without), then reloads.
    QCoro::Task<> deleteThroughChat(QList<fendal::MessageModelPtr> messages, bool confirmInChat);
    using BaseController::tr;

    HistoryRecordServices m_services;
    QHash<const fendal::MessageModel *, Entry> m_entries;
    LocalDates m_dates;
    // Each load counts; an answer of an older one is dropped (a reload after a delete wins).
    quint64 m_loadGeneration = 0;
    int m_loadsDone = 0;
};

} // namespace quorvi
