/*
 * Turns a transport failure into an IMError, keeping one already inside it and otherwise wrapping
 * its text.
 */
#include "network/transport_error.h"

#include "exception/exception_as.h"

namespace fendal {

IMError fromTransportException(const HttpFailure &failure)
{
    if (std::optional<IMError> e = exceptionAs<IMError>(failure.error))
        return *std::move(e);
    return IMError(9999, describeException(failure.error));
}

} // namespace fendal
