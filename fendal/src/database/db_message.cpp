/*
 * Maps a stored message to its table row and to extended JSON, and keeps pages of rows in a
 * compact form until their messages are wanted. The row functions and DBMessageRows all rely on
 * one column order, that of schema(): `id`, `channel`, then the 37 properties. For a page,
 * append() copies each statement row into flat buffers, and read() later turns one buffered row
 * into a DBMessage, with textAt() making the strings.
 */
#include "database/db_message.h"

#include "database/row_fields.h"
#include "database/sqlite/connection.h"
#include "exception/im_error.h"
#include "model/stored_enums.h"

#include <sqlcipher/sqlite3.h>

#include <cstring>

namespace fendal {

using namespace rowfields;

// updateSchema creates an index only when its name is missing, so a changed definition under an
// old name never reaches an existing file: give it a new name. A partial index serves only queries
// whose WHERE clause implies the index's own, so those lookups have to repeat its condition.
const StoreTable &DBMessage::schema()
{
    static const StoreTable table = [] {
        StoreTable t;
        t.name = QStringLiteral("DBMessage");
        t.primaryKey = QStringLiteral("id");
        t.columns << StoreColumn{QStringLiteral("id"), true, true} << StoreColumn{QStringLiteral("channel"), true, true};
        appendColumns<DBMessage>(t);
        // The page order (channel, message time) also finds a row by a positive server token, which
        // is its message time; then the sequence check, and small partial indexes for the
        // transaction, reaction and translation lookups. The local token finds the copies of an own
        // message. Every index is written with each message (the partial ones only for their rows).
        t.indexes = {
            {QStringLiteral("DBMessage_channel_time"), QStringLiteral("(channel, " FENDAL_DBMESSAGE_TIME_SQL ")")},
            {QStringLiteral("DBMessage_channel_sequence"), QStringLiteral("(channel, sequence)")},
            {QStringLiteral("DBMessage_channel_local_time"), QStringLiteral("(channel, pubTimeLocal)")},
            {QStringLiteral("DBMessage_transaction"), QStringLiteral("(channel, text) WHERE type = ") + sqlValue(MessageType::clubTransfer)},
            {QStringLiteral("DBMessage_reaction"), QStringLiteral("(channel, refPubToken) WHERE type = ") + sqlValue(MessageType::emojiReply)},
            {QStringLiteral("DBMessage_translated"), QStringLiteral("(translatedLanguage) WHERE translatedLanguage IS NOT NULL")},
            // Whether a file a deleted message recorded is still another message's.
            {QStringLiteral("DBMessage_recorded_file"), QStringLiteral("(recordedLocalPath) WHERE recordedLocalPath IS NOT NULL")},
            {QStringLiteral("DBMessage_recorded_thumb"),
             QStringLiteral("(recordedVideoThumbLocalPath) WHERE recordedVideoThumbLocalPath IS NOT NULL")},
        };
        return t;
    }();
    return table;
}

const QString &DBMessage::columnList()
{
    static const QString list = rowfields::columnList(schema());
    return list;
}

DBMessage DBMessage::read(const sqlite::Statement &st, int first)
{
    // Checked up front because the properties are read through the raw handle, and SQLite leaves
    // the result undefined for a column index out of range. With `first` at 0 the statement needs
    // at least 39 columns.
    if (st.columnCount() < first + int(schema().columns.size()))
        throw Exception(QStringLiteral("DBMessage: the statement has too few columns"));
    DBMessage row;
    int column = first;
    row.id = st.columnText(column++);
    row.channel = st.columnText(column++);
    sqlite3_stmt *raw = st.handle();
    readPropertiesRaw(raw, column, row);
    return row;
}

void DBMessage::bindAll(sqlite::Statement &st, int first) const
{
    int index = first;
    st.bind(index++, id);
    st.bind(index++, channel);
    bindProperties(st, index, *this);
}

QJsonObject DBMessage::toEJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("channel"), channel);
    propertiesToJson(o, *this);
    return o;
}

DBMessage DBMessage::fromEJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    // toObject() gives an empty object for any other kind of value, so reading `o` before this
    // test does no harm. Only the type of the two keys is tested: an empty string passes.
    if (!value.isObject() || !o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("channel")).isString())
        throw Exception(QStringLiteral("invalid extended JSON for DBMessage"));
    DBMessage row(o.value(QLatin1String("id")).toString(), o.value(QLatin1String("channel")).toString());
    propertiesFromJson(o, row, "DBMessage");
    return row;
}

// ---- DBMessageRows ----

namespace {
// In place of a text's length: the text is m_made[offset]. No text is 4 GiB long.
constexpr quint32 kMadeMark = 0xffffffffu;

int columnCount()
{
    return int(DBMessage::schema().columns.size());
}
} // namespace

void DBMessageRows::reserve(qsizetype rows)
{
    // Room for 50 rows means 50 * 39 = 1950 cells. The text buffer is not reserved and grows as
    // texts arrive.
    m_cells.reserve(std::size_t(rows) * std::size_t(columnCount()));
    m_null.reserve(std::size_t(rows) * std::size_t(columnCount()));
}

