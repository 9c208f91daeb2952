/*
 * Runs the chat pane: it loads the stored messages of one channel, keeps them newest first with
 * day separators and an unread line mixed in, and carries out the user's actions on them. Opening
 * a chat goes through loadData, which starts the other loads as detached coroutines; update
 * notices and scrolling later feed the same list. Because the chat can change or the controller
 * can die during a wait, coroutines take a liveness() handle and a ticket first and check them
 * before writing results. The generation counters settle which of several overlapping reloads or
 * pages may still write.
 */
#include "features/chat/chat_base_controller.h"

#include "features/chat/chat_send_controller.h"
#include "features/chat/input/emoji/custom_emoji_controller.h"
#include "features/chat/input/pc_chat_input_controller.h"

#include "overlay/common_dialog.h"
#include "overlay/my_pop_up.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "file/file_service.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "im_widgets/forward_tool.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/user_info_manager.h"
#include "routing/router.h"
#include "message/message_service.h"
#include "service_account/service_account_service.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"
#include "utils/im_file_util.h"
#include "utils/language_utils.h"
#include "utils/time_format.h"
#include "voice_call/voice_call_service.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcChat, "quorvi.chat")

using fendal::MessageModel;
using fendal::MessageModelPtr;

// Pseudo rows exist only in the list. Counting, paging, read marks, translation and jumping have
// to skip them, or they would be handled as stored messages.
bool isPseudoRow(const MessageModel &message)
{
    return message.isTimeMessage() || message.isUnReadLine();
}

// The local calendar day of a time token (units of 100 ns).
QDate dayOf(qint64 timeToken)
{
    // Dividing by 10 gives microseconds and by 1000 milliseconds: 17000000000000000 becomes
    // 1700000000000000, then 1700000000000. A token this large loses its last bit or so in a
    // double, far too little to move a message to another day except at the very edge of midnight.
    const qint64 micros = std::llround(double(timeToken) / 10.0);
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).date();
}

// The separator carries the token of the first message of its day, so showTime() and dayOf() work
// on it as on a message.
MessageModelPtr timeRow(qint64 timeToken)
{
    return MessageModel::create(MessageModel::timeMessageId, fendal::MessageFields{.pubTimeLocal = timeToken});
}

// Takes the exception as a pointer so that it can be called inside a catch (...) block with
// std::current_exception(), whatever type was thrown.
QString failureText(std::exception_ptr failure)
{
    return fendal::describeException(failure);
}
} // namespace

// The send controller receives a reference to this object and is owned by it, so the reference
// stays valid for the sender's whole life.
ChatBaseController::ChatBaseController(const PageContext &context, ChatServices services)
    : ChatPaneController(context)
    , GameOperationMixin(context.window)
    , m_burningTimers(services.burningTimers)
    , m_userInfo(services.userInfo)
    , m_files(services.files)
    , m_fileDownloads(services.fileDownloads)
    , m_downloadCard(std::move(services.downloadCard))
    , m_voicePlayer(services.voicePlayer)
    , m_send(std::make_unique<ChatSendController>(*this, services.appChannel))
{
    // Stands in the floating label until _onScroll finds a visible row with a time of its own.
    floatingDayText.set(window().translations().tr(QStringLiteral("today")));
}

ChatBaseController::~ChatBaseController() = default;

// Looks the pane up under its base type and then casts, so the result is null when the registered
// pane is of another kind.
ChatBaseController *ChatBaseController::getController(ControllerRegistry &registry)
{
    return qobject_cast<ChatBaseController *>(registry.find<ChatPaneController>());
}

// Gives 0 where there is no usable group number: another kind of chat, an empty targetId, or one
// that is not a whole number. "42" gives 42, while "g42" gives 0.
qint64 ChatBaseController::groupId() const
{
    if (!isGroupChat() || targetId.isEmpty())
        return 0;
    bool ok = false;
    const qint64 id = targetId.toLongLong(&ok);
    return ok ? id : 0;
}

// Two defaults apply: 1 while no group information is held, and 0 when it is held but names no
// type. The delete and unpin rules below treat 1 and 3 alike and restrict the other values.
int ChatBaseController::currentMemberType() const
{
    const std::optional<fendal::GroupModel> &group = groupInfo.value();
    if (!group)
        return 1;
    return int(group->currentMemberType.value_or(0));
}

// False as long as userInfo is empty, which is why loadData sets tempChat at its end, after the
// peer has been read.
bool ChatBaseController::isTempChat() const
{
    return userInfo && userInfo->friendType == 2;
}

QString ChatBaseController::myUuid()
{
    return fendal().uuid();
}

// Shows a toast and nothing else; no order page is opened from here.
void GameOperationMixin::onTapToOrderDetail()
{
    showToastTextCenter(m_gameWindow.overlay(), m_gameWindow.translations().tr(QStringLiteral("mobile_view_detail")));
}

void GameOperationMixin::onHandleTopUpWithdraw()
{
    showToastTextCenter(m_gameWindow.overlay(), m_gameWindow.translations().tr(QStringLiteral("mobile_operation")));
}

// Starts the countdown of a self-destructing message when the user opens it. It acts once per
// message, because a started one is turned away, and the user's own messages do not count down
// from a click.
void ChatBaseController::burningMessageClick(const MessageModelPtr &message)
{
    if (!message || message->isBurn != 1 || message->isBurnStarted)
        return;
    fendal::Fendal *instance = nullptr;
    try {
        instance = &fendal();
    } catch (...) {
        fendal::dropFailure("ChatBaseController::burningMessageClick");
        return;
    }
    if (message->isFromMe(instance->uuid()))
        return;
    // Has to run before extraInfoMap() is read below, since that map is what gets stored for the
    // message.
    BurningMessageTimerManager::updateBurningMessageExtraInfo(*message);
    const qint64 token = message->pubTimeServer.value_or(0);
    // Without a server time token there is nothing to address the stored row by, so the update is
    // skipped; the countdown at the end starts all the same.
    if (token >= 1) {
        QJsonObject extra;
        try {
            // Extra information that cannot be parsed leaves the map empty, and the flow goes on
            // with it.
            extra = message->extraInfoMap();
        } catch (...) {
            fendal::dropFailure("ChatBaseController::burningMessageClick extra");
        }
        const QString where = message->channel.value_or(channel);
        fendal::runDetached(instance->message().updateMessageExtraInfo(where, extra, token), this,
                            QStringLiteral("ChatBaseController::burningMessageClick"));
    }
    m_burningTimers.addMessage(message, instance);
}

// Places a call from the chat header. In a one-to-one chat the peer's nickname, when there is one,
// replaces the chat title; in a group no peer is passed and the group number identifies the call.
void ChatBaseController::onTapCallVoice()
{
    auto *call = window().registry().find<CallController>();
    if (!call)
        return;
    const bool group = isGroupChat();
    QString name = title.value();
    if (!group && userInfo && !userInfo->nickName.isEmpty())
        name = userInfo->nickName;
    const std::optional<fendal::UserModel> peer = group ? std::nullopt : userInfo;
    fendal::runDetached(call->callOut(channel, name, groupId(), group, peer), this,
                        QStringLiteral("ChatBaseController::onTapCallVoice"));
}

// A tap on a call record calls back in a one-to-one chat, but does nothing in a group.
void ChatBaseController::onTapVoiceCallMessage()
{
    if (!isGroupChat())
        onTapCallVoice();
}

// Builds the route arguments for the timer page. isGroup is 1 for a group and 2 otherwise, not 1
// and 0, and the identifier that does not apply is an empty string. For group 42 the map holds
// isGroup 1, an empty fUuid and groupId 42.
QVariantMap ChatBaseController::msgTimeLimitedArguments(qint64 time) const
{
    const bool group = isGroupChat();
    return QVariantMap{
        {QStringLiteral("isGroup"), group ? 1 : 2},
        {QStringLiteral("isChat"), 1},
        {QStringLiteral("fUuid"), group ? QString() : (userInfo ? userInfo->userUUid : QString())},
        {QStringLiteral("groupId"), group ? QVariant(groupId()) : QVariant(QString())},
        {QStringLiteral("time"), time},
    };
}

void ChatBaseController::jumpToMsgTimeLimitedConfig(qint64 time)
{
    // A window without a router ignores the request.
    if (Router *router = window().router())
        router->toNamed(QStringLiteral("/messageTimeLimited"), msgTimeLimitedArguments(time));
}

