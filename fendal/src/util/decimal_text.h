#pragma once

#include <QString>

namespace fendal {

// A strict decimal integer (surrounding spaces allowed), as ids and flags kept in texts are read.
// Throws Exception naming `what` otherwise.
qint64 parseDecimal(const QString &text, const QString &what);

} // namespace fendal
