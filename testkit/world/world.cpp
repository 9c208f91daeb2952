/*
 * Holds the state of a simulated chat backend as JSON records in maps and answers for it. Reads
 * join records into what one account may see; those with a `from` return what was updated later,
 * so a change has to stamp the records it touches. Changes edit the records, call changed() and
 * often return announcements, whose messages still lack a token until storeMessage gives them one.
 * A client's message goes through acceptSent first, and its stored copy has to reach recordSent
 * for a repeated send to be recognised. Rule violations are thrown as WorldRefusal. The whole
 * state can be written to one JSON document and loaded again.
 */
#include "testkit/world/world.h"

#include "testkit/fake_message_history.h"
#include "testkit/world/world_data_p.h"
#include "util/clock.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace testkit {

namespace {

// Values of a message's "t" field. Edits, and some sub types of the system and call kinds, get no
// sequence number and do not count as unread; keptByClient decides which.
constexpr int kText = 1, kSystem = 10, kVoiceCall = 12, kEdit = 9;

// Reads a number strictly: a missing key, null, the text "5" and a fraction such as 1.5 all give
// the fallback. A message whose "_p" or "s" is still null therefore reads as 0, which the storing
// code relies on.
qint64 integer(const QJsonObject &o, const char *name, qint64 fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? v.toInteger(fallback) : fallback;
}

// A missing key and a value of another kind both give the empty text, so callers cannot tell them
// from a text that is really empty.
QString text(const QJsonObject &o, const char *name) { return o.value(QLatin1String(name)).toString(); }

// Serialisation of the maps: integer keys as decimal text, in order.
template<typename K>
K keyFrom(const QString &text);
// A key such as "4x" refuses the whole state; toLongLong would otherwise yield 0 and the record
// would land under a wrong id.
template<>
qint64 keyFrom<qint64>(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw WorldRefusal{90003, QStringLiteral("the state holds a key that is no number: ") + text};
    return v;
}
template<>
QString keyFrom<QString>(const QString &text)
{
    return text;
}
// The two overloads let one set of map templates serve tables keyed by id and tables keyed by
// text.
QString keyText(qint64 k) { return QString::number(k); }
QString keyText(const QString &k) { return k; }

QJsonArray listJson(const QList<QJsonObject> &list)
{
    QJsonArray a;
    for (const QJsonObject &o : list)
        a.append(o);
    return a;
}

// A missing key arrives here as an undefined value, which is no array, and is refused like a wrong
// one. An empty table has to be written as [] to load.
QList<QJsonObject> listFrom(const QJsonValue &value)
{
    if (!value.isArray())
        throw WorldRefusal{90003, QStringLiteral("the state holds a list of another kind")};
    QList<QJsonObject> list;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isObject())
            throw WorldRefusal{90003, QStringLiteral("the state holds a record of another kind")};
        list << v.toObject();
    }
    return list;
}

template<typename K>
QJsonObject mapJson(const std::map<K, QJsonObject> &map)
{
    QJsonObject o;
    for (const auto &[k, v] : map)
        o.insert(keyText(k), v);
    return o;
}

// K cannot be deduced from the argument, so callers name it, as in mapFrom<qint64>. emplace keeps
// the first record when two keys parse to the same number, for example "01" and "1".
template<typename K>
std::map<K, QJsonObject> mapFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw WorldRefusal{90003, QStringLiteral("the state holds a table of another kind")};
    std::map<K, QJsonObject> map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isObject())
            throw WorldRefusal{90003, QStringLiteral("the state holds a record of another kind")};
        map.emplace(keyFrom<K>(it.key()), it.value().toObject());
    }
    return map;
}

template<typename K>
QJsonObject listMapJson(const std::map<K, QList<QJsonObject>> &map)
{
    QJsonObject o;
    for (const auto &[k, v] : map)
        o.insert(keyText(k), listJson(v));
    return o;
}

// The counterpart of listMapJson. The records inside the lists are checked by listFrom, so one bad
// element refuses the document instead of being dropped.
template<typename K>
std::map<K, QList<QJsonObject>> listMapFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw WorldRefusal{90003, QStringLiteral("the state holds a table of another kind")};
    std::map<K, QList<QJsonObject>> map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        map.emplace(keyFrom<K>(it.key()), listFrom(it.value()));
    return map;
}

// Two levels of keys become two levels of objects: relations go by owner and other user, members
// by group and user, views by account and channel.
template<typename K1, typename K2>
QJsonObject nestedJson(const std::map<K1, std::map<K2, QJsonObject>> &map)
{
    QJsonObject o;
    for (const auto &[k, v] : map)
        o.insert(keyText(k), mapJson(v));
    return o;
}

// The inner tables go through mapFrom and its checks, so both levels of keys must parse as their
// own type.
template<typename K1, typename K2>
std::map<K1, std::map<K2, QJsonObject>> nestedFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw WorldRefusal{90003, QStringLiteral("the state holds a table of another kind")};
    std::map<K1, std::map<K2, QJsonObject>> map;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        map.emplace(keyFrom<K1>(it.key()), mapFrom<K2>(it.value()));
    return map;
}

// Rewrites every text that starts with `from` to start with `to`, inside any JSON value.
QJsonValue rebased(const QJsonValue &value, const QString &from, const QString &to)
{
    // The replacement takes place wherever `from` occurs in a text, not just at its front, so an
    // address in the middle of a longer text moves as well. Numbers, booleans and null fall
    // through to the end unchanged.
    if (value.isString()) {
        QString s = value.toString();
        if (s.contains(from))
            s.replace(from, to);
        return s;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = rebased(a.at(i), from, to);
        return a;
    }
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        // Assigning through the iterator changes values and leaves the keys alone, so the object
        // can be walked while it is rewritten. Keys that contain `from` stay as they are.
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = rebased(it.value(), from, to);
        return o;
    }
    return value;
}

// Takes milliseconds and gives local time, so the same state yields different texts on machines in
// different time zones. Values kept in seconds, such as a meeting's "create_time", must not be
// passed in.
QString isoTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(Qt::ISODateWithMs); }

} // namespace

// The start time is settled before generate() runs and is saved with the options. Zero or less
// means the current time; fromJson refuses a saved state with such a value, so it has to be
// replaced here.
World::World(const WorldOptions &options) : d(std::make_unique<Data>()), m_options(options)
{
    if (m_options.nowMs <= 0)
        m_options.nowMs = fendal::Clock::nowMs();
    generate();
}

// Takes over data that was loaded elsewhere and does not call generate(), which would mix new
// records into it.
World::World(const WorldOptions &options, std::unique_ptr<Data> data) : d(std::move(data)), m_options(options) {}

// Defined in this file because unique_ptr needs the complete Data type to delete it, and
// world_data_p.h provides that here.
World::~World() = default;

// Runs the listener, if one is set, inside the changing method and before that method hands back
// its announcements. Callers should have finished their edits by then, since a listener that saves
// the world writes down what it finds.
void World::changed()
{
    if (m_changed)
        m_changed();
}

// Writes every table that fromJson reads back. operator== compares this document too, so a table
// added to Data but left out here would be neither saved nor compared.
QJsonObject World::toJson() const
{
    QJsonObject sent;
    for (const auto &[k, v] : d->sent)
        sent.insert(k, v);
    QJsonObject tokens;
    for (const auto &[k, v] : d->tokens)
        tokens.insert(k, v);
    // The token that keys a message is not written on its own, because storeMessage puts the same
    // number into the message as "_p". Loading rebuilds the key from there.
    QJsonObject history;
    for (const auto &[channel, messages] : d->history) {
        QJsonArray list;
        for (const auto &[token, m] : messages)
            list.append(m);
        history.insert(channel, list);
    }
    QJsonObject sequences;
    for (const auto &[channel, s] : d->sequences)
        sequences.insert(channel, s);
    // The seed and the last token are written as text. The seed is read back as an unsigned 64-bit
    // number, which may not fit a signed one, and a token of about 17,000,000,000,000,000 lies
    // above 2^53, where a reader that holds JSON numbers as doubles starts to round.
    return {
        {QStringLiteral("version"), formatVersion},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("seed"), QString::number(m_options.seed)},
                                                {QStringLiteral("now"), m_options.nowMs},
                                                {QStringLiteral("files"), m_options.filesBase},
                                                {QStringLiteral("extraConversations"), m_options.extraConversations},
                                                {QStringLiteral("extraFriends"), m_options.extraFriends}}},
        {QStringLiteral("users"), mapJson(d->users)},
        {QStringLiteral("accounts"), mapJson(d->accounts)},
        {QStringLiteral("relations"), nestedJson(d->relations)},
        {QStringLiteral("requests"), listMapJson(d->requests)},
        {QStringLiteral("groups"), mapJson(d->groups)},
        {QStringLiteral("members"), nestedJson(d->members)},
        {QStringLiteral("views"), nestedJson(d->views)},
        {QStringLiteral("history"), history},
        {QStringLiteral("sequences"), sequences},
        {QStringLiteral("pins"), listMapJson(d->pins)},
        {QStringLiteral("rooms"), mapJson(d->rooms)},
        {QStringLiteral("meetings"), mapJson(d->meetings)},
        {QStringLiteral("meetingItems"), mapJson(d->meetingItems)},
        {QStringLiteral("phrases"), listMapJson(d->phrases)},
        {QStringLiteral("emoji"), listMapJson(d->emoji)},
        {QStringLiteral("wallet"), listMapJson(d->wallet)},
        {QStringLiteral("notices"), listMapJson(d->notices)},
        {QStringLiteral("clubs"), listMapJson(d->clubs)},
        {QStringLiteral("services"), mapJson(d->services)},
        {QStringLiteral("tokens"), tokens},
        {QStringLiteral("sent"), sent},
        {QStringLiteral("lastToken"), QString::number(d->lastToken)},
        {QStringLiteral("nextId"), d->nextId},
        {QStringLiteral("lastStamp"), d->lastStamp},
    };
}

// Loads a state or throws; nothing is returned half filled. The tables are built in a Data of
// their own, which the unique_ptr frees when a later check refuses the document.
std::unique_ptr<World> World::fromJson(const QJsonObject &doc)
{
    // A document without a version reads as -1 and is refused along with one of another format.
    if (doc.value(QLatin1String("version")).toInteger(-1) != formatVersion)
        throw WorldRefusal{90003, QStringLiteral("the state was written by another version")};
    const QJsonObject o = doc.value(QLatin1String("options")).toObject();
    WorldOptions options;
    bool ok = false;
    // Only the text form of the seed is accepted: a number in its place gives an empty text, `ok`
    // stays false and the state is refused below.
    options.seed = o.value(QLatin1String("seed")).toString().toULongLong(&ok);
    options.nowMs = o.value(QLatin1String("now")).toInteger();
    options.filesBase = o.value(QLatin1String("files")).toString();
    options.extraConversations = int(o.value(QLatin1String("extraConversations")).toInteger());
    options.extraFriends = int(o.value(QLatin1String("extraFriends")).toInteger());
    if (!ok || options.nowMs <= 0 || options.filesBase.isEmpty())
        throw WorldRefusal{90003, QStringLiteral("the state has no valid options")};

    auto data = std::make_unique<Data>();
    data->users = mapFrom<qint64>(doc.value(QLatin1String("users")));
    data->accounts = mapFrom<qint64>(doc.value(QLatin1String("accounts")));
    data->relations = nestedFrom<qint64, qint64>(doc.value(QLatin1String("relations")));
    data->requests = listMapFrom<qint64>(doc.value(QLatin1String("requests")));
    data->groups = mapFrom<qint64>(doc.value(QLatin1String("groups")));
    data->members = nestedFrom<qint64, qint64>(doc.value(QLatin1String("members")));
    data->views = nestedFrom<qint64, QString>(doc.value(QLatin1String("views")));
    const QJsonValue history = doc.value(QLatin1String("history"));
    if (!history.isObject())
        throw WorldRefusal{90003, QStringLiteral("the state has no history")};
    // The lists become maps keyed by token again, so the order inside a list does not matter, and
    // of two messages with the same "_p" the later one wins.
    for (const auto &[channel, list] : listMapFrom<QString>(history)) {
        // The entry is made even for an empty list. Without it a channel that has no messages
        // would vanish on loading and the loaded world would not equal the saved one.
        auto &messages = data->history[channel];
        for (const QJsonObject &m : list)
            messages[integer(m, "_p")] = m;
    }
    const QJsonObject sequences = doc.value(QLatin1String("sequences")).toObject();
    for (auto it = sequences.begin(); it != sequences.end(); ++it)
        data->sequences[it.key()] = it.value().toInteger();
    data->pins = listMapFrom<QString>(doc.value(QLatin1String("pins")));
    data->rooms = mapFrom<QString>(doc.value(QLatin1String("rooms")));
    data->meetings = mapFrom<qint64>(doc.value(QLatin1String("meetings")));
    data->meetingItems = mapFrom<qint64>(doc.value(QLatin1String("meetingItems")));
    data->phrases = listMapFrom<qint64>(doc.value(QLatin1String("phrases")));
    data->emoji = listMapFrom<qint64>(doc.value(QLatin1String("emoji")));
    data->wallet = listMapFrom<qint64>(doc.value(QLatin1String("wallet")));
    data->notices = listMapFrom<qint64>(doc.value(QLatin1String("notices")));
    data->clubs = listMapFrom<qint64>(doc.value(QLatin1String("clubs")));
    data->services = mapFrom<qint64>(doc.value(QLatin1String("services")));
    const QJsonObject tokens = doc.value(QLatin1String("tokens")).toObject();
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        // Checked here because toInteger would quietly turn a value of another kind into account
        // 0.
        if (!it.value().isDouble())
            throw WorldRefusal{90003, QStringLiteral("the state holds a token of another kind")};
        data->tokens[it.key()] = it.value().toInteger();
    }
    const QJsonObject sent = doc.value(QLatin1String("sent")).toObject();
    for (auto it = sent.begin(); it != sent.end(); ++it)
        data->sent[it.key()] = it.value().toObject();
    data->lastToken = doc.value(QLatin1String("lastToken")).toString().toLongLong();
    // The counter is raised before use, so a state without one hands out 500001 first. The same
    // counter numbers users, groups, requests, rooms, meeting records and other entries, so an id
    // is not shared between kinds created at run time.
    data->nextId = doc.value(QLatin1String("nextId")).toInteger(500000);
    data->lastStamp = doc.value(QLatin1String("lastStamp")).toInteger();
    // Both records are needed: accountRecord looks the user up in both tables with at(), which
    // throws when either is absent.
    if (!data->users.count(mainUserId) || !data->accounts.count(mainUserId))
        throw WorldRefusal{90003, QStringLiteral("the state has no main account")};
    return std::unique_ptr<World>(new World(options, std::move(data)));
}

