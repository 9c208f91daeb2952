/*
 * Base for page controllers: it ties a page to its window and to one Fendal instance, and turns
 * failures into IMError values and toasts. onInit takes a cancel token from that instance,
 * renewCancelToken swaps it, and onClose cancels it, so requests made with the token end with the
 * page. Failures arrive as exception pointers; failureOf reports them to the user, while
 * quietFailureOf only converts them.
 */
#include "base/base_controller.h"

#include "analytics/log_util.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "manager/login_manager.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace quorvi {

QString trIn(WindowContext &window, const QString &key)
{
    return window.translations().tr(key);
}

void toastIn(WindowContext &window, const QString &text)
{
    showToastTextCenter(window.overlay(), text);
}

BaseController::BaseController(const PageContext &context, QObject *parent) : Controller(parent), m_context(context) {}

BaseController::~BaseController() = default;

// Resolved on first use and then kept, so a later change of the current instance does not affect
// this controller. An instance given to setFendal before that wins, and then no manager is needed.
fendal::Fendal &BaseController::fendal()
{
    if (!m_fendal) {
        if (!m_context.instances)
            throw fendal::Exception(QStringLiteral("FendalManager is not available in this window"));
        m_fendal = &m_context.instances->currentFendal();
    }
    return *m_fendal;
}

void BaseController::setFendal(fendal::Fendal *instance)
{
    m_fendal = instance;
}

QString BaseController::tr(const QString &key) const
{
    return trIn(window(), key);
}

void BaseController::toast(const QString &text) const
{
    toastIn(window(), text);
}

void BaseController::onInit()
{
    m_cancelToken = fendal().newCancelToken();
}

// The old token is cancelled before it is replaced; afterwards nothing here could reach the
// requests that hold it.
void BaseController::renewCancelToken()
{
    m_cancelToken.cancel();
    m_cancelToken = fendal().newCancelToken();
}

void BaseController::onReady()
{
    fendal::LogUtil::w(QStringLiteral("当前fendal是 ") + (fendal().isChild() ? QStringLiteral("子账号") : QStringLiteral("主账号")));
}

void BaseController::onClose()
{
    m_isActive = false;
    pageState.close();
    m_cancelToken.cancel();
}

void BaseController::updatePageState(PageState state)
{
    // A closed page state keeps its last value.
    if (!pageState.isClosed())
        pageState.set(state);
}

void BaseController::showErrorMessage(const QString &text, bool show)
{
    if (!show)
        return;
    // Removes the topmost overlay entry first, so the toast does not appear beneath it.
    window().overlay().dismissTop();
    showToastTextCenter(window().overlay(), text);
}

// Has no toast, logout or log entry. Failures without a code of their own get -1. `failure` must
// not be null, as rethrowing a null pointer is undefined.
fendal::IMError BaseController::quietFailureOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const fendal::IMError &e) {
        return e;
    } catch (const RequestTimeout &) {
        return fendal::IMError(-1, QStringLiteral("Timeout"));
    } catch (...) {
        return fendal::IMError(-1, fendal::describeException(std::current_exception()));
    }
}

fendal::IMError BaseController::failureOf(std::exception_ptr failure,
                                          const std::optional<QHash<qint64, QString>> &errorMap, bool showError)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RequestTimeout &) {
        showErrorMessage(QStringLiteral("Future not completed"), showError);
        return fendal::IMError(-1, QStringLiteral("Timeout"));
    } catch (const fendal::IMError &e) {
        const Translations &t = window().translations();
        // A text the caller mapped to this code takes precedence over the exception's own message.
        QString text = errorMap && errorMap->contains(e.code) ? errorMap->value(e.code) : e.message;
        // The checks run on a lower-case copy, so the spelling of the system's message does not
        // matter.
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("host lookup")))
            text = t.tr(QStringLiteral("network_parsing_failed"));
        else if (lower.contains(QLatin1String("connection timed out")))
            text = t.tr(QStringLiteral("network_timeout"));
        // Comes after the text checks and so overrides them, and even a text from errorMap.
        if (e.code == 0 || e.code == 1 || e.code == 2)
            text = t.tr(QStringLiteral("network_timeout"));
        // A cancelled request (the page went) never shows a toast.
        if (e.code != 5 && !text.isEmpty())
            showErrorMessage(text, showError);
        // Happens even when showError is false: hiding the toast does not suppress the logout or
        // the service dialog.
        if (e.code == 2005 && m_context.login)
            fendal::runDetached(m_context.login->handleLogout(), m_context.login, QStringLiteral("handleLogout"));
        else if (e.code == 5001)
            showStopServiceAlertDialog(window().overlay(), [] {});
        return fendal::IMError(e.code, text);
    } catch (...) {
        const QString text = fendal::describeException(std::current_exception());
        // Logging needs an instance, and fendal() itself may throw here. The inner try keeps that
        // from replacing the failure being reported.
        try {
            fendal::Fendal &instance = fendal();
            fendal::runDetached(instance.logFile().writeToLogFile(QStringLiteral("Generic error: >>>>>>> ") + text),
                                &instance, QStringLiteral("callDataService log"));
        } catch (...) {
            fendal::dropFailure("BaseController log");
            // No instance to log through: the error still reaches onError.
        }
        return fendal::IMError(-1, text);
    }
}

} // namespace quorvi
