#include "message/proto_json.h"

#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>
#include <memory>

namespace fendal {

namespace pb = google::protobuf;

namespace {

// protobuf's proto3 parser keeps enumeration numbers it does not know; the receive form refuses them.
void checkEnumValues(const pb::Message &message, const QString &path)
{
    const pb::Reflection *reflection = message.GetReflection();
    std::vector<const pb::FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const pb::FieldDescriptor *field : fields) {
        const QString where = path.isEmpty() ? QString::fromStdString(field->json_name())
                                             : path + QLatin1Char('.') + QString::fromStdString(field->json_name());
        if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_ENUM) {
            auto check = [&](int number) {
                if (!field->enum_type()->FindValueByNumber(number))
                    throw JsonTypeError(QStringLiteral("%1: %2 is no value of %3")
                                            .arg(where)
                                            .arg(number)
                                            .arg(QString::fromStdString(field->enum_type()->name())));
            };
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    check(reflection->GetRepeatedEnumValue(message, field, i));
            } else {
                check(reflection->GetEnumValue(message, field));
            }
        } else if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    checkEnumValues(reflection->GetRepeatedMessage(message, field, i), where);
            } else {
                checkEnumValues(reflection->GetMessage(message, field), where);
            }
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
        return qint64(rep ? r->GetRepeatedInt64(message, f, index) : r->GetInt64(message, f));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
        return qint64(rep ? r->GetRepeatedUInt32(message, f, index) : r->GetUInt32(message, f));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
        return static_cast<qint64>(rep ? r->GetRepeatedUInt64(message, f, index) : r->GetUInt64(message, f));
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
        return rep ? r->GetRepeatedDouble(message, f, index) : r->GetDouble(message, f);
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
        return double(rep ? r->GetRepeatedFloat(message, f, index) : r->GetFloat(message, f));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
        return rep ? r->GetRepeatedBool(message, f, index) : r->GetBool(message, f);
    case pb::FieldDescriptor::CPPTYPE_ENUM:
        return rep ? r->GetRepeatedEnumValue(message, f, index) : r->GetEnumValue(message, f);
    case pb::FieldDescriptor::CPPTYPE_STRING: {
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

QString mapKeyText(const QJsonValue &key)
{
    if (key.isString())
        return key.toString();
    if (key.isBool())
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(key.toInteger());
}

void mergeChecked(pb::Message &message, const std::string &json)
{
    std::unique_ptr<pb::Message> parsed(message.New());
    const auto status = pb::util::JsonStringToMessage(json, parsed.get());
    if (!status.ok())
        throw JsonTypeError(QStringLiteral("%1: %2").arg(QString::fromStdString(message.GetTypeName()),
                                                         QString::fromStdString(std::string(status.message()))));
    checkEnumValues(*parsed, QString());
    message.MergeFrom(*parsed);
}

} // namespace

void mergeFromProto3Json(pb::Message &message, const QByteArray &json)
{
    mergeChecked(message, json.toStdString());
}

void mergeFromProto3Json(pb::Message &message, const QJsonObject &json)
{
    mergeChecked(message, QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString());
}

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
            map.insert(key, singularValue(message, reflection, field));
        }
    }
    return map;
}

} // namespace fendal
