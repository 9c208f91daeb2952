/*
 * Logs a dropped exception at info level, which the category's threshold leaves on by default.
 */
#include "util/dropped_failure.h"
#include "exception/im_error.h"

namespace fendal {

Q_LOGGING_CATEGORY(lcDropped, "fendal.dropped", QtInfoMsg)

void dropFailure(const char *where, std::exception_ptr error)
{
    qCInfo(lcDropped).noquote() << where << "dropped:" << describeException(error);
}

} // namespace fendal
