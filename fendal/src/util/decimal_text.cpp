/*
 * Reads text as a qint64: " 42 " gives 42, while blank text, "4x" or a value beyond 64 bits
 * throws.
 */
#include "util/decimal_text.h"

#include "exception/im_error.h"

namespace fendal {

qint64 parseDecimal(const QString &text, const QString &what)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw Exception(QStringLiteral("FormatException: \"%1\" is not a decimal integer (%2)").arg(text, what));
    return value;
}

} // namespace fendal
