#pragma once

#include "database/encrypted_store.h"

namespace fendal {

// The message store's table of the catch-up's time token per channel.
const StoreTable &channelTimestampTable();

} // namespace fendal
