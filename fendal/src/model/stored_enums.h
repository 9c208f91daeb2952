#pragma once

#include "model/message_enums.h"

#include <QString>
#include <initializer_list>
#include <optional>

// The message enumerations as the stores keep them: each value by its number (its place in the
// enumeration), compared and written through these helpers rather than as bare numbers.

namespace fendal {

// A message's `status` as stored.
enum class MessageStatus { notSet, sent, deleted };

// A value's stored number: each enumeration's order is its stored form.
template<typename E>
constexpr qint64 storedValue(E value)
{
    return qint64(value);
}

// Whether a stored number is that value (absent is none).
template<typename E>
constexpr bool isValue(std::optional<qint64> stored, E value)
{
    return stored && *stored == qint64(value);
}

template<typename E>
constexpr bool isAnyOf(std::optional<qint64> stored, std::initializer_list<E> values)
{
    for (E value : values) {
        if (isValue(stored, value))
            return true;
    }
    return false;
}

// The stored number as SQL text, for the literals that partial indexes and their queries must share.
template<typename E>
QString sqlValue(E value)
{
    return QString::number(qint64(value));
}

} // namespace fendal