// Decides which messages count in a conversation. prepareMessage gives sequence numbers to these
// alone, storeMessage moves the sender's read mark for them and channelStates counts them as
// unread. A change to the lists below shifts all three at once.
bool World::keptByClient(const QJsonObject &m)
{
    const qint64 type = integer(m, "t");
    const qint64 sub = integer(m, "sbt");
    if (type == kEdit)
        return false;
    // A group's creation (2), added members (5) or a new name (7) count. Leaving (4), deleted
    // messages (9) and a child account's notice (18) are not in the list and so take no number.
    if (type == kSystem)
        return QList<qint64>{1, 2, 5, 6, 7, 8, 13, 14, 15}.contains(sub);
    // A call message on an account's own channel is left out whatever its sub type is, since that
    // channel is not a conversation between people.
    if (type == kVoiceCall)
        return QList<qint64>{1, 2, 3, 4, 5, 6, 11}.contains(sub) && !text(m, "c").startsWith(QLatin1String("chsf"));
    return true;
}

// Compares the complete documents, with the options and the id counters, so two worlds with equal
// messages but a different nextId differ. Both are serialised in full, which costs time in
// proportion to their size.
bool World::operator==(const World &other) const { return toJson() == other.toJson(); }

// Moves stored file addresses to a new base, for instance when a loaded state is served from
// another place. An empty or unchanged base does nothing and does not wake the listener.
void World::rebase(const QString &filesBase)
{
    if (filesBase == m_options.filesBase || filesBase.isEmpty())
        return;
    // The old base is copied first, because the records are searched for it before the option
    // itself is replaced at the end.
    const QString from = m_options.filesBase;
    const auto move = [&](QJsonObject &o) { o = rebased(o, from, filesBase).toObject(); };
    const auto moveAll = [&](auto &map) {
        for (auto &[k, v] : map)
            move(v);
    };
    const auto moveLists = [&](auto &map) {
        for (auto &[k, list] : map) {
            for (QJsonObject &o : list)
                move(o);
        }
    };
    // Only the tables named from here on are rewritten. One that starts to hold file addresses has
    // to be added, or its addresses keep pointing to the old base.
    moveAll(d->users);
    moveAll(d->groups);
    moveAll(d->services);
    // The remembered answers move too, so a message sent again is answered with addresses that
    // match the history.
    moveAll(d->sent);
    for (auto &[channel, messages] : d->history)
        moveAll(messages);
    moveLists(d->emoji);
    moveLists(d->notices);
    moveLists(d->wallet);
    moveLists(d->clubs);
    m_options.filesBase = filesBase;
    changed();
}

// --- tokens -----------------------------------------------------------------------------------

QString World::issueToken(qint64 userId)
{
    // Unguessable: 128 random bits from the system's generator.
    QString token;
    // Four numbers of 32 bits, each padded to eight hexadecimal digits, make a token of 32
    // characters. Without the padding a small number such as 0x1f would add two characters and the
    // length would vary.
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // Earlier tokens of the same account stay valid, so one account can be logged in several
    // times.
    d->tokens[token] = userId;
    changed();
    return token;
}

// Gives back the first token found for the account and issues one when there is none, so the call
// may change the state and wake the listener. The search goes through the tokens one by one.
QString World::tokenOf(qint64 userId)
{
    for (const auto &[token, id] : d->tokens) {
        if (id == userId)
            return token;
    }
    return issueToken(userId);
}

// erase reports how many entries went, so an unknown token leaves the listener alone.
void World::forgetToken(const QString &token)
{
    if (d->tokens.erase(token))
        changed();
}

std::optional<qint64> World::accountOfToken(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    const auto it = d->tokens.find(token);
    if (it == d->tokens.end())
        return std::nullopt;
    return it->second;
}

// Users and accounts differ: a user can appear in chats and groups, while an account is one that
// also has a record here. Views of conversations are kept for accounts, and groupChatter lets the
// others speak.
bool World::isAccount(qint64 userId) const { return d->accounts.count(userId) > 0; }

// Looks at the children of the main account alone; announceChildren does the same for an account
// passed in.
QList<qint64> World::childAccounts() const
{
    QList<qint64> children;
    for (const auto &[id, a] : d->accounts) {
        if (integer(a, "parent") == mainUserId)
            children << id;
    }
    return children;
}

// --- people -----------------------------------------------------------------------------------

QString World::uuidOf(qint64 userId) const
{
    const auto it = d->users.find(userId);
    return it == d->users.end() ? QString() : text(it->second, "user_uuid");
}

QString World::nickOf(qint64 userId) const
{
    const auto it = d->users.find(userId);
    return it == d->users.end() ? QString() : text(it->second, "nick_name");
}

QString World::avatarOf(qint64 userId) const
{
    const auto it = d->users.find(userId);
    return it == d->users.end() ? QString() : text(it->second, "avatar");
}

QString World::selfChannel(qint64 userId) const { return QStringLiteral("chsf-%1").arg(userId); }

// The smaller id comes first, so both sides arrive at one name: directChannel(7, 3) and
// directChannel(3, 7) both give "ch-3-7". Building the name by hand in the other order would open
// a second conversation.
QString World::directChannel(qint64 a, qint64 b)
{
    return QStringLiteral("ch-%1-%2").arg(std::min(a, b)).arg(std::max(a, b));
}

// The service comes first and the account last; participants() reads the account from that third
// part.
QString World::serviceChannel(qint64 userId) const { return QStringLiteral("chsn-%1-%2").arg(serviceId).arg(userId); }

// Goes through the users one by one. The empty text is turned away first, since a record without a
// "user_uuid" also reads as empty and would match it.
std::optional<qint64> World::userIdOfUuid(const QString &uuid) const
{
    if (uuid.isEmpty())
        return std::nullopt;
    for (const auto &[id, u] : d->users) {
        if (text(u, "user_uuid") == uuid)
            return id;
    }
    return std::nullopt;
}

// Works like userIdOfUuid, and the empty number is refused for the same reason. searchAccount and
// the check for taken numbers in updateProfile both rest on it.
std::optional<qint64> World::userIdOfRandomNo(const QString &randomNo) const
{
    if (randomNo.isEmpty())
        return std::nullopt;
    for (const auto &[id, u] : d->users) {
        if (text(u, "random_no") == randomNo)
            return id;
    }
    return std::nullopt;
}

// Joins the user's profile with the account's settings. Both lookups use at(), so the id must
// belong to an account; check isAccount first when it comes from outside. A missing
// "voice_call_on" counts as switched on.
QJsonObject World::accountRecord(qint64 userId) const
{
    const QJsonObject u = d->users.at(userId);
    const QJsonObject a = d->accounts.at(userId);
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("random_uid"), integer(u, "random_uid")},
            {QStringLiteral("userUUid"), text(u, "user_uuid")},
            {QStringLiteral("nickName"), text(u, "nick_name")},
            {QStringLiteral("avatar"), text(u, "avatar")},
            {QStringLiteral("channelName"), selfChannel(userId)},
            {QStringLiteral("sex"), integer(u, "sex")},
            {QStringLiteral("randomNo"), text(u, "random_no")},
            {QStringLiteral("user_type"), 1},
            {QStringLiteral("voice_call_on"), integer(a, "voice_call_on", 1)},
            {QStringLiteral("support_type"), integer(a, "support_type")},
            {QStringLiteral("support_club_id"), integer(a, "support_club_id")}};
}

// Starts from accountRecord, so the child must have a user record and an account record as well.
// The token is passed in and not looked up, which leaves the choice of token to the caller.
QJsonObject World::childRecord(qint64 childId, const QString &token) const
{
    QJsonObject record = accountRecord(childId);
    record.remove(QStringLiteral("voice_call_on"));
    record.insert(QStringLiteral("token"), token);
    record.insert(QStringLiteral("unread_count"), 0);
    record.insert(QStringLiteral("open_voice"), 1);
    return record;
}

// Describes a user as one viewer sees him, so the same user gives different records to different
// viewers. An unknown user gives an empty object.
QJsonObject World::userFor(qint64 viewer, qint64 userId) const
{
    const auto it = d->users.find(userId);
    if (it == d->users.end())
        return {};
    const QJsonObject &u = it->second;
    // "channel" names the direct conversation of the two, whether or not they are friends or have
    // written yet.
    QJsonObject record{{QStringLiteral("user_id"), userId},
                       {QStringLiteral("user_uuid"), text(u, "user_uuid")},
                       {QStringLiteral("nick_name"), text(u, "nick_name")},
                       {QStringLiteral("random_no"), text(u, "random_no")},
                       {QStringLiteral("avatar"), text(u, "avatar")},
                       {QStringLiteral("sex"), integer(u, "sex")},
                       {QStringLiteral("channel"), directChannel(viewer, userId)},
                       {QStringLiteral("type"), integer(u, "type", 1)},
                       {QStringLiteral("status"), integer(u, "status", 1)}};
    // The relation's fields are added only when the viewer has a relation to this user. Their
    // absence marks a stranger, and find() is used so that looking does not create an empty
    // relation.
    const auto owner = d->relations.find(viewer);
    if (owner != d->relations.end()) {
        const auto rel = owner->second.find(userId);
        if (rel != owner->second.end()) {
            const QJsonObject &r = rel->second;
            record.insert(QStringLiteral("remark"), text(r, "remark"));
            record.insert(QStringLiteral("friend_type"), integer(r, "friend_type"));
            record.insert(QStringLiteral("blacked"), r.value(QLatin1String("blacked")).toBool());
            record.insert(QStringLiteral("blacked_by"), r.value(QLatin1String("blacked_by")).toBool());
            record.insert(QStringLiteral("create_time"), integer(r, "create_time"));
            record.insert(QStringLiteral("update_time"), integer(r, "update_time"));
        }
    }
    return record;
}

bool World::forbidsGroupFriends(qint64 userId) const
{
    const auto it = d->users.find(userId);
    return it != d->users.end() && it->second.value(QLatin1String("forbid_group_friend")).toBool();
}

// Lists relations changed after `from`. The comparison is strict: with `from` at 1000 a record
// stamped 1000 is left out and one stamped 1001 is sent. Former friends are sent to a client that
// has synced before, with "friend_type" 0, so that it can drop them.
QJsonArray World::friendsOf(qint64 account, qint64 from) const
{
    QJsonArray list;
    const auto owner = d->relations.find(account);
    if (owner == d->relations.end())
        return list;
    for (const auto &[id, r] : owner->second) {
        if (integer(r, "update_time") <= from)
            continue;
        // A first sync knows no former friends.
        if (from == 0 && integer(r, "friend_type") != 1)
            continue;
        list.append(userFor(account, id));
    }
    return list;
}

QJsonArray World::friendRequests(qint64 account) const
{
    QJsonArray list;
    const auto it = d->requests.find(account);
    if (it == d->requests.end())
        return list;
    // Newest first, as the request list shows them.
    for (auto r = it->second.crbegin(); r != it->second.crend(); ++r) {
        const qint64 from = integer(*r, "from_uid");
        // The request is copied and the sender's profile added at reading time, so a sender who
        // changed his name since appears with the new one.
        QJsonObject entry = *r;
        entry.insert(QStringLiteral("user_uuid"), uuidOf(from));
        entry.insert(QStringLiteral("nick_name"), nickOf(from));
        entry.insert(QStringLiteral("avatar"), avatarOf(from));
        // The sender must still have a user record, as at() throws otherwise. strangerAsks creates
        // the user before the request for this reason.
        entry.insert(QStringLiteral("random_no"), text(d->users.at(from), "random_no"));
        entry.insert(QStringLiteral("sex"), integer(d->users.at(from), "sex"));
        list.append(entry);
    }
    return list;
}

