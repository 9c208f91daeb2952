#pragma once

#include <exception>

namespace fendal {

class InstanceContext;

// A failure on the way from a reply to its result, written to the account's log as
// "Throwing error from repository: >>>>>>> <failure>" (secrets masked). Nothing without a context.
void logReplyFailure(InstanceContext *context, std::exception_ptr error);

} // namespace fendal
