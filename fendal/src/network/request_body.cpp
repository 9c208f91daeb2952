/*
 * Presents a request body as a read-once sequential QIODevice over a list of segments, each held
 * in memory or read from an open file. bytes() and form() build the list and sum m_length first,
 * then open the device; readData() afterwards walks the segments in order, with m_index and
 * m_offset marking the place. Used segments are released on the way, so there is nothing to rewind
 * to.
 */
#include "network/request_body.h"

#include "exception/im_error.h"

#include <QFile>
#include <QRandomGenerator>

namespace fendal {

struct RequestBody::Segment {
    QByteArray bytes;
    std::unique_ptr<QFile> file; // read from disk when set
    // Fixed when the segment is made and counted in m_length, so it must match what readData()
    // hands out.
    qint64 size = 0;
};

namespace {

// Keeps a part header well-formed whatever the names contain (the browsers' encoding).
QByteArray dispositionValue(const QString &value)
{
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral("%0D%0A"));
    v.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    v.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    v.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return v.toUtf8();
}

// A line break in the value would start another header line or end the part's header, so each
// becomes a space.
QByteArray headerValue(const QString &value)
{
    QByteArray v = value.toUtf8();
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

QByteArray newBoundary()
{
    // 24 random bytes give 48 hex digits; the content is not searched for the boundary, so its
    // randomness is what keeps the two apart.
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    return "tessbon-" + QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

} // namespace

RequestBody::RequestBody() = default;

RequestBody::~RequestBody() = default;

void RequestBody::add(QByteArray bytes)
{
    Segment segment;
    segment.size = bytes.size();
    segment.bytes = std::move(bytes);
    m_length += segment.size;
    m_segments.push_back(std::move(segment));
}

std::unique_ptr<RequestBody> RequestBody::bytes(QByteArray bytes)
{
    std::unique_ptr<RequestBody> body(new RequestBody);
    body->add(std::move(bytes));
    body->open(QIODevice::ReadOnly);
    return body;
}

std::unique_ptr<RequestBody> RequestBody::form(const FormData &form)
{
    std::unique_ptr<RequestBody> body(new RequestBody);
    const QByteArray boundary = newBoundary();
    body->m_contentType = "multipart/form-data; boundary=" + boundary;
    for (const auto &field : form.fields) {
        body->add("--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + dispositionValue(field.name)
                  + "\"\r\n\r\n" + field.value.toUtf8() + "\r\n");
    }
    for (const auto &file : form.files) {
        body->add("--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + dispositionValue(file.name)
                  + "\"; filename=\"" + dispositionValue(file.fileName) + "\"\r\nContent-Type: "
                  + headerValue(file.contentType) + "\r\n\r\n");
        if (file.filePath.isEmpty()) {
            body->add(file.bytes);
        } else {
            auto device = std::make_unique<QFile>(file.filePath);
            if (!device->open(QIODevice::ReadOnly))
                throw Exception(QStringLiteral("Cannot open %1: %2").arg(file.filePath, device->errorString()));
            const qint64 size = device->size();
            // In a file of 1,000 bytes, offset 900 with length 300 gives a segment of 100; offset
            // 1,200 is held to 1,000 and gives 0.
            const qint64 offset = qBound<qint64>(0, file.offset, size);
            if (offset > 0 && !device->seek(offset))
                throw Exception(QStringLiteral("Cannot read %1: %2").arg(file.filePath, device->errorString()));
            Segment segment;
            // A negative length means everything from the offset to the end.
            segment.size = file.length >= 0 ? qMin(file.length, size - offset) : size - offset;
            segment.file = std::move(device);
            body->m_length += segment.size;
            body->m_segments.push_back(std::move(segment));
        }
        body->add("\r\n");
    }
    body->add("--" + boundary + "--\r\n");
    body->open(QIODevice::ReadOnly);
    return body;
}

// The base class adds bytes it has already fetched into its own buffer but not yet given to the
// reader.
qint64 RequestBody::bytesAvailable() const { return (m_length - m_handedOut) + QIODevice::bytesAvailable(); }

bool RequestBody::reset()
{
    return m_handedOut == 0;
}

qint64 RequestBody::readData(char *data, qint64 maxSize)
{
    qint64 copied = 0;
    while (copied < maxSize && m_index < m_segments.size()) {
        Segment &segment = m_segments[m_index];
        // One call may span segments: with room for 10 bytes and segments of 4 and 20, it copies
        // 4, then 6. An empty segment copies 0 and is stepped over.
        const qint64 want = qMin(maxSize - copied, segment.size - m_offset);
        qint64 got = 0;
        if (segment.file) {
            got = segment.file->read(data + copied, want);
            // A file that shrank while it was sent: the announced length can no longer be kept.
            if (got <= 0 && want > 0)
                return copied > 0 ? copied : -1;
        } else {
            memcpy(data + copied, segment.bytes.constData() + m_offset, size_t(want));
            got = want;
        }
        copied += got;
        m_offset += got;
        if (m_offset >= segment.size) {
            segment.file.reset();
            segment.bytes = QByteArray();
            ++m_index;
            m_offset = 0;
        }
    }
    m_handedOut += copied;
    // On a sequential device 0 means no data for now, so the end has to be -1.
    if (copied == 0 && maxSize > 0)
        return -1; // the end
    return copied;
}

qint64 RequestBody::writeData(const char *, qint64) { return -1; }

} // namespace fendal
