#pragma once

#include <QDateTime>
#include <QString>

namespace quorvi {

class Translations;

// Date-time texts by a small pattern language: yyyy/YYYY, yy/YY, MM, M, dd/DD, d/D, hh/HH, H/h,
// mm, m, ss, s are replaced in this order, each at its first occurrence only.
class TimeFormatMixin {
public:
    static QString stringFrom(const QDateTime &dateTime, const QString &pattern);
    // The local date-time of `seconds` since the epoch.
    static QDateTime dateFromInt(qint64 seconds);
};

class IMTimeFormat : public TimeFormatMixin {
public:
    // "yyyy-MM-dd hh:mm:ss" of a seconds time.
    static QString fromInt(qint64 seconds);
};

// "today" (translated) for a token of today, else day/month/year without leading zeros.
QString getMessageTimeViewDay(qint64 timeToken, const Translations &translations);
// Hour without a leading zero, ":", two-digit minute.
QString getTimeHMByDate(const QDateTime &dateTime);
QString getMessageTimeHM(qint64 timeToken);
QString getTimeHMByTimestamp(qint64 seconds);

// A text longer than `max` characters becomes its first `max` characters and "…".
QString ellipsis(const QString &text, int max);

} // namespace quorvi