// Status 0 means unanswered. A request without a status reads as 0 and counts too.
int World::pendingRequests(qint64 account) const
{
    int n = 0;
    const auto it = d->requests.find(account);
    if (it != d->requests.end()) {
        for (const QJsonObject &r : it->second)
            n += integer(r, "status") == 0 ? 1 : 0;
    }
    return n;
}

// Without a uuid the first service is taken, with one the service that carries it; no match gives
// an empty object. The channel is the viewer's own with the service, so the record cannot be
// reused for another account.
QJsonObject World::serviceRecord(qint64 viewer, std::optional<QString> uuid) const
{
    for (const auto &[id, s] : d->services) {
        if (uuid && text(s, "service_uuid") != *uuid)
            continue;
        QJsonObject record = s;
        record.insert(QStringLiteral("channel_name"), serviceChannel(viewer));
        record.insert(QStringLiteral("status"), 1);
        record.insert(QStringLiteral("is_followed"), true);
        return record;
    }
    return {};
}

// Services are looked through before users, so a number held by both finds the service. The key of
// the answer, "service_no" or "friend", tells which it was. A search for the viewer's own number
// finds nothing.
std::optional<QJsonObject> World::searchAccount(qint64 viewer, const QString &randomNo) const
{
    for (const auto &[id, s] : d->services) {
        if (text(s, "random_no") == randomNo)
            return QJsonObject{{QStringLiteral("service_no"), serviceRecord(viewer)}};
    }
    const std::optional<qint64> user = userIdOfRandomNo(randomNo);
    if (!user || *user == viewer)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("friend"), userFor(viewer, *user)}};
}

// --- groups -----------------------------------------------------------------------------------

bool World::groupExists(qint64 groupId) const { return d->groups.count(groupId) > 0; }

// Status 2 marks a disbanded group, whose record stays. An unknown group gives false here, so
// callers that need the difference ask groupExists first, as requireGroupRole does.
bool World::isDisbanded(qint64 groupId) const
{
    const auto it = d->groups.find(groupId);
    return it != d->groups.end() && integer(it->second, "status") == 2;
}

bool World::isMember(qint64 groupId, qint64 userId) const { return memberType(groupId, userId) != 0; }

// 1 is the owner, 2 an ordinary member, 3 a manager, and 0 stands for no member or no such group.
// The numbers are not a ranking: a manager's 3 is above the 2 of a member, but the owner has 1.
int World::memberType(qint64 groupId, qint64 userId) const
{
    const auto g = d->members.find(groupId);
    if (g == d->members.end())
        return 0;
    const auto m = g->second.find(userId);
    return m == g->second.end() ? 0 : int(integer(m->second, "member_type"));
}

// "g12" gives 12 if that group exists; "g12x" and the channel of an unknown group give nothing. A
// disbanded group is still found, so callers that write have to ask isDisbanded themselves.
std::optional<qint64> World::groupOfChannel(const QString &channel) const
{
    if (!channel.startsWith(QLatin1Char('g')))
        return std::nullopt;
    bool ok = false;
    const qint64 id = channel.mid(1).toLongLong(&ok);
    if (!ok || !groupExists(id))
        return std::nullopt;
    return id;
}

// Joins membership and profile. Both at() lookups need the user to be a member of the group and to
// have a user record.
QJsonObject World::memberRecord(qint64 groupId, qint64 userId) const
{
    const QJsonObject &m = d->members.at(groupId).at(userId);
    const QJsonObject &u = d->users.at(userId);
    // The record's id is built from both ids: group 7 and user 1234567 give 700000 + 34567 =
    // 734567. It stays the same between calls without being stored anywhere.
    QJsonObject record{{QStringLiteral("id"), groupId * 100000 + userId % 100000},
                       {QStringLiteral("group_id"), groupId},
                       {QStringLiteral("user_id"), userId},
                       {QStringLiteral("user_uuid"), text(u, "user_uuid")},
                       {QStringLiteral("avatar"), text(u, "avatar")},
                       {QStringLiteral("sex"), integer(u, "sex")},
                       {QStringLiteral("self_channel_name"), selfChannel(userId)},
                       {QStringLiteral("member_type"), integer(m, "member_type")},
                       {QStringLiteral("is_forbid_chat"), 0},
                       {QStringLiteral("create_time"), isoTime(integer(m, "create_time"))},
                       {QStringLiteral("update_time"), isoTime(integer(m, "update_time"))},
                       {QStringLiteral("status"), 1},
                       {QStringLiteral("nick_name"), text(u, "nick_name")},
                       {QStringLiteral("random_no"), text(u, "random_no")},
                       {QStringLiteral("is_cancel_account"), integer(u, "status", 1) == 4 ? 1 : 0}};
    return record;
}

QJsonArray World::groupMembers(qint64 groupId, const QString &search, int queryType) const
{
    QJsonArray list;
    const auto g = d->members.find(groupId);
    if (g == d->members.end())
        return list;
    // The owner first, then the managers, then everyone else, each in the order they joined.
    QList<std::pair<int, qint64>> order;
    // Each member gets a rank to sort by: owner 0, manager 1, everyone else 2. The member types
    // cannot be compared directly, as the manager's 3 would come after the ordinary 2.
    for (const auto &[id, m] : g->second) {
        const int type = int(integer(m, "member_type"));
        order.append({type == 1 ? 0 : type == 3 ? 1 : 2, id});
    }
    // Within a rank the earlier join time comes first. Members added together share one time; the
    // stable sort leaves them in the order of their ids, which is how the map gave them, so the
    // list does not change between calls.
    std::stable_sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return integer(g->second.at(a.second), "create_time") < integer(g->second.at(b.second), "create_time");
    });
    for (const auto &[rank, id] : order) {
        // 0 asks for everyone, another number for members of just that type. The filters come
        // after the sorting and leave the order as it is.
        if (queryType != 0 && integer(g->second.at(id), "member_type") != queryType)
            continue;
        if (!search.isEmpty() && !nickOf(id).contains(search, Qt::CaseInsensitive))
            continue;
        list.append(memberRecord(groupId, id));
    }
    return list;
}

// The group's record as one viewer sees it. The group must exist, since at() throws. The count and
// the viewer's role are worked out on each call and not stored, so they cannot fall behind the
// member table.
QJsonObject World::groupFor(qint64 viewer, qint64 groupId, bool withMembers) const
{
    QJsonObject g = d->groups.at(groupId);
    const auto members = d->members.find(groupId);
    const qint64 count = members == d->members.end() ? 0 : qint64(members->second.size());
    g.insert(QStringLiteral("member_count"), count);
    g.insert(QStringLiteral("current_member_type"), memberType(groupId, viewer));
    // An outsider gets role 0 and no join time; the key is missing instead of holding a zero.
    if (members != d->members.end()) {
        const auto mine = members->second.find(viewer);
        if (mine != members->second.end())
            g.insert(QStringLiteral("current_member_join_time"), integer(mine->second, "create_time"));
    }
    if (withMembers) {
        // The first nine, as the group's picture and default name use them.
        QJsonArray list;
        // The records of the whole group are made and sorted before the first nine are taken, so
        // asking for members costs more in a large group. groupsOf passes false and avoids it.
        const QJsonArray all = groupMembers(groupId, {}, 0);
        for (qsizetype i = 0; i < all.size() && i < 9; ++i)
            list.append(all.at(i));
        g.insert(QStringLiteral("list"), list);
    }
    return g;
}

QJsonArray World::groupsOf(qint64 account, qint64 from) const
{
    QJsonArray list;
    for (const auto &[id, g] : d->groups) {
        if (!isMember(id, account) || isDisbanded(id))
            continue;
        // A group is sent when either its own record or this account's membership changed after
        // `from`. With `from` at 500, a group last updated at 400 still goes out if the membership
        // was stamped 600. at() finds the member because isMember was asked above.
        if (integer(g, "update_time") <= from && integer(d->members.at(id).at(account), "update_time") <= from)
            continue;
        list.append(groupFor(account, id, false));
    }
    return list;
}

QJsonArray World::clubMembers(qint64 clubId, const QString &search) const
{
    QJsonArray list;
    const auto it = d->clubs.find(clubId);
    if (it == d->clubs.end())
        return list;
    for (const QJsonObject &m : it->second) {
        // Matches part of the nickname in any case, or the complete number: "12" finds a nickname
        // with 12 in it, but not the member whose number is 123.
        if (!search.isEmpty() && !text(m, "nickname").contains(search, Qt::CaseInsensitive)
            && QString::number(integer(m, "user_rid")) != search)
            continue;
        list.append(m);
    }
    return list;
}

// --- channels ---------------------------------------------------------------------------------

QList<qint64> World::participants(const QString &channel) const
{
    // A group's people come from its member table, so whoever has left is no participant any more.
    // The channel of an unknown group falls through to the empty list at the end.
    if (const auto group = groupOfChannel(channel)) {
        QList<qint64> ids;
        for (const auto &[id, m] : d->members.at(*group))
            ids << id;
        return ids;
    }
    const QStringList parts = channel.split(QLatin1Char('-'));
    bool ok1 = false, ok2 = false;
    // An account's own channel has that account as its single participant.
    if (channel.startsWith(QLatin1String("chsf-")) && parts.size() == 2) {
        const qint64 id = parts[1].toLongLong(&ok1);
        return ok1 ? QList<qint64>{id} : QList<qint64>{};
    }
    // The service in the second part is no user, so only the account is named. A service channel
    // therefore has one participant, which acceptSent depends on when it looks for a peer.
    if (channel.startsWith(QLatin1String("chsn-")) && parts.size() == 3) {
        const qint64 id = parts[2].toLongLong(&ok1);
        return ok1 ? QList<qint64>{id} : QList<qint64>{};
    }
    // Both ids must belong to known users; otherwise the channel has no participants, and canRead
    // and acceptSent find nobody in it.
    if (channel.startsWith(QLatin1String("ch-")) && parts.size() == 3) {
        const qint64 a = parts[1].toLongLong(&ok1);
        const qint64 b = parts[2].toLongLong(&ok2);
        if (ok1 && ok2 && d->users.count(a) && d->users.count(b))
            return {a, b};
    }
    return {};
}

bool World::canRead(qint64 account, const QString &channel) const
{
    if (participants(channel).contains(account))
        return true;
    // A group the account has left or that was disbanded stays readable up to then.
    const auto views = d->views.find(account);
    // A view alone is enough to read. quitGroup marks the view as hidden instead of erasing it,
    // which is what keeps the old messages readable.
    return views != d->views.end() && views->second.count(channel) > 0;
}

// Collects conversations from four sources, the own channel first. A friend with whom messages
// were exchanged turns up as a view and as a relation; `seen` lets the channel in once.
QStringList World::channelsOf(qint64 account) const
{
    QStringList list{selfChannel(account)};
    QSet<QString> seen{list.first()};
    const auto add = [&](const QString &channel) {
        if (!seen.contains(channel)) {
            seen.insert(channel);
            list << channel;
        }
    };
    const auto views = d->views.find(account);
    if (views != d->views.end()) {
        // A view outlives the membership, so it is checked against participants(); a group the
        // account has left is not listed here although it can still be read.
        for (const auto &[channel, v] : views->second) {
            if (participants(channel).contains(account))
                add(channel);
        }
    }
    const auto owner = d->relations.find(account);
    if (owner != d->relations.end()) {
        // Friends who have not written yet have no view, so their channel comes from the relation.
        for (const auto &[id, r] : owner->second) {
            if (integer(r, "friend_type") == 1)
                add(directChannel(account, id));
        }
    }
    // Groups come from the member table for the same reason: without a stored message the account
    // has no view of them.
    for (const auto &[id, members] : d->members) {
        if (members.count(account))
            add(groupChannel(id));
    }
    return list;
}

