/*
 * Maps a user to its table row and to extended JSON. Four required columns come first, then the 11
 * optional properties, and schema(), read() and bindAll() each spell out the required four in the
 * same order, so a change to one must be made in all three.
 */
#include "database/db_user.h"

namespace fendal {

using namespace rowfields;

// The indexes are not unique: the table accepts two users with the same userUUID or randomNo, and
// only userID is kept distinct, as the primary key.
const StoreTable &DbUser::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DbUser");
        t.primaryKey = QStringLiteral("userID");
        t.columns << StoreColumn{QStringLiteral("userID"), false, true} << StoreColumn{QStringLiteral("userUUID"), true, true}
                  << StoreColumn{QStringLiteral("randomNo"), true, true} << StoreColumn{QStringLiteral("nickname"), true, true};
        appendColumns<DbUser>(t);
        // Lookups by uuid (profiles, group members), the public number, and the friend queries.
        t.indexes = {
            {QStringLiteral("DbUser_userUUID"), QStringLiteral("(userUUID)")},
            {QStringLiteral("DbUser_randomNo"), QStringLiteral("(randomNo)")},
            {QStringLiteral("DbUser_friendType"), QStringLiteral("(friendType)")},
        };
        return t;
    }();
    return table;
}

const QString &DbUser::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

// With `first` at 0, the required values are columns 0 to 3 and the properties 4 to 14. Swapping
// two of the text lines would raise no error, only exchange their values.
DbUser DbUser::read(const sqlite::Statement &st, int first)
{
    DbUser row;
    int column = first;
    row.userID = st.columnInt64(column++);
    row.userUUID = st.columnText(column++);
    row.randomNo = st.columnText(column++);
    row.nickname = st.columnText(column++);
    readProperties(st, column, row);
    return row;
}

void DbUser::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, userID);
    st.bind(index++, userUUID);
    st.bind(index++, randomNo);
    st.bind(index++, nickname);
    bindProperties(st, index, *this);
}

QJsonObject DbUser::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("userID"), userID);
    o.insert(QStringLiteral("userUUID"), userUUID);
    o.insert(QStringLiteral("randomNo"), randomNo);
    o.insert(QStringLiteral("nickname"), nickname);
    propertiesToJson(o, *this);
    return o;
}

DbUser DbUser::fromEJson(const QJsonValue &value)
{
    static constexpr const char *kClass = "DbUser";
    if (!value.isObject())
        invalid(kClass);
    const QJsonObject o = value.toObject();
    DbUser row;
    // The first required key that is missing ends the decoding with an exception, so no
    // half-filled user is returned.
    row.userID = requiredInt(o, "userID", kClass);
    row.userUUID = requiredText(o, "userUUID", kClass);
    row.randomNo = requiredText(o, "randomNo", kClass);
    row.nickname = requiredText(o, "nickname", kClass);
    propertiesFromJson(o, row, kClass);
    return row;
}

} // namespace fendal
