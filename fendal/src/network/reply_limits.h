#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace fendal {

class ClockTimer;

// Why a watched reply was ended on our side.
enum class ReplyLimit {
    size,        // its announced length or the bytes received passed the ceiling
    connectTime, // no sign of traffic within the connection limit
    idleTime,    // no sign of traffic within the idle limit
    totalTime,   // the whole request took longer than its limit
    cancelled,   // abortFor() was called (cancel handles)
};

// Watches one Qt reply's limits (the realtime connection, pictures; the HTTP client's requests
// are carried by CurlExchange, which keeps the same limits itself).
// - A ceiling on the body: the reply is aborted as soon as its announced length or the bytes
//   received pass it. The body is taken as it arrives, so a reply that is refused never sits
//   whole in memory. Read it with takeBody(), never readAll(). (Limit of Qt 6.4: its HTTP thread
//   reads a chunked body for as long as the socket has data before handing any of it over, so
//   from a server faster than the client reads, such a body is seen in large pieces.)
// - A connection limit (until the first sign of traffic), an idle limit (from the first sign of
//   traffic, restarted by every later one) and a limit on the whole request.
// The first limit passed wins. The abort runs from the event loop, so whoever triggers it (a
// timer, a cancel handle) never runs the reply's completion inside its own call; a reply that
// completed before the abort ran stands (endedBy() is then empty), unless it passed the ceiling.
class ReplyLimits : public QObject {
    Q_OBJECT
public:
    // Real time, or the library's clock (tests step it with a ManualClock).
    enum class Clock { real, library };

    ReplyLimits(QNetworkReply *reply, Clock clock);
    ~ReplyLimits() override;

    void setMaxBytes(qint64 bytes);
    void setConnectTimeout(int ms);
    void setIdleTimeout(int ms);
    void setTotalTimeout(int ms);
    // Ends the reply for `why` unless it is finished or another limit already ended it.
    void abortFor(ReplyLimit why);

    // Hands every block of the body to `sink` as it arrives instead of keeping it (takeBody()
    // then gives only what arrived before the sink was set). The size ceiling still applies.
    void setBodySink(std::function<void(QByteArray)> sink) { m_sink = std::move(sink); }

    // The limit that ended the reply (empty when it ended on its own, however it ended).
    std::optional<ReplyLimit> endedBy() const;
    qint64 maxBytes() const { return m_maxBytes; }
    // The body received so far, with whatever the reply still holds. Empty after a size abort.
    QByteArray takeBody();

private:
    class Timer;
    void traffic();
    void readSome();
    void checkSize(qint64 bytes);

    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Timer> m_connect;
    std::unique_ptr<Timer> m_idle;
    std::unique_ptr<Timer> m_total;
    int m_idleMs = 0;
    qint64 m_maxBytes = -1;
    QByteArray m_body;
    std::function<void(QByteArray)> m_sink;
    std::optional<ReplyLimit> m_passed;
};

} // namespace fendal