// Sets the list whose positions drive scrolling, or takes it away with null. The old connection is
// cut first, so two lists cannot both call _onScroll and setting the same list twice does not
// double the calls.
void ChatBaseController::setListPositions(ChatListPositions *list)
{
    disconnect(m_listConnection);
    m_list = list;
    // After closing, the pointer is still kept but no signal is connected.
    if (list && !isClosed())
        m_listConnection = connect(list, &ChatListPositions::changed, this, &ChatBaseController::_onScroll);
}

// --- lifecycle ---

void ChatBaseController::onInit()
{
    // The base class goes first, then the load, then the listeners. loadData runs until its first
    // wait and hands control back here, so the listeners are in place before its results arrive
    // through the event loop.
    ChatPaneController::onInit();
    if (!channel.isEmpty())
        fendal::runDetached(loadData(), this, QStringLiteral("ChatBaseController::loadData"));
    m_messageSubscription =
        fendal().onMessageUpdate().listen(this, [this](fendal::MessageModelPtr message) { handleMessageUpdate(message); });
    m_receivedSubscription =
        fendal().onMessageReceived().listen(this, [this](fendal::MessageModelPtr message) { handleMessageReceived(message); });
    // A list set before this point is connected again; setListPositions drops the earlier
    // connection, so this is harmless.
    if (m_list)
        setListPositions(m_list);
}

// Cuts the incoming signals before the base class closes, so that no notice or scroll starts new
// work on a closing chat. Translations have a cancel token of their own and are cancelled here
// separately.
void ChatBaseController::onClose()
{
    disconnect(m_messageSubscription);
    disconnect(m_receivedSubscription);
    disconnect(m_listConnection);
    translateCancelToken.cancel();
    ChatPaneController::onClose();
}

// Writes a line to the log file without waiting for it. A failure to reach the log is dropped,
// because callers use this in their own error paths and must not fail again there.
void ChatBaseController::writeLog(const QString &text)
{
    try {
        fendal::Fendal &instance = fendal();
        fendal::runDetached(instance.logFile().writeToLogFile(text), &instance, QStringLiteral("ChatBaseController log"));
    } catch (...) {
        fendal::dropFailure("ChatBaseController::writeLog");
    }
}

// Being tied to this object, the timer does not fire once the controller is destroyed. Exceptions
// are caught here because they must not escape into the Qt event loop. The chat may have changed
// by then, so work that belongs to one chat has to check its ticket itself.
void ChatBaseController::afterFrame(std::function<void()> work)
{
    // The list lays out the new rows on this loop turn; the work runs on the next.
    QTimer::singleShot(0, this, [work = std::move(work)] {
        try {
            work();
        } catch (...) {
            fendal::dropFailure("ChatBaseController::afterFrame");
        }
    });
}

// Counts stored messages only. This is the number a reload has to ask for to keep what the user
// has already paged in; separators would inflate it.
qsizetype ChatBaseController::realMessageCount() const
{
    const QList<MessageModelPtr> &list = messageList.value();
    return std::count_if(list.cbegin(), list.cend(), [](const MessageModelPtr &m) { return !isPseudoRow(*m); });
}

// --- loading ---

QCoro::Task<> ChatBaseController::loadData()
{
    // Loads everything for the chat now set in channel and targetId. Raising the generations makes
    // results still on their way for the previous chat count as outdated, so this must happen
    // before the new ticket is taken.
    const auto alive = liveness();
    ++m_chatGeneration;
    // A page of the previous chat no longer holds the list.
    ++m_pageGeneration;
    // A page still being read for the previous chat will not clear this flag, because its page
    // number no longer matches; without the reset the new chat could not load older messages.
    isLoadingMore = false;
    const Ticket t = ticket();
    // Cleared before the conversation row is read, so that a chat without unread messages does not
    // inherit the last chat's unread line.
    lastReadPubTime = 0;
    if (t.channel.isEmpty())
        co_return;

    try {
        // Awaited rather than detached, since getLocalMessage needs lastReadPubTime to place the
        // unread line. If this read fails, nothing further is loaded.
        auto reading = getLocalConversationInfo();
        co_await reading;
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "loadData: conversation row:" << failureText(std::current_exception());
        co_return;
    }
    if (!alive || !isCurrent(t))
        co_return;

    // Runs beside the steps below, so the messages do not have to wait for the peer or group
    // information.
    fendal::runDetached(getLocalMessage(), this, QStringLiteral("ChatBaseController::getLocalMessage"));

    if (isGroupChat()) {
        // Through the one load at a time, so a pin notice meanwhile waits for it.
        getPinList();
        fendal::runDetached(getGroupInfo(), this, QStringLiteral("ChatBaseController::getGroupInfo"));
        startMemberLoad(t);
    } else if (isServiceChat()) {
        fendal::runDetached(getServiceAccountInfo(), this, QStringLiteral("ChatBaseController::getServiceAccountInfo"));
    } else {
        // The peer is read and stored before getUserInfo starts, and before isTempChat() is asked
        // at the end. A failed read ends the load here, so the voice room, call permission and
        // temporary-chat steps are not reached.
        std::optional<fendal::UserModel> peer;
        try {
            auto asking = fendal().user().fetchUserInfoByUUID(targetId);
            peer = co_await asking;
        } catch (...) {
            if (alive)
                qCWarning(lcChat) << "loadData: peer:" << failureText(std::current_exception());
            co_return;
        }
        if (!alive || !isCurrent(t))
            co_return;
        // Once held, userInfo also lets getUserInfo tell whether the nickname or avatar has
        // changed.
        userInfo = peer;
        fendal::runDetached(getUserInfo(), this, QStringLiteral("ChatBaseController::getUserInfo"));
    }

    fendal::runDetached(loadVoiceUserList(), this, QStringLiteral("ChatBaseController::requestVoiceUserList"));

    const qint64 voiceCallOn = fendal().loginUserData().voiceCallOn();
    voiceCallPermission.set(voiceCallOn == 1);
    writeLog(QStringLiteral("voiceCallOn: ") + QString::number(voiceCallOn));
    tempChat.set(isTempChat());
}

// Takes mute, auto-translate and the read position from the stored row. A missing row means both
// switches are off and no read position.
QCoro::Task<> ChatBaseController::getLocalConversationInfo()
{
    const auto alive = liveness();
    const Ticket t = ticket();
    auto reading = fendal().conversation().fetchConversationInfoByChannel(t.channel);
    const std::optional<fendal::ConversationModel> row = co_await reading;
    if (!alive || !isCurrent(t))
        co_return;
    isMute.set(row && row->isMute == 1);
    autoTranslate.set(row && row->isAutoTranslate == 1);
    // The read position is kept only when something is unread; otherwise lastReadPubTime stays 0
    // and getLocalMessage draws no unread line.
    if (row && row->unreadCount.value_or(0) > 0)
        lastReadPubTime = row->readTime.value_or(0);
}

// Reads the newest messages from the store and replaces the whole list with them. It serves both
// the first load and every later change notice.
QCoro::Task<> ChatBaseController::getLocalMessage()
{
    const auto alive = liveness();
    const Ticket t = ticket();
    // Of several overlapping reloads only the last one started may write. If reload 5 begins while
    // 4 is still reading, 4 finds the counter at 5 and leaves. The limit below is then the larger
    // of kReloadLimit and the messages already shown, so a user who has paged back to 300 keeps
    // those 300.
    const quint64 reload = ++m_reloadGeneration;
    if (t.channel.isEmpty())
        co_return;
    // The pages read before stay, with their edits and deletions.
    const qsizetype limit = std::max(kReloadLimit, realMessageCount());

    QList<MessageModelPtr> newest;
    try {
        auto reading = fendal().message().fetchChannelMessages(t.channel, std::nullopt, limit);
        newest = co_await reading;
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "getLocalMessage:" << failureText(std::current_exception());
        co_return;
    }
    if (!alive || !isCurrent(t) || reload != m_reloadGeneration)
        co_return;
    // Replacing the list now would drop the rows of that page. For example, 100 were asked for,
    // but paging has brought the list to 150 meanwhile; the new read then asks for at least 150.
    if (realMessageCount() > limit) {
        // A page came in while the store was read: read again, holding it too.
        fendal::runDetached(getLocalMessage(), this, QStringLiteral("ChatBaseController::getLocalMessage"));
        co_return;
    }

    // The first unread message: just above the last read one (never above the newest).
    if (lastReadPubTime > 0 && !newest.isEmpty()) {
        // The search runs from the oldest end. With tokens 50, 40, 30 and a last read token of 30,
        // the line goes in at index 2 and gives 50, 40, line, 30. When the last read message is
        // the newest, or is not among those read, no line is drawn.
        for (qsizetype i = newest.size() - 1; i >= 0; --i) {
            if (newest.at(i)->pubTimeServer == lastReadPubTime) {
                if (i > 0)
                    newest.insert(i, MessageModel::create(MessageModel::unreadLineId));
                break;
            }
        }
    }
    // The separators can only be placed walking from old to new, so the rows come back oldest
    // first and are turned round to fit messageList, where index 0 is the newest.
    QList<MessageModelPtr> rows = _buildDateTime(newest);
    std::reverse(rows.begin(), rows.end());
    // Every reload allows paging again; a later page shorter than kPageSize switches it off.
    hasMore = true;
    messageList.assign(std::move(rows));

    afterFrame([this, t] {
        if (!isCurrent(t))
            return;
        // The jump target is used once, so later reloads do not pull the user back to it. It is
        // forgotten even when the message is not among the loaded rows, in which case no jump
        // happens.
        if (targetMsgPubTime.value_or(0) > 0) {
            jumpToMessageByTime(*targetMsgPubTime);
            targetMsgPubTime.reset();
        }
        fendal::runDetached(translateMessage(), this, QStringLiteral("ChatBaseController::translateMessage"));
    });
    // Both steps come after the list is assigned: updateReadTime takes its messages from
    // messageList, not from the rows read here.
    startCountdowns(newest);
    updateReadTime();
}

