/*
 * Wraps SQLite's default VFS so that a transaction's frames in the write-ahead log are gathered in
 * memory and written together. vfsOpen places a File in front of the inner file, in memory SQLite
 * allocates, and SQLite then calls the kMethods functions on it. xWrite holds frame headers and
 * pages until a committing frame or the size limit makes flush hand them to the inner file. Calls
 * that read, measure, truncate, sync or close the file flush first, so that the inner file has the
 * held bytes before it acts.
 */
#include "database/sqlite/wal_write_vfs.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace fendal::sqlite {

namespace {

// The journal's frame layout (SQLite's documented format): a 24-byte header, whose bytes 4 to 7
// hold the database size after a committing frame and zero otherwise, followed by one page.
constexpr int kFrameHeaderSize = 24;
// A transaction larger than this is handed on in pieces of about this size.
constexpr std::size_t kMaxBuffered = 1024 * 1024;
// The default file system takes at most 128 KiB less one byte in one write.
constexpr std::size_t kMaxWrite = 124 * 1024;

// Lives in memory that SQLite allocates, from the placement new in vfsOpen to the destructor call
// in xClose. The inner file sits behind it in the same block and is never freed separately.
struct File {
    sqlite3_file base; // first: SQLite sees this
    sqlite3_file *inner = nullptr;
    bool journal = false;
    std::vector<char> buffer;          // writes not yet handed on, contiguous
    sqlite3_int64 bufferStart = 0;     // their offset in the file
    sqlite3_int64 headerEnd = -1;      // just after a frame header held last, until its page comes
    bool headerCommits = false;

    sqlite3_int64 bufferEnd() const { return bufferStart + sqlite3_int64(buffer.size()); }
};

// Distance from a File to its inner file, rounded up to a multiple of 16 to keep the inner
// structure aligned. A File of 72 bytes gives (72 + 15) & ~15 = 80. The size registered in
// walWriteVfsName and the address used in vfsOpen must both come from here.
constexpr std::size_t innerOffset()
{
    return (sizeof(File) + 15) & ~std::size_t(15);
}

File *asFile(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f);
}

