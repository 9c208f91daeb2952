/*
 * Zeroes a buffer through a volatile pointer before clear() gives up its storage.
 */
#include "util/secret_bytes.h"

namespace fendal {

void wipe(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

} // namespace fendal
