/*
 * Inflates a compressed body with one zlib stream kept across calls, so a piece may end anywhere,
 * even inside the wrapper's header. Output passes through a fixed 64 KiB buffer, and the callback
 * must use each view before it returns.
 */
#include "network/body_inflater.h"

#include <zlib.h>

namespace fendal {

struct BodyInflater::Stream {
    z_stream z{};
    char out[64 * 1024];
};

BodyInflater::BodyInflater() : m_stream(std::make_unique<Stream>())
{
    // 15 + 32: a window of 32 KiB, with a gzip or a zlib wrapper, whichever the body has.
    m_ready = inflateInit2(&m_stream->z, 15 + 32) == Z_OK;
}

BodyInflater::~BodyInflater()
{
    if (m_ready)
        inflateEnd(&m_stream->z);
}

bool BodyInflater::inflate(QByteArrayView in, const std::function<bool(QByteArrayView)> &out)
{
    if (!m_ready)
        return false;
    z_stream &z = m_stream->z;
    m_sawInput = m_sawInput || !in.isEmpty();
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    while (!m_ended) {
        z.next_out = reinterpret_cast<Bytef *>(m_stream->out);
        z.avail_out = sizeof m_stream->out;
        const uInt inBefore = z.avail_in;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        const qsizetype produced = qsizetype(sizeof m_stream->out - z.avail_out);
        if (produced > 0 && !out(QByteArrayView(m_stream->out, produced)))
            return false;
        // Room left in the buffer means zlib holds no more output. If a piece gives exactly 65536
        // bytes, the buffer is full and the loop runs again; that call yields nothing, returns
        // Z_BUF_ERROR and ends here without an error.
        if (z.avail_out > 0 && (z.avail_in == 0 || rc == Z_BUF_ERROR))
            break;
        if (produced == 0 && inBefore == z.avail_in)
            return false; // no progress at all
    }
    return true;
}

} // namespace fendal
