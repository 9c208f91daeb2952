#pragma once

#include <QString>
#include <QtGlobal>

namespace quorvi {

// Display texts of money amounts kept as whole cents.
class AmountUtils {
public:
    // "1,234.56" for 123456; the cents are left out when they are 0 and a minus sign leads a
    // negative amount. Every qint64 has a text: the magnitude is taken unsigned.
    static QString getFormatStepCount(qint64 cents);
    // The whole text alone when the cents read below 1, else whole "." cents.
    static QString assemblyAmount(const QString &integerText, const QString &centsText);
    // Decimal digits padded on the left with "0" to at least two.
    static QString toMultidigitString(quint64 value);
};

} // namespace quorvi
