#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace fendal {

// A message time: 100 ns units since the Unix epoch, as the realtime service counts them.
class Timetoken {
public:
    constexpr Timetoken() = default;
    constexpr explicit Timetoken(qint64 value) : m_value(value) {}

    // A token made on this client: now (library clock) in microseconds times 10.
    static Timetoken local();
    static constexpr Timetoken fromMillis(qint64 ms) { return Timetoken(ms * 10'000); }
    // Decimal text, as references to other messages carry it; nothing for any other text.
    static std::optional<Timetoken> parse(QStringView text);

    constexpr qint64 value() const { return m_value; }
    constexpr qint64 toMillis() const { return m_value / 10'000; }
    constexpr qint64 toSeconds() const { return m_value / 10'000'000; }
    // Local date-time, to the millisecond.
    QDateTime toDateTime() const;
    QString toString() const { return QString::number(m_value); }

    constexpr auto operator<=>(const Timetoken &) const = default;

private:
    qint64 m_value = 0;
};

} // namespace fendal