// Takes messages newest first and returns them oldest first, with a time row before the first
// message of each day. Tuesday's C followed by Monday's B and A becomes Monday, A, B, Tuesday, C.
QList<MessageModelPtr> ChatBaseController::_buildDateTime(const QList<MessageModelPtr> &newestFirst)
{
    QList<MessageModelPtr> out;
    out.reserve(newestFirst.size() + 8);
    // Each build starts without a day: its oldest message always gets its separator.
    std::optional<QDate> lastSeparatorDay;
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        const MessageModelPtr &message = newestFirst.at(i);
        // The unread line is passed through without a look at its time, as it has none and would
        // otherwise produce a separator of its own.
        if (!message->isUnReadLine()) {
            const qint64 token = message->showTime();
            const QDate day = dayOf(token);
            if (!lastSeparatorDay || *lastSeparatorDay != day) {
                out << timeRow(token);
                lastSeparatorDay = day;
            }
        }
        out << message;
    }
    return out;
}

// Hands waiting self-destructing messages to the timer manager after a reload. Those marked as
// started are passed over. If the instance is not available, no countdown is started and the
// messages still show.
void ChatBaseController::startCountdowns(const QList<MessageModelPtr> &messages)
{
    fendal::Fendal *instance = nullptr;
    try {
        instance = &fendal();
    } catch (...) {
        fendal::dropFailure("ChatBaseController::startCountdowns");
        return;
    }
    for (const MessageModelPtr &message : messages) {
        if (message->isBurn == 1 && !message->isBurnStarted)
            m_burningTimers.addMessage(message, instance);
    }
}

// Runs on every position change of the list and does three things: sets the floating day, asks for
// older messages near the end, and translates once scrolling slows down.
void ChatBaseController::_onScroll()
{
    if (!m_list || isClosed())
        return;
    const QList<ChatItemPosition> positions = m_list->positions();
    std::optional<ChatItemPosition> top;
    // The list grows upwards from the newest message, so the visible item with the largest
    // trailing edge is the topmost and oldest one on screen.
    for (const ChatItemPosition &p : positions) {
        if (p.isVisible() && (!top || p.itemTrailingEdge > top->itemTrailingEdge))
            top = p;
    }
    if (!top)
        return;

    const QList<MessageModelPtr> &list = messageList.value();
    // The positions may still describe rows from before the last list change, so the index is
    // checked against the current list.
    if (top->index >= 0 && top->index < list.size()) {
        // The unread line has no day of its own.
        const qint64 token = list.at(top->index)->showTime();
        if (token > 0)
            floatingDayText.set(getMessageTimeViewDay(token, window().translations()));
    }
    // A higher index means an older row, so this fires only while moving towards older messages.
    // With 100 rows and a distance of 10, it would start at index 90.
    if (top->index > lastScrollIndex && top->index >= list.size() - kLoadMoreDistance)
        fendal::runDetached(_loadMore(), this, QStringLiteral("ChatBaseController::_loadMore"));

    const qint64 now = fendal::Clock::nowMs();
    const qint64 elapsed = now - lastScrollTime;
    // Two events in the same millisecond, or a clock set back, would give a division by zero or a
    // negative speed; the check is then left to the next event.
    if (elapsed > 0) {
        // Speed is the movement of the top item's leading edge per millisecond: from 0.10 to 0.13
        // in 100 ms is 0.0003. Waiting for a slow list avoids sending translation requests for
        // rows that only fly past.
        const double speed = std::abs(top->itemLeadingEdge - lastLeadingEdge) / double(elapsed);
        if (speed < kRestSpeed)
            fendal::runDetached(translateMessage(), this, QStringLiteral("ChatBaseController::translateMessage"));
    }
    // Stored last, because the direction and speed checks above need the values of the previous
    // event.
    lastScrollIndex = top->index;
    lastScrollTime = now;
    lastLeadingEdge = top->itemLeadingEdge;
}

// Adds one page of older messages to the end of the list. Scrolling calls it far more often than a
// page is needed, so the first check turns most calls away.
QCoro::Task<> ChatBaseController::_loadMore()
{
    if (!hasMore || messageList.isEmpty() || isLoadingMore || channel.isEmpty())
        co_return;
    const auto alive = liveness();
    const Ticket t = ticket();
    // This number marks the page as the current holder of isLoadingMore. loadData raises the
    // counter when the chat changes, and this call then neither writes nor clears the flag.
    const quint64 page = ++m_pageGeneration;
    isLoadingMore = true;

    const QList<MessageModelPtr> &list = messageList.value();
    // Searches from the oldest end for a row that can serve as a starting point. Messages without
    // a server time token cannot, since the page is requested by that token.
    const auto oldest = std::find_if(list.crbegin(), list.crend(), [](const MessageModelPtr &m) {
        return !isPseudoRow(*m) && m->pubTimeServer.value_or(0) != 0;
    });
    if (oldest == list.crend()) {
        isLoadingMore = false;
        writeLog(QStringLiteral("_loadMore: no message with a server time token in ") + t.channel);
        co_return;
    }
    const qint64 from = *(*oldest)->pubTimeServer;

    QList<MessageModelPtr> older;
    try {
        auto reading = fendal().message().fetchChannelMessagesByTime(t.channel, from, cancelToken());
        older = co_await reading;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        // The flag is cleared only by the page that still holds it; a late failure from a former
        // chat must not release the page the new chat is loading.
        if (alive && page == m_pageGeneration) {
            isLoadingMore = false;
            writeLog(QStringLiteral("_loadMore error: ") + text);
        }
        co_return;
    }
    // An outdated page leaves the flag alone, because loadData has already reset it.
    if (!alive || !isCurrent(t) || page != m_pageGeneration)
        co_return;
    isLoadingMore = false;

    // The page continues the list only while its oldest message is still the one asked from (a
    // reload in between may have moved it); otherwise the next scroll asks again.
    const QList<MessageModelPtr> &now = messageList.value();
    const auto stillOldest = std::find_if(now.crbegin(), now.crend(), [](const MessageModelPtr &m) {
        return !isPseudoRow(*m) && m->pubTimeServer.value_or(0) != 0;
    });
    if (stillOldest == now.crend() || (*stillOldest)->pubTimeServer.value_or(0) != from)
        co_return;

    QList<MessageModelPtr> rows = _buildDateTime(older);
    std::reverse(rows.begin(), rows.end());
    const std::optional<QDate> pageNewestDay = older.isEmpty() ? std::nullopt : std::optional(dayOf(older.first()->showTime()));
    // Suppose the list ends with a Monday message and its Monday separator, and the page starts
    // with more Monday messages. The old separator is removed and the page brings its own, so
    // Monday has one separator, above its oldest loaded message.
    messageList.update([&](QList<MessageModelPtr> &current) {
        // The oldest day shown goes on in the page: its separator moves above the page's first.
        if (pageNewestDay && !current.isEmpty() && current.last()->isTimeMessage() &&
            dayOf(current.last()->showTime()) == *pageNewestDay)
            current.removeLast();
        current.append(rows);
    });
    // A short page, an empty one included, means the history is used up. Later scrolls then stop
    // at the first check until a reload.
    if (older.size() < kPageSize)
        hasMore = false;
}

