#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace testkit {

// A throwaway self-signed certificate made with OpenSSL when asked for, valid for an hour: the
// server side of TLS tests. Nothing trusts it unless a test hands its PEM text to the client.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray pem; // the certificate alone, as a client's trusted authority

    // For the address `ip` (its subject and its alternative name).
    static TestCertificate make(const QString &ip = QStringLiteral("127.0.0.1"));
};

} // namespace testkit