sqlite3_vfs *innerVfs(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

// Writes the buffer in pieces of at most kMaxWrite and stops at the first failure: 300 KiB go out
// as 124, 124 and 52 KiB. With an empty buffer nothing is written, so other methods can call it
// unconditionally.
int flush(File *f)
{
    // A held header leaves with the rest, so its page must no longer be matched to it; xWrite then
    // passes that page straight on.
    f->headerEnd = -1;
    if (f->buffer.empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    for (std::size_t done = 0; rc == SQLITE_OK && done < f->buffer.size(); done += kMaxWrite) {
        const std::size_t n = std::min(kMaxWrite, f->buffer.size() - done);
        rc = f->inner->pMethods->xWrite(f->inner, f->buffer.data() + done, int(n), f->bufferStart + sqlite3_int64(done));
    }
    // Written or not, the bytes are handed on: a failure reaches SQLite now, which gives up the
    // transaction they belong to.
    f->buffer.clear();
    return rc;
}

// Only the start of the held range is recorded, so unless the buffer is empty, offset must equal
// bufferEnd().
void hold(File *f, const void *data, int amount, sqlite3_int64 offset)
{
    if (f->buffer.empty())
        f->bufferStart = offset;
    const char *bytes = static_cast<const char *>(data);
    f->buffer.insert(f->buffer.end(), bytes, bytes + amount);
}

// Only zero or not zero matters, so the byte order plays no part: a size of 256 pages is stored as
// 0, 0, 1, 0 and gives true.
bool commitsTransaction(const void *header)
{
    const auto *b = static_cast<const unsigned char *>(header);
    return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int xClose(sqlite3_file *file)
{
    File *f = asFile(file);
    // Must come before the inner close. The inner file is closed even when this fails, and the
    // flush error is then the one reported.
    const int flushed = flush(f);
    const int rc = f->inner->pMethods ? f->inner->pMethods->xClose(f->inner) : SQLITE_OK;
    // SQLite frees the block as raw memory, so the vector's storage has to be released here.
    f->~File();
    return flushed != SQLITE_OK ? flushed : rc;
}

int xRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    File *f = asFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xRead(f->inner, data, amount, offset);
}

// A journal write is a frame header to hold, the page of the held header, or anything else. With
// 4096-byte pages a frame takes 4120 bytes: a header at offset 32 ends at 56, its page ends at
// 4152, and the next header continues the buffer there. A held write returns SQLITE_OK before it
// reaches the file, so an error in writing it comes out of a later call.
int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File *f = asFile(file);
    if (!f->journal)
        return f->inner->pMethods->xWrite(f->inner, data, amount, offset);
    const bool follows = !f->buffer.empty() && offset == f->bufferEnd();
    // A header is recognised by its size. It must start or continue the buffer, which cannot
    // represent a gap; one at another offset falls through to the direct write below.
    if (amount == kFrameHeaderSize && (f->buffer.empty() || follows)) {
        hold(f, data, amount, offset);
        f->headerEnd = offset + amount;
        f->headerCommits = commitsTransaction(data);
        return SQLITE_OK;
    }
    if (f->headerEnd >= 0 && offset == f->headerEnd) {
        // The page of the frame whose header is held.
        hold(f, data, amount, offset);
        f->headerEnd = -1;
        // A committing frame has to be in the inner file when this returns, since no later frame
        // of the transaction would push it out. Otherwise the limit caps memory: at 4120 bytes a
        // frame, the 255th brings the buffer to 1050600 bytes, past 1048576.
        if (f->headerCommits || f->buffer.size() >= kMaxBuffered)
            return flush(f);
        return SQLITE_OK;
    }
    // Anything else is written as it comes, after what is held.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xWrite(f->inner, data, amount, offset);
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = asFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xTruncate(f->inner, size);
}

int xSync(sqlite3_file *file, int flags)
{
    File *f = asFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xSync(f->inner, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    File *f = asFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xFileSize(f->inner, size);
}

int xLock(sqlite3_file *file, int level)
{
    return asFile(file)->inner->pMethods->xLock(asFile(file)->inner, level);
}

int xUnlock(sqlite3_file *file, int level)
{
    return asFile(file)->inner->pMethods->xUnlock(asFile(file)->inner, level);
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    return asFile(file)->inner->pMethods->xCheckReservedLock(asFile(file)->inner, out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    File *f = asFile(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->inner->pMethods->xFileControl(f->inner, op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    return asFile(file)->inner->pMethods->xSectorSize(asFile(file)->inner);
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    return asFile(file)->inner->pMethods->xDeviceCharacteristics(asFile(file)->inner);
}

// kMethods announces version 3 whatever the inner file supports, so the shared-memory and mapping
// functions check the inner version before they use a pointer it may not have.
int xShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **out)
{
    sqlite3_file *inner = asFile(file)->inner;
    if (inner->pMethods->iVersion < 2 || !inner->pMethods->xShmMap)
        return SQLITE_IOERR_SHMMAP;
    return inner->pMethods->xShmMap(inner, page, pageSize, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    sqlite3_file *inner = asFile(file)->inner;
    if (inner->pMethods->iVersion < 2 || !inner->pMethods->xShmLock)
        return SQLITE_IOERR_SHMLOCK;
    return inner->pMethods->xShmLock(inner, offset, n, flags);
}

void xShmBarrier(sqlite3_file *file)
{
    sqlite3_file *inner = asFile(file)->inner;
    if (inner->pMethods->iVersion >= 2 && inner->pMethods->xShmBarrier)
        inner->pMethods->xShmBarrier(inner);
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    sqlite3_file *inner = asFile(file)->inner;
    if (inner->pMethods->iVersion < 2 || !inner->pMethods->xShmUnmap)
        return SQLITE_OK;
    return inner->pMethods->xShmUnmap(inner, deleteFlag);
}

int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    File *f = asFile(file);
    *out = nullptr;
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (f->inner->pMethods->iVersion < 3 || !f->inner->pMethods->xFetch)
        return SQLITE_OK; // no mapping: SQLite reads instead
    return f->inner->pMethods->xFetch(f->inner, offset, amount, out);
}

int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    sqlite3_file *inner = asFile(file)->inner;
    if (inner->pMethods->iVersion < 3 || !inner->pMethods->xUnfetch)
        return SQLITE_OK;
    return inner->pMethods->xUnfetch(inner, offset, page);
}

const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int vfsOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *base = innerVfs(vfs);
    auto *inner = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + innerOffset());
    std::memset(inner, 0, std::size_t(base->szOsFile));
    // SQLite calls xClose on a file whose pMethods is set, even after a failed open. Null prevents
    // that while no File exists, so the failure path below closes the inner file itself.
    file->pMethods = nullptr;
    const int rc = base->xOpen(base, name, inner, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (inner->pMethods)
            inner->pMethods->xClose(inner);
        return rc;
    }
    File *f = new (file) File;
    f->base.pMethods = &kMethods;
    f->inner = inner;
    f->journal = (flags & SQLITE_OPEN_WAL) != 0;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    return innerVfs(vfs)->xDelete(innerVfs(vfs), name, syncDir);
}

int vfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    return innerVfs(vfs)->xAccess(innerVfs(vfs), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return innerVfs(vfs)->xFullPathname(innerVfs(vfs), name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *vfs, const char *name)
{
    return innerVfs(vfs)->xDlOpen(innerVfs(vfs), name);
}

void vfsDlError(sqlite3_vfs *vfs, int size, char *out)
{
    innerVfs(vfs)->xDlError(innerVfs(vfs), size, out);
}

void (*vfsDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    return innerVfs(vfs)->xDlSym(innerVfs(vfs), handle, symbol);
}

void vfsDlClose(sqlite3_vfs *vfs, void *handle)
{
    innerVfs(vfs)->xDlClose(innerVfs(vfs), handle);
}

int vfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return innerVfs(vfs)->xRandomness(innerVfs(vfs), size, out);
}

int vfsSleep(sqlite3_vfs *vfs, int micros)
{
    return innerVfs(vfs)->xSleep(innerVfs(vfs), micros);
}

int vfsCurrentTime(sqlite3_vfs *vfs, double *out)
{
    return innerVfs(vfs)->xCurrentTime(innerVfs(vfs), out);
}

int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return innerVfs(vfs)->xGetLastError ? innerVfs(vfs)->xGetLastError(innerVfs(vfs), size, out) : 0;
}

