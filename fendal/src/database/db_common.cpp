#include "database/db_common.h"

namespace fendal {

using namespace rowfields;

// ---- DBPinMessage ----

const StoreTable &DBPinMessage::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBPinMessage");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), true, true};
#define FENDAL_DBPINMESSAGE_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBPINMESSAGE_PROPERTIES(FENDAL_DBPINMESSAGE_COLUMN)
#undef FENDAL_DBPINMESSAGE_COLUMN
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
    int column = first;
    row.id = st.columnText(column++);
#define FENDAL_DBPINMESSAGE_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBPINMESSAGE_PROPERTIES(FENDAL_DBPINMESSAGE_READ)
#undef FENDAL_DBPINMESSAGE_READ
    return row;
}

void DBPinMessage::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
#define FENDAL_DBPINMESSAGE_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBPINMESSAGE_PROPERTIES(FENDAL_DBPINMESSAGE_BIND)
#undef FENDAL_DBPINMESSAGE_BIND
}

QJsonObject DBPinMessage::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
#define FENDAL_DBPINMESSAGE_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBPINMESSAGE_PROPERTIES(FENDAL_DBPINMESSAGE_EJSON)
#undef FENDAL_DBPINMESSAGE_EJSON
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
#define FENDAL_DBPINMESSAGE_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBPINMESSAGE_PROPERTIES(FENDAL_DBPINMESSAGE_DEJSON)
#undef FENDAL_DBPINMESSAGE_DEJSON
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
#define FENDAL_DBVOICEROOMUSER_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBVOICEROOMUSER_PROPERTIES(FENDAL_DBVOICEROOMUSER_COLUMN)
#undef FENDAL_DBVOICEROOMUSER_COLUMN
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
#define FENDAL_DBVOICEROOMUSER_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBVOICEROOMUSER_PROPERTIES(FENDAL_DBVOICEROOMUSER_READ)
#undef FENDAL_DBVOICEROOMUSER_READ
    row.isGroupMember = st.columnBool(column++);
    return row;
}

void DBVoiceRoomUser::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, userId);
#define FENDAL_DBVOICEROOMUSER_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBVOICEROOMUSER_PROPERTIES(FENDAL_DBVOICEROOMUSER_BIND)
#undef FENDAL_DBVOICEROOMUSER_BIND
    st.bind(index++, isGroupMember);
}

QJsonObject DBVoiceRoomUser::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), userId);
#define FENDAL_DBVOICEROOMUSER_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBVOICEROOMUSER_PROPERTIES(FENDAL_DBVOICEROOMUSER_EJSON)
#undef FENDAL_DBVOICEROOMUSER_EJSON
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
#define FENDAL_DBVOICEROOMUSER_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBVOICEROOMUSER_PROPERTIES(FENDAL_DBVOICEROOMUSER_DEJSON)
#undef FENDAL_DBVOICEROOMUSER_DEJSON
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
#define FENDAL_DBMEETINGRECORD_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBMEETINGRECORD_PROPERTIES(FENDAL_DBMEETINGRECORD_COLUMN)
#undef FENDAL_DBMEETINGRECORD_COLUMN
        t.indexes = {{QStringLiteral("DBMeetingRecord_createTime"), QStringLiteral("(createTime)")}};
        return t;
    }();
    return table;
}

const StoreTable &DBMeetingRecord::userLinkSchema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBMeetingRecord_userList");
        t.columns << StoreColumn{QStringLiteral("summaryId"), false, true} << StoreColumn{QStringLiteral("position"), false, true}
                  << StoreColumn{QStringLiteral("userId"), false, true};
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
#define FENDAL_DBMEETINGRECORD_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBMEETINGRECORD_PROPERTIES(FENDAL_DBMEETINGRECORD_READ)
#undef FENDAL_DBMEETINGRECORD_READ
    return row;
}

void DBMeetingRecord::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, summaryId);
#define FENDAL_DBMEETINGRECORD_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBMEETINGRECORD_PROPERTIES(FENDAL_DBMEETINGRECORD_BIND)
#undef FENDAL_DBMEETINGRECORD_BIND
}

QJsonObject DBMeetingRecord::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("summaryId"), summaryId);
#define FENDAL_DBMEETINGRECORD_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBMEETINGRECORD_PROPERTIES(FENDAL_DBMEETINGRECORD_EJSON)
#undef FENDAL_DBMEETINGRECORD_EJSON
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
#define FENDAL_DBMEETINGRECORD_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBMEETINGRECORD_PROPERTIES(FENDAL_DBMEETINGRECORD_DEJSON)
#undef FENDAL_DBMEETINGRECORD_DEJSON
    const QJsonValue users = o.value(QLatin1String("userList"));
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
#define FENDAL_DBMEETINGRECORDCONTENT_COLUMN(kind, name) t.columns << StoreColumn{QStringLiteral(#name), isTextKind(#kind), false};
        FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(FENDAL_DBMEETINGRECORDCONTENT_COLUMN)
#undef FENDAL_DBMEETINGRECORDCONTENT_COLUMN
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
#define FENDAL_DBMEETINGRECORDCONTENT_READ(kind, name) readInto(st, column++, row.name);
    FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(FENDAL_DBMEETINGRECORDCONTENT_READ)
#undef FENDAL_DBMEETINGRECORDCONTENT_READ
    return row;
}

void DBMeetingRecordContent::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, itemId);
#define FENDAL_DBMEETINGRECORDCONTENT_BIND(kind, name) st.bind(index++, name);
    FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(FENDAL_DBMEETINGRECORDCONTENT_BIND)
#undef FENDAL_DBMEETINGRECORDCONTENT_BIND
}

QJsonObject DBMeetingRecordContent::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("itemId"), itemId);
#define FENDAL_DBMEETINGRECORDCONTENT_EJSON(kind, name) o.insert(QStringLiteral(#name), toJsonValue(name));
    FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(FENDAL_DBMEETINGRECORDCONTENT_EJSON)
#undef FENDAL_DBMEETINGRECORDCONTENT_EJSON
    return o;
}

DBMeetingRecordContent DBMeetingRecordContent::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DBMeetingRecordContent";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DBMeetingRecordContent row;
    row.itemId = requiredInt(o, "itemId", kClass);
#define FENDAL_DBMEETINGRECORDCONTENT_DEJSON(kind, name) fromJsonValue(o.value(QLatin1String(#name)), row.name, kClass);
    FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(FENDAL_DBMEETINGRECORDCONTENT_DEJSON)
#undef FENDAL_DBMEETINGRECORDCONTENT_DEJSON
    return row;
}

} // namespace fendal