// Reloads the list when a message of this chat has changed. A message with no channel value is
// ignored, while one whose channel is present but empty is taken to concern the open chat.
void ChatBaseController::handleMessageUpdate(const MessageModelPtr &message)
{
    if (!message || !message->channel || channel.isEmpty() || isClosed())
        return;
    if (!message->channel->isEmpty() && *message->channel != channel)
        return;
    m_changeReloads.ask(
        this,
        [this]() -> QCoro::Task<> {
            // The work may begin after the notice was handled, so the closed state is looked at
            // again here.
            if (isClosed())
                co_return;
            auto reading = getLocalMessage();
            co_await reading;
        },
        "ChatBaseController::reloadAfterChanges");
}

// Watches for system messages that change who is in the group, since the title shows the member
// count. Ordinary messages, other chats and other system types are ignored.
void ChatBaseController::handleMessageReceived(const fendal::MessageModelPtr &message)
{
    if (!message || isClosed() || !isGroupChat() || message->channel.value_or(QString()) != channel
        || message->messageType() != fendal::MessageType::system)
        return;
    switch (fendal::enumAt<fendal::SystemType>(message->subType)) {
    case fendal::SystemType::joinGroup:
    case fendal::SystemType::joinMembers:
    case fendal::SystemType::removeMembers:
        break;
    case fendal::SystemType::removeGroup:
        // The user's own leaving closes the group elsewhere; another member's changes the count.
        if (message->isFromMe(myUuid()))
            return;
        break;
    default:
        return;
    }
    // A catch-up may bring several at once: one read for them.
    if (m_groupReadQueued)
        return;
    m_groupReadQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before the read starts, so a notice that arrives while the read is running
        // queues another one and its change is not missed.
        m_groupReadQueued = false;
        if (!isClosed() && isGroupChat())
            fendal::runDetached(getGroupInfo(), this, QStringLiteral("ChatBaseController::getGroupInfo"));
    });
}

// Reports the messages now in the list as read. Separators and the unread line are left out
// because they have no stored counterpart.
void ChatBaseController::updateReadTime()
{
    if (channel.isEmpty() || isClosed())
        return;
    QList<MessageModelPtr> real;
    for (const MessageModelPtr &m : messageList.value()) {
        if (!isPseudoRow(*m))
            real << m;
    }
    try {
        fendal::Fendal &instance = fendal();
        fendal::runDetached(instance.message().messageRead(channel, real), this, QStringLiteral("ChatBaseController::messageRead"));
    } catch (...) {
        fendal::dropFailure("ChatBaseController::updateReadTime");
    }
}

// --- jumping ---

void ChatBaseController::jumpToMessageByTime(qint64 timeToken)
{
    // Looks for the token among the loaded rows only; a message that has not been paged in is not
    // fetched, and the list stays where it is. Pseudo rows must be skipped because a separator
    // carries the same token as the first message of its day and would match too.
    if (timeToken <= 0)
        return;
    const QList<MessageModelPtr> &list = messageList.value();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!isPseudoRow(*list.at(i)) && list.at(i)->showTime() == timeToken) {
            listViewScroll(int(i));
            return;
        }
    }
}

// Scrolls to a row and, if asked, marks it for kHighlightMs. A highlightIndex of -1 means no row
// is marked. Without an attached list the mark is still set but nothing moves.
void ChatBaseController::listViewScroll(int index, double alignment, bool isShowShadow)
{
    if (messageList.isEmpty() || index < 0)
        return;
    if (isShowShadow) {
        highlightIndex.set(index);
        fendal::ClockTimer::singleShot(kHighlightMs, this, [this] { highlightIndex.set(-1); });
    }
    if (m_list)
        m_list->jumpTo(index, alignment);
}

// --- header, banners and panels ---

void ChatBaseController::getPinList()
{
    // Requests go through m_pinLoads rather than being started directly, so a slow earlier answer
    // cannot overwrite the pins of a later one.
    m_pinLoads.ask(this, [this] { return loadPinList(); }, "ChatBaseController::getPinList");
}

// Fills the pin list, possibly twice: onLocal may deliver pins ahead of the answer, and the
// awaited result then replaces them. Chats other than groups just get an empty list.
QCoro::Task<> ChatBaseController::loadPinList()
{
    if (!isGroupChat()) {
        pinList.clear();
        co_return;
    }
    const auto alive = liveness();
    const Ticket t = ticket();
    // The callback carries its own copies of the liveness handle and the ticket, because it can be
    // called after the chat has changed.
    auto onLocal = [this, alive, t](QList<fendal::PinMessageModel> pins) {
        if (alive && isCurrent(t))
            pinList.assign(std::move(pins));
    };
    try {
        auto fetching = fendal().message().fetchPinMessageList(t.channel, cancelToken(), onLocal);
        QList<fendal::PinMessageModel> pins = co_await fetching;
        if (!alive || !isCurrent(t))
            co_return;
        pinList.assign(std::move(pins));
        // Reset only with the final list. When the fetch fails, the pins that onLocal delivered
        // and the old index both stay.
        currentPinIndex.set(0);
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "getPinList:" << failureText(std::current_exception());
    }
}

// --- stepping through pins ---

void ChatBaseController::jumpToPinMessage()
{
    const QList<fendal::PinMessageModel> &pins = pinList.value();
    const int index = currentPinIndex.value();
    // An empty list (or an index the last reload left behind) is only reported.
    if (index < 0 || index >= pins.size()) {
        qCInfo(lcChat) << "jumpToPinMessage: no pin at" << index << "of" << pins.size();
        return;
    }
    const qint64 token = pins.at(index).pubTimeServer.value_or(0);
    const int previous = index == 0 ? int(pins.size()) - 1 : index - 1;
    // The index moves on even if the pinned message is not among the loaded rows, so repeated
    // clicks still reach the other pins.
    jumpToMessageByTime(token);
    currentPinIndex.set(previous);
}

// Shared by the stored and the fresh group information. The title is built as "Name (12)", and a
// missing count shows as 0. It is set before the call controller is told, since that call passes
// the new title on.
void ChatBaseController::applyGroup(const fendal::GroupModel &group)
{
    title.set(group.name.value_or(QString()) + QStringLiteral(" (") + QString::number(group.memberCount.value_or(0)) +
              QLatin1Char(')'));
    // The room of this group, titled after the chat, follows the count too.
    if (auto *call = window().registry().find<CallController>())
        call->chatTitleChanged(channel, title.value());
    // The member list is optional; without it the cached user data stays as it is.
    if (group.list)
        m_userInfo.updateByGroupMembers(*group.list);
}

// Shows the stored group first so the header fills quickly, then asks for the latest. Only the
// second answer changes groupInfo, the mute state and the timer permission.
QCoro::Task<> ChatBaseController::getGroupInfo()
{
    const auto alive = liveness();
    const Ticket t = ticket();
    const qint64 id = groupId();
    try {
        auto reading = fendal().groupChat().fetchGroupInfo(id);
        const std::optional<fendal::GroupModel> stored = co_await reading;
        if (!alive || !isCurrent(t))
            co_return;
        if (stored)
            applyGroup(*stored);
    } catch (...) {
        // A failed stored read is logged and the latest is still requested, because that answer
        // does not depend on it.
        if (!alive)
            co_return;
        qCWarning(lcChat) << "getGroupInfo: stored group:" << failureText(std::current_exception());
    }
    if (!isCurrent(t))
        co_return;

    // The request runs without a loading overlay, as it also happens in the background after group
    // notices. Error code 90001 gets its own text.
    CallOptions<std::optional<fendal::GroupModel>> options;
    options.showLoad = false;
    options.errorMap = QHash<qint64, QString>{{90001, window().translations().tr(QStringLiteral("group_disbanded"))}};
    auto asking = callDataService(fendal().groupChat().fetchGroupInfoLatest(id, cancelToken()), std::move(options));
    const CallResult<std::optional<fendal::GroupModel>> latest = co_await asking;
    // Two layers can be empty: the call itself may have failed, or it may have succeeded without
    // returning a group. In both cases the stored information stays on screen.
    if (!alive || !isCurrent(t) || !latest || !*latest)
        co_return;
    const fendal::GroupModel &group = **latest;
    applyGroup(group);
    groupInfo.update([&](std::optional<fendal::GroupModel> &value) { value = group; });

    // An isVoice of 1 means not muted, and other values mean muted. The conversation row is
    // written only when the state really differs, so repeated group reads cause no needless
    // writes.
    const bool muted = group.isVoice != 1;
    if (muted != isMute.value()) {
        isMute.set(muted);
        if (group.channel && !group.channel->isEmpty())
            fendal().conversation().updateMuteState(*group.channel, muted);
    }
    // Decides who may change the self-destruct timer. Type 1 always may; types 2 and 3 may when
    // their own group setting is 2. A type 3 member with isTimedManager 1 is therefore refused. A
    // missing type counts as 2 here.
    switch (group.currentMemberType.value_or(2)) {
    case 1:
        canChangeBurnTimer = true;
        break;
    case 2:
        canChangeBurnTimer = group.isTimedMember == 2;
        break;
    case 3:
        canChangeBurnTimer = group.isTimedManager == 2;
        break;
    default:
        canChangeBurnTimer = false;
        break;
    }
}

