#pragma once

#include "database/row_fields.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace fendal {

namespace sqlite {
class Statement;
}

// The optional properties of a stored message after `id` and `channel`, in schema order:
// X(kind, name) with kind Text or Int (64-bit).
#define FENDAL_DBMESSAGE_PROPERTIES(X) \
    X(Text, text)                      \
    X(Text, url)                       \
    X(Text, fileName)                  \
    X(Int, fileSize)                   \
    X(Int, duration)                   \
    X(Text, cardID)                    \
    X(Text, cardName)                  \
    X(Text, cardAvatar)                \
    X(Text, userIDs)                   \
    X(Text, userInfos)                 \
    X(Text, refPubToken)               \
    X(Text, replyMsg)                  \
    X(Text, thumbUrl)                  \
    X(Text, extraInfo)                 \
    X(Int, version)                    \
    X(Int, type)                       \
    X(Int, sequence)                   \
    X(Int, pubTimeLocal)               \
    X(Int, pubTimeServer)              \
    X(Int, userID)                     \
    X(Int, status)                     \
    X(Int, expireTime)                 \
    X(Int, isKeep)                     \
    X(Int, keepUserID)                 \
    X(Int, isBurn)                     \
    X(Text, userUUID)                  \
    X(Text, userNickName)              \
    X(Text, userAvatar)                \
    X(Int, unread)                     \
    X(Int, isEdit)                     \
    X(Int, subType)                    \
    X(Int, sendStatus)                 \
    X(Int, extraId)                    \
    X(Text, translatedText)            \
    X(Text, translatedLanguage)        \
    X(Text, recordedLocalPath)         \
    X(Text, recordedVideoThumbLocalPath)

// A message's time in SQL: its server token when above 0, else its local token, else 0. Page
// queries order by exactly this expression so that the matching index serves them.
#define FENDAL_DBMESSAGE_TIME_SQL "(CASE WHEN pubTimeServer > 0 THEN pubTimeServer ELSE coalesce(pubTimeLocal, 0) END)"

// One row of the message store: one message of the account, in any channel. `id` is the primary
// key; `replyMsg` holds the replied-to message as its JSON text; `translatedLanguage` is written
// only by the translation operations; the two recorded paths are the files this installation made
// for the message (MessageModel), kept by a write that does not know them.
struct DBMessage {
    QString id;
    QString channel;
    FENDAL_ROW_FIELDS(DBMessage, FENDAL_DBMESSAGE_PROPERTIES)

    DBMessage() = default;
    DBMessage(QString id, QString channel) : id(std::move(id)), channel(std::move(channel)) {}

    static const StoreTable &schema();
    // "id, channel, text, ..." in schema order.
    static const QString &columnList();

    // Reads the columns of columnList() starting at `first`.
    static DBMessage read(const sqlite::Statement &st, int first = 0);
    // Binds every property in columnList() order to parameters first..first+38.
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The extended-JSON form: one key per property. Decoding requires "id" and "channel" and
    // otherwise fails with Exception("invalid extended JSON for DBMessage").
    QJsonObject toEJson() const;
    static DBMessage fromEJson(const QJsonValue &value);

    bool operator==(const DBMessage &) const = default;
};

// Rows of the message table as a statement gave them, kept in two flat buffers (integers as they
// are, texts as their UTF-8 bytes) and made into DBMessage only where the messages are used.
// A page read on a store's thread then allocates nothing per row there: the thread that keeps
// the messages makes their strings and frees them again, where strings made on one thread and
// freed on another cost the allocator far more than the copy. Texts of kMadeAtReadBytes and more
// (a peer's megabytes of mentions) are the exception: their decoding would hold up the thread
// that shows them, and a few large blocks cost the allocator nothing much wherever they are freed.
class DBMessageRows {
public:
    // Room for `rows` rows without growing.
    void reserve(qsizetype rows);
    // Keeps the current row of `st`: the columns of DBMessage::columnList() from `first`.
    void append(sqlite3_stmt *st, int first = 0);
    qsizetype size() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }
    // True when column `column` (in columnList() order) of row `row` is NULL.
    bool isNull(qsizetype row, int column) const;
    // Row `row` exactly as DBMessage::read gave it. A text equal to one of the last few of its
    // column shares their string (implicitly shared, so changing one copy leaves the others).
    DBMessage read(qsizetype row);

    static constexpr int kMadeAtReadBytes = 64 * 1024;

private:
    struct Recent {
        qint64 at = -1; // where its bytes are in m_text; -1 for an empty slot
        int bytes = 0;
        QString text;
    };
    static constexpr int kRecent = 4;
    QString textAt(qsizetype cell, int column);

    // Per cell: an integer's value, or a text's place (offset << 32 | bytes); null cells in m_null.
    std::vector<qint64> m_cells;
    std::vector<bool> m_null;
    QByteArray m_text;
    std::vector<QString> m_made; // the large texts, made where the row was read
    qsizetype m_rows = 0;
    std::vector<std::array<Recent, kRecent>> m_recent; // per column
    std::vector<int> m_nextRecent;
};

} // namespace fendal
