#pragma once

#include "engine/observable.h"
#include "engine/controller.h"
#include "exception/im_error.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace fendal {
class Fendal;
}

namespace quorvi {

class FendalManager;
class LoginManager;
class WindowContext;

// What every page controller is made with: its window, the library instances (it works with the
// selected account's) and the logout that an expired login starts. A sub-window has neither.
struct PageContext {
    WindowContext &window;
    FendalManager *instances = nullptr;
    LoginManager *login = nullptr;
};

enum class PageState { normal, loading };

// The translated text and the toast of a controller that is not a BaseController (a call manager,
// a cell context, an action helper), over the window it works in.
QString trIn(WindowContext &window, const QString &key);
void toastIn(WindowContext &window, const QString &text);

// Raised by a request that its caller bounded with a time limit when the limit was reached.
class RequestTimeout : public std::exception {
public:
    const char *what() const noexcept override { return "Timeout"; }
};

template<typename T>
struct CallOptions {
    using Success = std::conditional_t<std::is_void_v<T>, std::function<void()>, std::function<void(const T &)>>;
    // Texts to show instead of the error's own, by error code.
    std::optional<QHash<qint64, QString>> errorMap;
    std::function<void()> onComplete;
    std::function<void(const fendal::IMError &)> onError;
    Success onSuccess;
    bool showError = true;
    bool showLoad = true;
};

// The value of a request on success; nothing on failure (void requests: true on success).
template<typename T>
using CallResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Base of every page controller: an observable page state, an active flag that turns false when
// the page closes, the library instance it works with (the selected account's, taken at first
// use) and a cancel handle for its requests, cancelled on close. callDataService runs a request
// with the loading state, user-facing failure texts and the callbacks (only while active).
class BaseController : public Controller {
    Q_OBJECT
public:
    explicit BaseController(const PageContext &context, QObject *parent = nullptr);
    ~BaseController() override;

    WindowContext &window() const { return m_context.window; }
    const PageContext &pageContext() const { return m_context; }
    bool isActive() const { return m_isActive; }

    // The controller's instance: when none is set yet, the selected account's (then kept).
    fendal::Fendal &fendal();
    // A controller that follows an account switch sets its instance itself.
    void setFendal(fendal::Fendal *instance);
    const fendal::ImCancelToken &cancelToken() const { return m_cancelToken; }
    // Cancels the pending requests and takes a new handle for the next ones.
    void renewCancelToken();

    Rx<PageState> pageState{PageState::normal};
    void showLoading() { updatePageState(PageState::loading); }
    void updatePageState(PageState state);
    void resetPageState() { updatePageState(PageState::normal); }
    // When `show`: closes what the overlay shows on top and shows `text` as a centred toast.
    void showErrorMessage(const QString &text, bool show);

    // `key` in the window's language. A subclass with Q_OBJECT gets Qt's own static tr, which
    // hides this one: it says `using BaseController::tr;`.
    QString tr(const QString &key) const;
    // Shows `text` as it is, as a centred toast over the window.
    void toast(const QString &text) const;

    // Awaits `request` (already started). Failures never leave here: each becomes an IMError
    // with a user-facing text (shown as a toast when asked), status 2005 logs the account out and
    // 5001 shows the service-stopped dialog. onSuccess and onError run only while the controller
    // is active; onComplete always. An exception of onSuccess or onComplete on success counts as
    // a failure of the request.
    template<typename T>
    QCoro::Task<CallResult<T>> callDataService(QCoro::Task<T> request, CallOptions<T> options = {});

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    // Step 4 of a failure: its error, with the toast, logout, dialog or log line it calls for.
    fendal::IMError failureOf(std::exception_ptr failure, const std::optional<QHash<qint64, QString>> &errorMap,
                              bool showError);
    static fendal::IMError quietFailureOf(std::exception_ptr failure);

    PageContext m_context;
    bool m_isActive = true;
    QPointer<fendal::Fendal> m_fendal;
    fendal::ImCancelToken m_cancelToken;
};

// The BaseController of a page controller whose class derives from one of the shell's interfaces
// instead (engine/screen_controllers.h; a controller has one QObject base). The holder keeps it as
// a member and runs its lifecycle from its own onInit, onReady and onClose.
class MemberBaseController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
    using BaseController::tr;
    void init() { onInit(); }
    void ready() { onReady(); }
    void close() { onClose(); }
};

template<typename T>
QCoro::Task<CallResult<T>> BaseController::callDataService(QCoro::Task<T> request, CallOptions<T> options)
{
    const QPointer<BaseController> self(this);
    if (options.showLoad)
        showLoading();
    std::exception_ptr failure;
    try {
        CallResult<T> result{};
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
            if (self && self->m_isActive && options.onSuccess)
                options.onSuccess();
            result = true;
        } else {
            T value = co_await std::move(request);
            if (self && self->m_isActive && options.onSuccess)
                options.onSuccess(value);
            result = std::move(value);
        }
        if (options.showLoad && self)
            self->resetPageState();
        if (options.onComplete)
            options.onComplete();
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }

    const fendal::IMError error = self ? self->failureOf(failure, options.errorMap, options.showError)
                                       : quietFailureOf(failure);
    if (self && self->m_isActive && options.onError)
        options.onError(error);
    if (options.showLoad && self)
        self->resetPageState();
    if (options.onComplete)
        options.onComplete();
    co_return CallResult<T>{};
}

} // namespace quorvi
