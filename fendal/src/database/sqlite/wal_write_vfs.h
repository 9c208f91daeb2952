#pragma once

namespace fendal::sqlite {

// A layer over SQLite's default file system: a transaction's journal frames (each a header and a
// page, written by SQLite as two separate writes) reach the journal file in one write when the
// transaction's last frame is written, not in two system calls per page. Everything else passes
// through unchanged. Registered once; returns its name for sqlite3_open_v2, or null when it could
// not be registered (the default file system is used then).
const char *walWriteVfsName();

} // namespace fendal::sqlite
