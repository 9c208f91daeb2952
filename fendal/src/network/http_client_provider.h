#pragma once

#include "network/http_client.h"

#include <memory>

namespace fendal {

class InstanceContext;

// Owns one API object's HTTP client with the instance's interceptors.
class HttpClientProvider {
public:
    explicit HttpClientProvider(InstanceContext *context);
    ~HttpClientProvider();

    HttpClient &client() const { return *m_client; }
    InstanceContext *context;

    // New base options: this base address and the API time-outs; everything else default.
    void init(const QString &baseUrl);

private:
    std::unique_ptr<HttpClient> m_client;
};

} // namespace fendal