// Takes the ticket of the load that asked for it, so that a chat opened during the delay does not
// receive a member load meant for the one before.
void ChatBaseController::startMemberLoad(Ticket ticket)
{
    // After the chat's first frame.
    fendal::ClockTimer::singleShot(kMembersDelayMs, this, [this, ticket] {
        if (isActive() && isCurrent(ticket))
            fendal::runDetached(getGroupMemberList(0), this, QStringLiteral("ChatBaseController::getGroupMemberList"));
    });
}

// Reads the members page by page and passes each page to the user cache. Each call handles one
// page and starts the next itself, after checking that the chat is still the same.
QCoro::Task<> ChatBaseController::getGroupMemberList(qint64 offset)
{
    const auto alive = liveness();
    const Ticket t = ticket();
    try {
        auto reading = fendal().groupChat().fetchGroupMemberList(groupId(), cancelToken(), kMembersPage, offset);
        const fendal::GroupMembersModel page = co_await reading;
        if (!alive || !isCurrent(t))
            co_return;
        const QList<fendal::GroupMemberModel> members = page.list.value_or(QList<fendal::GroupMemberModel>{});
        if (members.isEmpty())
            co_return;
        m_userInfo.updateByGroupMembers(members);
        // A full page suggests that more follow. With a page size of 100, 100 members at offset 0
        // lead to a read at 100, and 37 there end it. If the last page is exactly full, one more
        // read returns nothing and stops.
        if (members.size() > kMembersPage - 1)
            fendal::runDetached(getGroupMemberList(offset + kMembersPage), this,
                                QStringLiteral("ChatBaseController::getGroupMemberList"));
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "getGroupMemberList:" << failureText(std::current_exception());
    }
}

// Refreshes the peer of a one-to-one chat, along with the title and the user cache. Groups and
// service chats have no such peer and leave at once.
QCoro::Task<> ChatBaseController::getUserInfo()
{
    if (isGroupChat() || isServiceChat())
        co_return;
    const auto alive = liveness();
    const Ticket t = ticket();
    CallOptions<std::optional<fendal::UserModel>> options;
    options.showLoad = false;
    options.errorMap = QHash<qint64, QString>{{90001, window().translations().tr(QStringLiteral("user_not_exist"))}};
    auto asking = callDataService(fendal().user().fetchUserInfoByUUID(targetId), std::move(options));
    const CallResult<std::optional<fendal::UserModel>> result = co_await asking;
    if (!alive || !isCurrent(t) || !result || !*result)
        co_return;
    const fendal::UserModel &user = **result;
    title.set(user.showName());
    // Compared before userInfo is replaced, or no difference could be seen. The rows are refreshed
    // only for a new nickname or avatar, which saves redrawing the list on every read.
    const bool senderChanged = !userInfo || userInfo->nickName != user.nickName || userInfo->avatar != user.avatar;
    userInfo = user;
    if (senderChanged)
        messageList.refresh();
    m_userInfo.updateUserInfo(user);
}

// A failed read is only logged and leaves serviceInfo as it was.
QCoro::Task<> ChatBaseController::getServiceAccountInfo()
{
    const auto alive = liveness();
    const Ticket t = ticket();
    try {
        auto reading = fendal().serviceAccount().fetchServiceAccountInfo(targetId);
        std::optional<fendal::ServiceModel> service = co_await reading;
        if (alive && isCurrent(t))
            serviceInfo = std::move(service);
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "getServiceAccountInfo:" << failureText(std::current_exception());
    }
}

void ChatBaseController::requestVoiceUserList()
{
    fendal::runDetached(loadVoiceUserList(), this, QStringLiteral("ChatBaseController::requestVoiceUserList"));
}

// Used both when a chat opens and on later request. A failed read keeps the users shown before.
QCoro::Task<> ChatBaseController::loadVoiceUserList()
{
    if (channel.isEmpty())
        co_return;
    const auto alive = liveness();
    const Ticket t = ticket();
    try {
        auto reading = fendal().voiceCall().fetchVoiceRoomUserList(cancelToken(), t.channel);
        QList<fendal::VoiceRoomUserModel> users = co_await reading;
        if (alive && isCurrent(t))
            voiceUserList.assign(std::move(users));
    } catch (...) {
        if (alive)
            qCWarning(lcChat) << "requestVoiceUserList:" << failureText(std::current_exception());
    }
}

// --- translation ---

QCoro::Task<> ChatBaseController::translateMessage()
{
    // Translates the messages visible on screen, in one request. It is called after each reload
    // and whenever scrolling slows, so it has to be cheap when there is nothing to do.
    if (!autoTranslate.value() || !m_list || channel.isEmpty())
        co_return;
    QList<int> indexes;
    for (const ChatItemPosition &p : m_list->positions()) {
        if (p.isVisible())
            indexes << p.index;
    }
    std::sort(indexes.begin(), indexes.end());
    const QList<MessageModelPtr> &list = messageList.value();
    // Positions outside the list come from a layout older than the current rows. The indexes would
    // then point at the wrong messages, so the whole pass is dropped; a later scroll starts
    // another.
    if (indexes.isEmpty() || indexes.last() >= list.size() || indexes.first() < 0)
        co_return;

    const QString me = myUuid();
    const Translations &translations = window().translations();
    QList<MessageModelPtr> candidates;
    QList<qint64> tokens;
    for (const int index : std::as_const(indexes)) {
        const MessageModelPtr &m = list.at(index);
        if (isPseudoRow(*m) || m->isFromMe(me) || !m->translatedText.value_or(QString()).isEmpty())
            continue;
        const qint64 token = m->pubTimeServer.value_or(0);
        // Skips tokens already being asked for by an earlier pass, as well as repeats within this
        // one, so a message is not sent twice.
        if (translatingPubTimes.contains(token) || tokens.contains(token))
            continue;
        const QString text = m->text.value_or(QString());
        const qint64 type = m->type.value_or(0);
        // Type 1 qualifies as it is, type 7 only with subType 1, and types 2 to 5 only when they
        // carry text. A type 3 message without text is thus left out.
        const bool translatable = type == 1 || (type == 7 && m->subType == 1) || (type >= 2 && type <= 5 && !text.isEmpty());
        if (!translatable)
            continue;
        if (m->isBurn == 1 && !m->isBurnStarted)
            continue; // an unopened self-destructing message
        if (!isContainNoCurrentLanguage(text, translations))
            continue;
        candidates << m;
        tokens << token;
    }
    if (candidates.isEmpty())
        co_return;

    const auto alive = liveness();
    const Ticket t = ticket();
    // Marked before the request is awaited, because scrolling goes on meanwhile and would
    // otherwise ask for the same messages again.
    for (const qint64 token : std::as_const(tokens))
        translatingPubTimes.insert(token);
    QList<fendal::MessageTranslateModel> answers;
    try {
        // Uses the translation token rather than the general one, so cancelTranslate can stop
        // translations and leave the chat's other requests running.
        auto asking = fendal().message().translateMessages(t.channel, tokens, translateCancelToken);
        answers = co_await asking;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (!alive)
            co_return;
        writeLog(QStringLiteral("translateMessage error: ") + text);
        // Releasing the tokens after a failure lets the next pass try these messages again.
        for (const qint64 token : std::as_const(tokens))
            translatingPubTimes.remove(token);
        co_return;
    }
    if (!alive || answers.isEmpty())
        co_return; // an empty answer: not asked for again while this controller lives
    // Answers are matched by server time token rather than by position, so their order does not
    // matter and missing ones do no harm. The text goes into the shared message objects, which is
    // why it is stored even if the user has moved to another chat.
    for (const fendal::MessageTranslateModel &answer : std::as_const(answers)) {
        for (const MessageModelPtr &m : std::as_const(candidates)) {
            if (answer.msgPub && m->pubTimeServer == answer.msgPub)
                m->translatedText = answer.targetText.value_or(QString());
        }
    }
    // Only the redraw depends on the chat still being open.
    if (isCurrent(t))
        messageList.refresh();
    for (const qint64 token : std::as_const(tokens))
        translatingPubTimes.remove(token);
}