QJsonArray World::channelStates(qint64 account, qint64 from, qint64 offset, qint64 limit) const
{
    QJsonArray list;
    const auto views = d->views.find(account);
    if (views == d->views.end())
        return list;
    // Only the asked page's records are made: a page of an account with tens of thousands of
    // conversations costs the server one pass over them, not all of their records.
    qint64 index = 0;
    for (const auto &[channel, v] : views->second) {
        // Channels that did not change are skipped before they are counted, so the offset counts
        // changed ones. With five changed channels A to E, offset 2 and limit 2 return C and D.
        if (integer(v, "update_time") <= from)
            continue;
        if (index++ < offset)
            continue;
        // A negative limit means no limit. The test stands before the record is made, so a limit
        // of 0 returns nothing and the unread count below is not worked out for a channel beyond
        // the page.
        if (limit >= 0 && list.size() >= limit)
            break;
        const qint64 lastRead = integer(v, "last_read");
        qint64 unread = 0;
        const auto h = d->history.find(channel);
        if (h != d->history.end()) {
            // History is ordered by token and "last_read" is a token, so upper_bound starts at the
            // first message after the one read last. With messages 10, 20 and 30 and a read mark
            // of 20, only 30 is looked at.
            for (auto m = h->second.upper_bound(lastRead); m != h->second.end(); ++m) {
                // The account's own messages, kinds without a sequence number and deleted messages
                // (status 2) do not make a conversation unread.
                if (integer(m->second, "uid") != account && World::keptByClient(m->second) && integer(m->second, "st") != 2)
                    ++unread;
            }
        }
        list.append(QJsonObject{{QStringLiteral("channel"), channel},
                                {QStringLiteral("join_time"), integer(v, "join_time")},
                                {QStringLiteral("last_read"), lastRead},
                                {QStringLiteral("unread"), unread},
                                {QStringLiteral("ch_read"), integer(v, "ch_read")}});
    }
    return list;
}

QJsonArray World::tops(qint64 account, qint64 from) const
{
    QJsonArray list;
    const auto views = d->views.find(account);
    if (views == d->views.end())
        return list;
    for (const auto &[channel, v] : views->second) {
        // A conversation that was never put on top has no "top_time" and is left out. One taken
        // down again is sent with "is_deleted" 1, so that a client which still has it on top
        // learns of the change.
        if (!v.contains(QLatin1String("top_time")) || integer(v, "top_time") <= from)
            continue;
        list.append(QJsonObject{{QStringLiteral("channel"), channel},
                                {QStringLiteral("is_deleted"), v.value(QLatin1String("top")).toBool() ? 0 : 1}});
    }
    return list;
}

// Gives nothing when the account may not read the channel. The shape of the answer depends on the
// kind of channel: type 3 with the group's record, otherwise type 2 with the service or the other
// person.
std::optional<QJsonObject> World::channelInfo(qint64 account, const QString &channel) const
{
    if (!canRead(account, channel))
        return std::nullopt;
    if (const auto group = groupOfChannel(channel)) {
        const QJsonObject g = groupFor(account, *group, true);
        return QJsonObject{{QStringLiteral("channel"), channel},
                           {QStringLiteral("channel_name"), text(g, "name")},
                           {QStringLiteral("type"), 3},
                           // The server names no peer for a group, but always sends the key.
                           {QStringLiteral("user_uuid"), QString()},
                           {QStringLiteral("avatar"), text(g, "avatar")},
                           {QStringLiteral("group_info"), g}};
    }
    if (channel.startsWith(QLatin1String("chsn-"))) {
        const QJsonObject s = serviceRecord(account);
        return QJsonObject{{QStringLiteral("channel"), channel},
                           {QStringLiteral("channel_name"), text(s, "service_name")},
                           {QStringLiteral("type"), 2},
                           {QStringLiteral("user_uuid"), text(s, "service_uuid")},
                           {QStringLiteral("avatar"), text(s, "service_avatar")}};
    }
    const QList<qint64> people = participants(channel);
    // A direct conversation needs two known people. The own channel has one and is let through,
    // and the account then becomes its own peer below.
    if (people.size() != 2 && !channel.startsWith(QLatin1String("chsf")))
        return std::nullopt;
    // The own channel describes the account itself.
    const qint64 peer = people.size() == 1 ? people[0] : people[0] == account ? people[1] : people[0];
    const QJsonObject u = userFor(account, peer);
    return QJsonObject{{QStringLiteral("channel"), channel},
                       {QStringLiteral("channel_name"), text(u, "nick_name")},
                       {QStringLiteral("type"), 2},
                       {QStringLiteral("user_id"), peer},
                       {QStringLiteral("user_uuid"), text(u, "user_uuid")},
                       {QStringLiteral("remark"), text(u, "remark")},
                       {QStringLiteral("avatar"), text(u, "avatar")},
                       {QStringLiteral("keep_duration"), 0}};
}

// --- history ----------------------------------------------------------------------------------

QJsonObject World::historyPage(const QString &channel, qint64 from, qint64 limit, qint64 offset, bool asc) const
{
    const auto it = d->history.find(channel);
    // A limit outside 0 to 500 is pulled to the nearer end, so asking for 10,000 gives at most 500
    // messages. A channel without history is passed on as a null pointer and not created by the
    // lookup.
    return FakeMessageHistory::pageOf(it == d->history.end() ? nullptr : &it->second, from, std::clamp<qint64>(limit, 0, 500),
                                      offset, asc);
}

// Returns copies in the order of their tokens, deleted messages included, as those stay in the
// history with status 2.
QList<QJsonObject> World::messages(const QString &channel) const
{
    QList<QJsonObject> list;
    const auto it = d->history.find(channel);
    if (it != d->history.end()) {
        for (const auto &[token, m] : it->second)
            list << m;
    }
    return list;
}

// Both lookups use find(), so asking for an unknown channel or token creates no entry.
std::optional<QJsonObject> World::message(const QString &channel, qint64 token) const
{
    const auto it = d->history.find(channel);
    if (it == d->history.end())
        return std::nullopt;
    const auto m = it->second.find(token);
    if (m == it->second.end())
        return std::nullopt;
    return m->second;
}

QStringList World::channels() const
{
    QStringList list;
    for (const auto &[channel, messages] : d->history)
        list << channel;
    return list;
}

// Deleted messages count as well, since removeMessages only marks them.
int World::messageCount() const
{
    int n = 0;
    for (const auto &[channel, messages] : d->history)
        n += int(messages.size());
    return n;
}

QJsonArray World::pins(const QString &channel, qint64 from) const
{
    QJsonArray list;
    const auto it = d->pins.find(channel);
    if (it == d->pins.end())
        return list;
    for (const QJsonObject &p : it->second) {
        // Removed pins pass this test too when they changed after `from`; their "is_deleted" 1 is
        // how a client learns to drop them.
        if (integer(p, "update_time") <= from)
            continue;
        QJsonObject pin = p;
        // The message is fetched at reading time, so a pin shows the text as last edited. When the
        // message is not in the history the pin goes out without "msg".
        if (const auto m = message(channel, integer(p, "_p")))
            pin.insert(QStringLiteral("msg"), *m);
        list.append(pin);
    }
    return list;
}

// A room keeps its record and id after everyone has left, so an id here does not mean that
// somebody is talking; roomUsers tells that.
std::optional<qint64> World::roomOf(const QString &channel) const
{
    const auto it = d->rooms.find(channel);
    if (it == d->rooms.end())
        return std::nullopt;
    return integer(it->second, "room_id");
}

QJsonArray World::roomUsers(const QString &channel) const
{
    QJsonArray list;
    const auto it = d->rooms.find(channel);
    if (it == d->rooms.end())
        return list;
    // The room stores ids and states, and names and pictures are added here from the current
    // profiles. Everyone in a room must have a user record, as at() throws for an unknown id.
    for (const QJsonValue &v : it->second.value(QLatin1String("users")).toArray()) {
        const QJsonObject e = v.toObject();
        const qint64 id = integer(e, "user_id");
        QJsonObject entry = e;
        entry.insert(QStringLiteral("user_nickname"), nickOf(id));
        entry.insert(QStringLiteral("user_avatar"), avatarOf(id));
        entry.insert(QStringLiteral("user_uuid"), uuidOf(id));
        entry.insert(QStringLiteral("user_random_uid"), integer(d->users.at(id), "random_uid"));
        entry.insert(QStringLiteral("channel_name"), channel);
        list.append(entry);
    }
    return list;
}

QJsonArray World::meetingRecords(qint64 account, std::optional<qint64> roomId) const
{
    QJsonArray list;
    // Newest first.
    for (auto it = d->meetings.crbegin(); it != d->meetings.crend(); ++it) {
        const QJsonObject &m = it->second;
        if (roomId && integer(m, "room_id") != *roomId)
            continue;
        if (!roomId) {
            // Every meeting of a room of a channel the account belongs to.
            bool mine = false;
            // A meeting knows its room but not its channel, so the rooms are searched for the
            // channel. When the caller names a room this test is skipped, and whether the account
            // may see it has to be settled before the call.
            for (const auto &[channel, room] : d->rooms) {
                if (integer(room, "room_id") == integer(m, "room_id") && participants(channel).contains(account))
                    mine = true;
            }
            if (!mine)
                continue;
        }
        QJsonObject record = m;
        QJsonArray users;
        // The meeting stores bare ids under "user_ids"; they are replaced by "users" with the
        // current names and pictures, and the stored field is taken out of the answer.
        for (const QJsonValue &id : m.value(QLatin1String("user_ids")).toArray()) {
            const qint64 uid = id.toInteger();
            users.append(QJsonObject{{QStringLiteral("user_id"), uid},
                                     {QStringLiteral("user_nickname"), nickOf(uid)},
                                     {QStringLiteral("user_avatar"), avatarOf(uid)},
                                     {QStringLiteral("user_uuid"), uuidOf(uid)},
                                     {QStringLiteral("status"), 5}});
        }
        record.remove(QStringLiteral("user_ids"));
        record.insert(QStringLiteral("users"), users);
        list.append(record);
    }
    return list;
}

QJsonArray World::meetingItems(qint64 summaryId) const
{
    QJsonArray list;
    // Newest first, as the server lists them.
    for (auto it = d->meetingItems.crbegin(); it != d->meetingItems.crend(); ++it) {
        // The ids come from a rising counter, so walking the map backwards gives the latest items
        // first without sorting.
        if (integer(it->second, "summary_id") == summaryId)
            list.append(it->second);
    }
    return list;
}

QJsonArray World::quickPhrases(qint64 account) const
{
    QJsonArray list;
    const auto it = d->phrases.find(account);
    if (it == d->phrases.end())
        return list;
    QList<QJsonObject> live;
    // Only phrases with status 1 are shown. Setting another status through updateQuickPhrase hides
    // a phrase, while its record stays in the list.
    for (const QJsonObject &p : it->second) {
        if (integer(p, "status") == 1)
            live << p;
    }
    // Higher "sort_time" first; phrases with the same value keep the order in which they were
    // added. The values are compared as doubles because a client may set a fraction, which
    // integer() would read as 0.
    std::stable_sort(live.begin(), live.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("sort_time")).toDouble() > b.value(QLatin1String("sort_time")).toDouble();
    });
    for (const QJsonObject &p : live)
        list.append(p);
    return list;
}

QJsonArray World::customEmoji(qint64 account, qint64 from) const
{
    QJsonArray list;
    const auto it = d->emoji.find(account);
    if (it == d->emoji.end())
        return list;
    for (const QJsonObject &e : it->second) {
        // Strictly later than `from`, like the other incremental lists, so an entry the client
        // already has is not sent twice.
        if (integer(e, "update_time") > from)
            list.append(e);
    }
    return list;
}

QJsonArray World::walletMessages(qint64 account) const
{
    const auto it = d->wallet.find(account);
    return it == d->wallet.end() ? QJsonArray() : listJson(it->second);
}

QJsonArray World::noticeGroups(qint64 account) const
{
    const auto it = d->notices.find(account);
    return it == d->notices.end() ? QJsonArray() : listJson(it->second);
}

int World::unreadWalletOrders(qint64 account) const
{
    int n = 0;
    const auto it = d->wallet.find(account);
    if (it != d->wallet.end()) {
        // Here 1 means unread and 2 read. A message without the field takes the fallback 2 and is
        // not counted.
        for (const QJsonObject &m : it->second)
            n += integer(m, "is_read", 2) == 1 ? 1 : 0;
    }
    return n;
}

// --- changes ----------------------------------------------------------------------------------

qint64 World::stamp()
{
    // Each stamp is larger than the one before, even within a millisecond or after the clock was
    // set back: with the last stamp at 1000 and the clock at 1000 it gives 1001. The lists that
    // compare with `from` need this, because two changes sharing a time could be split by a sync
    // and the second one missed.
    d->lastStamp = std::max(fendal::Clock::nowMs(), d->lastStamp + 1);
    return d->lastStamp;
}

// The time to give a client as its next `from`. It is not below any stamp handed out so far, and
// it is remembered as the last stamp, so a change right afterwards gets a higher one and is found
// by the next sync.
qint64 World::syncTime()
{
    d->lastStamp = std::max(fendal::Clock::nowMs(), d->lastStamp);
    return d->lastStamp;
}

// Tokens order the history and must not repeat. They are microseconds times ten, which leaves room
// for further messages in the same microsecond: after a token ending in 0 the next one ends in 1.
// If the clock falls behind, counting goes on from the last token.
qint64 World::nextToken()
{
    d->lastToken = std::max(d->lastToken + 1, fendal::Clock::nowMicros() * 10);
    return d->lastToken;
}

