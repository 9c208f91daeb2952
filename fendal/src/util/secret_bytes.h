#pragma once

#include <QByteArray>

namespace fendal {

// Overwrites a buffer that held key material, in a way the compiler does not drop, and empties it.
void wipe(QByteArray &bytes);

} // namespace fendal
