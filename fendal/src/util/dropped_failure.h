#pragma once

#include <QLoggingCategory>
#include <exception>

namespace fendal {

// Failures that the library drops on purpose (a cache write, a best-effort cleanup) are written
// here so that they can still be seen; never to the log store, whose texts are fixed.
Q_DECLARE_LOGGING_CATEGORY(lcDropped)

// Call inside a catch block: `catch (...) { dropFailure("MessageDatabase::save"); }`.
void dropFailure(const char *where, std::exception_ptr error = std::current_exception());

} // namespace fendal
