#include "database/keyword_match.h"

#include "database/sqlite/connection.h"
#include "database/sqlite/sqlite_error.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <sqlcipher/sqlite3.h>
#include <string>

namespace fendal {

namespace {

bool isAscii(const unsigned char *s, int n)
{
    for (int i = 0; i < n; ++i) {
        if (s[i] & 0x80)
            return false;
    }
    return true;
}

unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The keyword prepared once per statement (SQLite keeps it with the bound parameter).
struct Needle {
    QString folded;
    bool ascii = false;
    std::string asciiLowered;
};

void deleteNeedle(void *p)
{
    delete static_cast<Needle *>(p);
}

const Needle *needleOf(sqlite3_context *ctx, sqlite3_value *value)
{
    if (auto *cached = static_cast<Needle *>(sqlite3_get_auxdata(ctx, 1)))
        return cached;
    const auto *bytes = sqlite3_value_text(value);
    const int n = sqlite3_value_bytes(value);
    auto *needle = new Needle;
    needle->folded = QString::fromUtf8(reinterpret_cast<const char *>(bytes), n).toCaseFolded();
    needle->ascii = isAscii(bytes, n);
    if (needle->ascii) {
        needle->asciiLowered.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            needle->asciiLowered[size_t(i)] = char(asciiLower(bytes[i]));
    }
    // SQLite owns it from here, also when it cannot keep it (then it is deleted at once and
    // the next lookup misses), so it is read back rather than used directly.
    sqlite3_set_auxdata(ctx, 1, needle, &deleteNeedle);
    if (auto *kept = static_cast<Needle *>(sqlite3_get_auxdata(ctx, 1)))
        return kept;
    return nullptr;
}

bool asciiContains(const unsigned char *text, int n, const std::string &needle)
{
    const size_t m = needle.size();
    if (m > size_t(n))
        return false;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    for (size_t i = 0; i + m <= size_t(n); ++i) {
        if (asciiLower(text[i]) != first)
            continue;
        size_t j = 1;
        while (j < m && asciiLower(text[i + j]) == static_cast<unsigned char>(needle[j]))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool matches(const unsigned char *text, int n, const Needle &needle)
{
    if (needle.folded.isEmpty())
        return true;
    // Folding never turns a non-ASCII character into ASCII text that an ASCII keyword needs
    // except for a few signs (the Kelvin sign folds to k), so only all-ASCII texts take the
    // quick path.
    if (needle.ascii && isAscii(text, n))
        return asciiContains(text, n, needle.asciiLowered);
    return QString::fromUtf8(reinterpret_cast<const char *>(text), n).toCaseFolded().contains(needle.folded);
}

void keywordMatch(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const Needle *cached = needleOf(ctx, argv[1]);
    Needle local;
    if (!cached) {
        const auto *bytes = sqlite3_value_text(argv[1]);
        const int n = sqlite3_value_bytes(argv[1]);
        local.folded = QString::fromUtf8(reinterpret_cast<const char *>(bytes), n).toCaseFolded();
        cached = &local;
    }
    const auto *text = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int(ctx, matches(text, n, *cached) ? 1 : 0);
}

} // namespace

void registerKeywordMatch(sqlite::Connection &db)
{
    const int rc = sqlite3_create_function_v2(db.handle(), "keyword_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              &keywordMatch, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw sqlite::SqliteError::fromConnection(db.handle(), rc);
}

} // namespace fendal
