#include "database/sqlite/sqlite_error.h"

#include <sqlcipher/sqlite3.h>

namespace fendal::sqlite {

namespace {
// Long statements are cut in messages; the start says which one it was.
constexpr int kMaxSqlInMessage = 200;
}

SqliteError::SqliteError(int c, QString m, QString s)
    : code(c), message(std::move(m)), sql(std::move(s))
{
    QString text = QStringLiteral("sqlite error %1: %2").arg(code).arg(message);
    if (!sql.isEmpty()) {
        const QString shown = sql.size() > kMaxSqlInMessage ? sql.left(kMaxSqlInMessage) + QStringLiteral("...") : sql;
        text += QStringLiteral(" [") + shown + QStringLiteral("]");
    }
    m_what = text.toUtf8();
}

SqliteError SqliteError::fromConnection(sqlite3 *db, int code, QString sql)
{
    const char *msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    // The connection's code can be stale when the failure came from elsewhere (e.g. a bind):
    // keep the code of the call when the primary codes differ.
    const int effective = (extended & 0xff) == (code & 0xff) ? extended : code;
    return SqliteError(effective, QString::fromUtf8(msg ? msg : "unknown error"), std::move(sql));
}

} // namespace fendal::sqlite
