#include "utils/amount_utils.h"

namespace quorvi {

namespace {

// Plain digits below 1000, else grouped in threes with "," as the en_US pattern "0,000" does.
QString groupedWhole(quint64 whole)
{
    QString digits = QString::number(whole);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace

QString AmountUtils::getFormatStepCount(qint64 cents)
{
    // abs(INT64_MIN) does not fit a qint64; its unsigned magnitude does.
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const QString text = assemblyAmount(groupedWhole(magnitude / 100), toMultidigitString(magnitude % 100));
    return cents < 0 ? QLatin1Char('-') + text : text;
}

QString AmountUtils::assemblyAmount(const QString &integerText, const QString &centsText)
{
    if (centsText.toLongLong() < 1)
        return integerText;
    return integerText + QLatin1Char('.') + centsText;
}

QString AmountUtils::toMultidigitString(quint64 value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace quorvi
