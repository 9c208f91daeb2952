/*
 * Maps the four row types of the common store to SQLite and to JSON maps. Each type pairs a
 * hand-written key with a property list, and its schema, read and bindAll walk them in the same
 * order: key first, then the list, then a trailing column where there is one. Values are found by
 * position, so a change to that order must be made in all three. Participants of a record have
 * rows of their own and are tied to it through a link table.
 */
#include "database/db_common.h"

namespace fendal {

using namespace rowfields;

// ---- DBPinMessage ----

const StoreTable &DBPinMessage::schema()
{
    // The lambda runs on the first call and the static keeps its result, so later calls, from
    // other threads too, get the same table and the reference stays valid.
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBPinMessage");
        t.primaryKey = QStringLiteral("id");
        // The key column must come before appendColumns, because read takes it from the first
        // position and bindAll binds it there.
        t.columns << StoreColumn{QStringLiteral("id"), true, true};
        appendColumns<DBPinMessage>(t);
        // A channel's pins, and one pin by (channel, server token).
        t.indexes = {{QStringLiteral("DBPinMessage_channel_pubTimeServer"), QStringLiteral("(channel, pubTimeServer)")}};
        return t;
    }();
    return table;
}

const QString &DBPinMessage::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DBPinMessage DBPinMessage::read(const sqlite::Statement &st, int first)
{
    DBPinMessage row;
    // Columns count from 0: with first 0 the id is column 0 and the six listed properties are
    // columns 1 to 6. A larger first lets the row sit behind other columns of a wider result.
    int column = first;
    row.id = st.columnText(column++);
    readProperties(st, column, row);
    return row;
}

void DBPinMessage::bindAll(sqlite::Statement &st, int first) const
{
    // Parameters count from 1 in SQLite, unlike columns: by default the id is 1 and the properties
    // are 2 to 7.
    int index = first;
    st.bind(index++, id);
    bindProperties(st, index, *this);
}

QJsonObject DBPinMessage::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    propertiesToJson(o, *this);
    return o;
}

DBPinMessage DBPinMessage::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DBPinMessage";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DBPinMessage row;
    row.id = requiredText(o, "id", kClass);
    propertiesFromJson(o, row, kClass);
    return row;
}

// ---- DBVoiceRoomUser ----

const StoreTable &DBVoiceRoomUser::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBVoiceRoomUser");
        t.primaryKey = QStringLiteral("userId");
        t.columns << StoreColumn{QStringLiteral("userId"), false, true};
        appendColumns<DBVoiceRoomUser>(t);
        // Added after the list, so it is the tenth column; read and bindAll handle it last for the
        // same reason.
        t.columns << StoreColumn{QStringLiteral("isGroupMember"), false, true};
        return t;
    }();
    return table;
}

const QString &DBVoiceRoomUser::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DBVoiceRoomUser DBVoiceRoomUser::read(const sqlite::Statement &st, int first)
{
    DBVoiceRoomUser row;
    int column = first;
    row.userId = st.columnInt64(column++);
    readProperties(st, column, row);
    // Relies on readProperties having moved column past the eight listed properties: with first 0
    // this reads column 9.
    row.isGroupMember = st.columnBool(column++);
    return row;
}

void DBVoiceRoomUser::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, userId);
    bindProperties(st, index, *this);
    st.bind(index++, isGroupMember);
}

QJsonObject DBVoiceRoomUser::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), userId);
    propertiesToJson(o, *this);
    o.insert(QStringLiteral("isGroupMember"), isGroupMember);
    return o;
}

DBVoiceRoomUser DBVoiceRoomUser::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DBVoiceRoomUser";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DBVoiceRoomUser row;
    row.userId = requiredInt(o, "userId", kClass);
    propertiesFromJson(o, row, kClass);
    // Read into an optional first, so that a map without the key gives false instead of being
    // rejected.
    dbrow::Bool member;
    fromJsonValue(o.value(QLatin1String("isGroupMember")), member, kClass);
    row.isGroupMember = member.value_or(false);
    return row;
}

// ---- DBMeetingRecord ----

