/*
 * Converts between JSON and protobuf messages through descriptors and reflection, so no message
 * type needs code of its own. On the way in, both mergeFromProto3Json overloads end in
 * readMessage, which finds the field for each key and hands the value to readValue; for a nested
 * message readValue calls readMessage again. A chain of Where links on the stack follows that
 * recursion and is turned into a path when something is refused. On the way out, toCustomJsonMap
 * and scalarValue call each other in the same way and read whatever the message reports as set.
 */
#include "model/proto_json.h"

#include "util/json_reader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVarLengthArray>
#include <google/protobuf/descriptor.h>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>

namespace fendal {

namespace pb = google::protobuf;

namespace {

// The receive form is read here rather than by protobuf's own JSON parser: that parser keeps
// enumeration numbers it does not know, takes enumeration numbers given as text, and is several
// times slower than the realtime connection can afford.

// Where in the payload a value sits; the text is only built for an error.
struct Where {
    // Points at a Where on a caller's stack, so a Where must not be kept after the call that made
    // its parent returns.
    const Where *parent = nullptr;
    QString key;
    // -1 marks a key; 0 and up a list item, in which case the key is ignored.
    qsizetype index = -1;

    // Builds the path from the root down by recursion: key "a", then item 2, then key "b" gives
    // "a[2].b". The root has neither key nor index and adds nothing.
    QString text() const
    {
        QString prefix = parent ? parent->text() : QString();
        if (index >= 0)
            return prefix + QStringLiteral("[%1]").arg(index);
        if (key.isEmpty())
            return prefix;
        return prefix.isEmpty() ? key : prefix + QLatin1Char('.') + key;
    }
};

// Never returns, which lets functions with a result end in a call to it without a return
// statement.
[[noreturn]] void fail(const Where &where, const QString &what)
{
    const QString at = where.text();
    // Both texts go into one arg call, which replaces them in a single pass; with chained calls a
    // "%2" inside a payload key would be taken for a placeholder.
    throw JsonTypeError(QStringLiteral("%1: %2").arg(at.isEmpty() ? QStringLiteral("payload") : at, what));
}

[[noreturn]] void wrongValue(const Where &where, const pb::FieldDescriptor *field, const QJsonValue &v)
{
    fail(where, QStringLiteral("%1 is no valid %2").arg(jsonKindName(v), QString::fromLatin1(field->type_name())));
}

// The field a JSON key names: by JSON name or proto name. Generated types live as long as the
// process, so their keys are indexed once per thread; other pools may go away, so are searched.
const pb::FieldDescriptor *findField(const pb::Descriptor *descriptor, const QString &key)
{
    // A descriptor of another pool must stay out of the cache: once it is freed, a new one could
    // get its address and would then find the old fields.
    if (descriptor->file()->pool() != pb::DescriptorPool::generated_pool()) {
        const std::string name = key.toStdString();
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const pb::FieldDescriptor *field = descriptor->field(i);
            if (field->json_name() == name || field->name() == name)
                return field;
        }
        return nullptr;
    }
    // One cache per thread needs no lock. The descriptor pointers can serve as keys because
    // generated descriptors are never freed.
    thread_local std::unordered_map<const pb::Descriptor *, QHash<QString, const pb::FieldDescriptor *>> cache;
    auto it = cache.find(descriptor);
    if (it == cache.end()) {
        QHash<QString, const pb::FieldDescriptor *> keys;
        for (int i = 0; i < descriptor->field_count(); ++i) {
            const pb::FieldDescriptor *field = descriptor->field(i);
            // A field "user_id" is entered as "userId" and as "user_id"; where both names are
            // equal, the second insert just replaces the first with the same field.
            keys.insert(QString::fromStdString(field->json_name()), field);
            keys.insert(QString::fromStdString(field->name()), field);
        }
        it = cache.emplace(descriptor, std::move(keys)).first;
    }
    // An unknown key yields a null pointer, the same answer as from the search above.
    return it->second.value(key);
}

// Decimal integer text: an optional minus and digits only.
bool isDecimalText(const QString &text, bool allowMinus)
{
    // Starts behind the sign, so that "-" alone, like an empty text, has no digit left and is
    // refused.
    qsizetype i = (allowMinus && text.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i) {
        // Only ASCII digits pass. Qt's own conversion would also take a leading plus sign and
        // surrounding blanks.
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Takes a number or decimal text and checks it against the range of T before the cast, so nothing
// is cut off silently: 4294967296 fails for quint32 in either form.
template<typename T>
T readInteger(const QJsonValue &v, const pb::FieldDescriptor *field, const Where &where)
{
    constexpr bool isSigned = std::is_signed_v<T>;
    if (v.isDouble()) {
        // Has to come before toInteger, which answers 0 for a number such as 1.5 instead of
        // reporting it.
        if (!JsonReader::isIntegral(v))
            wrongValue(where, field, v);
        const qint64 n = v.toInteger();
        if constexpr (isSigned) {
            if (n < qint64(std::numeric_limits<T>::min()) || n > qint64(std::numeric_limits<T>::max()))
                fail(where, QStringLiteral("%1 is out of range").arg(n));
        } else {
            // The sign is tested first because -1 as quint64 is the largest value and would pass
            // the second test when T is quint64.
            if (n < 0 || quint64(n) > quint64(std::numeric_limits<T>::max()))
                fail(where, QStringLiteral("%1 is out of range").arg(n));
        }
        return T(n);
    }
    // Text is the way to reach unsigned values above the qint64 maximum, since the number branch
    // goes through qint64.
    if (v.isString()) {
        const QString text = v.toString();
        bool ok = isDecimalText(text, isSigned);
        if constexpr (isSigned) {
            // The conversion overwrites ok, so digits that overflow, such as 9223372036854775808
            // for a qint64, end in the failure below as well.
            const qlonglong n = ok ? text.toLongLong(&ok) : 0;
            if (ok && n >= qlonglong(std::numeric_limits<T>::min()) && n <= qlonglong(std::numeric_limits<T>::max()))
                return T(n);
        } else {
            const qulonglong n = ok ? text.toULongLong(&ok) : 0;
            if (ok && n <= qulonglong(std::numeric_limits<T>::max()))
                return T(n);
        }
        fail(where, QStringLiteral("\"%1\" is no valid %2").arg(text, QString::fromLatin1(field->type_name())));
    }
    wrongValue(where, field, v);
}

// Serves double and float fields. The three named texts return at once and so bypass the float
// range test at the end.
double readReal(const QJsonValue &v, const pb::FieldDescriptor *field, const Where &where)
{
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        const QString text = v.toString();
        if (text == QLatin1String("NaN"))
            return std::numeric_limits<double>::quiet_NaN();
        if (text == QLatin1String("Infinity"))
            return std::numeric_limits<double>::infinity();
        if (text == QLatin1String("-Infinity"))
            return -std::numeric_limits<double>::infinity();
        bool ok = false;
        d = text.toDouble(&ok);
        if (!ok || text.trimmed() != text)
            wrongValue(where, field, v);
    } else {
        wrongValue(where, field, v);
    }
    // The caller narrows the result to float. The float maximum is about 3.4e38, so 1e39 is
    // refused for a float field but kept for a double one.
    if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_FLOAT && std::isfinite(d)
        && std::abs(d) > double(std::numeric_limits<float>::max()))
        fail(where, QStringLiteral("%1 is out of range").arg(d));
    return d;
}

// An unknown number, an unknown name, a fraction and a value of another kind all leave the pointer
// null and meet in one failure. The text "2" is looked up as a name, not as a number.
int readEnum(const QJsonValue &v, const pb::FieldDescriptor *field, const Where &where)
{
    const pb::EnumDescriptor *type = field->enum_type();
    const pb::EnumValueDescriptor *value = nullptr;
    if (v.isDouble() && JsonReader::isIntegral(v)) {
        const qint64 n = v.toInteger();
        // Checked before narrowing: 4294967297 cut to 32 bits would be 1 and could match a value
        // that was never sent.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            value = type->FindValueByNumber(int(n));
    } else if (v.isString()) {
        value = type->FindValueByName(v.toString().toStdString()); // the exact name only
    }
    if (!value)
        fail(where, QStringLiteral("%1 is no value of %2")
                        .arg(v.isString()   ? QLatin1Char('"') + v.toString() + QLatin1Char('"')
                             : v.isDouble() ? QString::number(v.toDouble(), 'g', 17)
                                            : jsonKindName(v),
                             QString::fromStdString(type->name())));
    return value->number();
}

std::string readBytes(const QJsonValue &v, const pb::FieldDescriptor *field, const Where &where)
{
    if (!v.isString())
        wrongValue(where, field, v);
    const QByteArray text = v.toString().toLatin1();
    // Tries the standard alphabet, then the URL one. Aborting on errors is essential: by default
    // the decoder skips foreign characters, so the first attempt would accept every text and drop
    // "-" and "_".
    for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        auto decoded = QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return decoded.decoded.toStdString();
    }
    wrongValue(where, field, v);
}