// Builds a message from the sender's current profile. "s", "p" and "_p" stay null on purpose:
// prepareMessage fills the first two and storeMessage the token, so the result has no place in the
// history yet.
QJsonObject World::newMessage(const QString &channel, qint64 sender, int type) const
{
    const auto u = d->users.find(sender);
    QJsonObject m{{QStringLiteral("c"), channel},
                  {QStringLiteral("txt"), QJsonValue::Null},
                  {QStringLiteral("v"), 1},
                  {QStringLiteral("t"), type},
                  {QStringLiteral("s"), QJsonValue::Null},
                  {QStringLiteral("p"), QJsonValue::Null},
                  {QStringLiteral("_p"), QJsonValue::Null},
                  {QStringLiteral("uid"), sender},
                  {QStringLiteral("st"), 1}};
    if (u != d->users.end()) {
        m.insert(QStringLiteral("uuid"), text(u->second, "user_uuid"));
        m.insert(QStringLiteral("unn"), text(u->second, "nick_name"));
        m.insert(QStringLiteral("avt"), text(u->second, "avatar"));
    } else {
        // An id without a user record, as in the messages announceChildren sends from 0, speaks as
        // "system" with an empty name and without a picture field.
        m.insert(QStringLiteral("uuid"), QStringLiteral("system"));
        m.insert(QStringLiteral("unn"), QString());
    }
    return m;
}

// The body of a signal. It carries no token and no sequence number, and the channel it belongs to
// is given by the Announcement around it.
QJsonObject World::notice(const QString &channel, qint64 sender, int type, const QString &t) const
{
    Q_UNUSED(channel);
    return {{QStringLiteral("t"), type},
            {QStringLiteral("txt"), t},
            {QStringLiteral("uid"), sender},
            {QStringLiteral("uuid"), uuidOf(sender)},
            {QStringLiteral("dv"), QStringLiteral("server")}};
}

// Fills in what the server adds before a message goes out. It can run twice on the same message,
// as storeMessage calls it again: a sequence number or "p" that is already set is kept.
QJsonObject World::prepareMessage(QJsonObject m)
{
    const QString channel = text(m, "c");
    // The number is drawn only when none is there, so a second pass does not leave a gap. With a
    // channel at 41 a text gets 42, while an edit gets null and the channel stays at 41.
    if (World::keptByClient(m) && integer(m, "s") <= 0)
        m.insert(QStringLiteral("s"), ++d->sequences[channel]);
    else if (!World::keptByClient(m))
        m.insert(QStringLiteral("s"), QJsonValue::Null);
    // A message the server wrote has no sending time of its own. It gets one 300 microseconds in
    // the past, in the unit of the tokens, so it lies below a token that nextToken draws
    // afterwards.
    if (!m.value(QLatin1String("p")).isDouble())
        m.insert(QStringLiteral("p"), (fendal::Clock::nowMicros() - 300) * 10);
    return m;
}

// Puts a message into the history and brings the views of the accounts taking part up to date. The
// returned copy carries the token, sequence number and "p", and it is the one to pass on, as the
// argument may lack them.
QJsonObject World::storeMessage(QJsonObject m)
{
    m = prepareMessage(std::move(m));
    const QString channel = text(m, "c");
    qint64 token = integer(m, "_p");
    // A token that came with the message is kept if it is positive and free in this channel. A
    // taken one is replaced, because writing to it would overwrite the older message.
    if (token <= 0 || d->history[channel].count(token))
        token = nextToken();
    // A kept token may lie ahead of the clock. Raising the last token makes nextToken continue
    // above it, so later messages still sort after this one.
    d->lastToken = std::max(d->lastToken, token);
    m.insert(QStringLiteral("_p"), token);
    d->history[channel][token] = m;
    // Every account taking part sees the conversation (again); the own channel is none.
    for (qint64 id : channel.startsWith(QLatin1String("chsf")) ? QList<qint64>() : participants(channel)) {
        // Other users, such as the made-up members of a group, have no client and therefore no
        // view.
        if (!isAccount(id))
            continue;
        QJsonObject &v = d->views[id][channel];
        // The first message an account sees in a channel sets the join time, as a token and not as
        // milliseconds.
        if (!v.contains(QLatin1String("join_time")))
            v.insert(QStringLiteral("join_time"), token);
        // Whoever writes has read the conversation up to his own message, so it does not count as
        // unread for him.
        if (integer(m, "uid") == id && World::keptByClient(m))
            v.insert(QStringLiteral("last_read"), token);
        // The new stamp makes channelStates return the channel on the next sync.
        v.insert(QStringLiteral("update_time"), stamp());
        v.remove(QStringLiteral("hidden"));
    }
    changed();
    return m;
}

// Moves the account's read mark, tells the other accounts of the channel how far it was read, and
// returns the signal of type 10 with the token as its text.
World::Announcements World::markRead(qint64 account, const QString &channel, qint64 token)
{
    QJsonObject &v = d->views[account][channel];
    // The mark only moves forward: with 80 already read, a late report of 50 leaves 80. The view
    // is stamped in both cases.
    if (token > integer(v, "last_read"))
        v.insert(QStringLiteral("last_read"), token);
    v.insert(QStringLiteral("update_time"), stamp());
    for (qint64 id : participants(channel)) {
        if (id == account || !isAccount(id))
            continue;
        QJsonObject &peer = d->views[id][channel];
        // "ch_read" holds the furthest point reached by someone else, so in a group one reader is
        // enough to raise it.
        if (token > integer(peer, "ch_read"))
            peer.insert(QStringLiteral("ch_read"), token);
        peer.insert(QStringLiteral("update_time"), stamp());
    }
    changed();
    return {{Announcement::Kind::signal, channel, account, notice(channel, account, 10, QString::number(token))}};
}

// Deletes an account's own messages; in a group the owner (1) and the managers (3) may delete
// those of others too. Tokens that are not in the history are passed over.
World::Announcements World::removeMessages(qint64 account, const QString &channel, const QList<qint64> &tokens)
{
    const auto group = groupOfChannel(channel);
    const bool moderator = group && QList<int>{1, 3}.contains(memberType(*group, account));
    QStringList removed;
    auto &messages = d->history[channel];
    for (qint64 token : tokens) {
        const auto m = messages.find(token);
        if (m == messages.end())
            continue;
        if (integer(m->second, "uid") != account && !moderator)
            throw WorldRefusal{90001, QStringLiteral("only your own messages can be deleted")};
        // The message stays in its place with status 2, so tokens and sequence numbers have no
        // holes. Code that counts or shows messages has to look at the status.
        m->second.insert(QStringLiteral("st"), 2);
        removed << QString::number(token);
    }
    if (removed.isEmpty())
        return {};
    // The deletion is announced as a system message whose "rt" lists the tokens, for example
    // "101,102". Sub type 9 takes no sequence number and does not make the conversation unread.
    QJsonObject n = newMessage(channel, account, kSystem);
    n.insert(QStringLiteral("sbt"), 9);
    n.insert(QStringLiteral("rt"), removed.join(QLatin1Char(',')));
    n.insert(QStringLiteral("txt"), QString());
    changed();
    return {{Announcement::Kind::message, channel, account, n}};
}

World::Announcements World::pin(qint64 account, const QString &channel, qint64 token, bool pinned)
{
    if (!message(channel, token))
        throw WorldRefusal{90004, QStringLiteral("no such message")};
    QList<QJsonObject> &list = d->pins[channel];
    // There is one entry per message and channel. Pinning again or unpinning replaces it, so the
    // record names the account that acted last.
    auto it = std::find_if(list.begin(), list.end(), [&](const QJsonObject &p) { return integer(p, "_p") == token; });
    // Unpinning writes an entry with "is_deleted" 1 and a new stamp instead of erasing it, because
    // pins() can report only what is still there.
    QJsonObject entry{{QStringLiteral("channel"), channel},
                      {QStringLiteral("_p"), token},
                      {QStringLiteral("user_id"), account},
                      {QStringLiteral("is_deleted"), pinned ? 0 : 1},
                      {QStringLiteral("update_time"), stamp()}};
    if (it == list.end())
        list.append(entry);
    else
        *it = entry;
    changed();
    // Type 13 announces a pin and 14 its removal, both on the conversation's channel, so the other
    // participants hear of it.
    return {{Announcement::Kind::signal, channel, account, notice(channel, account, pinned ? 13 : 14, QString::number(token))}};
}

// Whether a conversation is on top concerns one account, so the signal (11 for on, 12 for off)
// goes to its own channel and carries the conversation's name as text. "top_time" is stamped in
// both directions for tops() to find.
World::Announcements World::setTop(qint64 account, const QString &channel, bool top)
{
    QJsonObject &v = d->views[account][channel];
    v.insert(QStringLiteral("top"), top);
    v.insert(QStringLiteral("top_time"), stamp());
    changed();
    const QString self = selfChannel(account);
    return {{Announcement::Kind::signal, self, account, notice(self, account, top ? 11 : 12, channel)}};
}

// Fetches the relation of one user to another and creates it if needed. Each call stamps it, so it
// is meant for changes and not for reading. The reference stays valid while further relations are
// added, as std::map does not move its entries.
QJsonObject &World::relation(qint64 owner, qint64 other)
{
    QJsonObject &r = d->relations[owner][other];
    const qint64 now = fendal::Clock::nowMs();
    r.insert(QStringLiteral("update_time"), stamp());
    // The creation time is set once and survives a friendship that ends and is taken up again.
    if (!r.contains(QLatin1String("create_time")))
        r.insert(QStringLiteral("create_time"), now);
    return r;
}

// A remark can be given to somebody who is no friend: the relation is created without a
// "friend_type", which reads as 0. The signal of type 17 names the user whose record changed.
World::Announcements World::setRemark(qint64 account, qint64 userId, const QString &remark)
{
    if (!d->users.count(userId))
        throw WorldRefusal{90004, QStringLiteral("no such user")};
    relation(account, userId).insert(QStringLiteral("remark"), remark);
    changed();
    const QString self = selfChannel(account);
    return {{Announcement::Kind::signal, self, account, notice(self, account, 17, QString::number(userId))}};
}

World::Announcements World::setBlocked(qint64 account, qint64 userId, bool blocked)
{
    if (!d->users.count(userId) || userId == account)
        throw WorldRefusal{90004, QStringLiteral("no such user")};
    // The block is noted on both sides: "blacked" with the one who blocks and "blacked_by" with
    // the other. acceptSent looks at "blacked" in the receiver's relation when the other one
    // writes.
    relation(account, userId).insert(QStringLiteral("blacked"), blocked);
    relation(userId, account).insert(QStringLiteral("blacked_by"), blocked);
    changed();
    const QString self = selfChannel(account);
    // Just the blocking account's own channel is told. The other side gets no signal, but its
    // relation was stamped and comes with its next sync.
    return {{Announcement::Kind::signal, self, account, notice(self, account, 17, QString::number(userId))}};
}

World::Announcements World::removeFriend(qint64 account, qint64 userId)
{
    const auto owner = d->relations.find(account);
    if (owner == d->relations.end() || !owner->second.count(userId))
        throw WorldRefusal{90004, QStringLiteral("not a friend")};
    // Both directions are set to 0 and kept. Erasing them would leave friendsOf nothing to report,
    // and clients that synced earlier would go on showing the friend.
    relation(account, userId).insert(QStringLiteral("friend_type"), 0);
    relation(userId, account).insert(QStringLiteral("friend_type"), 0);
    changed();
    const QString theirs = selfChannel(userId);
    const QString mine = selfChannel(account);
    // Two signals go out: type 2 tells the other person who ended the friendship, and type 17
    // makes the account's own devices fetch the changed record.
    return {{Announcement::Kind::signal, theirs, account, notice(theirs, account, 2, QString::number(account))},
            {Announcement::Kind::signal, mine, account, notice(mine, account, 17, QString::number(userId))}};
}

World::Announcements World::requestFriend(qint64 from, qint64 to, const QString &content, const QString &remark)
{
    if (!d->users.count(to) || to == from)
        throw WorldRefusal{90004, QStringLiteral("no such user")};
    // find() is used here because relation() would create and stamp an entry just by asking.
    const auto mine = d->relations.find(from);
    if (mine != d->relations.end() && mine->second.count(to) && integer(mine->second.at(to), "friend_type") == 1)
        throw WorldRefusal{90005, QStringLiteral("already friends")};
    // Requests are kept with the person asked, in the order they arrived; a second one from the
    // same sender is added beside the first. The creation time is in seconds, unlike the
    // milliseconds of relations. "remark" is the sender's name for the other and is used when the
    // request is accepted.
    d->requests[to].append(QJsonObject{{QStringLiteral("id"), ++d->nextId},
                                       {QStringLiteral("from_uid"), from},
                                       {QStringLiteral("status"), 0},
                                       {QStringLiteral("read_status"), 0},
                                       {QStringLiteral("content"), content},
                                       {QStringLiteral("remark"), remark},
                                       {QStringLiteral("create_time"), fendal::Clock::nowMs() / 1000}});
    changed();
    const QString theirs = selfChannel(to);
    return {{Announcement::Kind::signal, theirs, from, notice(theirs, from, 1, content)}};
}

