#pragma once

#include "network/http_types.h"

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace fendal {

class CurlSession;
class HttpClient;

// One link of the client's chain. Requests, replies and failures pass every interceptor in the
// order they were added. An operation that does nothing special leaves its input as it is.
class Interceptor {
public:
    virtual ~Interceptor();

    // May change the request; throwing fails it.
    virtual QCoro::Task<> onRequest(RequestOptions &options);
    // Sees every accepted reply; throwing fails the request.
    virtual QCoro::Task<> onResponse(HttpResponse &response);
    // A reply here resolves the request with it; nothing passes the failure on.
    virtual QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure &failure);
};

// The options every request starts from.
struct BaseOptions {
    QString baseUrl;
    int connectTimeoutMs = 0; // 0: no limit
    int receiveTimeoutMs = 0;
    int totalTimeoutMs = 0;
    int maxRedirects = 5;
    qint64 maxReplyBytes = -1; // a longer reply is refused; -1: no ceiling
    // PEM text of the certificate authorities trusted instead of the system's; empty: the system's.
    QByteArray trustedCertificates;
};

// HTTP client: runs each request through the interceptor chain, sends it with the time-outs,
// ceiling and cancel handle it carries, and classifies every failure by kind. Requests go through
// libcurl (CurlExchange) on the client's own session, so its connections are kept alive and
// reused; a body handed to a sink (downloads) is streamed there as it arrives.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    BaseOptions options;

    void addInterceptor(std::unique_ptr<Interceptor> interceptor);
    const std::vector<std::unique_ptr<Interceptor>> &interceptors() const { return m_interceptors; }

    // Request options for `path` with the time-outs the client has right now.
    RequestOptions newRequest(const QString &path) const;

    // Sends a request through the whole chain; fails with HttpFailure.
    QCoro::Task<HttpResponse> fetch(RequestOptions request);

    // A reply's body as text and, when `json` and the text is JSON, its value. Bodies of
    // kOffLoopDecodeBytes bytes or more are decoded on a background worker.
    struct DecodedBody {
        QString text;
        std::optional<QJsonValue> data;
    };
    static constexpr int kOffLoopDecodeBytes = 20480;
    static QCoro::Task<DecodedBody> decodeBody(QByteArray body, bool json);
    // How many JSON bodies were decoded off the event loop so far.
    static int offLoopDecodes();

private:
    QCoro::Task<HttpResponse> dispatch(const RequestOptions &request);

    CurlSession *m_session;
    std::vector<std::unique_ptr<Interceptor>> m_interceptors;
};

} // namespace fendal