void ChatBaseController::cancelTranslate()
{
    translateCancelToken.cancel();
    // The cancelled token is replaced, so translations asked for later do not start under a token
    // that is already cancelled.
    translateCancelToken = fendal::ImCancelToken{};
}

// --- drafts ---

void ChatBaseController::saveDraft()
{
    if (ChatDraftInput *input = draftInput())
        saveDraftFrom(*input);
}

// Stores the text, the mentions and the message being replied to for the open channel.
void ChatBaseController::saveDraftFrom(ChatDraftInput &input)
{
    if (channel.isEmpty())
        return;
    const ChatDraft draft{input.draftText(), input.draftMentions()};
    // While this chat's draft is still being read, an empty input only means that nothing has been
    // restored yet. Saving it would wipe the stored draft. Text typed in the meantime or a chosen
    // reply is real content and is saved. A value of 0 means no draft is loading.
    if (m_draftLoading == m_chatGeneration && m_draftLoading != 0 && draft.text.isEmpty() && !replyMessage)
        return;
    try {
        // Microseconds times 10 give the 100 ns units of time tokens: 1700000000000000 becomes
        // 17000000000000000.
        fendal().conversation().updateDraft(channel, draft.encode(), fendal::Clock::nowMicros() * 10, replyMessage);
    } catch (...) {
        fendal::dropFailure("ChatBaseController::saveDraft");
    }
}

// Restores the stored draft into the input and, if asked, removes it from the store.
QCoro::Task<> ChatBaseController::loadDraft(bool clearStored)
{
    const auto alive = liveness();
    const Ticket t = ticket();
    if (t.channel.isEmpty())
        co_return;
    // Marks this chat's draft as on its way, which holds back empty saves in saveDraftFrom until
    // the read is over.
    m_draftLoading = t.chat;
    QPair<QString, MessageModelPtr> stored;
    try {
        auto reading = fendal().conversation().fetchDraft(t.channel);
        stored = co_await reading;
    } catch (...) {
        if (alive) {
            qCWarning(lcChat) << "loadDraft:" << failureText(std::current_exception());
            // Cleared only if the mark is still this load's own; a chat opened since may have set
            // its own, which must stay.
            if (m_draftLoading == t.chat)
                m_draftLoading = 0;
        }
        co_return;
    }
    if (!alive)
        co_return;
    if (m_draftLoading == t.chat)
        m_draftLoading = 0;
    // Another chat opened meanwhile: this draft stays stored for the next opening.
    if (!isCurrent(t))
        co_return;
    // Clearing happens after the draft is in hand and the chat is known to be the same. Earlier, a
    // failed read or a change of chat would lose it.
    if (clearStored) {
        try {
            fendal().conversation().updateDraft(t.channel, QString(), 0);
        } catch (...) {
            fendal::dropFailure("ChatBaseController::loadDraft clear");
        }
    }
    if (ChatDraftInput *input = draftInput()) {
        // Text that does not decode as a draft with mentions is put into the input as plain text,
        // so it is not lost.
        if (std::optional<ChatDraft> draft = ChatDraft::decode(stored.first))
            input->restoreDraft(std::move(draft->atFriends), std::move(draft->text));
        else
            input->restoreDraft({}, stored.first);
    }
    if (stored.second) {
        replyMessage = stored.second;
        // Already replying: the banner is told of the new message all the same.
        isReplyMode.value() ? isReplyMode.refresh() : isReplyMode.set(true);
    }
}

// --- mentioning a sender ---

QCoro::Task<> ChatBaseController::sendBatchedForwardedMessages(QStringList channels, QList<MessageModelPtr> messages,
                                                               QString leaveMessage)
{
    const auto alive = liveness();
    // Read once before the first wait, so all targets are treated alike even if the preference
    // changes during the run.
    const bool showSenderName = showSenderNamePreference();
    bool failed = false;
    for (const QString &target : channels) {
        try {
            auto forwarding = forwardToTarget(target, messages, leaveMessage, showSenderName);
            co_await std::move(forwarding);
        } catch (...) {
            // One target's failure leaves the others to go on.
            failed = true;
            if (alive)
                writeLog(QStringLiteral("sendBatchedForwardedMessages ") + target + QStringLiteral(": ")
                         + failureText(std::current_exception()));
        }
        // Without the controller there is no sender left to go on with, so the remaining targets
        // are dropped.
        if (!alive)
            co_return;
    }
    if (failed)
        showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("operation_failure")));
}

// Sends the messages in their given order and the accompanying note last. An exception from one
// message ends this target, note included; the caller catches it and continues with the next
// target.
QCoro::Task<> ChatBaseController::forwardToTarget(QString channel, QList<MessageModelPtr> messages, QString leaveMessage,
                                                  bool showSenderName)
{
    const auto alive = liveness();
    for (const MessageModelPtr &message : messages) {
        auto forwarding = m_send->forwardText(channel, message, showSenderName);
        co_await std::move(forwarding);
        if (!alive)
            co_return;
    }
    if (!leaveMessage.isEmpty()) {
        auto noting = m_send->forwardWithMessage(channel, leaveMessage);
        co_await std::move(noting);
    }
}

// Shows the given group to readers of groupInfo at once, then reads it again so the title, mute
// state and timer permission follow.
void ChatBaseController::groupInfoChanged(fendal::GroupModel group)
{
    groupInfo.update([&](std::optional<fendal::GroupModel> &held) { held = std::move(group); });
    fendal::runDetached(getGroupInfo(), this, QStringLiteral("ChatBaseController::getGroupInfo"));
}

// Inserts the sender of a message into the input as a mention. Only other members of a group can
// be mentioned this way, and a sender without an id or a nickname is ignored.
QCoro::Task<> ChatBaseController::onAtMessageUser(MessageModelPtr message)
{
    if (!message || !isGroupChat() || isClosed() || message->isFromMe(myUuid()))
        co_return;
    const QString uuid = message->userUUID.value_or(QString());
    const QString nickName = message->userNickName.value_or(QString());
    if (uuid.isEmpty() || nickName.isEmpty())
        co_return;
    const auto alive = liveness();
    std::optional<fendal::UserModel> user;
    // The message carries no numeric user id, so the user must be fetched first, under a loading
    // overlay. Otherwise the details at hand are enough and no request is made.
    if (message->userID.value_or(0) == 0) {
        OverlayHost &overlay = window().overlay();
        overlay.showLoading();
        try {
            auto asking = fendal().user().fetchUserInfoByUUID(uuid);
            user = co_await asking;
        } catch (...) {
            if (alive)
                qCWarning(lcChat) << "onAtMessageUser:" << failureText(std::current_exception());
        }
        if (!alive)
            co_return;
        window().overlay().dismissLoading();
    } else {
        fendal::UserModel sender;
        sender.userId = *message->userID;
        sender.userUUid = uuid;
        sender.avatar = QString();
        // The cached nickname is preferred, as the one in the message dates from when it was sent.
        const fendal::UserModel cached = m_userInfo.users.value(uuid);
        sender.nickName = cached.nickName.isEmpty() ? nickName : cached.nickName;
        user = sender;
    }
    PcChatInputController *input = PcChatInputController::find(window().registry());
    if (!user || !input)
        co_return;
    input->textController->insertAtFriends({*user}, true);
    // Focus is requested on the next loop turn, after the insertion. The input is looked up again
    // there because it may have gone by then.
    afterFrame([this] {
        if (PcChatInputController *in = PcChatInputController::find(window().registry()); in && in->contentFocusNode)
            in->contentFocusNode->requestFocus();
    });
}

// --- multi-select ---

bool ChatBaseController::getMessageCheckStatus(const MessageModel &message) const
{
    return checkedMessageMap.value(message.id, false);
}

