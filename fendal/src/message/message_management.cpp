/*
 * Applies incoming messages to the local stores, announces them on the event bus, and catches
 * channels up on what they missed. Live and fetched messages share one dispatcher and one memory
 * of handled keys. The catch-up lists channel states, marks the channels due, asks for one page
 * per channel through the request pool, handles it, saves its time token, and asks for the next
 * page or ends the channel. setup() begins a login's work and reset() ends it. Coroutines that
 * outlive either find out by checking a QPointer and the session number after a wait.
 */
#include "message/message_management.h"

#include "context/instance_context.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "file/file_utils.h"
#include "message/connectivity.h"
#include "network/api/conversation_api.h"
#include "network/api/message_api.h"
#include "pubnub/signal_send_service.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/message_timestamp_manager.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/settings.h"
#include "util/dropped_failure.h"

#include <QJsonArray>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

namespace fendal {

namespace {

using im::message::pb::NotifyMessage;
using im::message::pb::NotifyType;

// Atomic, so that instances constructed on different threads cannot draw the same number.
std::atomic<quint64> g_nextInstanceSerial{1};

// How many recently handled messages are remembered to recognise a redelivery.
constexpr std::size_t kHandledMemory = 50000;

// A decimal integer, as the server writes ids and tokens into texts; anything else fails the handling.
qint64 parseInteger(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // While a message is being dispatched, this exception reaches handleNewMessage(), which
    // forgets the message's key, so a redelivery is tried again.
    if (!ok)
        throw Exception(QStringLiteral("FormatException: \"%1\" is not an integer (%2)").arg(text, QLatin1String(what)));
    return value;
}

// Lenient where parseInteger() is strict: absent, malformed or non-object text gives an empty
// object, which callers can read from or insert into without a check.
QJsonObject decodeObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

// The user ids of a member list ([{"uid": 1, ...}, ...], elements possibly as JSON texts).
QList<qint64> memberIds(const QString &usersInfos)
{
    QList<qint64> ids;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(usersInfos.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return ids;
    const QJsonArray array = doc.array();
    for (const QJsonValue &element : array) {
        QJsonObject member;
        if (element.isObject())
            member = element.toObject();
        else if (element.isString())
            member = decodeObject(element.toString());
        // Only whole JSON numbers count: 12 is taken, while 12.5, the text "12" and a missing uid
        // are skipped without failing the rest of the list.
        const QJsonValue uid = member.value(QStringLiteral("uid"));
        if (uid.isDouble() && uid.toDouble() == double(uid.toInteger()))
            ids << uid.toInteger();
    }
    return ids;
}

// Whether the edit comes from the sender of the message it changes.
bool sameSender(const MessageModel &edit, const MessageModel &target)
{
    // When both uuids are usable they decide alone: uuids "a" and "b" do not match even if both
    // user ids are 7. The ids are compared only as a fallback, and the target's must be above 0,
    // so that two messages with an id of 0 are not taken for one sender's.
    if (edit.userUUID && target.userUUID && !target.userUUID->isEmpty())
        return *edit.userUUID == *target.userUUID;
    return edit.userID && target.userID && *target.userID > 0 && *edit.userID == *target.userID;
}

// A fetched message whose write failed: its page must not save its time token past it.
class NotStored : public Exception {
public:
    using Exception::Exception;
};

// Whether the dispatcher does nothing with the message but store it (and announce it): such
// messages of one catch-up page are stored together.
bool isOnlyStored(const MessageModel &message)
{
    // Must agree with dispatch() and handleSystemMessage(): what answers true here goes to
    // storeFetched() and does not pass through them. A kind that gains a side effect there has to
    // answer false here. That is why agreeApply and removeMembers are missing from the list: they
    // are stored too, but one also refreshes the user list and the other deletes group members.
    switch (message.messageType()) {
    case MessageType::system:
        switch (enumAt<SystemType>(message.subType)) {
        case SystemType::createGroup:
        case SystemType::joinMembers:
        case SystemType::updateGroupName:
        case SystemType::dissolveGroup:
        case SystemType::addGroupManager:
        case SystemType::removeGroupManager:
        case SystemType::keepDuration:
            return true;
        default:
            return false;
        }
    case MessageType::edit:
    case MessageType::clubTransfer:
        return false;
    case MessageType::voiceCall:
        switch (enumAt<VoiceCallSubType>(message.subType)) {
        case VoiceCallSubType::invite:
        case VoiceCallSubType::cancel:
        case VoiceCallSubType::reject:
        case VoiceCallSubType::timeout:
        case VoiceCallSubType::busy:
        case VoiceCallSubType::leave:
        case VoiceCallSubType::close:
            // dispatch() does not store calls on a "chsf" channel or without a channel, so they
            // must not join a run that is stored as a whole.
            return message.channel && !message.channel->startsWith(QLatin1String("chsf"));
        default:
            return false;
        }
    default:
        return true;
    }
}

// The key that recognises a redelivered message; empty without a server token.
QString handledKey(const MessageModel &message)
{
    if (message.pubTimeServer.value_or(0) <= 0)
        return {};
    // For example, channel g12 with token 17000000000000001 gives "g12/17000000000000001". The
    // channel is part of the key so that equal tokens in two channels stay apart.
    return message.channel.value_or(QString()) + QLatin1Char('/') + QString::number(*message.pubTimeServer);
}

} // namespace

// Besides keeping its collaborators, the constructor installs two callbacks in the stores, through
// which they start a catch-up or hand over a live message's time token. The callbacks hold a
// QPointer and do nothing once this object is gone; the destructor removes them.
MessageManagement::MessageManagement(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores,
                                     UserService &user, ConversationApi &conversationApi, MessageApi &messageApi,
                                     Observable<IMMessageReceivedStatus> &receivedStatus, QObject *parent)
    : QObject(parent), m_context(context), m_loginUser(loginUser), m_stores(stores), m_user(user),
      m_conversationApi(conversationApi), m_messageApi(messageApi), m_receivedStatus(receivedStatus),
      m_instanceSerial(g_nextInstanceSerial++), m_cancelToken(std::make_shared<CancelHandle>())
{
    // The store's gap detection and a restored connection start the same catch-up.
    QPointer<MessageManagement> self(this);
    m_stores.seams.loadOfflineMessage = [self](QString channel) -> QCoro::Task<> {
        // The lambda returns a task but is no coroutine itself, so no suspended frame depends on
        // its captures. With the account gone the caller still gets a task it can await, one that
        // has already finished.
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        // Marked before the page is queued, because the page notes the gap serial at that moment.
        // With mark 5 the page notes 5 and may clear the gap when it ends; marked afterwards, the
        // gap would count as newer than the page and need another one.
        self->markGap(channel);
        // The channel itself too, in case the channel states do not list it.
        self->start(self->_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        return self->loadOfflineMessage();
    };
    m_stores.seams.saveTimestamp = [self](QString channel, qint64 timeToken) -> QCoro::Task<> {
        // A live message after a break in its channel's sequence must not move the token past
        // what the catch-up has not fetched yet.
        if (!self || self->m_gapChannels.contains(channel))
            return []() -> QCoro::Task<> { co_return; }();
        self->queueToken(channel, timeToken);
        return []() -> QCoro::Task<> { co_return; }();
    };
}

MessageManagement::~MessageManagement()
{
    // Tokens still waiting for the next turn of the event loop have to be written now: the timer
    // set in queueToken() has this object as its context and would not fire after it is destroyed.
    saveQueuedTokens();
    reset();
    m_stores.seams.loadOfflineMessage = nullptr;
    m_stores.seams.saveTimestamp = nullptr;
    // Cleared only while this object is still the receiver, so that another one that has taken
    // over the service stays connected.
    if (m_pubnubService && m_pubnubService->receiver() == this)
        m_pubnubService->setReceiver(nullptr);
}

void MessageManagement::attach(PubnubService *service)
{
    m_pubnubService = service;
    if (service)
        service->setReceiver(this);
}

QString MessageManagement::requestFunctionText() const
{
    // The third instance gives "MessageApi.queryOfflineMessages#3", so two instances never use the
    // same name in the shared request pool.
    return QStringLiteral("MessageApi.queryOfflineMessages#") + QString::number(m_instanceSerial);
}

void MessageManagement::log(const QString &text)
{
    runDetached(m_context.logFile().writeToLogFile(text), &m_context, QStringLiteral("MessageManagement log"));
}

void MessageManagement::start(QCoro::Task<> &&task, const QString &label)
{
    runDetached(std::move(task), this, label);
}

// ---------------------------------------------------------------------------------------------
// Receive dispatcher

bool MessageManagement::rememberHandled(const QString &key)
{
    // The set answers the lookup and the queue keeps the age: with 50000 keys held, the next one
    // pushes out the oldest. The key is recorded before the message is handled, so a second copy
    // that arrives while the first is still waiting on a store is refused as well.
    if (m_handled.contains(key))
        return false;
    m_handled.insert(key);
    m_handledOrder.push_back(key);
    while (m_handledOrder.size() > kHandledMemory) {
        m_handled.remove(m_handledOrder.front());
        m_handledOrder.pop_front();
    }
    return true;
}

void MessageManagement::forgetHandled(const QString &key)
{
    // Left in the order list; it goes from there in its time.
    m_handled.remove(key);
}

// Takes one message, live or fetched, through the duplicate, age and permission checks, then
// dispatch, then the announcement. A message turned away by a check keeps its key, so its
// redelivery is dropped too; one whose dispatch failed loses it and can be tried again. The
// announcement comes last, so listeners hear of a message only after the store work that
// dispatch() waits for.
QCoro::Task<> MessageManagement::handleNewMessage(MessageModelPtr message)
{
    if (!message)
        co_return;
    QPointer<MessageManagement> self(this);
    const QString key = handledKey(*message);
    if (!key.isEmpty() && !rememberHandled(key))
        co_return; // handled already in this login, live or fetched

    const qint64 type = message->type.value_or(0);
    if (type == qint64(MessageType::system)) {
        const qint64 subType = message->subType.value_or(0);
        if (subType == qint64(SystemType::pcLogout)) {
            const qint64 tokenSaveTime = m_loginUser.tokenSaveTime();
            // A catch-up can bring a logout notice sent before the current login. With the token
            // saved at 1000000 ms, a notice from 999000 ms is dropped; acting on it would end the
            // new login.
            if (message->timeToken().toMillis() < tokenSaveTime)
                co_return; // from before this login
        } else if (subType == qint64(SystemType::pcLogin)) {
            // The division cuts off the fraction: 59999 ms counts as 59 seconds and passes, 60000
            // ms is dropped. A message time slightly ahead of the local clock gives a negative age
            // and passes.
            const qint64 ageSeconds = (m_context.nowMs() - message->timeToken().toMillis()) / 1000;
            if (ageSeconds >= 60)
                co_return;
        }
    }

    if (type == qint64(MessageType::system)) {
        auto checking = mayAct(message);
        const bool allowed = co_await checking;
        if (!self)
            co_return;
        if (!allowed)
            co_return; // neither acted on nor announced
    }

    try {
        co_await dispatch(message);
    } catch (...) {
        // The key is released before the exception goes on, so that a page asked for again does
        // not skip this message as handled. The exception must go on because the page loop
        // recognises a failed write by it.
        if (self && !key.isEmpty())
            forgetHandled(key);
        throw;
    }
    if (!self)
        co_return;
    m_context.eventBus().emitNewMessage(message);
}

MessageManagement::Issuer MessageManagement::issuerOf(const MessageModel &message) const
{
    const qint64 sender = message.userID.value_or(0);
    const QString uuid = message.userUUID.value_or(QString());
    if (sender == 0)
        return Issuer::server;
    // Either the id or the uuid is enough to recognise this account. An empty uuid is left out of
    // the comparison, since two missing uuids would otherwise match.
    if (sender == m_context.userId() || (!uuid.isEmpty() && uuid == m_context.uuid()))
        return Issuer::self;
    return Issuer::other;
}

QCoro::Task<bool> MessageManagement::isGroupModerator(MessageModelPtr message)
{
    const QString channel = message->channel.value_or(QString());
    bool isGroup = false;
    // "g12" gives group 12. "gab" fails to parse and "x12" lacks the prefix, so both leave isGroup
    // false and the answer is no.
    const qint64 groupId = channel.startsWith(QLatin1Char('g')) ? channel.mid(1).toLongLong(&isGroup) : 0;
    if (!isGroup)
        co_return false;
    QPointer<MessageManagement> self(this);
    auto querying = m_stores.groupDatabase().query(groupId);
    const std::optional<GroupModel> group = co_await querying;
    // The stored group must belong to this very channel; one stored without a channel passes, as
    // value_or() fills in the channel asked about. A group that is not in the store has no known
    // moderators.
    if (!self || !group || group->channel.value_or(channel) != channel)
        co_return false;
    // Member types 1 and 3 moderate; an unset type equals neither. For this account's own messages
    // the role comes from the group itself, so the answer does not depend on a stored member list.
    const auto moderates = [](std::optional<qint64> role) { return role == 1 || role == 3; };
    if (issuerOf(*message) == Issuer::self)
        co_return moderates(group->currentMemberType);
    const qint64 sender = message->userID.value_or(0);
    for (const GroupMemberModel &member : group->list.value_or(QList<GroupMemberModel>())) {
        if (member.userId == sender)
            co_return moderates(member.memberType);
    }
    co_return false;
}

// Notices that destroy what the user has (messages, the login, a child account) act only when
// their issuer could have made them: the server, this account, or for a group's messages its
// owner or a manager. Anything else is a peer writing a system message of its own; a message
// that deletes single messages is handled by its targets (a sender may delete its own).
QCoro::Task<bool> MessageManagement::mayAct(MessageModelPtr message)
{
    const SystemType type = enumAt<SystemType>(message->subType);
    bool allowed = true;
    switch (type) {
    case SystemType::deleteAll:
        allowed = issuerOf(*message) != Issuer::other;
        // The group store is read only when the issuer is someone else. Outside a group
        // isGroupModerator() answers false, so a peer's deleteAll in such a channel is ignored.
        if (!allowed) {
            auto asking = isGroupModerator(message);
            allowed = co_await asking;
        }
        break;
    case SystemType::pcLogout:
    case SystemType::removeChild:
        allowed = issuerOf(*message) != Issuer::other;
        break;
    default:
        break;
    }
    if (!allowed)
        log(QStringLiteral("MessageManagement ignored a system message of type %1 in %2 from user %3: not theirs to issue")
                .arg(message->subType.value_or(0))
                .arg(message->channel.value_or(QString()))
                .arg(message->userID.value_or(0)));
    co_return allowed;
}

QCoro::Task<> MessageManagement::store(MessageModelPtr message)
{
    if (!message->isOfflineMessage) {
        auto saving = m_stores.messageDatabase().save(std::move(message));
        co_await saving;
        co_return;
    }
    // A fetched message: its page learns of a failed write and asks again.
    auto saving = m_stores.messageDatabase().saveMany({message});
    const QList<bool> kept = co_await saving;
    // An empty result counts as stored. NotStored travels through handleNewMessage(), which
    // forgets the key, to the page loop, which notes the loss and fails the page in the end.
    if (!kept.value(0, true))
        throw NotStored(QStringLiteral("the fetched message could not be stored"));
}

QCoro::Task<bool> MessageManagement::storeFetched(QList<MessageModelPtr> run)
{
    QPointer<MessageManagement> self(this);
    // As handleNewMessage does for each: a message handled already in this login is skipped, an
    // own message is marked sent; each is announced once it is stored.
    QList<MessageModelPtr> storing;
    QStringList keys;
    const QString uuid = m_context.uuid();
    for (const MessageModelPtr &message : std::as_const(run)) {
        const QString key = handledKey(*message);
        if (!key.isEmpty() && !rememberHandled(key))
            continue;
        markOwnSent(*message, uuid);
        // Both lists grow together, so index i in afterEach finds a message and its key. From A, a
        // duplicate B, and C, only A and C enter, and index 1 is C.
        storing << message;
        keys << key;
    }
    // A run of nothing but duplicates counts as stored, so it does not keep the page's time token
    // from being saved.
    if (storing.isEmpty())
        co_return true;
    // Captures copies of both lists, so the callback does not rely on this coroutine's frame.
    auto afterEach = [self, storing, keys](qsizetype i, bool kept) {
        if (!self)
            return;
        if (!kept) {
            // Not stored: handled again when its page is asked for again.
            if (!keys[i].isEmpty())
                self->forgetHandled(keys[i]);
            return;
        }
        self->m_context.eventBus().emitNewMessage(storing[i]);
    };
    auto saving = m_stores.messageDatabase().saveMany(storing, std::move(afterEach));
    const QList<bool> kept = co_await saving;
    co_return !kept.contains(false);
}

void MessageManagement::markOwnSent(MessageModel &message, const QString &uuid)
{
    // An own message that comes back from the server has evidently been delivered, so its status
    // becomes sendSuccess. System messages and calls keep the status they came with.
    const MessageType type = message.messageType();
    if (type == MessageType::system || type == MessageType::voiceCall)
        return;
    if (message.isFromMe(uuid))
        message.sendStatus = qint64(MessageSendStatus::sendSuccess);
}

QCoro::Task<> MessageManagement::dispatch(MessageModelPtr message)
{
    switch (message->messageType()) {
    case MessageType::system:
        co_await handleSystemMessage(message);
        break;
    case MessageType::edit:
        co_await handleEditMessage(message);
        break;
    case MessageType::voiceCall: {
        const VoiceCallSubType subType = enumAt<VoiceCallSubType>(message->subType);
        switch (subType) {
        case VoiceCallSubType::invite:
        case VoiceCallSubType::cancel:
        case VoiceCallSubType::reject:
        case VoiceCallSubType::timeout:
        case VoiceCallSubType::busy:
        case VoiceCallSubType::leave:
        case VoiceCallSubType::close:
            // The user's own channel carries calls answered elsewhere: not kept.
            if (message->channel && !message->channel->startsWith(QLatin1String("chsf")))
                co_await store(message);
            break;
        default:
            break;
        }
        // Mute is carried out but not stored. Without a callback the exception leaves dispatch(),
        // so the message is not announced and its key is forgotten.
        if (subType == VoiceCallSubType::mute) {
            if (!m_muteLocalAudioStream)
                throw Exception(QStringLiteral("VoiceCallService is not initialized"));
            m_muteLocalAudioStream(true);
        }
        break;
    }
    case MessageType::clubTransfer: {
        auto saving = m_stores.messageDatabase().saveOrUpdateTransactionMessage(message);
        co_await saving;
        break;
    }
    default:
        markOwnSent(*message, m_context.uuid());
        co_await store(message);
        break;
    }
}

QCoro::Task<> MessageManagement::handleSystemMessage(MessageModelPtr message)
{
    QPointer<MessageManagement> self(this);
    const QString channel = message->channel.value_or(QString());
    MessageDatabase &messages = m_stores.messageDatabase();
    switch (enumAt<SystemType>(message->subType)) {
    // Nothing is stored or changed for these, but handleNewMessage() still announces them, so
    // listeners on the event bus can react.
    case SystemType::unknown:
    case SystemType::joinGroup:
    case SystemType::pcLogin:
    case SystemType::transaction:
    case SystemType::updateChild:
        break;
    case SystemType::agreeApply:
        co_await store(message);
        if (self)
            m_user.updateUserListFromRemote();
        break;
    case SystemType::createGroup:
    case SystemType::joinMembers:
    case SystemType::updateGroupName:
    case SystemType::dissolveGroup:
    case SystemType::addGroupManager:
    case SystemType::removeGroupManager:
    case SystemType::keepDuration:
        co_await store(message);
        break;
    case SystemType::removeGroup: {
        if (message->userID.value_or(0) != m_context.userId())
            break; // another member left: nothing of ours changes
        // The three deletions run one after another. If one throws, the later ones do not run, but
        // the message's key is forgotten, so a redelivery starts again from the first.
        auto deletingMessages = messages.deleteMessagesByChannel(channel, 0);
        co_await deletingMessages;
        if (!self)
            co_return;
        auto deletingGroup = m_stores.groupDatabase().deleteByChannel(channel);
        co_await deletingGroup;
        if (!self)
            co_return;
        auto deletingConversation = m_stores.conversationDatabase().deleteConversation(channel);
        co_await deletingConversation;
        break;
    }
    case SystemType::removeMembers: {
        co_await store(message);
        if (!self || !message->usersInfos)
            break;
        const QList<qint64> ids = memberIds(*message->usersInfos);
        auto deleting = m_stores.groupDatabase().deleteMembers(channel, ids);
        co_await deleting;
        break;
    }
    case SystemType::deleteSingle: {
        if (!message->refPubToken || message->refPubToken->isEmpty())
            break;
        // All pieces are parsed before anything is deleted: "17,18" gives two tokens, while
        // "17,,18" has an empty piece and throws with the store untouched.
        QList<qint64> tokens;
        const QStringList pieces = message->refPubToken->split(QLatin1Char(','));
        for (const QString &piece : pieces)
            tokens << parseInteger(piece, "refPubToken");
        bool anyMessage = issuerOf(*message) == Issuer::server;
        if (!anyMessage) {
            auto asking = isGroupModerator(message);
            anyMessage = co_await asking;
            if (!self)
                co_return;
        }
        if (!anyMessage) {
            // Only the issuer's own messages; the server and a group's moderators may delete any.
            auto reading = messages.selectMessageWithTimeToken(channel, tokens);
            const QList<MessageModelPtr> targets = co_await reading;
            if (!self)
                co_return;
            // Rebuilt from the stored messages, so tokens without one fall away. For tokens 5, 6
            // and 7 with 5 and 6 stored and only 5 the issuer's own, 5 is deleted and one refused
            // deletion is logged.
            QList<qint64> own;
            for (const MessageModelPtr &target : targets) {
                if (target && sameSender(*message, *target) && target->pubTimeServer)
                    own << *target->pubTimeServer;
            }
            if (own.size() < targets.size())
                log(QStringLiteral("MessageManagement ignored the deletion of %1 messages in %2 by user %3: not theirs")
                        .arg(targets.size() - own.size())
                        .arg(channel)
                        .arg(message->userID.value_or(0)));
            tokens = own;
        }
        if (tokens.isEmpty())
            break;
        auto deleting = messages.deleteMessageByTimeTokens(channel, tokens);
        co_await deleting;
        break;
    }
    case SystemType::deleteAll: {
        auto deleting = messages.deleteMessagesByChannel(channel, message->pubTimeServer.value_or(0));
        co_await deleting;
        break;
    }
    case SystemType::pcLogout:
        // Reached only by a notice that is not older than this login and that the server or this
        // account issued; handleNewMessage() and mayAct() drop the others.
        m_context.requestLogout();
        break;
    case SystemType::keepMessage: {
        auto updating = messages.updateKeepMessageBySystemMessage(message);
        co_await updating;
        break;
    }
    case SystemType::createChild: {
        // A missing text becomes 0, for which _loadChildAccountInfo() returns at once. The loading
        // is started without being awaited, so the message is not held up by the request.
        const qint64 childUserId = parseInteger(message->text.value_or(QStringLiteral("0")), "text");
        start(_loadChildAccountInfo(childUserId), QStringLiteral("MessageManagement loadChildAccountInfo"));
        break;
    }
    case SystemType::removeChild: {
        const qint64 childUserId = parseInteger(message->text.value_or(QStringLiteral("0")), "text");
        runDetached(ChildAccountStorage::deleteUser(childUserId), nullptr, QStringLiteral("ChildAccountStorage deleteUser"));
        break;
    }
    case SystemType::sync: {
        // A fetched sync message needs no check for a break: it came with a catch-up of its
        // channel.
        if (message->isOfflineMessage)
            break;
        auto checking = messages.isSequenceContinuous(message->sequence.value_or(0), channel);
        const bool continuous = co_await checking;
        if (!self || continuous)
            break;
        log(QStringLiteral("MessageManagement SystemType.sync，消息序列不连续，拉取离线消息"));
        // The mark has to come before the page is queued, as in the constructor's callback. Until
        // a page asked for after the mark has ended, live tokens of this channel are not saved.
        markGap(channel);
        start(_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        start(loadOfflineMessage(), QStringLiteral("MessageManagement loadOfflineMessage"));
        break;
    }
    }
}

// Finds the edited message by channel and server token, changes it in memory, then writes the
// pinned copy, the message itself and the conversation. An edit whose target is not in the store,
// or is not its sender's, ends here without an error and is still announced by handleNewMessage().
QCoro::Task<> MessageManagement::handleEditMessage(MessageModelPtr edit)
{
    if (!edit->channel || edit->channel->isEmpty() || !edit->refPubToken)
        co_return;
    QPointer<MessageManagement> self(this);
    const QString channel = *edit->channel;
    const qint64 targetToken = parseInteger(*edit->refPubToken, "refPubToken");
    auto looking = m_stores.messageDatabase().selectMessageWithTimeToken(channel, {targetToken});
    const QList<MessageModelPtr> found = co_await looking;
    if (!self || found.isEmpty() || !found.first())
        co_return;
    MessageModelPtr target = found.first();
    // Only its own sender may change a message.
    if (!sameSender(*edit, *target))
        co_return;

    target->usersInfos = edit->usersInfos;
    QJsonObject extra = decodeObject(target->extraInfo);
    // editTime holds the server token of the last edit applied. With 100 stored, edits at 90 and
    // 100 are ignored and one at 110 is applied, so late or repeated deliveries cannot bring back
    // older content. Without a stored value it reads 0, so an edit that has no server token is
    // ignored too.
    const qint64 editTime = extra.value(QStringLiteral("editTime")).toInteger(0);
    const qint64 time = edit->pubTimeServer.value_or(0);
    if (editTime >= time)
        co_return; // stale or repeated
    target->isEdit = 1;
    extra.insert(QStringLiteral("editTime"), time);

    // The edit's subType names the kind of content the message has afterwards, so an edit can turn
    // one kind into another.
    const MessageType contentType = enumAt<MessageType>(edit->subType);
    switch (contentType) {
    case MessageType::image:
    case MessageType::video:
    case MessageType::file:
    case MessageType::audio: {
        // Another address: the download of the old one no longer shows this message's content.
        if (target->url && target->url != edit->url && target->recordedLocalPath
            && *target->recordedLocalPath == FileUtils::getDownloadPathByUrl(*target->url))
            target->recordedLocalPath = QString();
        target->text = edit->text;
        target->url = edit->url;
        target->fileName = edit->fileName;
        target->fileSize = edit->fileSize;
        target->type = qint64(contentType);
        // Merged key by key, with the edit's values winning: {"a":1,"b":2} edited with {"b":3}
        // gives {"a":1,"b":3}.
        const QJsonObject editExtra = decodeObject(edit->extraInfo);
        for (auto it = editExtra.begin(); it != editExtra.end(); ++it)
            extra.insert(it.key(), it.value());
        break;
    }
    case MessageType::mention:
        target->text = edit->text;
        target->userIDs = edit->userIDs;
        target->type = qint64(MessageType::mention);
        break;
    case MessageType::emojiReply:
        target->text = edit->text;
        target->type = qint64(MessageType::emojiReply);
        break;
    default:
        // Any other kind turns the message into plain text. The address, name and size are
        // cleared, or an image edited into text would still carry its old file.
        target->text = edit->text;
        target->url.reset();
        target->fileName.reset();
        target->fileSize.reset();
        target->type = qint64(MessageType::text);
        break;
    }
    target->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
    // The translation belongs to the text before the edit, so it must not be shown with the new
    // one.
    target->translatedText.reset();
    target->sendStatus = qint64(MessageSendStatus::sendSuccess);

    // One guarded block: a failure ends the edit without further effect.
    try {
        auto readingPins = m_stores.commonDatabase().queryByChannel(channel);
        QList<PinMessageModel> pins = co_await readingPins;
        if (!self)
            co_return;
        // A pin carries a message of its own, so the edit has to be written there as well. The
        // search stops at the first pin with the same server token.
        for (PinMessageModel &pin : pins) {
            if (pin.message && pin.message->pubTimeServer == target->pubTimeServer) {
                pin.message = target;
                auto updatingPin = m_stores.commonDatabase().update(pin);
                co_await updatingPin;
                break;
            }
        }
        if (!self)
            co_return;
        auto updating = m_stores.messageDatabase().update(target);
        co_await updating;
        if (!self)
            co_return;
        // Not awaited, so a failure in it does not reach the catch below, and the edit counts as
        // done once the message is written.
        runDetached(m_stores.conversationDatabase().updateByNewMessage(target), &m_context,
                    QStringLiteral("ConversationDatabase updateByNewMessage"));
    } catch (...) {
        dropFailure("MessageManagement::handleEditMessage");
    }
}

// Takes its arguments by value because it can suspend, and a caller's objects may be gone when it
// resumes. The notification is passed on to the event bus at the end; text that fails to parse as
// a number throws before that, so it is then not passed on.
QCoro::Task<> MessageManagement::handleNotifyMessage(QString channel, NotifyMessage notifyMessage)
{
    QPointer<MessageManagement> self(this);
    const QString text = QString::fromStdString(notifyMessage.text());
    switch (notifyMessage.type()) {
    case im::message::pb::NTF_READ: {
        const qint64 token = parseInteger(text, "text");
        // The presence checks matter: an unset protobuf field reads as an empty string or 0, which
        // must not be compared with the account's own values. Either match marks the reader as
        // this user.
        const bool own = (notifyMessage.has_user_uuid() && QString::fromStdString(notifyMessage.user_uuid()) == m_context.uuid())
            || (notifyMessage.has_user_id() && qint64(notifyMessage.user_id()) == m_context.userId());
        if (token > 0) {
            if (own) // read on another of the user's devices
                runDetached(m_stores.conversationDatabase().updateReadTime(channel, token), &m_context,
                            QStringLiteral("ConversationDatabase updateReadTime"));
            else // the peer read the user's messages
                runDetached(m_stores.messageDatabase().updateReadStatus(channel, token), &m_context,
                            QStringLiteral("MessageDatabase updateReadStatus"));
        }
        break;
    }
    case im::message::pb::NTF_TOP_CHANNEL:
    case im::message::pb::NTF_UNTOP_CHANNEL:
        runDetached(m_conversationApi.queryTopChannels(), &m_context, QStringLiteral("ConversationApi queryTopChannels"));
        break;
    case im::message::pb::NTF_CHECK_PC_LIVE:
        SignalSendService::sendPcOnline(m_context, m_pubnubService.data());
        break;
    case im::message::pb::NTF_UPDATE_INFO: {
        m_user.updateUserListFromRemote();
        const qint64 userId = parseInteger(text, "text");
        auto fetching = m_user.fetchUserByUserId(userId);
        const std::optional<UserModel> user = co_await fetching;
        if (!self)
            co_return;
        // Only another user's change leads to refreshing the conversation with them. If no
        // callback has been installed for it, the exception also keeps the notification from being
        // passed on.
        if (userId != m_context.userId() && user && user->channel && !user->channel->isEmpty()) {
            const auto &update = m_stores.seams.updateChannelInfoFromRemote;
            if (!update)
                throw Exception(QStringLiteral("ConversationService is not initialized"));
            runDetached(update(*user->channel), &m_context, QStringLiteral("ConversationService updateChannelInfoFromRemote"));
        }
        break;
    }
    case im::message::pb::NTF_MESSAGE_SYNC:
        log(QStringLiteral("MessageManagement NotifyType.NTF_MESSAGE_SYNC，拉取指定频道离线消息：") + text);
        // The text is the name of the channel to fetch; an empty one ends in queueChannelPage()
        // without a request.
        start(_loopLoadOfflineMessage(text), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        break;
    default:
        break; // the application acts on these from the notification stream
    }
    if (!self)
        co_return;
    m_context.eventBus().emitNewNotification(notifyMessage);
}

QCoro::Task<> MessageManagement::_loadChildAccountInfo(qint64 childUserId)
{
    if (childUserId == 0 || m_context.token().isEmpty())
        co_return;
    QPointer<MessageManagement> self(this);
    try {
        auto fetching = m_user.fetchChildAccountInfo(childUserId);
        co_await fetching;
    } catch (...) {
        if (self)
            log(QStringLiteral("MessageManagement loadChildAccountInfo error: ") + describeException(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------------------------
// Offline catch-up

void MessageManagement::setConnectivityMonitor(std::unique_ptr<ConnectivityMonitor> monitor)
{
    // Only setup() connects to a monitor, so a new one has to be set before it; set later, its
    // changes go unheard until the next setup().
    QObject::disconnect(m_connectivitySubscription);
    m_connectivity = std::move(monitor);
}

QCoro::Task<> MessageManagement::setup()
{
    if (m_context.token().isEmpty())
        co_return;
    // reset() cancels the previous handle for good, and page requests carry this one, so every
    // login needs a new one.
    m_cancelToken = std::make_shared<CancelHandle>();
    if (!m_connectivity)
        m_connectivity = std::make_unique<SystemConnectivityMonitor>();
    _handleNetworkStatus(m_connectivity->checkConnectivity());
    // Calling setup() again must not leave two connections, or every change would be handled
    // twice.
    QObject::disconnect(m_connectivitySubscription);
    m_connectivitySubscription = connect(m_connectivity.get(), &ConnectivityMonitor::connectivityChanged, this,
                                         [this](const QList<ConnectivityKind> &kinds) { _processNetworkStatus(kinds); });
}

void MessageManagement::_processNetworkStatus(const QList<ConnectivityKind> &kinds)
{
    if (!m_debounceTimer) {
        m_debounceTimer = new ClockTimer(this);
        m_debounceTimer->setSingleShot(true);
    }
    // Every change restarts the wait and replaces the handler, which carries the kinds it was made
    // with. When none is followed by wifi within the delay, only wifi is handled, and only once.
    m_debounceTimer->stop();
    m_debounceTimer->disconnect(this);
    connect(m_debounceTimer, &ClockTimer::timeout, this, [this, kinds] { _handleNetworkStatus(kinds); });
    m_debounceTimer->start(Timings::current().connectivityDebounceMs);
}

void MessageManagement::_handleNetworkStatus(const QList<ConnectivityKind> &kinds)
{
    if (isUsableConnectivity(kinds))
        start(loadOfflineMessage(), QStringLiteral("MessageManagement loadOfflineMessage"));
}

void MessageManagement::queueToken(const QString &channel, qint64 timeToken)
{
    // The queue holds tokens of one user at a time. When the account's user has changed, the
    // earlier user's tokens are written under their own id first.
    const qint64 userId = m_context.userId();
    if (userId != m_queuedTokensUser)
        saveQueuedTokens();
    m_queuedTokensUser = userId;
    m_queuedTokens.append(qMakePair(channel, timeToken));
    // Only the first token sets the timer: three messages in one turn of the event loop cause one
    // timer and one write. The write empties the queue, so the next token sets a timer again.
    if (m_queuedTokens.size() == 1)
        QTimer::singleShot(0, this, [this] { saveQueuedTokens(); });
}

// The queue is emptied as its contents are handed over, so tokens that arrive during the write
// form the next batch. It can be called at any time, since an empty queue does nothing; code that
// reads or writes tokens directly calls it first to keep them in order.
void MessageManagement::saveQueuedTokens()
{
    if (m_queuedTokens.isEmpty())
        return;
    // One write of the account's store for all of them.
    runDetached(MessageTimestampManager::saveTimestamps(m_stores.messageDatabase(), m_queuedTokensUser,
                                                        std::exchange(m_queuedTokens, {})),
                nullptr, QStringLiteral("MessageTimestampManager saveTimestamp"));
}

// Ends the work of the current login. Coroutines already running are not stopped: they see the
// changed session after their next wait and return without touching the new state. The cancel
// handle stays cancelled until setup() replaces it, so setup() has to run before pages are asked
// for again.
void MessageManagement::reset()
{
    saveQueuedTokens();
    if (m_debounceTimer) {
        m_debounceTimer->stop();
        m_debounceTimer->deleteLater();
        m_debounceTimer = nullptr;
    }
    if (m_cancelToken)
        m_cancelToken->cancel();
    QObject::disconnect(m_connectivitySubscription);
    // The next login starts afresh: every channel catches up again.
    ++m_session;
    m_loadingChannels.clear();
    // Only the copy in memory goes. The marks in the message store stay, and the next catch-up
    // gets those channels back as earlier ones.
    m_due.clear();
    m_isLoading = false;
    m_gapChannels.clear();
    m_handled.clear();
    m_handledOrder.clear();
}

void MessageManagement::_checkMessageReadStatus()
{
    // Has to follow every change of m_loadingChannels, because the status shown is derived from
    // whether any channel still waits for a page.
    m_receivedStatus.set(m_loadingChannels.isEmpty() ? IMMessageReceivedStatus::completed : IMMessageReceivedStatus::syncing);
}

void MessageManagement::markGap(const QString &channel)
{
    // Each mark gets a higher serial and replaces the channel's previous one. If a page noted
    // serial 5 and a second break is marked 6, the end of that page cannot clear the mark and
    // another page is asked for.
    if (!channel.isEmpty())
        m_gapChannels.insert(channel, ++m_gapSerial);
}

// Starts the catch-up of the whole account: it lists the channels, records them as due, saves the
// listing's time, then updates each conversation and queues its first page. Pages are started and
// not awaited, so this ends while they are still loading. A caller that arrives meanwhile waits
// for the lock.
QCoro::Task<> MessageManagement::loadOfflineMessage()
{
    QPointer<MessageManagement> self(this);
    // The local shared pointer keeps the lock alive if this object is destroyed while the
    // coroutine waits for it.
    std::shared_ptr<AsyncLock> lock = m_lock;
    auto guard = co_await lock->lock();
    if (!self)
        co_return;
    if (m_context.token().isEmpty() || m_isLoading)
        co_return;
    log(QStringLiteral("MessageManagement loadOfflineMessage 拉取离线消息"));
    m_isLoading = true;
    m_receivedStatus.set(IMMessageReceivedStatus::syncing);
    // Compared after every wait below. On a mismatch the coroutine returns without clearing
    // m_isLoading, because reset() has done so already and the flag may by now belong to the next
    // login.
    const quint64 session = m_session;
    const LoginScope scope(&m_context);
    try {
        // This handle is not m_cancelToken, so reset() does not cancel the listing; a reply that
        // arrives late is discarded by the session check.
        auto asking = m_conversationApi.queryAllChannelState(std::make_shared<CancelHandle>());
        const ConversationApi::ChannelStates listed = co_await asking;
        if (!self || session != m_session)
            co_return;
        const QList<ChannelStatusModel> &states = listed.states;
        log(QStringLiteral("MessageManagement loadOfflineMessage 会话数量：") + QString::number(states.size()));
        // With nothing listed, the loop below queues no page that would update the status, so it
        // has to leave syncing here.
        if (states.isEmpty())
            _checkMessageReadStatus();
        // The listed channels are marked due in the store before the listing's time is saved
        // (the next listing starts there): a catch-up cut short goes on with the channels it had
        // not caught up, which the next listing would not name again.
        QStringList channels;
        channels.reserve(states.size());
        for (const ChannelStatusModel &state : states) {
            if (state.channel && !state.channel->isEmpty())
                channels << *state.channel;
        }
        auto marking = m_stores.messageDatabase().markChannelsDue(m_context.userId(), channels);
        const MessageDatabase::DueChannels due = co_await marking;
        if (!self || session != m_session)
            co_return;
        // Known as due here one by one as they are queued (a page that ends before its channel's
        // turn finds it not due yet, and the channel is asked for again then).
        for (const auto &[channel, mark] : due.earlier)
            m_due.insert(channel, mark);
        auto savingTime = m_conversationApi.saveChannelStateTime(listed.time);
        co_await savingTime;
        if (!self || session != m_session)
            co_return;
        for (const ChannelStatusModel &state : states) {
            if (!state.channel || state.channel->isEmpty())
                continue;
            const QString channel = *state.channel;
            m_due.insert(channel, due.mark);
            auto updating = m_stores.conversationDatabase().updateByChannelStatusInfo(state);
            co_await updating;
            if (!self || session != m_session)
                co_return;
            const qint64 otherRead = state.chRead.value_or(0);
            if (otherRead > 0) {
                log(QStringLiteral("MessageManagement loadOfflineMessage 更新他人已读状态 channelId:") + channel
                    + QStringLiteral(" otherRead:") + QString::number(otherRead));
                auto marking = m_stores.messageDatabase().updateReadStatus(channel, otherRead);
                co_await marking;
                if (!self || session != m_session)
                    co_return;
            }
            start(_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        }
        // Channels an earlier catch-up listed and did not catch up (it was cut short, or they kept
        // failing); those listed again were queued above.
        for (const auto &[channel, mark] : due.earlier) {
            // A channel with earlier mark 4 that is listed again under mark 5 has 5 in m_due and
            // is skipped here. One that was not listed again still has 4 and is queued.
            if (m_due.value(channel) == mark)
                start(_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        }
        m_isLoading = false;
    } catch (...) {
        if (!self)
            co_return;
        const QString error = describeException(std::current_exception());
        if (session != m_session)
            co_return;
        m_isLoading = false;
        m_receivedStatus.set(IMMessageReceivedStatus::idle);
        log(QStringLiteral("MessageManagement loadOfflineMessage error: ") + error);
        // Once per failure; the retry stops at once after a logout.
        ClockTimer::singleShot(Timings::current().catchUpRetryMs, this, [this, session, scope] {
            if (session == m_session && scope.isCurrent())
                start(loadOfflineMessage(), QStringLiteral("MessageManagement loadOfflineMessage"));
        });
    }
}

QCoro::Task<> MessageManagement::_loopLoadOfflineMessage(QString channel)
{
    // Regular pages go in with priority 0; onPageFailed() passes retryPriority instead.
    co_await queueChannelPage(std::move(channel), 0);
}

// A channel has at most one page under way, and a request for one that is already loading is
// dropped here. Nothing is lost by that: whoever needed the later request has raised the channel's
// due mark or gap serial, and channelPageEnded() compares both with what the page noted and asks
// again.
QCoro::Task<> MessageManagement::queueChannelPage(QString channel, int priority)
{
    if (channel.isEmpty() || m_loadingChannels.contains(channel))
        co_return;
    QPointer<MessageManagement> self(this);
    m_loadingChannels.insert(channel);
    _checkMessageReadStatus();

    // Taken before the first wait, so it records what was known when the page was asked for. Any
    // mark made later has a higher number. A channel that is not due notes 0.
    PageContext page;
    page.session = m_session;
    page.gapSerial = m_gapSerial;
    page.dueMark = m_due.value(channel, 0);
    std::optional<qint64> saved;
    try {
        saveQueuedTokens(); // read what live messages of this turn saved
        auto reading = MessageTimestampManager::getTimestamp(channel, m_stores.messageDatabase(), m_context.userId());
        saved = co_await reading;
    } catch (...) {
        // Without this call the channel would stay in m_loadingChannels and no further page could
        // be queued for it.
        if (self)
            onPageFailed(channel, page);
        throw;
    }
    if (!self || page.session != m_session)
        co_return;
    // Without a saved token the channel is new: the page starts from 0, newest first, with
    // firstSyncLimit messages. With token 500 saved it starts from 500, oldest first, with
    // pageLimit, so that page after page moves the token forward without leaving anything out.
    const qint64 from = saved.value_or(0);
    page.isFirstSync = from == 0;
    PoolParams params{{QStringLiteral("from"), from},
                      {QStringLiteral("channel"), channel},
                      {QStringLiteral("limit"), page.isFirstSync ? firstSyncLimit : pageLimit},
                      {QStringLiteral("offset"), 0},
                      {QStringLiteral("asc"), !page.isFirstSync}};

    // The pool is shared by the whole process and can outlive this object, so the three callbacks
    // hold a QPointer. They also carry their own copy of the page's notes, because this coroutine
    // ends as soon as the request is queued.
    std::function<QCoro::Task<RawApiResponse>(QJsonObject, CancelHandlePtr)> request =
        [self](QJsonObject body, CancelHandlePtr cancelToken) -> QCoro::Task<RawApiResponse> {
        if (!self)
            throw IMError(5, QStringLiteral("MessageManagement: the account is gone"));
        return self->m_messageApi.queryOfflineMessages(std::move(cancelToken), std::move(body));
    };
    std::function<QCoro::Task<>(RawApiResponse, PoolParams)> onSuccess = [self, page](RawApiResponse reply,
                                                                                        PoolParams params) -> QCoro::Task<> {
        if (!self)
            throw IMError(5, QStringLiteral("MessageManagement: the account is gone"));
        return self->_netMessageHandleSuccess(std::move(reply), std::move(params), page);
    };
    std::function<void(std::exception_ptr)> onError = [self, channel, page](std::exception_ptr) {
        if (self)
            self->onPageFailed(channel, page);
    };
    ConcurrentPool::instance().putDataServicePool<RawApiResponse>(requestFunctionText(), std::move(request),
                                                                  std::move(params), m_cancelToken,
                                                                  std::move(onSuccess), std::move(onError), priority);
}

void MessageManagement::onPageFailed(const QString &channel, const PageContext &page)
{
    // A page of an earlier login: its channel belongs to that login's state, which is gone.
    if (page.session != m_session)
        return;
    // Released before the retry is scheduled, since queueChannelPage() refuses a channel that is
    // still loading. If something else queues the channel during the delay, the retry finds it
    // loading and does nothing.
    m_loadingChannels.remove(channel);
    _checkMessageReadStatus();
    const LoginScope scope(&m_context);
    const quint64 session = page.session;
    ClockTimer::singleShot(Timings::current().catchUpChannelRetryMs, this, [this, channel, session, scope] {
        if (session == m_session && scope.isCurrent())
            start(queueChannelPage(channel, retryPriority), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
    });
}

QCoro::Task<> MessageManagement::_netMessageHandleSuccess(RawApiResponse reply, PoolParams params, PageContext page)
{
    // The reply belongs to a login that has ended: none of its messages may reach the stores, and
    // no token may be saved for it.
    if (page.session != m_session)
        throwLoggedOut();
    QPointer<MessageManagement> self(this);
    QString channel;
    for (const auto &[key, value] : params) {
        if (key == QLatin1String("channel"))
            channel = value.toString();
    }

    QJsonArray msgs;
    bool more = false;
    if (reply.status == 0 && reply.data && reply.data->isObject()) {
        const QJsonObject data = reply.data->toObject();
        msgs = data.value(QStringLiteral("msgs")).toArray();
        more = data.value(QStringLiteral("more")).toBool();
    }
    // An empty page leaves the saved token as it is; channelPageEnded() decides whether the
    // channel is finished or has to be asked again.
    if (msgs.isEmpty()) {
        m_loadingChannels.remove(channel);
        _checkMessageReadStatus();
        channelPageEnded(channel, page);
        co_return;
    }

    QList<MessageModelPtr> messages;
    messages.reserve(msgs.size());
    for (const QJsonValue &item : std::as_const(msgs))
        messages << MessageModel::fromJson(JsonReader::toObject(item, QStringLiteral("msgs")));
    // The page's JSON is not needed past here: let go while its messages are stored.
    msgs = {};
    reply = {};

    // These messages go straight into the store without passing dispatch(), so system messages
    // among them are not acted on.
    if (page.isFirstSync) {
        // A channel seen for the first time: its newest page is kept, not announced. A page that
        // could not be stored fails, so that no time token is saved past it and it is asked again.
        auto saving = m_stores.messageDatabase().saveListOrFail(messages);
        co_await saving;
    } else {
        // Each message is handled in turn; runs of messages that are only stored are stored
        // together (one commit per store), each still announced in its place. The page's time
        // token is saved only once all of it is stored: a message whose write failed fails the
        // page, which is asked for again.
        bool lost = false;
        QList<MessageModelPtr> run;
        // The loop runs one step past the end, where the null message flushes the last run. With S
        // for stored only and A for acted on, S S A S stores two at index 2, handles A, and stores
        // the last S at index 4.
        for (qsizetype i = 0; i <= messages.size(); ++i) {
            const MessageModelPtr message = i < messages.size() ? messages[i] : nullptr;
            if (message) {
                message->isOfflineMessage = true;
                if (isOnlyStored(*message)) {
                    run << message;
                    continue;
                }
            }
            if (!run.isEmpty()) {
                auto storing = storeFetched(std::exchange(run, {}));
                // A loss is remembered, but the loop goes on with the rest of the page. When the
                // page is asked for again, the messages that succeeded are skipped by their keys
                // and only the lost ones are handled anew.
                lost = !(co_await storing) || lost;
                if (!self)
                    co_return;
            }
            if (!message)
                break;
            try {
                co_await handleNewMessage(message);
            } catch (const NotStored &) {
                lost = true;
            } catch (...) {
                // One message that cannot be handled must not hold its channel back for ever.
                if (self)
                    log(QStringLiteral("MessageManagement handleNewMessage error: ") + describeException(std::current_exception()));
            }
            if (!self)
                co_return;
        }
        if (lost)
            throw Exception(QStringLiteral("MessageManagement: a fetched message could not be stored"));
    }
    if (!self || page.session != m_session)
        co_return;

    // The largest token is searched for because the order differs: a first sync runs newest first,
    // later pages oldest first.
    MessageModelPtr newest = messages.first();
    for (const MessageModelPtr &message : std::as_const(messages)) {
        if (message->pubTimeServer.value_or(0) > newest->pubTimeServer.value_or(0))
            newest = message;
    }
    const QString newestChannel = newest->channel.value_or(QString());
    const qint64 newestToken = newest->pubTimeServer.value_or(0);
    // A page of no more than firstSyncLimit messages ends the channel even if the server reports
    // more. A first sync asks for just that many, so it does not go on to load the channel's older
    // history.
    const bool lastPage = !(more && messages.size() > firstSyncLimit);
    // Live tokens saved before this page's go first, in their order.
    saveQueuedTokens();
    const auto due = m_due.constFind(channel);
    // Token and end are written together only if the channel is still due under a mark this page
    // covers. If it was listed again meanwhile, just the token is saved and the due mark stays for
    // channelPageEnded() to see.
    if (lastPage && newestChannel == channel && due != m_due.cend() && *due <= page.dueMark) {
        // The channel's last page: its token and its end in one write.
        auto ending = markCaughtUp(channel, page.dueMark, newestToken);
        co_await ending;
    } else {
        auto saving = MessageTimestampManager::saveTimestamp(newestChannel, m_stores.messageDatabase(), m_context.userId(), newestToken);
        co_await saving;
    }
    if (!self || page.session != m_session)
        co_return;

    // The token is in the store by now, and the channel has to be released before the next page is
    // started: queueChannelPage() refuses a loading channel and reads the saved token to know
    // where to begin.
    m_loadingChannels.remove(channel);
    _checkMessageReadStatus();
    if (!lastPage)
        start(_loopLoadOfflineMessage(newestChannel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
    else
        channelPageEnded(channel, page);
}

// Records the end in the store first and in memory afterwards, so a failed write leaves the
// channel due. Without a time token, only the end of the catch-up is passed on.
QCoro::Task<> MessageManagement::markCaughtUp(QString channel, qint64 dueMark, std::optional<qint64> timeToken)
{
    QPointer<MessageManagement> self(this);
    const quint64 session = m_session;
    auto writing = m_stores.messageDatabase().channelCaughtUp(m_context.userId(), channel, dueMark, timeToken);
    co_await writing;
    if (!self || session != m_session)
        co_return;
    // Looked up again after the write, because a new listing may have raised the mark in the
    // meantime: with dueMark 4 and a current mark of 5 the entry stays.
    const auto due = m_due.constFind(channel);
    if (due != m_due.cend() && *due <= dueMark)
        m_due.erase(due);
}

// Decides whether a channel is finished after its last or an empty page. The due mark is checked
// before the gap; if it asks for another page, the gap entry stays, and that page settles it
// because its own notes are more recent.
void MessageManagement::channelPageEnded(const QString &channel, const PageContext &page)
{
    const auto due = m_due.constFind(channel);
    if (due != m_due.cend()) {
        if (*due > page.dueMark) {
            // Listed again after this page was asked for: what came since may not be in it.
            start(_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
            return;
        }
        // Ended without a page to save (nothing new): the channel is caught up all the same.
        start(markCaughtUp(channel, page.dueMark, std::nullopt), QStringLiteral("MessageManagement markCaughtUp"));
    }
    const auto gap = m_gapChannels.constFind(channel);
    if (gap == m_gapChannels.cend())
        return;
    if (*gap > page.gapSerial) {
        // The break came after this page was asked for: what it missed may not be in it.
        start(_loopLoadOfflineMessage(channel), QStringLiteral("MessageManagement _loopLoadOfflineMessage"));
        return;
    }
    // From here on the constructor's saveTimestamp callback accepts live tokens of this channel
    // again.
    m_gapChannels.remove(channel);
}

} // namespace fendal
