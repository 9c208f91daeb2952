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
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    explicit ChannelMessenger(QObject *parent = nullptr);
    ~ChannelMessenger() override;

    // Installs (or, with an empty handler, removes) the handler of `channel`.
    virtual void setHandler(const QString &channel, MethodHandler handler);
    virtual bool hasHandler(const QString &channel) const;
    // A channel without a handler answers "not implemented". The reply is dropped when the
    // messenger dies first.
    virtual void invoke(const QString &channel, const QString &method, const QVariant &arguments, MethodReply reply);

private:
    QHash<QString, MethodHandler> m_handlers;
};

// One named channel on a messenger.
class MethodChannel {
public:
    MethodChannel(ChannelMessenger &messenger, QString name);

    const QString &name() const { return m_name; }
    void setMethodCallHandler(MethodHandler handler);
    void invokeMethod(const QString &method, const QVariant &arguments = {}, MethodReply reply = {});

private:
    QPointer<ChannelMessenger> m_messenger;
    QString m_name;
};

} // namespace quorvi
