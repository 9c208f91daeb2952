/*
 * Turns loosely typed JSON into checked C++ values, throwing JsonTypeError with the place of the
 * mismatch in its text. Keyed reads go through two stages: present() or required() looks the key
 * up and settles absence, then a static converter such as toInt() checks the kind. where() builds
 * the location for both stages, so a message names the context and the key. A reader holds its own
 * object and its getters leave it unchanged, so reads can come in any order.
 */
#include "util/json_reader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <limits>

namespace fendal {

QString jsonKindName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("undefined");
}

namespace {
// Uses the multi-argument arg(), which fills the places in one pass, so a "%2" inside a key is not
// taken for a placeholder.
[[noreturn]] void wrongKind(const QString &where, const char *expected, const QJsonValue &v)
{
    throw JsonTypeError(QStringLiteral("%1: expected %2, got %3").arg(where, QLatin1String(expected), jsonKindName(v)));
}
}

// The second key is returned unchecked, so it may be missing too; the caller's read then decides.
QString JsonReader::firstPresentKey(const QJsonObject &map, const QString &first, const QString &second)
{
    const QJsonValue v = map.value(first);
    return (v.isUndefined() || v.isNull()) ? second : first;
}

// With 0 and 1 as defaults, 2.5 gives 0 and 1 and is refused, while a real 1 gives 1 both times.
// 1e30 is refused too, since it does not fit in 64 bits.
bool JsonReader::isIntegral(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    // toInteger() returns the default unless the value is exactly integral; two defaults tell.
    return v.toInteger(0) == v.toInteger(1);
}

QString JsonReader::toString(const QJsonValue &v, const QString &where)
{
    if (!v.isString())
        wrongKind(where, "string", v);
    return v.toString();
}

// A number too large for 64 bits, such as 1e30, also ends at the second check and is reported as
// non-integral.
qint64 JsonReader::toInt(const QJsonValue &v, const QString &where)
{
    if (!v.isDouble())
        wrongKind(where, "integer", v);
    if (!isIntegral(v))
        throw JsonTypeError(QStringLiteral("%1: expected integer, got non-integral number").arg(where));
    return v.toInteger();
}

// Integral numbers pass as well, but above 2^53 neighbouring integers may come out as the same
// double.
double JsonReader::toDouble(const QJsonValue &v, const QString &where)
{
    if (!v.isDouble())
        wrongKind(where, "number", v);
    return v.toDouble();
}

bool JsonReader::toBool(const QJsonValue &v, const QString &where)
{
    if (!v.isBool())
        wrongKind(where, "bool", v);
    return v.toBool();
}

QJsonObject JsonReader::toObject(const QJsonValue &v, const QString &where)
{
    if (!v.isObject())
        wrongKind(where, "object", v);
    return v.toObject();
}

QJsonArray JsonReader::toArray(const QJsonValue &v, const QString &where)
{
    if (!v.isArray())
        wrongKind(where, "array", v);
    return v.toArray();
}

// Context user and key id give user."id"; with no context the result is just "id" in quotes.
QString JsonReader::where(const QString &key) const
{
    return m_context.isEmpty() ? QStringLiteral("\"%1\"").arg(key) : QStringLiteral("%1.\"%2\"").arg(m_context, key);
}

bool JsonReader::isNull(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it == m_object.constEnd() || it->isNull() || it->isUndefined();
}

// Absent and null are folded into nullopt here, which makes the opt getters treat them alike;
// has() still reports true for a null key.
std::optional<QJsonValue> JsonReader::present(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QJsonValue JsonReader::required(const QString &key) const
{
    auto v = present(key);
    if (!v)
        throw JsonTypeError(QStringLiteral("%1: missing").arg(where(key)));
    return *v;
}

std::optional<QString> JsonReader::optString(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toString(*v, where(key))) : std::nullopt;
}

std::optional<qint64> JsonReader::optInt(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toInt(*v, where(key))) : std::nullopt;
}

std::optional<double> JsonReader::optDouble(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toDouble(*v, where(key))) : std::nullopt;
}

std::optional<bool> JsonReader::optBool(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toBool(*v, where(key))) : std::nullopt;
}

std::optional<QJsonObject> JsonReader::optObject(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toObject(*v, where(key))) : std::nullopt;
}

std::optional<QJsonArray> JsonReader::optArray(const QString &key) const
{
    auto v = present(key);
    return v ? std::optional(toArray(*v, where(key))) : std::nullopt;
}

QString JsonReader::string(const QString &key) const { return toString(required(key), where(key)); }
qint64 JsonReader::integer(const QString &key) const { return toInt(required(key), where(key)); }
double JsonReader::real(const QString &key) const { return toDouble(required(key), where(key)); }
bool JsonReader::boolean(const QString &key) const { return toBool(required(key), where(key)); }
QJsonObject JsonReader::obj(const QString &key) const { return toObject(required(key), where(key)); }
QJsonArray JsonReader::array(const QString &key) const { return toArray(required(key), where(key)); }

// Empty text fails in the parser with its own message, while valid JSON of another kind, such as
// [1], passes the parse and is refused by isObject().
QJsonObject JsonReader::parseObject(const QByteArray &text, const QString &context)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonTypeError(QStringLiteral("%1: invalid JSON: %2").arg(context.isEmpty() ? QStringLiteral("document") : context, error.errorString()));
    if (!doc.isObject())
        throw JsonTypeError(QStringLiteral("%1: expected object").arg(context.isEmpty() ? QStringLiteral("document") : context));
    return doc.object();
}

} // namespace fendal
