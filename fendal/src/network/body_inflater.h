#pragma once

#include <QByteArrayView>
#include <functional>
#include <memory>

namespace fendal {

// Inflates a gzip or zlib ("deflate") reply body piece by piece. Ours rather than libcurl's: its
// decoder takes a compressed stream that ends early for a whole one, and the client measures the
// reply both as it arrives and as it inflates.
class BodyInflater {
public:
    BodyInflater();
    ~BodyInflater();
    BodyInflater(const BodyInflater &) = delete;
    BodyInflater &operator=(const BodyInflater &) = delete;

    // Hands each inflated piece to `out`; false when the data are corrupt or `out` said stop.
    // Anything after the end of the compressed stream is ignored.
    bool inflate(QByteArrayView in, const std::function<bool(QByteArrayView)> &out);
    // The compressed stream ended (or there was no body at all).
    bool isComplete() const { return m_ended || !m_sawInput; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_ready = false;
    bool m_ended = false;
    bool m_sawInput = false;
};

} // namespace fendal
