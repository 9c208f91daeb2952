/*
 * Makes 12-byte identifiers from the clock and a ProcessPart that all calls in the process share,
 * then spells them as hexadecimal digits.
 */
#include "model/object_id.h"

#include "util/clock.h"

#include <QRandomGenerator>
#include <array>
#include <atomic>

namespace fendal {

namespace {

struct ProcessPart {
    std::array<quint8, 5> random{};
    std::atomic<quint32> counter{0};

    ProcessPart()
    {
        auto *generator = QRandomGenerator::system();
        for (auto &byte : random)
            byte = quint8(generator->bounded(256));
        counter = generator->bounded(1u << 24);
    }
};

ProcessPart &processPart()
{
    static ProcessPart part;
    return part;
}

} // namespace

QString newObjectId()
{
    ProcessPart &part = processPart();
    const quint32 seconds = quint32(Clock::nowMicros() / 1'000'000);
    // The atomic increment gives concurrent callers different counts; relaxed order is enough
    // because no other data depends on it. The mask keeps 24 bits, so 0xFFFFFF is followed by 0.
    const quint32 count = (part.counter.fetch_add(1, std::memory_order_relaxed) + 1) & 0xFFFFFF;

    std::array<quint8, 12> bytes{};
    // With the high byte first, an id from a later second sorts after an earlier one as text.
    bytes[0] = quint8(seconds >> 24);
    bytes[1] = quint8(seconds >> 16);
    bytes[2] = quint8(seconds >> 8);
    bytes[3] = quint8(seconds);
    for (int i = 0; i < 5; ++i)
        bytes[4 + i] = part.random[i];
    bytes[9] = quint8(count >> 16);
    bytes[10] = quint8(count >> 8);
    bytes[11] = quint8(count);

    static constexpr char digits[] = "0123456789abcdef";
    QString id(24, Qt::Uninitialized);
    QChar *out = id.data();
    for (quint8 byte : bytes) {
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0xF]);
    }
    return id;
}

} // namespace fendal
