/*
 * Turns what the test world serves to its main user into the client's own model objects, and can
 * write them all into a client instance's databases. The readers ask the world for JSON on each
 * call and parse it with the models' own parsers, so nothing is cached here and two calls give
 * separate objects. Conversation rows are built on top of the message list, so a row's preview
 * matches the messages returned for that channel. The storing coroutine runs the readers channel
 * by channel and awaits each write before it starts the next.
 */
#include "testkit/chat_fixture.h"

#include "config/fendal.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/user_database.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace testkit {

namespace {

// The same local id for the same message every time: 24 hex digits of the channel and token.
QString stableId(const QString &channel, qint64 token, const QString &salt = {})
{
    const QByteArray digest =
        QCryptographicHash::hash((channel + QLatin1Char('|') + QString::number(token) + salt).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.left(12).toHex());
}

fendal::MessageModelPtr modelOf(const QJsonObject &json)
{
    fendal::MessageModelPtr m = fendal::MessageModel::fromJson(json);
    // The id replaces whatever parsing left there. It depends only on channel and server token, so
    // messages of one channel that lack a token would all hash 0 and share one id.
    m->id = stableId(m->channel.value_or(QString()), m->pubTimeServer.value_or(0));
    return m;
}

} // namespace

ChatFixture::ChatFixture(const World &world) : m_world(world) {}

fendal::UserModel ChatFixture::me() const
{
    return fendal::UserModel::fromMap(m_world.userFor(World::mainUserId, World::mainUserId));
}

fendal::UserModel ChatFixture::peer() const { return fendal::UserModel::fromMap(m_world.userFor(World::mainUserId, 3010)); }

QString ChatFixture::serviceChannel() const { return m_world.serviceChannel(World::mainUserId); }

QList<fendal::MessageModelPtr> ChatFixture::messages(const QString &channel) const
{
    QList<fendal::MessageModelPtr> list;
    for (const QJsonObject &json : m_world.messages(channel)) {
        if (World::keptByClient(json))
            list << modelOf(json);
    }
    // These go at the end because their times are later than the last served message; the
    // conversation row takes the list's last element as its preview, here the message still being
    // sent.
    if (channel == everyKindChannel())
        list << ownSendStates();
    return list;
}

// Makes one message of the main user for each send state: sent, failed and in progress. It reads
// the world's list directly, since messages() calls this method and would recurse.
QList<fendal::MessageModelPtr> ChatFixture::ownSendStates() const
{
    const QString channel = everyKindChannel();
    const QList<QJsonObject> served = m_world.messages(channel);
    // Tokens count 100-nanosecond steps, hence milliseconds times 10000 when the channel is empty.
    // Messages the client would drop count here too, so the new times also follow those.
    const qint64 last = served.isEmpty() ? m_world.nowMs() * 10000 : served.last().value(QLatin1String("_p")).toInteger();
    const QList<std::pair<fendal::MessageSendStatus, QString>> states{
        {fendal::MessageSendStatus::sendSuccess, QStringLiteral("Slides are uploaded ✅")},
        {fendal::MessageSendStatus::sendFailed, QStringLiteral("This one could not be sent")},
        {fendal::MessageSendStatus::sending, QStringLiteral("And this one is on its way…")},
    };
    QList<fendal::MessageModelPtr> list;
    qint64 n = 0;
    for (const auto &[status, text] : states) {
        QJsonObject json = m_world.newMessage(channel, World::mainUserId, 1);
        json.insert(QStringLiteral("txt"), text);
        // With a last token of L, the three get L + 600000000, L + 1200000000 and L + 1800000000.
        const qint64 local = last + (++n) * 600000000; // a minute apart, after the last one served
        json.insert(QStringLiteral("p"), local);
        // Only a sent message has the server's token.
        if (status == fendal::MessageSendStatus::sendSuccess)
            json.insert(QStringLiteral("_p"), local + 3000);
        fendal::MessageModelPtr m = fendal::MessageModel::fromJson(json);
        // Hashes the local time, which differs for all three, as two of them get no server token
        // here. The salt keeps the id apart from that of a served message with the same number.
        m->id = stableId(channel, local, QStringLiteral("own"));
        m->sendStatus = qint64(status);
        m->unread = status == fendal::MessageSendStatus::sendSuccess ? 1 : 0;
        list << m;
    }
    return list;
}

