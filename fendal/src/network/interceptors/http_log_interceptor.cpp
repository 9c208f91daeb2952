/*
 * Turns a failure into a readable text dump and writes it to the instance's log in the background.
 * The dump gives the request's address and method, then the reply's headers, then either the
 * error's kind and message or the reply's body. Header values, messages and bodies go through
 * secret masking first.
 */
#include "network/interceptors/http_log_interceptor.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "network/structure_string.h"
#include "util/clip_text.h"
#include "util/detached.h"
#include "util/secret_mask.h"

namespace fendal {

HttpLogInterceptor::HttpLogInterceptor(InstanceContext *f) : context(f) {}

QString HttpLogInterceptor::errorDump(const HttpFailure &failure)
{
    const RequestOptions &request = failure.requestOptions;
    QString dump = QStringLiteral("\n==================== RESPONSE ====================\n- URL:\n");
    dump += request.baseUrl + request.path;
    dump += QStringLiteral("\n- METHOD: ") + request.method + QLatin1Char('\n');
    dump += QStringLiteral("- HEADER:\n");
    if (failure.response) {
        StructureMap headers;
        for (const auto &[name, values] : failure.response->headers) {
            // A secret header keeps its name, but its whole value list shrinks to one mask, so the
            // number of values is hidden too.
            if (isSecretKey(name))
                headers.append({name, QJsonArray{kSecretMask}});
            else
                headers.append({name, QJsonArray::fromStringList(values)});
        }
        dump += mapToStructureString(headers);
    } else {
        dump += QStringLiteral("null");
    }
    dump += QLatin1Char('\n');
    // A reply with an empty body is treated here like no reply: its headers are already in the
    // dump, and the kind and message stand in for the body.
    if (!failure.response || !failure.response->hasBody()) {
        dump += QStringLiteral("- ERRORTYPE: ") + transportErrorKindName(failure.type) + QLatin1Char('\n');
        dump += QStringLiteral("- MSG: ") + (failure.message.isEmpty() ? QStringLiteral("null") : maskSecretsInText(failure.message))
            + QLatin1Char('\n');
    } else {
        const HttpResponse &r = *failure.response;
        dump += QStringLiteral("- ERROR:\n");
        // Length is checked before JSON, so a long JSON body is masked and cut as text, not as a
        // structure. Masking runs before the final cut, and the note receives the full length.
        // Shorter JSON that is neither object nor array falls through to the plain text branch.
        if (r.text.size() > kErrorBodyChars) {
            // A long body goes in cut, as text; the margin lets masking see a key cut at the edge.
            dump += maskSecretsInText(r.text.left(kErrorBodyChars + 256)).left(kErrorBodyChars) + clipNote(r.text.size());
        } else if (r.isJson && r.data.isObject())
            dump += mapToStructureString(maskSecrets(r.data).toObject());
        else if (r.isJson && r.data.isArray())
            dump += listToStructureString(maskSecrets(r.data).toArray());
        else
            dump += maskSecretsInText(r.text);
        dump += QLatin1Char('\n');
    }
    return dump;
}

QCoro::Task<std::optional<HttpResponse>> HttpLogInterceptor::onError(HttpFailure &failure)
{
    // The dump is built before the detached write starts, so that write does not need the failure
    // to stay alive.
    if (context)
        runDetached(context->logFile().writeToLogFile(errorDump(failure), false), context.data(),
                    QStringLiteral("HttpLogInterceptor"));
    // No reply is returned, so the failure goes on to the next interceptor.
    co_return std::nullopt;
}

} // namespace fendal
