/*
 * Follows one QNetworkReply through its signals and ends it when a size or time limit is passed.
 * Each limit leads to abortFor(), which keeps the first reason in m_passed and queues the abort;
 * from then on readSome() throws incoming bytes away. Signs of traffic stop the connection timer
 * and restart the idle one, while body bytes gather in m_body or go to the sink. Afterwards
 * endedBy() tells which limit ended the reply and takeBody() gives up the bytes.
 */
#include "network/reply_limits.h"

#include "util/clock_timer.h"

#include <QNetworkReply>
#include <QTimer>
#include <functional>

namespace fendal {

// A single-shot timer on real time or on the library's clock, owned by the watcher.
class ReplyLimits::Timer {
public:
    Timer(Clock clock, QObject *owner, std::function<void()> fire)
    {
        if (clock == Clock::library) {
            m_library = new ClockTimer(owner);
            m_library->setSingleShot(true);
            QObject::connect(m_library, &ClockTimer::timeout, owner, std::move(fire));
        } else {
            m_real = new QTimer(owner);
            m_real->setSingleShot(true);
            QObject::connect(m_real, &QTimer::timeout, owner, std::move(fire));
        }
    }
    void start(int ms) { m_real ? m_real->start(ms) : m_library->start(ms); }
    void stop() { m_real ? m_real->stop() : m_library->stop(); }

private:
    QTimer *m_real = nullptr;
    ClockTimer *m_library = nullptr;
};

ReplyLimits::ReplyLimits(QNetworkReply *reply, Clock clock) : m_reply(reply)
{
    m_connect = std::make_unique<Timer>(clock, this, [this] { abortFor(ReplyLimit::connectTime); });
    m_idle = std::make_unique<Timer>(clock, this, [this] { abortFor(ReplyLimit::idleTime); });
    m_total = std::make_unique<Timer>(clock, this, [this] { abortFor(ReplyLimit::totalTime); });

    connect(reply, &QNetworkReply::readyRead, this, &ReplyLimits::readSome);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        traffic();
        // A length of 5,000 announced under a ceiling of 4,000 refuses the reply from its headers
        // alone.
        const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        traffic();
        // Qt gives -1 as total when the length is unknown, and the larger value is then the bytes
        // received.
        checkSize(qMax(received, total));
    });
    // Any of these also means the connection stands.
    connect(reply, &QNetworkReply::encrypted, this, [this] { m_connect->stop(); });
    connect(reply, &QNetworkReply::requestSent, this, &ReplyLimits::traffic);
    connect(reply, &QNetworkReply::redirected, this, &ReplyLimits::traffic);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            traffic();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_connect->stop();
        m_idle->stop();
        m_total->stop();
    });
}

ReplyLimits::~ReplyLimits() = default;

// A negative ceiling, the default, means none; 0 allows only an empty body.
void ReplyLimits::setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

void ReplyLimits::setConnectTimeout(int ms)
{
    if (ms > 0)
        m_connect->start(ms);
}

// Takes effect at the next sign of traffic, since only traffic() starts the idle timer.
void ReplyLimits::setIdleTimeout(int ms) { m_idleMs = ms; }

void ReplyLimits::setTotalTimeout(int ms)
{
    if (ms > 0)
        m_total->start(ms);
}

void ReplyLimits::traffic()
{
    m_connect->stop();
    if (m_idleMs > 0)
        m_idle->start(m_idleMs);
}

void ReplyLimits::abortFor(ReplyLimit why)
{
    if (m_passed || !m_reply || m_reply->isFinished())
        return;
    m_passed = why;
    QPointer<QNetworkReply> reply = m_reply;
    // The timer's context is the reply, not this watcher: the abort still runs if the watcher is
    // deleted first, and is dropped if the reply is.
    QTimer::singleShot(0, reply.data(), [reply] {
        if (reply && !reply->isFinished())
            reply->abort();
    });
}

std::optional<ReplyLimit> ReplyLimits::endedBy() const
{
    // A reply over the ceiling is refused even when it completed before the abort ran.
    if (m_passed == ReplyLimit::size)
        return m_passed;
    // Qt reports an aborted reply as OperationCanceledError, so another error, or none, means the
    // reply ended by itself or the queued abort has not run yet.
    if (m_reply && m_reply->error() != QNetworkReply::OperationCanceledError)
        return std::nullopt;
    return m_passed;
}

void ReplyLimits::checkSize(qint64 bytes)
{
    // Exactly the ceiling is still allowed: with 1,000, a size of 1,000 passes and 1,001 ends the
    // reply.
    if (m_maxBytes < 0 || bytes <= m_maxBytes || m_passed)
        return;
    m_body = QByteArray();
    abortFor(ReplyLimit::size);
    if (m_reply)
        m_reply->skip(m_reply->bytesAvailable());
}

void ReplyLimits::readSome()
{
    if (!m_reply)
        return;
    if (m_passed) {
        // Ending anyway: drop what comes so Qt's buffer stays small.
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    // Measured before it is read: a body over the ceiling is never copied out of the reply.
    const qint64 total = m_body.size() + m_reply->bytesAvailable();
    if (m_maxBytes >= 0 && total > m_maxBytes) {
        checkSize(total);
        return;
    }
    // With a sink, m_body does not grow, so the total above covers only the waiting bytes; the sum
    // over all blocks is checked through downloadProgress.
    if (m_sink) {
        if (m_reply->bytesAvailable() > 0)
            m_sink(m_reply->readAll());
        return;
    }
    m_body += m_reply->readAll();
}

QByteArray ReplyLimits::takeBody()
{
    if (m_reply && !m_passed)
        readSome();
    if (m_passed == ReplyLimit::size)
        return {};
    return std::exchange(m_body, QByteArray());
}

} // namespace fendal
