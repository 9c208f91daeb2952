#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

namespace fendal {

// The one failure type of every asynchronous library operation.
class IMError : public std::exception {
public:
    IMError(qint64 code, QString message);

    qint64 code = 0;
    QString message;

    // "imerr(<code>:<message>)"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The plain exception of the library: programming errors and absent services
// ("UserService is not initialized").
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    QString message;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// Text of any escaped exception, for logs.
QString describeException(std::exception_ptr error);

} // namespace fendal