fendal::ConversationModel ChatFixture::conversation(const QString &channel) const
{
    fendal::ConversationModel row(channel);
    // When the world has no info for the channel, name, avatar and sender id keep the model's
    // defaults. For a group they come from the group, with its numeric id as text, otherwise from
    // the other user.
    if (const auto info = m_world.channelInfo(World::mainUserId, channel)) {
        const fendal::ChannelModel model = fendal::ChannelModel::fromJson(*info);
        row.name = model.groupInfo ? model.groupInfo->name.value_or(QString()) : model.showName();
        row.avatar = model.groupInfo ? model.groupInfo->avatar : model.avatar;
        row.fromId = model.groupInfo ? QString::number(model.groupInfo->id.value_or(0)) : model.userUuid;
    }
    const QList<fendal::MessageModelPtr> list = messages(channel);
    if (!list.isEmpty()) {
        const fendal::MessageModelPtr &last = list.last();
        row.time = last->showTime();
        row.lastMessage = QString::fromUtf8(QJsonDocument(last->toJson()).toJson(QJsonDocument::Compact));
        row.content = last->messageStr();
    }
    for (const QJsonValue &v : m_world.channelStates(World::mainUserId, 0)) {
        const QJsonObject state = v.toObject();
        if (state.value(QLatin1String("channel")).toString() == channel) {
            row.readTime = state.value(QLatin1String("last_read")).toInteger();
            row.unreadCount = state.value(QLatin1String("unread")).toInteger();
        }
    }
    for (const QJsonValue &v : m_world.tops(World::mainUserId, 0)) {
        // A top entry counts as pinned while its is_deleted is 0 or absent. Without an entry for
        // this channel the model's default stays.
        if (v.toObject().value(QLatin1String("channel")).toString() == channel)
            row.isTop = v.toObject().value(QLatin1String("is_deleted")).toInteger() == 0 ? 1 : 0;
    }
    row.isHidden = 0;
    return row;
}

// Gives nullopt for a channel that belongs to no group, which is how storeInto() picks out the
// groups.
std::optional<fendal::GroupModel> ChatFixture::group(const QString &channel) const
{
    const auto id = m_world.groupOfChannel(channel);
    if (!id)
        return std::nullopt;
    return fendal::GroupModel::fromJson(m_world.groupFor(World::mainUserId, *id, true));
}

// The list is empty for a channel that belongs to no group.
QList<fendal::GroupMemberModel> ChatFixture::members(const QString &channel) const
{
    QList<fendal::GroupMemberModel> list;
    if (const auto id = m_world.groupOfChannel(channel)) {
        for (const QJsonValue &m : m_world.groupMembers(*id, {}, 0))
            list << fendal::GroupMemberModel::fromJson(m.toObject());
    }
    return list;
}

QList<fendal::PinMessageModel> ChatFixture::pins(const QString &channel) const
{
    QList<fendal::PinMessageModel> list;
    for (const QJsonValue &p : m_world.pins(channel, 0))
        list << fendal::PinMessageModel::fromJson(p.toObject());
    return list;
}

QList<fendal::VoiceRoomUserModel> ChatFixture::voiceRoomUsers(const QString &channel) const
{
    QList<fendal::VoiceRoomUserModel> list;
    for (const QJsonValue &u : m_world.roomUsers(channel))
        list << fendal::VoiceRoomUserModel::fromMap(u.toObject());
    return list;
}

QList<fendal::UserModel> ChatFixture::friends() const
{
    QList<fendal::UserModel> list;
    for (const QJsonValue &u : m_world.friendsOf(World::mainUserId, 0))
        list << fendal::UserModel::fromMap(u.toObject());
    return list;
}

// The task uses this fixture and the instance by reference across its suspensions, so both must
// outlive it.
QCoro::Task<> ChatFixture::storeInto(fendal::Fendal &instance) const
{
    fendal::InstanceStores &stores = instance.stores();
    co_await stores.userDatabase().saveFriends(friends());
    QList<fendal::GroupModel> groups;
    for (const QString &channel : channels()) {
        if (const auto g = group(channel))
            groups << *g;
    }
    co_await stores.groupDatabase().saveAll(groups);
    for (const fendal::GroupModel &g : groups)
        co_await stores.groupDatabase().saveMemberList(members(g.channel.value_or(QString())), g.id.value_or(0));
    for (const QString &channel : channels()) {
        QList<fendal::MessageModelPtr> list = messages(channel);
        // Stored as the catch-up stores them: no sequence test, the conversation row kept up.
        for (const fendal::MessageModelPtr &m : list)
            m->isOfflineMessage = true;
        co_await stores.messageDatabase().saveMany(list);
        const fendal::ConversationModel row = conversation(channel);
        // Written after the messages, so that the complete row, with read time, unread count and
        // pin state, is the later write.
        co_await stores.conversationDatabase().save(row);
        co_await stores.commonDatabase().saveAll(pins(channel));
    }
}

} // namespace testkit
