#pragma once

#include "util/cancel_token.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fendal {

// How a request failed, numbered as the IMError codes callers see.
enum class TransportErrorKind {
    connectionTimeout = 0,
    sendTimeout = 1,
    receiveTimeout = 2,
    badCertificate = 3,
    badResponse = 4, // an HTTP status outside 200..299
    cancel = 5,
    connectionError = 6,
    unknown = 7,
};

QString transportErrorKindName(TransportErrorKind kind);

// Header list with case-insensitive names; keeps the order in which names were first set.
class HttpHeaders {
public:
    void set(const QString &name, const QString &value);
    void remove(const QString &name);
    std::optional<QString> value(const QString &name) const;
    bool contains(const QString &name) const { return value(name).has_value(); }
    const QList<std::pair<QString, QString>> &entries() const { return m_entries; }

private:
    QList<std::pair<QString, QString>> m_entries;
};

// A multipart form. Files are read when the request is sent, so a retried request
// sends a fresh copy of the form.
struct FormData {
    struct Field {
        QString name;
        QString value;
    };
    struct File {
        QString name;
        QString fileName;
        QString contentType = QStringLiteral("application/octet-stream");
        QString filePath;   // read from disk when set
        QByteArray bytes;   // used when no path is given
        // A slice of the file: from `offset`, `length` bytes (-1: to its end).
        qint64 offset = 0;
        qint64 length = -1;
    };

    QList<Field> fields;
    QList<File> files;

    FormData &addField(const QString &name, const QString &value);
    FormData &addFile(const QString &name, const QString &filePath, const QString &fileName = {},
                      const QString &contentType = QStringLiteral("application/octet-stream"));
    // `length` bytes of a file from `offset`, read from disk while the request is sent.
    FormData &addFileSlice(const QString &name, const QString &filePath, qint64 offset, qint64 length,
                           const QString &fileName);
    FormData &addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                       const QString &contentType = QStringLiteral("application/octet-stream"));
};

using ProgressCallback = std::function<void(qint64 sent, qint64 total)>;

struct HttpResponse;

// Takes an accepted reply's body block by block instead of the client keeping it whole
// (downloads). The reply's text then stays empty. Throwing from either call ends the request
// with that failure.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The status and headers of a reply with a status in 200..299, before its first block.
    virtual void begin(const HttpResponse &head) = 0;
    virtual void write(const QByteArray &block) = 0;
};

// Everything one request carries through the interceptors to the connection.
struct RequestOptions {
    QString method = QStringLiteral("POST");
    QString baseUrl;
    QString path;
    HttpHeaders headers;
    QVariantMap extra;     // "retry", "cachePolicy"
    QJsonValue data = QJsonValue::Undefined; // JSON body; Undefined sends no body
    std::optional<FormData> formData;        // multipart body instead of JSON
    CancelHandlePtr cancelToken;
    ProgressCallback onSendProgress;
    std::shared_ptr<BodySink> bodySink; // set: an accepted body goes there, not into the reply's text
    int connectTimeoutMs = 0; // 0: none
    int receiveTimeoutMs = 0; // idle: no byte sent or received for this long
    int totalTimeoutMs = 0;   // the whole exchange
    int maxRedirects = 5;
    qint64 maxReplyBytes = -1; // -1: no ceiling

    QString url() const { return baseUrl + path; }
};

struct HttpResponse {
    RequestOptions requestOptions;
    std::optional<int> statusCode;
    QString statusMessage;
    // Reply headers by lower-case name, in the order the server sent them.
    QList<std::pair<QString, QStringList>> headers;
    // The body as text, and its decoded value when the server marked it as JSON and it parsed.
    QString text;
    bool isJson = false;
    QJsonValue data = QJsonValue::Undefined;

    std::optional<QString> header(const QString &name) const;
    bool hasBody() const { return !text.isEmpty(); }
};

// A failure of the HTTP client: a transport problem, a rejected status or an error
// raised by an interceptor.
class HttpFailure : public std::exception {
public:
    HttpFailure(TransportErrorKind type, QString message, RequestOptions requestOptions,
                std::optional<HttpResponse> response = std::nullopt, std::exception_ptr error = nullptr);

    // Wraps anything thrown inside the client that is not already a failure of it.
    static HttpFailure wrap(std::exception_ptr error, const RequestOptions &requestOptions);

    TransportErrorKind type;
    QString message; // may be empty
    RequestOptions requestOptions;
    std::optional<HttpResponse> response;
    std::exception_ptr error; // the inner error, when there is one

    int code() const { return int(type); }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

} // namespace fendal