// Accepts (1) or refuses (2) a request. The checks come before the first write, so a refused call
// leaves the request as it was.
World::Announcements World::answerRequest(qint64 account, qint64 requestId, int status, const QString &remark)
{
    QList<QJsonObject> &list = d->requests[account];
    auto it = std::find_if(list.begin(), list.end(), [&](const QJsonObject &r) { return integer(r, "id") == requestId; });
    if (it == list.end())
        throw WorldRefusal{90004, QStringLiteral("no such request")};
    if (integer(*it, "status") != 0)
        throw WorldRefusal{90005, QStringLiteral("the request was answered already")};
    if (status != 1 && status != 2)
        throw WorldRefusal{90003, QStringLiteral("status must be 1 (accept) or 2 (refuse)")};
    it->insert(QStringLiteral("status"), status);
    it->insert(QStringLiteral("read_status"), 1);
    const qint64 from = integer(*it, "from_uid");
    const QString askedRemark = text(*it, "remark");
    // A refusal is recorded and announced to nobody, so no relation comes into being.
    if (status != 1) {
        changed();
        return {};
    }
    // Acceptance makes both directions friends. Each side gets its own remark: the answering
    // account the one given now, the sender the one written into the request.
    QJsonObject &mine = relation(account, from);
    mine.insert(QStringLiteral("friend_type"), 1);
    mine.insert(QStringLiteral("remark"), remark);
    QJsonObject &theirs = relation(from, account);
    theirs.insert(QStringLiteral("friend_type"), 1);
    theirs.insert(QStringLiteral("remark"), askedRemark);
    const QString channel = directChannel(account, from);
    // The first message of the new conversation, sub type 1, has a sequence number. Its storing
    // creates the view of the channel for those of the two that are accounts.
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), 1);
    m.insert(QStringLiteral("txt"), QString());
    changed();
    return {{Announcement::Kind::message, channel, account, m}};
}

// Invents a user and lets him ask for friendship. He gets a user record but no account, so he has
// no view of any conversation.
World::Announcements World::strangerAsks(qint64 account, const QString &content)
{
    static const QStringList names{QStringLiteral("Mira Novak"), QStringLiteral("周晓峰"), QStringLiteral("Лев Орлов"),
                                   QStringLiteral("Võ Thanh Tâm"), QStringLiteral("Jonas Berg"), QStringLiteral("林雨欣")};
    // Everything about the newcomer follows from the id. For 500001 the remainder by six names is
    // 3, so the fourth name is taken; the number becomes 5000017 and "sex" 1 + 1 = 2. The same
    // state therefore gives the same stranger.
    const qint64 id = ++d->nextId;
    d->users[id] = QJsonObject{{QStringLiteral("user_id"), id},
                               {QStringLiteral("user_uuid"), QStringLiteral("uuid-%1").arg(id)},
                               {QStringLiteral("nick_name"), names.at(int(id % names.size()))},
                               {QStringLiteral("random_no"), QString::number(id * 10 + 7)},
                               {QStringLiteral("random_uid"), id + 4000},
                               {QStringLiteral("avatar"), QString()},
                               {QStringLiteral("sex"), int(id % 2) + 1},
                               {QStringLiteral("status"), 1},
                               {QStringLiteral("type"), 1}};
    // The user has to exist by now, since friendRequests reads the sender's profile with at().
    return requestFriend(id, account, content, QString());
}

// Creates a group with the account as owner and announces it with a message of sub type 2. No view
// is made here; storing that message makes one for each member that is an account.
World::Announcements World::createGroup(qint64 account, const QString &name, const QList<qint64> &userIds, qint64 *groupId)
{
    const qint64 id = ++d->nextId;
    // One stamp serves the group and its members, so they all share the same creation time.
    const qint64 now = stamp();
    d->groups[id] = QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), name.left(50)},
                                {QStringLiteral("description"), QString()},
                                {QStringLiteral("type"), 1},
                                {QStringLiteral("pwd_on"), 1},
                                {QStringLiteral("allow_invite"), 1},
                                {QStringLiteral("avatar"), QString()},
                                {QStringLiteral("status"), 1},
                                {QStringLiteral("creator_id"), account},
                                {QStringLiteral("channel"), groupChannel(id)},
                                {QStringLiteral("create_time"), now},
                                {QStringLiteral("update_time"), now},
                                {QStringLiteral("is_voice"), 1},
                                {QStringLiteral("is_timed_manager"), 1},
                                {QStringLiteral("is_timed_member"), 1}};
    auto &members = d->members[id];
    QJsonArray us;
    // The creator comes first and is a member even if the list does not name him. Unknown ids and
    // repetitions are dropped, so [5, 5, 9] for creator 9 gives 9 and 5.
    QList<qint64> all{account};
    for (qint64 uid : userIds) {
        if (d->users.count(uid) && !all.contains(uid))
            all << uid;
    }
    for (qint64 uid : all) {
        members[uid] = QJsonObject{{QStringLiteral("member_type"), uid == account ? 1 : 2},
                                   {QStringLiteral("create_time"), now},
                                   {QStringLiteral("update_time"), now}};
        us.append(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("unn"), nickOf(uid)}});
    }
    // The new id is handed out through the pointer, which may be null when the caller does not
    // need it.
    if (groupId)
        *groupId = id;
    const QString channel = groupChannel(id);
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), 2);
    m.insert(QStringLiteral("txt"), QString());
    // "us" is JSON written into a text field, not a nested array; usText produces the same form
    // for the other group messages.
    m.insert(QStringLiteral("us"), QString::fromUtf8(QJsonDocument(us).toJson(QJsonDocument::Compact)));
    changed();
    return {{Announcement::Kind::message, channel, account, m}};
}

namespace {
// The common entry check of the group changes. Existence is asked first, because isDisbanded says
// false for an unknown group. With `moderator` set, the account must be the owner (1) or a manager
// (3).
void requireGroupRole(const World &w, qint64 groupId, qint64 account, bool moderator)
{
    if (!w.groupExists(groupId))
        throw WorldRefusal{90004, QStringLiteral("no such group")};
    if (w.isDisbanded(groupId))
        throw WorldRefusal{90001, QStringLiteral("the group was disbanded")};
    const int type = w.memberType(groupId, account);
    if (type == 0)
        throw WorldRefusal{90004, QStringLiteral("not a member of the group")};
    if (moderator && type != 1 && type != 3)
        throw WorldRefusal{90001, QStringLiteral("only the owner and the managers may do this")};
}

// Names the affected people in the order given, with their current nicknames. It reads the user
// table and not the members, so it works for people who were just removed.
QString usText(const World &w, const QList<qint64> &ids)
{
    QJsonArray us;
    for (qint64 id : ids)
        us.append(QJsonObject{{QStringLiteral("uid"), id}, {QStringLiteral("unn"), w.nickOf(id)}});
    return QString::fromUtf8(QJsonDocument(us).toJson(QJsonDocument::Compact));
}
} // namespace

World::Announcements World::updateGroup(qint64 account, qint64 groupId, const QJsonObject &changes)
{
    requireGroupRole(*this, groupId, account, true);
    QJsonObject &g = d->groups[groupId];
    Announcements out;
    // Only these fields can be changed. Others in the request, for example "status", are passed
    // over without an error, so the owner and the state of a group cannot be set this way.
    static const QStringList allowed{QStringLiteral("name"), QStringLiteral("avatar"), QStringLiteral("is_voice"),
                                     QStringLiteral("description"), QStringLiteral("is_timed_manager"),
                                     QStringLiteral("is_timed_member")};
    // The types are checked in a loop of their own before anything is written. A request with a
    // valid name and a text for "is_voice" is refused as a whole and leaves the name as it was.
    for (const QString &k : allowed) {
        if (!changes.contains(k))
            continue;
        const QJsonValue v = changes.value(k);
        const bool isText = k == QLatin1String("name") || k == QLatin1String("avatar") || k == QLatin1String("description");
        if (isText ? !v.isString() : !v.isDouble())
            throw WorldRefusal{90003, QStringLiteral("\"%1\" has the wrong type").arg(k)};
    }
    for (const QString &k : allowed) {
        if (!changes.contains(k))
            continue;
        // Names are cut to 50 characters, as in createGroup, and the message below reads the name
        // back from the record so that it announces the shortened form.
        g.insert(k, k == QLatin1String("name") ? QJsonValue(changes.value(k).toString().left(50)) : changes.value(k));
        // A new name is the one change that is shown in the conversation. The others return no
        // announcement and reach clients through the new stamp.
        if (k == QLatin1String("name")) {
            const QString channel = groupChannel(groupId);
            QJsonObject m = newMessage(channel, account, kSystem);
            m.insert(QStringLiteral("sbt"), 7);
            m.insert(QStringLiteral("txt"), g.value(QLatin1String("name")).toString());
            out.append({Announcement::Kind::message, channel, account, m});
        }
    }
    g.insert(QStringLiteral("update_time"), stamp());
    changed();
    return out;
}

World::Announcements World::quitGroup(qint64 account, qint64 groupId)
{
    requireGroupRole(*this, groupId, account, false);
    auto &members = d->members[groupId];
    // The role is read before the member is erased, as it decides whether the group needs a new
    // owner.
    const bool owner = integer(members.at(account), "member_type") == 1;
    members.erase(account);
    if (owner && !members.empty()) {
        // The longest-standing manager, else member, takes the group over.
        auto heir = members.begin();
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (integer(it->second, "member_type") == 3) {
                heir = it;
                break;
            }
        }
        heir->second.insert(QStringLiteral("member_type"), 1);
    }
    QJsonObject &g = d->groups[groupId];
    g.insert(QStringLiteral("update_time"), stamp());
    // The view is marked and kept, so canRead still allows the old messages. The account is no
    // participant by now, so storing the message below does not bring the conversation back for
    // it.
    d->views[account][groupChannel(groupId)].insert(QStringLiteral("hidden"), true);
    const QString channel = groupChannel(groupId);
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), 4);
    m.insert(QStringLiteral("txt"), QString());
    changed();
    return {{Announcement::Kind::message, channel, account, m}};
}

World::Announcements World::addMembers(qint64 account, qint64 groupId, const QList<qint64> &userIds)
{
    // With "allow_invite" at 1 an ordinary member may add people; with another value it takes the
    // owner or a manager.
    requireGroupRole(*this, groupId, account, integer(d->groups.at(groupId), "allow_invite") != 1);
    auto &members = d->members[groupId];
    QList<qint64> added;
    const qint64 now = stamp();
    // Unknown users and present members are passed over, so a manager named again does not fall
    // back to type 2. The message lists those who were really added.
    for (qint64 uid : userIds) {
        if (!d->users.count(uid) || members.count(uid))
            continue;
        members[uid] = QJsonObject{{QStringLiteral("member_type"), 2},
                                   {QStringLiteral("create_time"), now},
                                   {QStringLiteral("update_time"), now}};
        added << uid;
    }
    // If nobody is left the call is refused before the group is stamped, and no message goes out.
    if (added.isEmpty())
        throw WorldRefusal{90005, QStringLiteral("everyone named is a member already")};
    QJsonObject &g = d->groups[groupId];
    g.insert(QStringLiteral("update_time"), stamp());
    const QString channel = groupChannel(groupId);
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), 5);
    m.insert(QStringLiteral("txt"), QString());
    m.insert(QStringLiteral("us"), usText(*this, added));
    changed();
    return {{Announcement::Kind::message, channel, account, m}};
}

World::Announcements World::removeMembers(qint64 account, qint64 groupId, const QList<qint64> &userIds)
{
    requireGroupRole(*this, groupId, account, true);
    auto &members = d->members[groupId];
    QList<qint64> removed;
    for (qint64 uid : userIds) {
        const auto it = members.find(uid);
        // The acting account and the owner are passed over. Leaving has to go through quitGroup,
        // which finds a new owner; removing the owner here would leave the group without one.
        if (it == members.end() || uid == account || integer(it->second, "member_type") == 1)
            continue;
        members.erase(it);
        removed << uid;
    }
    if (removed.isEmpty())
        throw WorldRefusal{90004, QStringLiteral("nobody named can be removed")};
    QJsonObject &g = d->groups[groupId];
    g.insert(QStringLiteral("update_time"), stamp());
    const QString channel = groupChannel(groupId);
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), 6);
    m.insert(QStringLiteral("txt"), QString());
    m.insert(QStringLiteral("us"), usText(*this, removed));
    // The group is told first with one message that names everybody removed.
    Announcements out{{Announcement::Kind::message, channel, account, m}};
    // Each removed member's own devices drop the group.
    for (qint64 uid : removed) {
        // The sender is the removed person, as if he had quit, because sub type 4 is the form in
        // which leaving is announced.
        QJsonObject gone = newMessage(channel, uid, kSystem);
        gone.insert(QStringLiteral("sbt"), 4);
        gone.insert(QStringLiteral("txt"), QString());
        out.append({Announcement::Kind::message, channel, uid, gone});
    }
    changed();
    return out;
}

