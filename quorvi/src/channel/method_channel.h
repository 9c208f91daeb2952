#pragma once

#include <QObject>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

namespace quorvi {

// One answer to a method call: a value, an error, or "not implemented".
struct MethodResult {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    QVariant value;        // success
    QString errorCode;     // error
    QString errorMessage;  // error
    QVariant errorDetails; // error

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message = {}, QVariant details = {});
    static MethodResult notImplemented();
};

using MethodReply = std::function<void(MethodResult)>;
// Answers `method` with `arguments` (null, bool, integers, doubles, strings, lists and string maps)
// by calling `reply` exactly once, now or later.
using MethodHandler = std::function<void(const QString &method, const QVariant &arguments, MethodReply reply)>;

// The channels of one engine, both ways between App and the host. Calls and answers are
// delivered on a later turn of the event loop, never inside the caller, and carry copies.
// The host owns the messenger of a window; App reaches the host only through it.
// Each end has its own handlers: a channel's name may be answered by both ends (the host's
// notification plugin answers App's calls and calls App back on the same channel).
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    explicit ChannelMessenger(QObject *parent = nullptr);
    ~ChannelMessenger() override;

    // The host's end: installs (or, with an empty handler, removes) the handler of `channel`
    // that App's calls reach.
    virtual void setHandler(const QString &channel, MethodHandler handler);
    virtual bool hasHandler(const QString &channel) const;
    // App calls the host. A channel without a handler answers "not implemented". The reply is
    // dropped when the messenger dies first.
    virtual void invoke(const QString &channel, const QString &method, const QVariant &arguments, MethodReply reply);

    // App's end: the handler of `channel` that the host's calls reach.
    virtual void setAppHandler(const QString &channel, MethodHandler handler);
    virtual bool hasAppHandler(const QString &channel) const;
    // The host calls App, answered as `invoke` is.
    virtual void invokeApp(const QString &channel, const QString &method, const QVariant &arguments, MethodReply reply);

private:
    void deliver(const QHash<QString, MethodHandler> &handlers, const QString &channel, const QString &method,
                 const QVariant &arguments, MethodReply reply);

    QHash<QString, MethodHandler> m_handlers;
    QHash<QString, MethodHandler> m_appHandlers;
};

// Which side of the messenger a channel object speaks for.
enum class ChannelEnd { app, host };

// One named channel on a messenger, seen from one end: its handler answers the other end's
// calls, and its calls reach the other end's handler.
class MethodChannel {
public:
    MethodChannel(ChannelMessenger &messenger, QString name, ChannelEnd end = ChannelEnd::app);

    const QString &name() const { return m_name; }
    void setMethodCallHandler(MethodHandler handler);
    void invokeMethod(const QString &method, const QVariant &arguments = {}, MethodReply reply = {});

private:
    QPointer<ChannelMessenger> m_messenger;
    QString m_name;
    ChannelEnd m_end;
};

} // namespace quorvi
