#pragma once

#include "network/http_types.h"

#include <QByteArray>
#include <QIODevice>
#include <memory>
#include <vector>

class QFile;

namespace fendal {

// A request body that can be read only once, with its length known in advance.
//
// An HTTP stack may send a request again by itself when a connection closes (or answers garbage)
// before the status line, and the retry interceptor then adds its own attempt: one POST reached
// the server three to five times. The body is handed out once and never rewound after its first
// byte, so the retry interceptor's one attempt is the only repetition and no request reaches the
// server more than twice (CurlExchange refuses libcurl's own re-send besides).
class RequestBody : public QIODevice {
    Q_OBJECT
public:
    // A body of bytes (the JSON text; may be empty).
    static std::unique_ptr<RequestBody> bytes(QByteArray bytes);
    // A multipart form; files are opened now and read while the body is sent. Throws Exception
    // when a file cannot be opened.
    static std::unique_ptr<RequestBody> form(const FormData &form);

    ~RequestBody() override;

    qint64 length() const { return m_length; }
    // "multipart/form-data; boundary=…" for a form, empty otherwise.
    QByteArray contentType() const { return m_contentType; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Only before the first byte has been handed out: never a second sending.
    bool reset() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Segment;
    RequestBody();
    void add(QByteArray bytes);

    std::vector<Segment> m_segments;
    std::size_t m_index = 0;
    qint64 m_offset = 0; // within the current segment
    qint64 m_length = 0;
    qint64 m_handedOut = 0;
    QByteArray m_contentType;
};

} // namespace fendal