World::Announcements World::setManagers(qint64 account, qint64 groupId, const QList<qint64> &userIds, bool managers)
{
    // The general check runs first, so an unknown or disbanded group is reported as such; then the
    // role is narrowed to the owner alone, since the check itself would let managers pass.
    requireGroupRole(*this, groupId, account, false);
    if (memberType(groupId, account) != 1)
        throw WorldRefusal{90001, QStringLiteral("only the owner may change the managers")};
    auto &members = d->members[groupId];
    QList<qint64> changedIds;
    for (qint64 uid : userIds) {
        const auto it = members.find(uid);
        // People outside the group are passed over, and so is the owner, whose type 1 must not
        // become 2 or 3.
        if (it == members.end() || integer(it->second, "member_type") == 1)
            continue;
        it->second.insert(QStringLiteral("member_type"), managers ? 3 : 2);
        // The member's own stamp changes along with the group's, so groupsOf sends the group to
        // that member on the next sync.
        it->second.insert(QStringLiteral("update_time"), stamp());
        changedIds << uid;
    }
    if (changedIds.isEmpty())
        throw WorldRefusal{90004, QStringLiteral("nobody named is a member")};
    QJsonObject &g = d->groups[groupId];
    g.insert(QStringLiteral("update_time"), stamp());
    const QString channel = groupChannel(groupId);
    QJsonObject m = newMessage(channel, account, kSystem);
    m.insert(QStringLiteral("sbt"), managers ? 13 : 14);
    m.insert(QStringLiteral("txt"), QString());
    m.insert(QStringLiteral("us"), usText(*this, changedIds));
    changed();
    return {{Announcement::Kind::message, channel, account, m}};
}

World::Announcements World::updateProfile(qint64 account, const QJsonObject &changes)
{
    QJsonObject &u = d->users[account];
    if (changes.contains(QLatin1String("nickname"))) {
        // Blanks around the name go first, so a name of blanks alone counts as empty and is
        // refused. What remains is cut to 64 characters.
        const QString nick = changes.value(QLatin1String("nickname")).toString().trimmed();
        if (nick.isEmpty())
            throw WorldRefusal{90003, QStringLiteral("a nickname may not be empty")};
        u.insert(QStringLiteral("nick_name"), nick.left(64));
    }
    if (changes.contains(QLatin1String("random_no"))) {
        const QString number = changes.value(QLatin1String("random_no")).toString();
        // A number that belongs to another user is refused, while sending one's own unchanged
        // number is accepted.
        if (const auto other = userIdOfRandomNo(number); other && *other != account)
            throw WorldRefusal{90005, QStringLiteral("the account number is taken")};
        u.insert(QStringLiteral("random_no"), number);
    }
    if (changes.contains(QLatin1String("avatar")))
        u.insert(QStringLiteral("avatar"), changes.value(QLatin1String("avatar")).toString());
    changed();
    const QString self = selfChannel(account);
    // The own devices are told to fetch the profile again. Friends get no signal here.
    return {{Announcement::Kind::signal, self, account, notice(self, account, 17, QString::number(account))}};
}

// Enters the room of a channel, opens it if needed and returns its id.
qint64 World::joinRoom(qint64 account, const QString &channel)
{
    QJsonObject &room = d->rooms[channel];
    // The id is given once per channel and stays after the room has emptied. Meeting records refer
    // to it, so a new id would cut them off from their channel.
    if (!room.contains(QLatin1String("room_id")))
        room.insert(QStringLiteral("room_id"), ++d->nextId);
    QJsonArray users = room.value(QLatin1String("users")).toArray();
    bool present = false;
    for (qsizetype i = 0; i < users.size(); ++i) {
        QJsonObject e = users[i].toObject();
        // Somebody already listed gets status 5 instead of a second entry. That is also how a
        // called person, listed with status 1 by ring(), becomes present.
        if (integer(e, "user_id") == account) {
            e.insert(QStringLiteral("status"), 5);
            users[i] = e;
            present = true;
        }
    }
    // A newcomer starts with an open microphone (2) and without sharing (0).
    if (!present)
        users.append(QJsonObject{{QStringLiteral("user_id"), account},
                                 {QStringLiteral("status"), 5},
                                 {QStringLiteral("voice_status"), 2},
                                 {QStringLiteral("share_status"), 0}});
    room.insert(QStringLiteral("users"), users);
    changed();
    return integer(room, "room_id");
}

void World::leaveRoom(qint64 account, const QString &channel)
{
    const auto it = d->rooms.find(channel);
    if (it == d->rooms.end())
        return;
    QJsonArray users;
    for (const QJsonValue &v : it->second.value(QLatin1String("users")).toArray()) {
        if (integer(v.toObject(), "user_id") != account)
            users.append(v);
    }
    // With one person left nobody is talking: the room closes, its id stays for its records.
    if (users.size() <= 1)
        users = {};
    // Entries that are still ringing count in the size as well. When two people are listed, the
    // list is emptied as soon as one of them leaves, so a declined call ends for the caller too.
    it->second.insert(QStringLiteral("users"), users);
    changed();
}

void World::setMicrophone(qint64 account, const QString &channel, bool open)
{
    const auto it = d->rooms.find(channel);
    if (it == d->rooms.end())
        throw WorldRefusal{90004, QStringLiteral("no room on this channel")};
    QJsonArray users = it->second.value(QLatin1String("users")).toArray();
    for (qsizetype i = 0; i < users.size(); ++i) {
        QJsonObject e = users[i].toObject();
        if (integer(e, "user_id") == account) {
            // 2 means open and 1 closed, the same values that ring() and joinRoom write. An
            // account that is not in the room changes no entry.
            e.insert(QStringLiteral("voice_status"), open ? 2 : 1);
            users[i] = e;
        }
    }
    it->second.insert(QStringLiteral("users"), users);
    changed();
}

// Starts a call between two people: it fills the room of their direct channel and returns the
// invitation as a message. The room is set up first, so its id exists when the invitation goes
// out.
World::Announcements World::ring(qint64 caller, qint64 callee)
{
    const QString channel = directChannel(caller, callee);
    QJsonObject &room = d->rooms[channel];
    if (!room.contains(QLatin1String("room_id")))
        room.insert(QStringLiteral("room_id"), ++d->nextId);
    // The list is replaced and not extended, so entries of an earlier call do not stay. The caller
    // is present (5) with an open microphone, and the one called is ringing (1) with a closed one.
    room.insert(QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("user_id"), caller},
                                                                {QStringLiteral("status"), 5},
                                                                {QStringLiteral("voice_status"), 2},
                                                                {QStringLiteral("share_status"), 0}},
                                                    QJsonObject{{QStringLiteral("user_id"), callee},
                                                                {QStringLiteral("status"), 1},
                                                                {QStringLiteral("voice_status"), 1},
                                                                {QStringLiteral("share_status"), 0}}});
    QJsonObject m = newMessage(channel, caller, kVoiceCall);
    m.insert(QStringLiteral("sbt"), 1);
    m.insert(QStringLiteral("txt"), channel);
    // The details of the invitation are JSON inside a text field. They repeat the channel and the
    // caller, next to the message's own fields.
    m.insert(QStringLiteral("ei"), QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("messageType"), QStringLiteral("invite")},
                                                                             {QStringLiteral("engineChannel"), channel},
                                                                             {QStringLiteral("isGroup"), false},
                                                                             {QStringLiteral("groupId"), 0},
                                                                             {QStringLiteral("groupName"), QString()},
                                                                             {QStringLiteral("userId"), caller},
                                                                             {QStringLiteral("device_type"), 1}})
                                                         .toJson(QJsonDocument::Compact)));
    changed();
    return {{Announcement::Kind::message, channel, caller, m}};
}

QJsonObject World::createMeetingRecord(qint64 account, qint64 roomId, const QString &title)
{
    const qint64 id = ++d->nextId;
    // Meeting records and their items keep seconds, while most other records here keep
    // milliseconds; the two must not be compared directly.
    const qint64 now = fendal::Clock::nowMs() / 1000;
    d->meetings[id] = QJsonObject{{QStringLiteral("summary_id"), id},
                                  {QStringLiteral("room_id"), roomId},
                                  {QStringLiteral("title"), title},
                                  {QStringLiteral("creator_id"), account},
                                  {QStringLiteral("create_time"), now},
                                  {QStringLiteral("update_time"), now},
                                  {QStringLiteral("user_ids"), QJsonArray{account}}};
    changed();
    // The list is ordered from the newest, and the record just made has the highest id, so the
    // first entry is the new one. Reading it back gives the same form as the list, with "users" in
    // place of "user_ids".
    return meetingRecords(account, roomId).first().toObject();
}

bool World::updateMeetingRecord(qint64 summaryId, const QString &title)
{
    const auto it = d->meetings.find(summaryId);
    if (it == d->meetings.end())
        return false;
    it->second.insert(QStringLiteral("title"), title);
    it->second.insert(QStringLiteral("update_time"), fendal::Clock::nowMs() / 1000);
    changed();
    return true;
}

bool World::deleteMeetingRecord(qint64 summaryId)
{
    if (!d->meetings.erase(summaryId))
        return false;
    // The items belong to the record and go with it; otherwise they would stay in the state with
    // nothing to reach them by. erase() returns the next position, so the loop steps forward
    // itself only when it keeps an item.
    for (auto it = d->meetingItems.begin(); it != d->meetingItems.end();) {
        if (integer(it->second, "summary_id") == summaryId)
            it = d->meetingItems.erase(it);
        else
            ++it;
    }
    changed();
    return true;
}

QJsonObject World::createMeetingItem(qint64 account, qint64 summaryId, const QString &content)
{
    // An item needs an existing record, since meetingOfItem and meetingNotice later find the room
    // through it.
    if (!d->meetings.count(summaryId))
        throw WorldRefusal{90004, QStringLiteral("no such meeting record")};
    const qint64 id = ++d->nextId;
    const qint64 now = fendal::Clock::nowMs() / 1000;
    const QJsonObject item{{QStringLiteral("item_id"), id},
                           {QStringLiteral("summary_id"), summaryId},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("creator_id"), account},
                           {QStringLiteral("creator_name"), nickOf(account)},
                           {QStringLiteral("operator_id"), account},
                           {QStringLiteral("create_time"), now},
                           {QStringLiteral("update_time"), now}};
    d->meetingItems[id] = item;
    changed();
    return item;
}

bool World::updateMeetingItem(qint64 itemId, const QString &content)
{
    const auto it = d->meetingItems.find(itemId);
    if (it == d->meetingItems.end())
        return false;
    it->second.insert(QStringLiteral("content"), content);
    it->second.insert(QStringLiteral("update_time"), fendal::Clock::nowMs() / 1000);
    changed();
    return true;
}

bool World::deleteMeetingItem(qint64 itemId)
{
    const bool erased = d->meetingItems.erase(itemId) > 0;
    if (erased)
        changed();
    return erased;
}

// Gives 0 for an unknown item. Once an item is deleted its record can no longer be found this way,
// so a caller that needs it asks before deleting.
qint64 World::meetingOfItem(qint64 itemId) const
{
    const auto it = d->meetingItems.find(itemId);
    return it == d->meetingItems.end() ? 0 : integer(it->second, "summary_id");
}

