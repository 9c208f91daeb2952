/*
 * Implements the values that travel with a request: its headers, its multipart form, the reply's
 * header lookup and the failure that reports what went wrong. Header names are compared without
 * regard to case both when sending and when reading a reply. The form's add methods only record
 * what to send and return the form itself, so calls can be chained.
 */
#include "network/http_types.h"

#include "exception/exception_as.h"
#include "exception/im_error.h"

namespace fendal {

QString transportErrorKindName(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case TransportErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case TransportErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case TransportErrorKind::badCertificate: return QStringLiteral("badCertificate");
    case TransportErrorKind::badResponse: return QStringLiteral("badResponse");
    case TransportErrorKind::cancel: return QStringLiteral("cancel");
    case TransportErrorKind::connectionError: return QStringLiteral("connectionError");
    case TransportErrorKind::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a number outside the enumerators, such as one cast from an int; the switch
    // has no default, so a compiler can warn when a new kind is left out.
    return QStringLiteral("unknown");
}

void HttpHeaders::set(const QString &name, const QString &value)
{
    for (auto &entry : m_entries) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Overwriting in place keeps the entry's position but takes the new spelling: setting
            // "content-type" after "Content-Type" leaves one entry, spelled "content-type".
            entry = {name, value};
            return;
        }
    }
    m_entries.append({name, value});
}

void HttpHeaders::remove(const QString &name)
{
    m_entries.removeIf([&](const auto &e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QString> HttpHeaders::value(const QString &name) const
{
    for (const auto &entry : m_entries) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

FormData &FormData::addField(const QString &name, const QString &value)
{
    fields.append({name, value});
    return *this;
}

FormData &FormData::addFile(const QString &name, const QString &filePath, const QString &fileName,
                            const QString &contentType)
{
    File f;
    f.name = name;
    f.filePath = filePath;
    // Without a given name the part after the last slash is used: "/tmp/a.png" gives "a.png", and
    // a path with no slash is taken whole.
    f.fileName = fileName.isEmpty() ? filePath.section(QLatin1Char('/'), -1) : fileName;
    f.contentType = contentType;
    files.append(std::move(f));
    return *this;
}

FormData &FormData::addFileSlice(const QString &name, const QString &filePath, qint64 offset, qint64 length,
                                 const QString &fileName)
{
    File f;
    f.name = name;
    f.filePath = filePath;
    f.fileName = fileName;
    // Only the range is recorded here. The content type keeps the struct's default, since this
    // method takes none.
    f.offset = offset;
    f.length = length;
    files.append(std::move(f));
    return *this;
}

FormData &FormData::addBytes(const QString &name, const QByteArray &bytes, const QString &fileName,
                             const QString &contentType)
{
    File f;
    f.name = name;
    f.bytes = bytes;
    f.fileName = fileName;
    f.contentType = contentType;
    files.append(std::move(f));
    return *this;
}

std::optional<QString> HttpResponse::header(const QString &name) const
{
    for (const auto &[key, values] : headers) {
        // The first matching name wins and its values are joined, so "a" and "b" give "a, b". A
        // header present with an empty value gives an empty string, not nullopt.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return values.join(QStringLiteral(", "));
    }
    return std::nullopt;
}

HttpFailure::HttpFailure(TransportErrorKind t, QString m, RequestOptions ro, std::optional<HttpResponse> r,
                         std::exception_ptr e)
    : type(t), message(std::move(m)), requestOptions(std::move(ro)), response(std::move(r)), error(std::move(e))
{
    // Uses the members, because the parameters have been moved from by now. The text is stored
    // since what() returns a pointer into it; changing type or message later does not alter it.
    m_what = (QStringLiteral("HttpFailure [") + transportErrorKindName(type) + QStringLiteral("]: ")
              + (message.isEmpty() ? QStringLiteral("null") : message))
                 .toUtf8();
}

HttpFailure HttpFailure::wrap(std::exception_ptr error, const RequestOptions &requestOptions)
{
    // A failure that is already an HttpFailure keeps its own kind, reply and request, and the
    // options passed in are ignored. Anything else becomes unknown, with the original kept as the
    // inner error.
    if (std::optional<HttpFailure> f = exceptionAs<HttpFailure>(error))
        return *std::move(f);
    return HttpFailure(TransportErrorKind::unknown, describeException(error), requestOptions, std::nullopt, error);
}

} // namespace fendal