// Toggles a message in the selection. checkedMessages keeps the order of picking and
// checkedMessageMap answers lookups by id, so both have to be changed together.
void ChatBaseController::addMessageCheckItem(const MessageModelPtr &message)
{
    if (!message)
        return;
    const QString id = message->id;
    if (checkedMessageMap.contains(id)) {
        checkedMessages.removeIf([&](const MessageModelPtr &m) { return m->id == id; });
        checkedMessageMap.remove(id);
        return;
    }
    // Tested after the removal branch, so a message can still be unchecked when the selection is
    // full.
    if (checkedMessages.size() >= kMaxChecked) {
        showToastTextCenter(window().overlay(), QStringLiteral("最多选择9条消息"));
        return;
    }
    checkedMessages << message;
    checkedMessageMap.insert(id, true);
}

// Adds the picture of a message to the user's own emojis, with collectEmojiState showing the
// progress: loading, then success or back to none.
QCoro::Task<> ChatBaseController::handleCollectEmojiMessage(fendal::MessageModelPtr message)
{
    if (!message)
        co_return;
    const auto alive = liveness();
    collectEmojiState.set(CustomEmojiAddState::loading);
    // Missing or malformed extra information turns into an empty object here, and the small
    // picture's address is then passed as an empty string.
    const QJsonObject extra = QJsonDocument::fromJson(message->extraInfo.value_or(QString()).toUtf8()).object();
    const QJsonValue small = extra.value(QStringLiteral("smallImageUrl"));
    CustomEmojiController &emoji = CustomEmojiController::findOrPut(pageContext());
    // The emoji controller has its own lifetime and may be gone when the request returns, so it is
    // watched separately from this one.
    const QPointer<CustomEmojiController> emojiAlive(&emoji);
    CallOptions<std::optional<fendal::CustomEmojiModel>> options;
    // The built-in error display is off because the dialog below reports the failure itself. The
    // callback writes to a local variable of this coroutine, which stays alive across the wait.
    options.showError = false;
    options.showLoad = false;
    std::optional<fendal::IMError> failure;
    options.onError = [&failure](const fendal::IMError &error) { failure = error; };
    qint64 width = 0;
    qint64 height = 0;
    // A size that cannot be read stays 0 and does not stop the picture from being added.
    try {
        width = message->width();
        height = message->height();
    } catch (...) {
        fendal::dropFailure("ChatBaseController::handleCollectEmojiMessage size");
    }
    auto adding = callDataService(emoji.addCollectEmojiMessage(small.isString() ? small.toString() : QString(),
                                                               message->url.value_or(QString()), width, height),
                                  std::move(options));
    const CallResult<std::optional<fendal::CustomEmojiModel>> added = co_await adding;
    if (!alive)
        co_return;
    const Translations &texts = window().translations();
    // A message without a picture adds nothing: that is no success.
    if (added && added->has_value()) {
        showToastTextCenter(window().overlay(), texts.tr(QStringLiteral("add_success")));
        collectEmojiState.set(CustomEmojiAddState::success);
        if (emojiAlive)
            fendal::runDetached(emojiAlive->fetchCustomEmojis(), emojiAlive.data(), QStringLiteral("CustomEmojiController::fetchCustomEmojis"));
        co_return;
    }
    collectEmojiState.set(CustomEmojiAddState::none);
    // Code 90009 selects the text for a full emoji collection. Other failures, and an answer that
    // holds no emoji, get the general one.
    const bool full = failure && failure->code == 90009;
    CommonDialogShowOptions dialog;
    dialog.isShowCancelBtn = false;
    CommonDialog::show(window().overlay(), texts.tr(full ? QStringLiteral("emoji_pack_reach_limit") : QStringLiteral("emoji_add_failed")),
                       std::move(dialog));
}

// ---- deleting ----

QCoro::Task<DeleteOutcome> ChatBaseController::handleMsgDeleteConfirm(QList<fendal::MessageModelPtr> messages)
{
    const auto alive = liveness();
    auto asking = askDeleteConfirm();
    const bool sure = co_await asking;
    if (!sure)
        co_return DeleteOutcome::cancelled;
    if (!alive)
        co_return DeleteOutcome::failed;
    try {
        auto deleting = handleMsgDelete(std::move(messages));
        co_return co_await deleting ? DeleteOutcome::deleted : DeleteOutcome::failed;
    } catch (...) {
        fendal::dropFailure("ChatBaseController::handleMsgDeleteConfirm");
        co_return DeleteOutcome::failed;
    }
}

// Shows the pop-up and waits for its answer. The answer object is shared with the handlers,
// because the dialog can outlive this controller or close before the wait begins.
QCoro::Task<bool> ChatBaseController::askDeleteConfirm()
{
    const auto alive = liveness();
    const Translations &t = window().translations();
    const QString text = isGroupChat()
                             ? t.joinWords({t.tr(QStringLiteral("delete")), t.tr(QStringLiteral("group_chat")), t.tr(QStringLiteral("message"))})
                             : t.tr(QStringLiteral("chat_message_delete_tips")) + title.value()
                                   + t.tr(QStringLiteral("chat_message_delete_content"));
    // The pop-up's answer: true for "sure".
    auto answer = DialogResultChannel::make();
    // The handlers are created before the pop-up exists, so they get a shared slot that is filled
    // once showMyPopUp returns. The pointer in it turns null when the dialog is deleted.
    auto popUp = std::make_shared<QPointer<OverlayDialog>>();
    MyPopUpOptions options;
    options.functionCancel = [popUp, answer] {
        if (*popUp)
            (*popUp)->close();
        answer->finish(false);
    };
    options.onDismiss = [answer] {
        // Closing by any button can end here too. The check keeps this false from replacing an
        // answer that was already given.
        if (!answer->isDone())
            answer->finish(false);
    };
    *popUp = showMyPopUp(window().overlay(), t.tr(QStringLiteral("sure")), t.tr(QStringLiteral("cancel")),
                         t.tr(QStringLiteral("delete")), text, [popUp, answer] {
                             // The answer is given before the dialog closes. The other way round,
                             // onDismiss could answer false first and the confirmation would be
                             // lost.
                             answer->finish(true);
                             if (*popUp)
                                 (*popUp)->close();
                         }, options);
    // If the answer came before this point, the signal has already been sent and waiting for it
    // would never end.
    if (!answer->isDone())
        co_await qCoro(answer.get(), &DialogResultChannel::finished);
    // A controller that has gone in the meantime turns even a confirmation into false.
    co_return alive && answer->result().toBool();
}

// In a group, member types 1 and 3 may delete anyone's messages; everyone else needs every message
// in the list to be their own. One foreign message among five refuses all five.
bool ChatBaseController::mayDeleteMessages(const QList<fendal::MessageModelPtr> &messages)
{
    const int role = currentMemberType();
    if (isGroupChat() && (role == 1 || role == 3))
        return true;
    const QString me = myUuid();
    return std::all_of(messages.cbegin(), messages.cend(), [&](const fendal::MessageModelPtr &m) { return m && m->isFromMe(me); });
}

// Deletes by server time token, after the permission check. An empty list is turned away first,
// since the check would accept it as all own messages.
QCoro::Task<bool> ChatBaseController::handleMsgDelete(QList<fendal::MessageModelPtr> messages)
{
    if (messages.isEmpty())
        co_return false;
    const auto alive = liveness();
    if (!mayDeleteMessages(messages)) {
        showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("message_not_be_deleted_by")));
        co_return false;
    }
    QList<qint64> tokens;
    for (const fendal::MessageModelPtr &m : messages)
        tokens << m->pubTimeServer.value_or(0);
    auto request = fendal().message().deleteChannelMessages(channel, cancelToken(), true, tokens);
    auto deleting = callDataService(std::move(request));
    const CallResult<bool> result = co_await deleting;
    if (!alive || !result || !*result)
        co_return false;
    // The selection is cleared only after success, so a failed attempt leaves the chosen messages
    // checked for another try.
    checkedMessages.clear();
    checkedMessageMap.clear();
    co_return true;
}

// ---- saving a file ----

