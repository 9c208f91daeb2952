#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

struct sqlite3;

namespace fendal::sqlite {

// A failure reported by SQLite: its (extended) result code and message. `sql` names the statement
// that failed, with its placeholders only: bound values never appear in an error.
class SqliteError : public std::exception {
public:
    SqliteError(int code, QString message, QString sql = {});

    // The error of the last call on `db` (or the generic text of `code` without a connection).
    static SqliteError fromConnection(sqlite3 *db, int code, QString sql = {});

    int code = 0;
    QString message;
    QString sql;

    // The primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...) of an extended code.
    int primaryCode() const { return code & 0xff; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

} // namespace fendal::sqlite
