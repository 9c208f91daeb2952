/*
 * Builds the library's two exception types and turns a caught exception into text. Both store
 * their UTF-8 text, so the pointer from what() stays valid while the exception lives.
 */
#include "exception/im_error.h"

namespace fendal {

IMError::IMError(qint64 c, QString m)
    : code(c), message(std::move(m)), m_what(toString().toUtf8())
{
}

QString IMError::toString() const
{
    return QStringLiteral("imerr(%1:%2)").arg(code).arg(message);
}

Exception::Exception(QString m)
    : message(std::move(m)), m_what(message.toUtf8())
{
}

QString describeException(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("null");
    // The library's own types come before std::exception, their base, which would otherwise catch
    // them first.
    try {
        std::rethrow_exception(error);
    } catch (const IMError &e) {
        return e.toString();
    } catch (const Exception &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace fendal