// Each column must push exactly one entry to m_cells and one to m_null, whichever branch it takes,
// since a cell is found by row * 39 + column: row 2, column 1 is cell 79. Too few columns throw
// before anything is pushed.
void DBMessageRows::append(sqlite3_stmt *st, int first)
{
    const QList<StoreColumn> &columns = DBMessage::schema().columns;
    if (sqlite3_column_count(st) < first + int(columns.size()))
        throw Exception(QStringLiteral("DBMessage: the statement has too few columns"));
    for (int c = 0; c < int(columns.size()); ++c) {
        const int column = first + c;
        if (columns[c].isText) {
            // A text column gives no text only for NULL: one call less per column.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
            if (!text) {
                // The 0 only holds the place. An integer 0 has the same cell, so m_null alone
                // tells NULL apart.
                m_cells.push_back(0);
                m_null.push_back(true);
                continue;
            }
            // Asked after sqlite3_column_text, so it counts the bytes of the UTF-8 form. The
            // pointer lasts only until the statement steps on, hence the copy below.
            const int bytes = sqlite3_column_bytes(st, column);
            if (bytes >= kMadeAtReadBytes) {
                m_cells.push_back((qint64(m_made.size()) << 32) | kMadeMark);
                m_null.push_back(false);
                m_made.push_back(QString::fromUtf8(text, bytes));
                continue;
            }
            // A text of 5 bytes arriving when m_text holds 12 gets the cell (12 << 32) | 5. An
            // offset, unlike a pointer, stays right when m_text grows and moves.
            m_cells.push_back((qint64(m_text.size()) << 32) | quint32(bytes));
            m_null.push_back(false);
            m_text.append(text, bytes);
        } else if (sqlite3_column_type(st, column) == SQLITE_NULL) {
            // sqlite3_column_int64 would give 0 for NULL, so the type is asked first.
            m_cells.push_back(0);
            m_null.push_back(true);
        } else {
            m_cells.push_back(sqlite3_column_int64(st, column));
            m_null.push_back(false);
        }
    }
    ++m_rows;
}

bool DBMessageRows::isNull(qsizetype row, int column) const
{
    return m_null[std::size_t(row) * std::size_t(columnCount()) + std::size_t(column)];
}

// The cell must belong to a text column and not be null; an integer's value would be taken for an
// offset and a length.
QString DBMessageRows::textAt(qsizetype cell, int column)
{
    const qint64 at = m_cells[std::size_t(cell)] >> 32;
    if ((m_cells[std::size_t(cell)] & 0xffffffff) == kMadeMark)
        return m_made[std::size_t(at)];
    const int bytes = int(m_cells[std::size_t(cell)] & 0xffffffff);
    // constData() is never null, so an empty text reads as empty, not null, as read() gives it.
    const char *data = m_text.constData() + at;
    // The key is never repeated.
    if (column == 0)
        return QString::fromUtf8(data, bytes);
    std::array<Recent, kRecent> &recent = m_recent[std::size_t(column)];
    for (Recent &r : recent) {
        // Texts of one length mostly differ at their end (numbers, ids): that byte first.
        if (r.at < 0 || r.bytes != bytes)
            continue;
        const char *seen = m_text.constData() + r.at;
        // The test for 0 comes first because an empty text has no last byte to compare. Of "1001"
        // and "1002" only the last byte is looked at.
        if (bytes == 0 || (seen[bytes - 1] == data[bytes - 1] && std::memcmp(seen, data, std::size_t(bytes)) == 0))
            return r.text;
    }
    // The slots are replaced in turn, and a hit does not renew its slot: the fifth distinct text
    // of a column takes the place of the first.
    Recent &slot = recent[std::size_t(m_nextRecent[std::size_t(column)])];
    m_nextRecent[std::size_t(column)] = (m_nextRecent[std::size_t(column)] + 1) % kRecent;
    slot.at = at;
    slot.bytes = bytes;
    slot.text = QString::fromUtf8(data, bytes);
    return slot.text;
}

// Fills the caches of recent texts, so two threads must not read from one object at the same time.
DBMessage DBMessageRows::read(qsizetype row)
{
    const int columns = columnCount();
    // Made at the first read, so a thread that only appends never allocates them.
    if (m_recent.empty()) {
        m_recent.resize(std::size_t(columns));
        m_nextRecent.assign(std::size_t(columns), 0);
    }
    const qsizetype base = row * columns;
    auto text = [&](int column) -> std::optional<QString> {
        if (m_null[std::size_t(base + column)])
            return std::nullopt;
        return textAt(base + column, column);
    };
    DBMessage out;
    out.id = text(0).value_or(QString());
    out.channel = text(1).value_or(QString());
    // Columns 0 and 1 were `id` and `channel`. The count goes up for every property, NULL or not,
    // and the properties must be visited in schema order.
    int column = 2;
    DBMessage::forEachProperty([&](const char *, auto member) {
        auto &value = out.*member;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, dbrow::Text>) {
            value = text(column);
        } else {
            if (m_null[std::size_t(base + column)])
                value.reset();
            else
                value = m_cells[std::size_t(base + column)];
        }
        ++column;
    });
    return out;
}

} // namespace fendal