QCoro::Task<> ChatBaseController::handleFileSave(fendal::MessageModelPtr message, std::optional<QString> pcPickedFileSavedLocalPath)
{
    if (!message)
        co_return;
    const auto alive = liveness();
    QString source = message->url.value_or(QString());
    QString name = message->fileName.value_or(QString());
    try {
        // The extra information takes precedence: originUrl replaces the message's address, and
        // the last part of phonePath replaces its name, so "/a/b/photo.jpg" gives "photo.jpg".
        const QJsonObject extra = message->extraInfoMap();
        if (extra.value(QStringLiteral("originUrl")).isString())
            source = extra.value(QStringLiteral("originUrl")).toString();
        if (extra.value(QStringLiteral("phonePath")).isString())
            name = QFileInfo(extra.value(QStringLiteral("phonePath")).toString()).fileName();
    } catch (...) {
        // A malformed extra information leaves what was found so far.
        fendal::dropFailure("ChatBaseController::handleFileSave");
    }
    // The overlay is watched on its own because the loading display must be removed even when the
    // controller has gone during the download. The result texts are fetched now so that the end
    // does not need window().
    const QPointer<OverlayHost> overlay(&window().overlay());
    const Translations &t = window().translations();
    const QString failed = t.tr(QStringLiteral("save_fail"));
    const QString succeeded = t.tr(QStringLiteral("save_success"));
    // Only web addresses are fetched: an address naming a local file saves nothing.
    const QUrl url(source);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        showToastTextCenter(*overlay, failed);
        co_return;
    }
    overlay->showLoading(t.tr(QStringLiteral("downloading")));
    QString saved;
    try {
        // The service keeps the copy inside the folder under a safe base name.
        auto saving = fendal().file().pcDownloadFileToDownloadDir(source, name, std::move(pcPickedFileSavedLocalPath));
        // A failed download leaves the path empty, and that alone decides between the two toasts
        // below.
        saved = co_await saving;
    } catch (...) {
        fendal::dropFailure("ChatBaseController::handleFileSave");
    }
    if (!overlay)
        co_return;
    overlay->dismissLoading();
    if (alive)
        showToastTextCenter(*overlay, saved.isEmpty() ? failed : succeeded);
}

// ---- reactions ----

QCoro::Task<> ChatBaseController::handleEmojiMsg(QString emoji, std::optional<qint64> parentToken, MessageModelPtr ownReaction)
{
    if (emoji.isEmpty() || isClosed())
        co_return;
    if (ownReaction && ownReaction->text.value_or(QString()) == emoji) {
        // The same emoji again takes the reaction back; no confirmation.
        auto deleting = handleMsgDelete({ownReaction});
        co_await deleting;
        co_return;
    }
    if (ownReaction) {
        // The existing reaction is passed along, so this send refers to it instead of needing a
        // parent message.
        m_send->sendMsg(emoji, ownReaction);
        co_return;
    }
    const qint64 parent = parentToken.value_or(0);
    if (parent <= 0) {
        // A message the server has not numbered yet cannot be reacted to.
        showToastTextCenter(window().overlay(), QStringLiteral("请选择正确的消息"));
        co_return;
    }
    // The parent is named by its server time token written as text, for example
    // "17000000000000000".
    m_send->sendMsg(emoji, {}, QString::number(parent));
}

// ---- pins ----

QCoro::Task<bool> ChatBaseController::handleTopOrCancelTop(MessageModelPtr message, bool isPinned)
{
    if (!message || channel.isEmpty() || isClosed())
        co_return false;
    const auto alive = liveness();
    const qint64 token = message->pubTimeServer.value_or(0);
    const Translations &t = window().translations();
    const int role = currentMemberType();
    // The restriction covers unpinning only; no role is checked here for pinning. Types 1 and 3
    // may remove anyone's pin.
    if (isPinned && role != 1 && role != 3) {
        // Members unpin only what they pinned themselves.
        const QList<fendal::PinMessageModel> &pins = pinList.value();
        const auto pin = std::find_if(pins.cbegin(), pins.cend(),
                                      [token](const fendal::PinMessageModel &p) { return p.pubTimeServer.value_or(0) == token; });
        if (pin == pins.cend())
            co_return false; // the pins were reloaded meanwhile: nothing to unpin
        if (pin->userId.value_or(0) != fendal().userId()) {
            showErrorMessage(t.tr(QStringLiteral("can_not_pin_others")), true);
            co_return false;
        }
    }
    // The last argument is the wanted state, hence the negation: a pinned message is sent with
    // false.
    auto request = fendal().message().pinMessage(channel, token, cancelToken(), !isPinned);
    auto pinning = callDataService(std::move(request));
    const CallResult<bool> result = co_await pinning;
    if (!alive)
        co_return false;
    if (result && *result)
        co_return true;
    // The toast joins the name of the attempted action with the general failure text.
    showToastTextCenter(window().overlay(), t.tr(isPinned ? QStringLiteral("cancel_top") : QStringLiteral("chat_top_messages"))
                                                + t.tr(QStringLiteral("operation_failure")));
    co_return false;
}

// ---- self-destructing voice messages ----

void ChatBaseController::burningVideoMessageClick(const MessageModelPtr &message, bool playing)
{
    if (!message || message->isBurn != 1)
        return;
    fendal::Fendal *instance = nullptr;
    try {
        instance = &fendal();
    } catch (...) {
        fendal::dropFailure("ChatBaseController::burningVideoMessageClick");
        return;
    }
    if (message->isFromMe(instance->uuid()))
        return;
    if (playing) {
        // Listening pauses the countdown.
        message->isBurnStarted = false;
        m_burningTimers.stopCountdown(*message);
        return;
    }
    // Playback has ended but the countdown is already running, so there is nothing to restart.
    if (message->isBurnStarted)
        return;
    // With isKeep set to 1 the countdown is resumed directly, without looking at a stored start.
    if (message->isKeep == 1) {
        message->isBurnStarted = true;
        m_burningTimers.resumeCountdown(message, instance);
        return;
    }
    // A countdown started before goes on: playing again never restarts it from the full time, so
    // replaying cannot keep the message.
    qint64 storedStart = 0;
    try {
        // A missing key gives 0, which below means that no countdown was ever started for this
        // message.
        storedStart = message->extraInfoMap().value(QStringLiteral("burnExpireTime")).toInteger();
    } catch (...) {
        // A malformed extra information has no start.
        fendal::dropFailure("ChatBaseController::burningVideoMessageClick");
    }
    if (storedStart > 0) {
        if (message->isBurnCounting().value()) {
            // Paused while playing: on with the seconds it had left.
            message->isBurnStarted = true;
            m_burningTimers.resumeCountdown(message, instance);
        } else {
            // Another copy counted: on from the stored start.
            m_burningTimers.addMessage(message, instance);
        }
        return;
    }
    // Nothing has been counted yet, so the end of the first playback is treated like opening the
    // message: the start is stored and the countdown begins.
    burningMessageClick(message);
}

// ---- opening files ----

void ChatBaseController::openFile(MessageModelPtr message)
{
    if (!message)
        return;
    const QString path = message->localPath();
    if (path.isEmpty()) {
        pushDownloadPage(std::move(message));
        return;
    }
    fendal::runDetached(openLocalFile(path), this, QStringLiteral("ChatBaseController::openFile"));
}

// Tries to open the file, then falls back to showing its folder, and reports an error only when
// neither applies.
QCoro::Task<> ChatBaseController::openLocalFile(QString path)
{
    if (!m_files) {
        qCInfo(lcChat) << "no file opener: the file is not opened";
        co_return;
    }
    const auto alive = liveness();
    IMFileUtil &files = *m_files;
    auto opening = files.openFileMethod(path);
    const bool opened = co_await opening;
    if (!alive || opened)
        co_return;
    // A program or a script that arrived as a file is never run: its folder is shown instead.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && QFileInfo(canonical).isFile() && IMFileUtil::isRunnable(canonical) &&
        files.insideRoots(canonical)) {
        auto showing = files.showInFinder(canonical);
        co_await showing;
        co_return;
    }
    showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("open_file_error")));
}

// The card comes from a factory supplied at construction. Without a factory, or when it returns no
// widget, no dialog appears.
void ChatBaseController::pushDownloadPage(MessageModelPtr message)
{
    if (!message || isClosed())
        return;
    if (!m_downloadCard) {
        qCInfo(lcChat) << "no download card: the file's card is not shown";
        return;
    }
    QWidget *card = m_downloadCard(*this, std::move(message));
    if (!card)
        return;
    DialogOptions options;
    // A click beside the card does not close it, so it is not dismissed by accident.
    options.clickMaskDismiss = false;
    window().overlay().showDialog(card, std::move(options));
}

// ---- the voice room ----

void ChatBaseController::onTapJoinVoiceRoom()
{
    auto *call = window().registry().find<CallController>();
    if (!call || channel.isEmpty())
        return;
    window().overlay().showLoading();
    try {
        const bool group = isGroupChat();
        call->joinFromChat(channel, title.value(), group ? groupId() : 0, group, group ? std::nullopt : userInfo);
    } catch (...) {
        window().overlay().dismissLoading();
        fendal::dropFailure("ChatBaseController::onTapJoinVoiceRoom");
    }
}

} // namespace quorvi