// Falls back on the older call, which gives fractional days, and turns them into milliseconds:
// 2440587.5 days become 210866760000000.
int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    sqlite3_vfs *base = innerVfs(vfs);
    if (base->iVersion >= 2 && base->xCurrentTimeInt64)
        return base->xCurrentTimeInt64(base, out);
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

int vfsSetSystemCall(sqlite3_vfs *vfs, const char *name, sqlite3_syscall_ptr call)
{
    sqlite3_vfs *base = innerVfs(vfs);
    return base->iVersion >= 3 && base->xSetSystemCall ? base->xSetSystemCall(base, name, call) : SQLITE_NOTFOUND;
}

sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *vfs, const char *name)
{
    sqlite3_vfs *base = innerVfs(vfs);
    return base->iVersion >= 3 && base->xGetSystemCall ? base->xGetSystemCall(base, name) : nullptr;
}

const char *vfsNextSystemCall(sqlite3_vfs *vfs, const char *name)
{
    sqlite3_vfs *base = innerVfs(vfs);
    return base->iVersion >= 3 && base->xNextSystemCall ? base->xNextSystemCall(base, name) : nullptr;
}

} // namespace

// The lambda runs once, on the first call, while concurrent first callers wait. Its result is
// kept, so after a failed registration later calls return null too.
const char *walWriteVfsName()
{
    static sqlite3_vfs vfs;
    static const char *name = [] () -> const char * {
        sqlite3_vfs *base = sqlite3_vfs_find(nullptr);
        if (!base)
            return nullptr;
        vfs.iVersion = 3;
        // SQLite allocates this much per file: the File with its padding, then the inner file. An
        // offset of 80 and an inner size of 120 give 200.
        vfs.szOsFile = int(innerOffset()) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = "tessbon-wal-writes";
        vfs.pAppData = base;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        vfs.xSetSystemCall = vfsSetSystemCall;
        vfs.xGetSystemCall = vfsGetSystemCall;
        vfs.xNextSystemCall = vfsNextSystemCall;
        // The 0 leaves the default VFS in place, so only connections that name this one use it.
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}

} // namespace fendal::sqlite
