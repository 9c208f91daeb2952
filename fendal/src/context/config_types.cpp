/*
 * Gives the configuration enums their text form, type name included.
 */
#include "context/config_types.h"

namespace fendal {

QString toString(IMConnectionStatus s)
{
    return s == IMConnectionStatus::connected ? QStringLiteral("IMConnectionStatus.connected")
                                              : QStringLiteral("IMConnectionStatus.disconnected");
}

QString toString(IMMessageReceivedStatus s)
{
    switch (s) {
    case IMMessageReceivedStatus::idle: return QStringLiteral("IMMessageReceivedStatus.idle");
    case IMMessageReceivedStatus::syncing: return QStringLiteral("IMMessageReceivedStatus.syncing");
    case IMMessageReceivedStatus::completed: return QStringLiteral("IMMessageReceivedStatus.completed");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is a
    // null string.
    return {};
}

// The argument is ignored because the enum has one value; a second would need a switch here.
QString toString(RequestCachePolicy)
{
    return QStringLiteral("RequestCachePolicy.ReturnCacheDataAndLoadData");
}

} // namespace fendal
