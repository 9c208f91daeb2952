#pragma once

#include "exception/im_error.h"
#include "network/http_types.h"

namespace fendal {

// IMError of a failure of the HTTP client, for code that calls the client outside callApi:
// the IMError the failure carries as its inner error, else 9999 with the inner error's text
// ("null" when there is none).
IMError fromTransportException(const HttpFailure &failure);

} // namespace fendal