// Builds the message that tells a channel about a change to a meeting record. It returns the
// announcement and changes nothing.
World::Announcements World::meetingNotice(qint64 account, int subType, qint64 summaryId, const QJsonObject &record) const
{
    // The record must still be there, as the room is read from it. For a deletion the notice has
    // to be made before deleteMeetingRecord, or it comes out empty.
    const auto meeting = d->meetings.find(summaryId);
    if (meeting == d->meetings.end())
        return {};
    const qint64 roomId = integer(meeting->second, "room_id");
    QJsonObject extra = record;
    extra.remove(QStringLiteral("user_ids"));
    // Rooms are kept by channel, so the one with this id is searched for and the first match gives
    // the channel. Without a match nothing is announced.
    for (const auto &[channel, room] : d->rooms) {
        if (integer(room, "room_id") != roomId)
            continue;
        QJsonObject m = newMessage(channel, account, kVoiceCall);
        m.insert(QStringLiteral("sbt"), subType);
        m.insert(QStringLiteral("txt"), channel);
        m.insert(QStringLiteral("ei"), QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
        return {{Announcement::Kind::message, channel, account, m}};
    }
    return {};
}

void World::addQuickPhrase(qint64 account, const QString &t)
{
    const qint64 now = fendal::Clock::nowMs();
    // The text is kept under "often_messsage" with three s, and updateQuickPhrase writes to the
    // same key. Both places and saved states must agree on it. The sort time is the current one,
    // so a new phrase comes out on top as long as no other has a higher value.
    d->phrases[account].append(QJsonObject{{QStringLiteral("id"), ++d->nextId},
                                           {QStringLiteral("user_id"), account},
                                           {QStringLiteral("often_messsage"), t},
                                           {QStringLiteral("msg_type"), 1},
                                           {QStringLiteral("status"), 1},
                                           {QStringLiteral("sort_time"), double(now)},
                                           {QStringLiteral("msg_keyboard"), QString()},
                                           {QStringLiteral("create_time"), isoTime(now)},
                                           {QStringLiteral("update_time"), isoTime(now)}});
    changed();
}

bool World::updateQuickPhrase(qint64 account, qint64 id, const QJsonObject &changes)
{
    for (QJsonObject &p : d->phrases[account]) {
        if (integer(p, "id") != id)
            continue;
        // The request uses "often_message" with two s, the record three; the name is translated
        // here. Fields missing in the request keep their value.
        if (changes.contains(QLatin1String("often_message")))
            p.insert(QStringLiteral("often_messsage"), changes.value(QLatin1String("often_message")).toString());
        if (changes.contains(QLatin1String("msg_keyboard")))
            p.insert(QStringLiteral("msg_keyboard"), changes.value(QLatin1String("msg_keyboard")).toString());
        // Stored as a double, so a phrase can take a place between two others: 1.5 sorts between 1
        // and 2.
        if (changes.contains(QLatin1String("sort_time")))
            p.insert(QStringLiteral("sort_time"), changes.value(QLatin1String("sort_time")).toDouble());
        // Another status than 1 takes the phrase out of quickPhrases, and setting 1 brings it
        // back.
        if (changes.contains(QLatin1String("status")))
            p.insert(QStringLiteral("status"), changes.value(QLatin1String("status")).toInteger());
        p.insert(QStringLiteral("update_time"), isoTime(fendal::Clock::nowMs()));
        changed();
        return true;
    }
    return false;
}

QJsonObject World::addCustomEmoji(qint64 account, const QString &url, const QString &thumbUrl, qint64 width, qint64 height)
{
    const qint64 now = fendal::Clock::nowMs();
    // "update_time" comes from stamp(), because customEmoji compares it with the client's last
    // sync; the creation time is the plain clock.
    const QJsonObject e{{QStringLiteral("id"), ++d->nextId},
                        {QStringLiteral("user_id"), account},
                        {QStringLiteral("url"), url},
                        {QStringLiteral("thumb_url"), thumbUrl},
                        {QStringLiteral("status"), 1},
                        {QStringLiteral("create_time"), now},
                        {QStringLiteral("update_time"), stamp()},
                        {QStringLiteral("width"), width},
                        {QStringLiteral("height"), height}};
    d->emoji[account].append(e);
    changed();
    return e;
}

// Plays the part of the echo user: marks the message as read, then answers it, calls back or sends
// a stranger, depending on the text. The message must carry its token already, since the read mark
// is taken from it.
World::Announcements World::echoAnswer(qint64 account, const QJsonObject &message)
{
    const QString channel = directChannel(account, echoUserId);
    Announcements out{{Announcement::Kind::signal, channel, echoUserId,
                       notice(channel, echoUserId, 10, QString::number(integer(message, "_p")))}};
    // Echo has read it.
    QJsonObject &peer = d->views[account][channel];
    // Does for the echo user what markRead does for an account. His reading is entered directly in
    // the account's view, and the mark moves only forward.
    if (integer(message, "_p") > integer(peer, "ch_read"))
        peer.insert(QStringLiteral("ch_read"), integer(message, "_p"));
    const QString said = text(message, "txt").trimmed();
    QJsonObject answer = newMessage(channel, echoUserId, kText);
    // The complete text must equal the word, apart from case and surrounding blanks; a sentence
    // that contains it is simply echoed.
    if (said.compare(callWord, Qt::CaseInsensitive) == 0) {
        answer.insert(QStringLiteral("txt"), QStringLiteral("Calling you now…"));
        out.append({Announcement::Kind::message, channel, echoUserId, answer});
        // The call follows the text in the list, so whoever sends the announcements in order
        // delivers the words before the ringing.
        out.append(ring(echoUserId, account));
    } else if (said.compare(requestWord, Qt::CaseInsensitive) == 0) {
        answer.insert(QStringLiteral("txt"), QStringLiteral("Someone new wants to be your friend."));
        out.append({Announcement::Kind::message, channel, echoUserId, answer});
        out.append(strangerAsks(account, QStringLiteral("Echo told me about you. Shall we be friends?")));
    } else {
        // An empty text, as a picture may have, is answered with an ellipsis. Otherwise up to 2000
        // characters are repeated, which with "Echo: " makes at most 2006.
        answer.insert(QStringLiteral("txt"), said.isEmpty() ? QStringLiteral("…") : QStringLiteral("Echo: ") + said.left(2000));
        out.append({Announcement::Kind::message, channel, echoUserId, answer});
    }
    changed();
    return out;
}

World::Announcements World::groupChatter()
{
    static const QStringList lines{
        QStringLiteral("Anyone up for the ridge trail on Saturday?"), QStringLiteral("天气预报说周末是晴天 ☀️"),
        QStringLiteral("I can bring the thermos and the map."), QStringLiteral("Кто возьмёт аптечку?"),
        QStringLiteral("Mình sẽ đến muộn 10 phút nhé"), QStringLiteral("Meeting point: the north gate at 7:30."),
        QStringLiteral("Photos from last time are in the album 📷"), QStringLiteral("记得带雨衣，山上可能下雨"),
    };
    const QString channel = groupChannel(hikersGroupId);
    const auto members = d->members.find(hikersGroupId);
    if (members == d->members.end())
        return {};
    QList<qint64> speakers;
    // Only members without an account speak, so no message appears in the name of somebody who
    // uses a client.
    for (const auto &[id, m] : members->second) {
        if (!isAccount(id))
            speakers << id;
    }
    if (speakers.isEmpty())
        return {};
    const qint64 n = d->lastToken / 10000 + qint64(d->history[channel].size());
    QJsonObject m = newMessage(channel, speakers.at(int(n % speakers.size())), kText);
    m.insert(QStringLiteral("txt"), lines.at(int(n % lines.size())));
    return {{Announcement::Kind::message, channel, integer(m, "uid"), m}};
}

// Tells an account about its child accounts, with one system message per child on its own channel.
// The sender is 0 and the text is the child's id. Sub type 18 gets no sequence number.
World::Announcements World::announceChildren(qint64 account)
{
    Announcements out;
    const QString self = selfChannel(account);
    for (const auto &[id, a] : d->accounts) {
        if (integer(a, "parent") != account)
            continue;
        QJsonObject m = newMessage(self, 0, kSystem);
        m.insert(QStringLiteral("sbt"), 18);
        m.insert(QStringLiteral("txt"), QString::number(id));
        out.append({Announcement::Kind::message, self, 0, m});
    }
    return out;
}

// Checks and completes a message a client wants to send, without storing it. With *repeated set,
// the answer is the copy stored earlier and must not be stored again; otherwise the message goes
// on to storeMessage. `repeated` must not be null, as it is written without a test.
QJsonObject World::acceptSent(qint64 account, const QString &channel, QJsonObject m, bool *repeated)
{
    // Kinds the server writes itself, which change what every member's client keeps: a client
    // that posts one is refused, as the real server does (edits have their own endpoint).
    const qint64 kind = integer(m, "t");
    if (kind == kSystem || kind == kEdit || kind == kVoiceCall)
        throw WorldRefusal{90003, QStringLiteral("request_param_error: a client cannot send messages of kind %1").arg(kind)};
    // Being able to read is not enough to write: somebody who left a group still passes canRead
    // but is no participant.
    if (!participants(channel).contains(account))
        throw WorldRefusal{90004, QStringLiteral("not a member of this conversation")};
    // A disbanded group keeps its members in the table, so the test above lets them through and
    // the state has to be asked as well.
    if (const auto group = groupOfChannel(channel); group && isDisbanded(*group))
        throw WorldRefusal{90001, QStringLiteral("the group was disbanded")};
    // The other person of a direct conversation, or empty for the rest. Groups are excluded by
    // their letter, because a group of two also has two participants and a block between them must
    // not silence it there.
    const QString channelPeer = [&] {
        const QList<qint64> people = participants(channel);
        return people.size() == 2 && !channel.startsWith(QLatin1Char('g'))
            ? QString::number(people[0] == account ? people[1] : people[0])
            : QString();
    }();
    if (!channelPeer.isEmpty()) {
        // The block is looked up with the receiver: it is his relation to the sender that counts.
        // A sender who has blocked the receiver can still write.
        const auto theirs = d->relations.find(channelPeer.toLongLong());
        if (theirs != d->relations.end() && theirs->second.count(account)
            && theirs->second.at(account).value(QLatin1String("blacked")).toBool())
            throw WorldRefusal{90001, QStringLiteral("you have been blocked")};
    }
    m = fromSender(account, channel, std::move(m));
    const QJsonObject &u = d->users.at(account);
    // A client that got no answer sends the same message again with the same "p". Sender, channel
    // and "p" together recognise it, so the second attempt gets the stored copy with its token and
    // the history holds the message once. The sender's fields are already replaced here, and "p"
    // is the client's own.
    const QString sentKey = QStringLiteral("%1|%2|%3").arg(text(u, "user_uuid"), channel).arg(integer(m, "p"));
    const auto known = d->sent.find(sentKey);
    *repeated = known != d->sent.end();
    if (*repeated)
        return known->second;
    // A token sent by the client is thrown away; storeMessage sees 0 and draws a new one.
    m.insert(QStringLiteral("_p"), QJsonValue::Null);
    return m;
}

QJsonObject World::fromSender(qint64 account, const QString &channel, QJsonObject m) const
{
    // The server knows who sends: the sender's own fields are never taken from the message.
    const QJsonObject &u = d->users.at(account);
    // The channel is set from the argument as well, so a message cannot name another conversation
    // than the one that was checked.
    m.insert(QStringLiteral("c"), channel);
    m.insert(QStringLiteral("uid"), account);
    m.insert(QStringLiteral("uuid"), text(u, "user_uuid"));
    m.insert(QStringLiteral("unn"), text(u, "nick_name"));
    m.insert(QStringLiteral("avt"), text(u, "avatar"));
    m.insert(QStringLiteral("st"), 1);
    m.insert(QStringLiteral("v"), 1);
    return m;
}

// Changes a stored message in place, so its token, its sequence number and its position stay. An
// unknown target gives nothing, and somebody else's message is refused, even to a group's owner.
std::optional<QJsonObject> World::applyEdit(qint64 account, const QString &channel, qint64 target, const QJsonObject &edit)
{
    auto &messages = d->history[channel];
    const auto it = messages.find(target);
    if (it == messages.end())
        return std::nullopt;
    if (integer(it->second, "uid") != account)
        throw WorldRefusal{90001, QStringLiteral("only your own messages can be edited")};
    QJsonObject &m = it->second;
    // The edit's own "t" may say that it is an edit, so the kind of content is taken from "sbt"
    // and from "t" only when that is 0 or missing.
    const qint64 contentType = integer(edit, "sbt") ? integer(edit, "sbt") : integer(edit, "t");
    static const QStringList media{QStringLiteral("txt"), QStringLiteral("url"), QStringLiteral("fn"), QStringLiteral("fs")};
    // For these kinds the text and the file's address, name and size are replaced together. A
    // field missing in the edit is undefined, and inserting that into a QJsonObject removes the
    // key, so nothing of the old file remains.
    if (QList<qint64>{2, 3, 4, 11}.contains(contentType)) {
        for (const QString &k : media)
            m.insert(k, edit.value(k));
    } else {
        m.insert(QStringLiteral("txt"), edit.value(QLatin1String("txt")));
        if (contentType == 6)
            m.insert(QStringLiteral("uids"), edit.value(QLatin1String("uids")));
        // A message that becomes plain text loses the file fields; mid(1) skips "txt", which was
        // set just above. Kinds 6 and 16 keep what they have.
        if (contentType != 6 && contentType != 16) {
            for (const QString &k : media.mid(1))
                m.remove(k);
        }
    }
    m.insert(QStringLiteral("us"), edit.value(QLatin1String("us")));
    // A kind that is not listed becomes 1, plain text. An edit with "t" 9 and no "sbt" therefore
    // leaves a text and not a stored edit.
    m.insert(QStringLiteral("t"), QList<qint64>{2, 3, 4, 11, 6, 16}.contains(contentType) ? contentType : 1);
    m.insert(QStringLiteral("ise"), 1);
    // Other entries in "ei" are kept. An empty or unreadable text parses to an empty object, and
    // the edit time then becomes its only entry. That time is the token of the edit, which must be
    // set before this call.
    QJsonObject extra = QJsonDocument::fromJson(text(m, "ei").toUtf8()).object();
    extra.insert(QStringLiteral("editTime"), integer(edit, "_p"));
    m.insert(QStringLiteral("ei"), QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
    changed();
    return m;
}

// Remembers a stored message as the answer to a repeated send. The key must be built exactly as in
// acceptSent. The copy has to be the one storeMessage returned, because the version before it has
// no token to answer with.
void World::recordSent(const QJsonObject &copy)
{
    const QString sentKey = QStringLiteral("%1|%2|%3").arg(text(copy, "uuid"), text(copy, "c")).arg(integer(copy, "p"));
    d->sent[sentKey] = copy;
}

} // namespace testkit
