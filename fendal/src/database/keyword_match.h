#pragma once

namespace fendal::sqlite {
class Connection;
}

namespace fendal {

// Registers the SQL function keyword_match(text, keyword) on the connection: 1 when the keyword
// occurs in the text ignoring case in every script (Unicode case folding), else 0. Both are
// plain text: "_" and "%" are only themselves, unlike in LIKE. A NULL text or keyword never
// matches; an empty keyword matches every text. Runs on the store's thread after each opening.
void registerKeywordMatch(sqlite::Connection &db);

} // namespace fendal