// Declared ahead because readValue and readMessage call each other.
void readMessage(pb::Message &message, const QJsonObject &object, const Where &where);

// Sets a singular field, or appends to a repeated one.
void readValue(pb::Message &message, const pb::FieldDescriptor *f, const QJsonValue &v, const Where &where)
{
    const pb::Reflection *r = message.GetReflection();
    // The key and value of a map entry are singular fields of the entry message, so they take the
    // Set calls although the map itself is repeated.
    const bool add = f->is_repeated();
    switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: {
        const auto n = readInteger<qint32>(v, f, where);
        add ? r->AddInt32(&message, f, n) : r->SetInt32(&message, f, n);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_INT64: {
        const auto n = readInteger<qint64>(v, f, where);
        add ? r->AddInt64(&message, f, n) : r->SetInt64(&message, f, n);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_UINT32: {
        const auto n = readInteger<quint32>(v, f, where);
        add ? r->AddUInt32(&message, f, n) : r->SetUInt32(&message, f, n);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_UINT64: {
        const auto n = readInteger<quint64>(v, f, where);
        add ? r->AddUInt64(&message, f, n) : r->SetUInt64(&message, f, n);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: {
        const double d = readReal(v, f, where);
        add ? r->AddDouble(&message, f, d) : r->SetDouble(&message, f, d);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_FLOAT: {
        const float d = float(readReal(v, f, where));
        add ? r->AddFloat(&message, f, d) : r->SetFloat(&message, f, d);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_BOOL: {
        // No conversion: 0, 1 and "true" are refused.
        if (!v.isBool())
            wrongValue(where, f, v);
        add ? r->AddBool(&message, f, v.toBool()) : r->SetBool(&message, f, v.toBool());
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_ENUM: {
        const int n = readEnum(v, f, where);
        add ? r->AddEnumValue(&message, f, n) : r->SetEnumValue(&message, f, n);
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_STRING: {
        std::string text;
        // Protobuf gives bytes and text the same C++ type, so only type() tells whether the value
        // must be decoded from base64.
        if (f->type() == pb::FieldDescriptor::TYPE_BYTES) {
            text = readBytes(v, f, where);
        } else {
            if (!v.isString())
                wrongValue(where, f, v);
            text = v.toString().toStdString();
        }
        add ? r->AddString(&message, f, std::move(text)) : r->SetString(&message, f, std::move(text));
        return;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
        if (!v.isObject())
            wrongValue(where, f, v);
        // MutableMessage creates the nested message when asked, so an empty object still marks the
        // field as set.
        readMessage(add ? *r->AddMessage(&message, f) : *r->MutableMessage(&message, f), v.toObject(), where);
        return;
    }
    }
    fail(where, QStringLiteral("unsupported field kind"));
}

// JSON object keys are always text, while readValue takes nothing but a JSON boolean for a bool
// field, so "true" and "false" are converted here. Any other text for a bool key is passed on
// unchanged and refused there.
QJsonValue mapKey(const QString &key, const pb::FieldDescriptor *keyField)
{
    if (keyField->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING)
        return key;
    if (keyField->cpp_type() == pb::FieldDescriptor::CPPTYPE_BOOL) {
        if (key == QLatin1String("true") || key == QLatin1String("false"))
            return key == QLatin1String("true");
    }
    return key; // integer keys arrive as decimal text
}

// Well-known types whose proto3 JSON form is not an object of their fields; none is part of our
// payloads, so they are refused rather than read wrongly.
bool hasOwnJsonForm(const pb::Descriptor *descriptor)
{
    // Empty needs no entry, since its JSON form is an ordinary empty object.
    static const std::set<std::string> special = {
        "google.protobuf.Any",         "google.protobuf.Timestamp",   "google.protobuf.Duration",
        "google.protobuf.FieldMask",   "google.protobuf.Struct",      "google.protobuf.Value",
        "google.protobuf.ListValue",   "google.protobuf.DoubleValue", "google.protobuf.FloatValue",
        "google.protobuf.Int64Value",  "google.protobuf.UInt64Value", "google.protobuf.Int32Value",
        "google.protobuf.UInt32Value", "google.protobuf.BoolValue",   "google.protobuf.StringValue",
        "google.protobuf.BytesValue"};
    // The package test comes first and spares other messages the set lookup.
    return descriptor->file()->package() == "google.protobuf" && special.count(descriptor->full_name()) > 0;
}

// Walks the keys of the payload, not the fields of the type, so a field without a key is not
// touched. A failure part way leaves the message half filled, which is why mergeFromProto3Json
// passes in a fresh one.
void readMessage(pb::Message &message, const QJsonObject &object, const Where &where)
{
    const pb::Descriptor *descriptor = message.GetDescriptor();
    if (hasOwnJsonForm(descriptor))
        fail(where, QStringLiteral("%1 has a JSON form of its own").arg(QString::fromStdString(descriptor->full_name())));
    // Holds field numbers rather than keys, because "userId" and "user_id" are different keys for
    // the same field. The first 32 need no heap allocation.
    QVarLengthArray<int, 32> seen;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const Where at{&where, it.key()};
        const pb::FieldDescriptor *field = findField(descriptor, at.key);
        if (!field)
            fail(at, QStringLiteral("no such field in %1").arg(QString::fromStdString(descriptor->full_name())));
        if (seen.contains(field->number()))
            fail(at, QStringLiteral("field given twice"));
        // Recorded before the null test, so a null under one name and a value under the other also
        // count as given twice.
        seen.append(field->number());

        const QJsonValue value = it.value();
        if (value.isNull())
            continue; // null leaves the field unset
        // Must be tested before is_repeated, which is true for map fields too.
        if (field->is_map()) {
            if (!value.isObject())
                wrongValue(at, field, value);
            const QJsonObject entries = value.toObject();
            const pb::Descriptor *entryType = field->message_type();
            for (auto e = entries.constBegin(); e != entries.constEnd(); ++e) {
                const Where entryAt{&at, e.key()};
                // Through reflection a map is a list of entry messages, each with a key field and
                // a value field that are filled in turn.
                pb::Message *entry = message.GetReflection()->AddMessage(&message, field);
                readValue(*entry, entryType->map_key(), mapKey(entryAt.key, entryType->map_key()), entryAt);
                // Null means unset only for a whole field; an entry or a list item has no unset
                // state, so null is refused there.
                if (e.value().isNull())
                    fail(entryAt, QStringLiteral("null map value"));
                readValue(*entry, entryType->map_value(), e.value(), entryAt);
            }
        } else if (field->is_repeated()) {
            if (!value.isArray())
                wrongValue(at, field, value);
            // An empty array adds no item, so the field ends up the same as if it had been left
            // out.
            const QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                const Where itemAt{&at, QString(), i};
                if (items[i].isNull())
                    fail(itemAt, QStringLiteral("null list item"));
                readValue(message, field, items[i], itemAt);
            }
        } else {
            readValue(message, field, value, at);
        }
    }
}

QJsonValue scalarValue(const pb::Message &message, const pb::Reflection *reflection,
                       const pb::FieldDescriptor *field, int index);

QJsonValue singularValue(const pb::Message &message, const pb::Reflection *reflection,
                         const pb::FieldDescriptor *field)
{
    return scalarValue(message, reflection, field, -1);
}

// index -1 reads a singular field, else one element of a repeated field.
QJsonValue scalarValue(const pb::Message &message, const pb::Reflection *r, const pb::FieldDescriptor *f, int index)
{
    const bool rep = index >= 0;
    switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
        return rep ? r->GetRepeatedInt32(message, f, index) : r->GetInt32(message, f);
    case pb::FieldDescriptor::CPPTYPE_INT64:
        // The cast picks the 64-bit constructor of QJsonValue; on platforms where protobuf's type
        // is long and qint64 is long long, the call would be ambiguous without it.
        return qint64(rep ? r->GetRepeatedInt64(message, f, index) : r->GetInt64(message, f));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
        // Widened to 64 bits so that values above the int maximum, up to 4294967295, stay
        // positive.
        return qint64(rep ? r->GetRepeatedUInt32(message, f, index) : r->GetUInt32(message, f));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
        // The bits are kept, so values from 2^63 up turn negative: the largest one is written as
        // -1.
        return static_cast<qint64>(rep ? r->GetRepeatedUInt64(message, f, index) : r->GetUInt64(message, f));
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
        return rep ? r->GetRepeatedDouble(message, f, index) : r->GetDouble(message, f);
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
        // Widening keeps the exact float, so 0.1 appears as about 0.10000000149.
        return double(rep ? r->GetRepeatedFloat(message, f, index) : r->GetFloat(message, f));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
        return rep ? r->GetRepeatedBool(message, f, index) : r->GetBool(message, f);
    case pb::FieldDescriptor::CPPTYPE_ENUM:
        return rep ? r->GetRepeatedEnumValue(message, f, index) : r->GetEnumValue(message, f);
    case pb::FieldDescriptor::CPPTYPE_STRING: {
        // Reflection may build the text in here and return a reference to it, so it has to live as
        // long as that reference is used.
        std::string scratch;
        const std::string &text = rep ? r->GetRepeatedStringReference(message, f, index, &scratch)
                                      : r->GetStringReference(message, f, &scratch);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        return toCustomJsonMap(rep ? r->GetRepeatedMessage(message, f, index) : r->GetMessage(message, f));
    }
    return {};
}

// The counterpart of mapKey: turns a key read as text, boolean or integer back into the text a
// JSON object needs.
QString mapKeyText(const QJsonValue &key)
{
    if (key.isString())
        return key.toString();
    if (key.isBool())
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(key.toInteger());
}

} // namespace

void mergeFromProto3Json(pb::Message &message, const QByteArray &json)
{
    mergeFromProto3Json(message, JsonReader::parseObject(json, QString::fromStdString(message.GetTypeName())));
}

void mergeFromProto3Json(pb::Message &message, const QJsonObject &json)
{
    // Read into a fresh message first: a failing payload leaves nothing behind.
    std::unique_ptr<pb::Message> parsed(message.New());
    readMessage(*parsed, json, Where{});
    // Merging overwrites singular fields that the payload set, merges nested messages and appends
    // to lists: [1] in the message and [2] in the payload give [1, 2].
    message.MergeFrom(*parsed);
}

// Nested messages come back here through scalarValue. Empty maps and lists get no key at all.
QJsonObject toCustomJsonMap(const pb::Message &message)
{
    QJsonObject map;
    const pb::Descriptor *descriptor = message.GetDescriptor();
    const pb::Reflection *reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const pb::FieldDescriptor *field = descriptor->field(i);
        const QString key = QString::fromStdString(field->json_name());
        if (field->is_map()) {
            const int size = reflection->FieldSize(message, field);
            if (size == 0)
                continue;
            QJsonObject entries;
            for (int k = 0; k < size; ++k) {
                const pb::Message &entry = reflection->GetRepeatedMessage(message, field, k);
                const pb::Reflection *er = entry.GetReflection();
                const pb::Descriptor *ed = entry.GetDescriptor();
                // Key and value are read without asking whether they are set, so an entry holding
                // 0 or an empty text is still written.
                entries.insert(mapKeyText(singularValue(entry, er, ed->map_key())),
                               singularValue(entry, er, ed->map_value()));
            }
            map.insert(key, entries);
        } else if (field->is_repeated()) {
            const int size = reflection->FieldSize(message, field);
            if (size == 0)
                continue;
            QJsonArray items;
            for (int k = 0; k < size; ++k)
                items.append(scalarValue(message, reflection, field, k));
            map.insert(key, items);
        } else if (reflection->HasField(message, field)) {
            // HasField decides what counts as set; for a field without presence tracking that
            // means a value other than its default.
            map.insert(key, singularValue(message, reflection, field));
        }
    }
    return map;
}

} // namespace fendal
