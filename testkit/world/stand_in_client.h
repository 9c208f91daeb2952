#pragma once

#include <QJsonObject>
#include <QString>

namespace testkit {

// A minimal client of the stand-in backend for programs that talk to it from outside (tests of
// the program, benchmarks): one POST answered synchronously, and the QR login taken through to a
// token. Runs a local event loop while it waits.

// {"status", "msg", "data"}; {"http": status} when the reply is no envelope.
QJsonObject postJson(const QString &url, const QJsonObject &body, const QString &token = {}, int timeoutMs = 10000);

// Applies for a QR login and polls until the stand-in phone confirms; the empty text when it does
// not within `timeoutMs` (start the backend with a short --confirm-delay-ms).
QString standInLogin(const QString &apiBaseUrl, int timeoutMs = 20000);

} // namespace testkit
