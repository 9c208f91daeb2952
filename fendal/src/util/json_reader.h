#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <exception>
#include <optional>

namespace fendal {

// A value of the wrong JSON kind (or a missing required key) in outside data.
class JsonTypeError : public std::exception {
public:
    explicit JsonTypeError(QString message) : message(std::move(message)), m_what(this->message.toUtf8()) {}
    QString message;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// Strict typed reads of one JSON object. The opt* getters give nullopt for an absent key or a
// JSON null and throw JsonTypeError for a value of another kind; the plain getters also throw
// when the key is absent or null. Integers are exact to 64 bits and must be integral.
class JsonReader {
public:
    explicit JsonReader(QJsonObject object, QString context = {})
        : m_object(std::move(object)), m_context(std::move(context)) {}

    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const { return m_object.contains(key); }
    bool isNull(const QString &key) const;

    std::optional<QString> optString(const QString &key) const;
    std::optional<qint64> optInt(const QString &key) const;
    std::optional<double> optDouble(const QString &key) const;
    std::optional<bool> optBool(const QString &key) const;
    std::optional<QJsonObject> optObject(const QString &key) const;
    std::optional<QJsonArray> optArray(const QString &key) const;

    QString string(const QString &key) const;
    qint64 integer(const QString &key) const;
    double real(const QString &key) const;
    bool boolean(const QString &key) const;
    QJsonObject obj(const QString &key) const;
    QJsonArray array(const QString &key) const;

    // Single-value conversions, shared with array walkers.
    static QString toString(const QJsonValue &v, const QString &where);
    static qint64 toInt(const QJsonValue &v, const QString &where);
    static double toDouble(const QJsonValue &v, const QString &where);
    static bool toBool(const QJsonValue &v, const QString &where);
    static QJsonObject toObject(const QJsonValue &v, const QString &where);
    static QJsonArray toArray(const QJsonValue &v, const QString &where);

    // `first` unless its value is missing or null, then `second` (servers spell some keys two ways).
    static QString firstPresentKey(const QJsonObject &map, const QString &first, const QString &second);

    // True when the number has no fractional part and fits in 64 bits.
    static bool isIntegral(const QJsonValue &v);

    // Parses text that must be a JSON object.
    static QJsonObject parseObject(const QByteArray &text, const QString &context = {});

private:
    QString where(const QString &key) const;
    std::optional<QJsonValue> present(const QString &key) const;
    QJsonValue required(const QString &key) const;

    QJsonObject m_object;
    QString m_context;
};

QString jsonKindName(const QJsonValue &v);

} // namespace fendal
