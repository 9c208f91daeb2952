#pragma once

#include "model/proto/im_message.pb.h"

#include <QByteArray>
#include <QJsonObject>
#include <google/protobuf/generated_enum_reflection.h>
#include <optional>

namespace fendal {

// Receive form: fills `message` from a payload in the proto3 JSON mapping (JSON names or proto
// names, integers as numbers or decimal text, enumerations by number or exact name, null = unset).
// Strict: an unknown key, a value of the wrong kind or an enumeration value the enumeration lacks
// fails the whole payload with JsonTypeError, and `message` is left untouched.
void mergeFromProto3Json(google::protobuf::Message &message, const QByteArray &json);
void mergeFromProto3Json(google::protobuf::Message &message, const QJsonObject &json);

template<typename M>
M parseProto3Json(const QByteArray &json)
{
    M message;
    mergeFromProto3Json(message, json);
    return message;
}

// Send form: every set field (assigned, whatever its value) under its JSON name; nested messages
// as maps, enumerations as numbers, 64-bit integers as JSON numbers (unsigned ones as their signed
// 64-bit value).
QJsonObject toCustomJsonMap(const google::protobuf::Message &message);

// The value of an enumeration with that number, or nothing when the enumeration lacks it.
template<typename E>
std::optional<E> valueOf(int number)
{
    const auto *descriptor = google::protobuf::GetEnumDescriptor<E>();
    if (!descriptor->FindValueByNumber(number))
        return std::nullopt;
    return static_cast<E>(number);
}

} // namespace fendal
