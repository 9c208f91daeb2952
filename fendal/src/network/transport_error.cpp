#include "network/transport_error.h"

namespace fendal {

IMError fromTransportException(const HttpFailure &failure)
{
    if (failure.error) {
        try {
            std::rethrow_exception(failure.error);
        } catch (const IMError &e) {
            return e;
        } catch (...) {
        }
    }
    return IMError(9999, describeException(failure.error));
}

} // namespace fendal
