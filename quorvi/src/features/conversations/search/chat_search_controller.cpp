/*
 * Runs a keyword search over the current account's friends, groups and conversation messages and
 * publishes the hits as SearchItem lists. Text arrives from a field or through ChatSearchLink; the
 * controller starts three lookups together, awaits them, converts the models to items, replaces
 * the three lists and then changes searchText, which tells the views to rebuild. A generation
 * counter makes an older search give up its results once a newer one has begun, and a liveness
 * check follows the awaits because the controller can be destroyed meanwhile. Message hits also
 * pass a filter, get an excerpt and are sorted by time.
 */
#include "features/conversations/search/chat_search_controller.h"

#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/window_context.h"
#include "features/conversations/conversation_controllers.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "message/message_service.h"
#include "user/user_service.h"
#include "utils/chat_util.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <algorithm>
#include <exception>

namespace quorvi {

namespace {

using fendal::MessageType;

// The test is case sensitive and looks at the first character only: "g12" is a group, "G12" and an
// empty channel are not.
bool isGroupChannel(const QString &channel) { return channel.startsWith(QLatin1Char('g')); }

bool isHiddenKind(MessageType type)
{
    return type == MessageType::image || type == MessageType::video || type == MessageType::system || type == MessageType::audio;
}

// A file, or a reply or edit whose content is a file.
bool isFileMessage(const fendal::MessageModel &message)
{
    const MessageType type = message.messageType();
    if (type == MessageType::file)
        return true;
    // A plain text message with a stray reply type does not count, since the outer type must be
    // reply or edit.
    return (type == MessageType::reply || type == MessageType::edit) && message.replyMessageType() == MessageType::file;
}

// Awaits a started task, keeping its failure for later so that every task is awaited.
template<typename T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        // Only the first failure is kept. The reference must outlive the task, which holds here
        // because the caller awaits each settled task in the coroutine that owns the variable.
        if (!failure)
            failure = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace

fendal::MessageModelPtr SearchItem::message() const
{
    if (const auto *m = std::get_if<fendal::MessageModelPtr>(&data))
        return *m;
    return nullptr;
}

void ChatSearchLink::switchAccount() { m_controller.switchAccount(); }

void ChatSearchLink::searchValueChanged(QString text)
{
    fendal::runDetached(m_controller.searchValueChanged(std::move(text)), &m_controller,
                        QStringLiteral("ChatSearchController::searchValueChanged"));
}

Rx<QString> &ChatSearchLink::currentSearchText() { return m_controller.searchText; }

ChatSearchController::ChatSearchController(const PageContext &context, QObject *parent) : BaseController(context, parent) {}

void ChatSearchController::switchAccount()
{
    // Without an instance manager the controller keeps the instance it already has.
    if (FendalManager *instances = pageContext().instances)
        setFendal(&instances->currentFendal());
}

QCoro::Task<> ChatSearchController::searchValueChanged(QString text)
{
    const auto alive = liveness();
    ControllerRegistry &registry = window().registry();
    if (auto *club = registry.find<ClubMemberListController>())
        club->searchValueChanged(text);
    // Every change starts a new search: whatever an older one finds is no longer wanted.
    const quint64 generation = ++m_generation;
    // The generation was raised above, so a search still running cannot refill the lists after
    // they are cleared here.
    if (text.isEmpty()) {
        friendItems.clear();
        groupItems.clear();
        messageItems.clear();
        if (searchText.value().isEmpty())
            searchText.refresh();
        else
            searchText.set(QString());
        co_return;
    }
    // In pane mode 1 the text serves the club's member list alone, which received it above. The
    // previous results and searchText stay as they are.
    if (auto *conversations = registry.find<PcConversationController>(); conversations && conversations->paneMode.value() == 1)
        co_return;

    std::exception_ptr failure;
    std::optional<QList<fendal::UserModel>> users;
    std::optional<QList<fendal::GroupModel>> groups;
    std::optional<QList<SearchItem>> messages;
    try {
        // All three start now and run side by side (each on its own store); then all are awaited.
        // A missing service fails here, before anything has started.
        fendal::Fendal &instance = fendal();
        fendal::UserService &userService = instance.user();
        fendal::GroupChatService &groupService = instance.groupChat();
        (void)instance.conversation();
        (void)instance.message();
        // A QCoro task begins running when it is called, so these three lines start all the work.
        // Wrapping each in settle keeps one failure from leaving the others unawaited.
        auto friendSearch = settle(userService.fetchFriendsByKeyword(text), failure);
        auto groupSearch = settle(groupService.fetchGroupList(false, text), failure);
        auto messageSearch = settle(searchChatHistoryByKeyword(text), failure);
        // Awaiting in sequence costs no parallelism, because the tasks are already under way.
        users = co_await std::move(friendSearch);
        groups = co_await std::move(groupSearch);
        messages = co_await std::move(messageSearch);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed search leaves the previous results; a newer search decides what is shown.
    if (!alive || generation != m_generation)
        co_return;
    // Rethrowing makes the stored exception current again, so dropFailure is called from inside a
    // handler.
    if (failure || !users || !groups || !messages) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (...) {
            fendal::dropFailure("ChatSearchController::searchValueChanged");
        }
        co_return;
    }

    QList<SearchItem> friends;
    friends.reserve(users->size());
    for (const fendal::UserModel &user : std::as_const(*users)) {
        SearchItem item;
        item.data = user;
        item.channel = user.channel.value_or(QString());
        // A remark wins over the nickname: remark "Mum" with nickname "Anna" shows "Mum", while a
        // missing or empty remark shows "Anna".
        item.title = user.remark && !user.remark->isEmpty() ? *user.remark : user.nickName;
        item.targetId = user.userUUid;
        item.avatars = {user.avatar.value_or(QString())};
        friends << std::move(item);
    }
    QList<SearchItem> foundGroups;
    foundGroups.reserve(groups->size());
    for (const fendal::GroupModel &group : std::as_const(*groups)) {
        SearchItem item;
        item.data = group;
        item.channel = group.channel.value_or(QString());
        item.title = group.name.value_or(QString());
        item.targetId = group.id ? QString::number(*group.id) : QString();
        // A member without a picture adds an empty string, so the list keeps one entry per member,
        // in member order.
        for (const fendal::GroupMemberModel &member : group.list.value_or(QList<fendal::GroupMemberModel>{}))
            item.avatars << member.avatar.value_or(QString());
        foundGroups << std::move(item);
    }
    // The lists are replaced before searchText changes, since its subscribers may read them as
    // soon as they are notified. Nothing suspends between the generation check and this point, so
    // the three lists come from the same search.
    friendItems = std::move(friends);
    groupItems = std::move(foundGroups);
    messageItems = std::move(*messages);
    // The views rebuild on every completed search, also when the keyword is the same.
    if (searchText.value() == text)
        searchText.refresh();
    else
        searchText.set(text);
}

bool ChatSearchController::isSearchable(const fendal::MessageModel &message)
{
    // A message with no burn flag counts as 0 and stays searchable.
    if (message.isBurn.value_or(0) == 1)
        return false;
    if (isHiddenKind(message.messageType()))
        return false;
    // Replies and edits whose content is such a message.
    return !(message.subType && isHiddenKind(message.replyMessageType()));
}

QCoro::Task<QList<SearchItem>> ChatSearchController::searchChatHistoryByKeyword(QString keyword)
{
    if (keyword.isEmpty())
        co_return QList<SearchItem>{};
    const auto alive = liveness();
    fendal::Fendal &instance = fendal();
    auto reading = instance.conversation().fetchConversationList();
    const QList<fendal::ConversationModel> rows = co_await std::move(reading);
    // The liveness check comes before the next use of a member; a destroyed controller yields an
    // empty list, which the caller then discards by its own check.
    if (rows.isEmpty() || !alive)
        co_return QList<SearchItem>{};
    QStringList channels;
    channels.reserve(rows.size());
    for (const fendal::ConversationModel &row : rows) {
        if (!row.channel.isEmpty())
            channels << row.channel;
    }
    // Every listed channel in one read of the message store.
    auto searching = fendal().message().fetchChannelsMessages(channels, keyword);
    const QHash<QString, QList<fendal::MessageModelPtr>> found = co_await std::move(searching);
    if (!alive)
        co_return QList<SearchItem>{};

    QList<SearchItem> items;
    for (const fendal::ConversationModel &row : rows) {
        const auto messages = found.constFind(row.channel);
        if (row.channel.isEmpty() || messages == found.constEnd())
            continue;
        // A group hit carries the row's whole avatar list, a single chat exactly one entry, empty
        // when there is no picture.
        const bool group = isGroupChannel(row.channel);
        const QStringList avatars = group ? row.avatarList() : QStringList{row.avatar.value_or(QString())};
        for (const fendal::MessageModelPtr &message : *messages) {
            if (!message || !isSearchable(*message))
                continue;
            SearchItem item;
            item.data = message;
            item.channel = row.channel;
            item.title = row.name.value_or(QString());
            item.targetId = row.fromId.value_or(QString());
            item.avatars = avatars;
            item.excerpt = getContent(*message, keyword);
            items << std::move(item);
        }
    }
    // Newest first by server time (none counts as 0); equal times keep the conversations' order.
    std::stable_sort(items.begin(), items.end(), [](const SearchItem &a, const SearchItem &b) {
        // Null messages were skipped above, so both pointers can be dereferenced. Times 300, none
        // and 500 come out as 500, 300, none.
        return a.message()->pubTimeServer.value_or(0) > b.message()->pubTimeServer.value_or(0);
    });
    co_return items;
}

QString ChatSearchController::messageText(const fendal::MessageModel &message)
{
    try {
        // If the conversion throws, the failure is dropped and the raw text is used, so one bad
        // message does not end the whole search.
        return ChatUtil::getMessageToText(message, fendal(), window().translations());
    } catch (...) {
        fendal::dropFailure("ChatSearchController::messageText");
    }
    return message.text.value_or(QString());
}

QString ChatSearchController::excerptOf(const QString &text, const QString &keyword)
{
    return keywordExcerpt(text, keyword, kExcerptLength, kEllipsis);
}

QString ChatSearchController::getContent(const fendal::MessageModel &message, const QString &keyword)
{
    // For a file the keyword is looked up in its name, not in the message text. Prefixes are added
    // after the excerpt is cut, so they take nothing from its length. With "file" translated as
    // "File", an excerpt "report.pdf" sent by Anna in a group becomes "Anna: [File]:report.pdf".
    const bool file = isFileMessage(message);
    const QString source = file ? message.fileName.value_or(QString()) : messageText(message);
    QString excerpt = excerptOf(source, keyword);
    if (file)
        excerpt = QLatin1Char('[') + window().translations().tr(QStringLiteral("file")) + QStringLiteral("]:") + excerpt;
    // This goes by the message's own channel; without one, no sender name is added.
    if (message.channel && isGroupChannel(*message.channel))
        excerpt = message.userNickName.value_or(QString()) + QStringLiteral(": ") + excerpt;
    return excerpt;
}

} // namespace quorvi