const StoreTable &DBMeetingRecord::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBMeetingRecord");
        t.primaryKey = QStringLiteral("summaryId");
        t.columns << StoreColumn{QStringLiteral("summaryId"), false, true};
        appendColumns<DBMeetingRecord>(t);
        t.indexes = {{QStringLiteral("DBMeetingRecord_createTime"), QStringLiteral("(createTime)")}};
        return t;
    }();
    return table;
}

const StoreTable &DBMeetingRecord::userLinkSchema()
{
    static const StoreTable table = [] {
        StoreTable t;
        // One link row per participant of a record: position holds the place in the list and
        // userId names the participant's own row. No primary key is set, unlike in the row tables.
        t.name = QStringLiteral("DBMeetingRecord_userList");
        t.columns << StoreColumn{QStringLiteral("summaryId"), false, true} << StoreColumn{QStringLiteral("position"), false, true}
                  << StoreColumn{QStringLiteral("userId"), false, true};
        // Serves finding one record's links and walking them in list order.
        t.indexes = {{QStringLiteral("DBMeetingRecord_userList_list"), QStringLiteral("(summaryId, position)")}};
        return t;
    }();
    return table;
}

const QString &DBMeetingRecord::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DBMeetingRecord DBMeetingRecord::read(const sqlite::Statement &st, int first)
{
    DBMeetingRecord row;
    int column = first;
    row.summaryId = st.columnInt64(column++);
    readProperties(st, column, row);
    return row;
}

// Binds the record's own seven values and leaves userList out, so this alone does not store the
// participants.
void DBMeetingRecord::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, summaryId);
    bindProperties(st, index, *this);
}

QJsonObject DBMeetingRecord::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("summaryId"), summaryId);
    propertiesToJson(o, *this);
    // The map embeds whole participants, while the link table holds their ids alone. The key is
    // written even for an empty list, as [].
    QJsonArray users;
    for (const DBVoiceRoomUser &u : userList)
        users.append(u.toEJson());
    o.insert(QStringLiteral("userList"), users);
    return o;
}

DBMeetingRecord DBMeetingRecord::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DBMeetingRecord";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DBMeetingRecord row;
    row.summaryId = requiredInt(o, "summaryId", kClass);
    propertiesFromJson(o, row, kClass);
    const QJsonValue users = o.value(QLatin1String("userList"));
    // An array is decoded in order, and one participant map without userId rejects the whole
    // record. An absent value leaves the list empty; anything else, such as a number, is invalid.
    if (users.isArray()) {
        for (const QJsonValue &u : users.toArray())
            row.userList << DBVoiceRoomUser::fromEJson(u);
    } else if (!isAbsent(users)) {
        invalid(kClass);
    }
    return row;
}

// ---- DBMeetingRecordContent ----

const StoreTable &DBMeetingRecordContent::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBMeetingRecordContent");
        t.primaryKey = QStringLiteral("itemId");
        t.columns << StoreColumn{QStringLiteral("itemId"), false, true};
        appendColumns<DBMeetingRecordContent>(t);
        // A record's items, newest first.
        t.indexes = {{QStringLiteral("DBMeetingRecordContent_summary_createTime"), QStringLiteral("(summaryId, createTime)")}};
        return t;
    }();
    return table;
}

const QString &DBMeetingRecordContent::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DBMeetingRecordContent DBMeetingRecordContent::read(const sqlite::Statement &st, int first)
{
    DBMeetingRecordContent row;
    int column = first;
    row.itemId = st.columnInt64(column++);
    readProperties(st, column, row);
    return row;
}

void DBMeetingRecordContent::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, itemId);
    bindProperties(st, index, *this);
}

QJsonObject DBMeetingRecordContent::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("itemId"), itemId);
    propertiesToJson(o, *this);
    return o;
}

DBMeetingRecordContent DBMeetingRecordContent::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DBMeetingRecordContent";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DBMeetingRecordContent row;
    // Without this check a map lacking the key could yield a row keyed 0, the struct's default.
    row.itemId = requiredInt(o, "itemId", kClass);
    propertiesFromJson(o, row, kClass);
    return row;
}

} // namespace fendal
