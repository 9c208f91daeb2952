#pragma once

#include <QString>

namespace fendal {

// The short label of a message time token (100 ns units since the epoch): "HH:mm" when its
// local date is today (library clock), else day/month/year without leading zeros ("5/3/2024").
QString getMessageTimeStamp(qint64 timetoken);

} // namespace fendal
