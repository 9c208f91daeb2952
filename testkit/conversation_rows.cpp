/*
 * Turns a test world's chats into the rows of a conversation list. For the main account the rows
 * come ready from a ChatFixture; for other accounts they are put together here from the channel
 * info and the last message. The gallery's rows start from the main account's rows and then get
 * two extra marks, and the child accounts are listed separately.
 */
#include "testkit/conversation_rows.h"

#include "model/message_model.h"
#include "testkit/chat_fixture.h"

#include <QJsonDocument>

namespace testkit {

QList<fendal::ConversationModel> worldConversationRows(const World &world, qint64 account)
{
    QList<fendal::ConversationModel> rows;
    const ChatFixture fixture(world);
    for (const QString &channel : world.channelsOf(account)) {
        if (channel.startsWith(QLatin1String("chsf")))
            continue;
        fendal::ConversationModel row = account == World::mainUserId ? fixture.conversation(channel)
                                                                     : fendal::ConversationModel(channel);
        if (account != World::mainUserId) {
            const QList<QJsonObject> messages = world.messages(channel);
            // Checked before last(), which must not be called on an empty list.
            if (messages.isEmpty())
                continue;
            const fendal::MessageModelPtr last = fendal::MessageModel::fromJson(messages.last());
            row.name = world.channelInfo(account, channel).value_or(QJsonObject()).value(QLatin1String("channel_name")).toString();
            row.fromId = QStringLiteral("x");
            row.time = last->showTime();
            // The row carries its last message as compact JSON text, next to the plain text in
            // `content`.
            row.lastMessage = QString::fromUtf8(QJsonDocument(last->toJson()).toJson(QJsonDocument::Compact));
            row.content = last->messageStr();
        }
        if (!row.lastMessage)
            continue;
        rows << row;
    }
    return rows;
}

QList<fendal::ConversationModel> galleryConversationRows(const World &world)
{
    QList<fendal::ConversationModel> rows = worldConversationRows(world, World::mainUserId);
    bool draft = false, at = false;
    // A row takes at most one mark. If the first unpinned group also has unread messages, it gets
    // the draft, and the "@" goes to another unread group. A pinned group can still take the "@".
    for (fendal::ConversationModel &row : rows) {
        if (!draft && row.isTop.value_or(0) != 1 && row.channel.startsWith(QLatin1Char('g'))) {
            row.draft = QStringLiteral(R"({"text":"See you at the trailhead at 8","atFriends":[]})");
            // The draft gets the time of the row's own last activity, not the current time.
            row.draftTime = row.time;
            draft = true;
        } else if (!at && row.unreadCount.value_or(0) > 0 && row.channel.startsWith(QLatin1Char('g'))) {
            row.isAtMe = 1;
            at = true;
        }
    }
    return rows;
}

QList<fendal::ChildAccountModel> worldChildAccounts(const World &world)
{
    QList<fendal::ChildAccountModel> list;
    for (qint64 id : world.childAccounts()) {
        fendal::ChildAccountModel child;
        child.userId = id;
        child.nickName = world.nickOf(id);
        child.avatar = world.avatarOf(id);
        child.unreadCount = id == World::shopChildId ? 3 : 0;
        list << child;
    }
    return list;
}

} // namespace testkit
