#pragma once

#include "context/config_types.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace fendal {

class ImEventBus;
struct Settings;
struct Timings;

// Where an account's log lines go (the log store, through the account's LogFile).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual QCoro::Task<> writeToLogFile(QString message, bool isReport = true) = 0;
};

// What the parts below the facade know of their account: its ids and token, child or main, its
// configuration, where its events and log lines go, and how long its current login lasts.
// `Fendal` implements it and hands it to every part it builds; no part below the facade knows
// `Fendal`. A part that may outlive its account (work still running when the account is dropped)
// keeps a QPointer<InstanceContext> and checks it after every wait.
class InstanceContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InstanceContext() override;

    // The signed-in account, read from its preferences each time (0 or empty while signed out).
    virtual qint64 userId() const = 0;
    virtual QString uuid() const = 0;
    virtual QString token() const = 0;
    virtual QString channel() const = 0;
    // A child account's instance, or the main account's.
    virtual bool isChild() const = 0;

    virtual const ServerConfig &serverConfig() const = 0;
    virtual const PubNubConfig &pubNubConfig() const = 0;
    virtual const ErrorMap &errorMap() const = 0;

    // The account's event streams and log.
    virtual ImEventBus &eventBus() = 0;
    virtual LogSink &logFile() = 0;

    // Counts the ends of signed-in states. Work started for one login remembers the value and
    // stops once it changes (see LoginScope).
    virtual quint64 logoutGeneration() const = 0;
    // The server stopped accepting the token: ends the signed-in state without waiting.
    virtual void requestLogout() = 0;

    // Deployment settings, periods and "now" are the process's (tests replace or shorten them);
    // they are reached here so that a part needs nothing else of the library's top.
    const Settings &settings() const;
    Timings &timings() const;
    qint64 nowMs() const;
};

} // namespace fendal
