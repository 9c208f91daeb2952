#pragma once

#include <QString>

namespace fendal {

// A fresh BSON ObjectId as 24 lowercase hexadecimal digits: Unix seconds (4 bytes, big-endian),
// 5 random bytes chosen once per process, a 3-byte counter starting at a random value.
QString newObjectId();

} // namespace fendal
