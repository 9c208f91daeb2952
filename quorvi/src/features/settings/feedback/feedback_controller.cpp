/*
 * Sends a problem report made of the typed description and then clears both that text and the
 * local report log. Text changes go through onContentChanged, which enforces the length limit and
 * sets canSubmit. uploadLogFile rejects an empty description, shows the loading indicator and
 * starts uploadFeedback, whose completion callback takes the indicator down again.
 */
#include "features/settings/feedback/feedback_controller.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "file/file_utils.h"
#include "i18n/translations.h"
#include "system/system_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace quorvi {

namespace {

// The null test sits inside the coroutine, so a missing instance becomes a failure of the awaited
// task. Token and text are held by value in its frame for as long as the request runs.
QCoro::Task<bool> feedbackOn(QPointer<fendal::Fendal> instance, fendal::ImCancelToken token, QString text)
{
    if (!instance)
        throw fendal::Exception(QStringLiteral("SystemService is not initialized"));
    co_return co_await instance->system().feedback(std::move(token), std::move(text));
}

} // namespace

FeedbackController::FeedbackController(const PageContext &context) : BaseController(context) {}

FeedbackController &FeedbackController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *found = registry.find<FeedbackController>())
        return *found;
    return *registry.put<FeedbackController>(std::make_unique<FeedbackController>(context), route);
}

void FeedbackController::onInit()
{
    BaseController::onInit();
    connect(&contentController, &TextEditingController::textChanged, this, &FeedbackController::onContentChanged);
}

void FeedbackController::onClose()
{
    disconnect(&contentController, nullptr, this, nullptr);
    BaseController::onClose();
}

void FeedbackController::onContentChanged()
{
    // The field stops at the limit; text set from elsewhere is held to it too.
    if (contentController.text().size() > kMaxLength) {
        // Setting the shortened text raises textChanged again, and that nested run updates
        // canSubmit; hence the return. A pasted text of 1200 is cut to 1000 and then passes the
        // test.
        contentController.setText(contentController.text().left(kMaxLength));
        return;
    }
    canSubmit.set(!contentController.text().isEmpty());
}

void FeedbackController::uploadLogFile()
{
    if (contentController.text().isEmpty()) {
        showToastTextCenter(window().overlay(), tr(QStringLiteral("feedback_empty_tip")));
        return;
    }
    // Raised here but lowered in uploadFeedback's onComplete, so the two belong together.
    window().overlay().showLoading();
    fendal::runDetached(uploadFeedback(), this, QStringLiteral("FeedbackController uploadFeedback"));
}

QCoro::Task<> FeedbackController::uploadFeedback()
{
    const auto alive = liveness();
    QPointer<OverlayHost> overlay(&window().overlay());
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // No instance: the request fails and says so.
        fendal::dropFailure("FeedbackController::uploadFeedback");
    }
    CallOptions<bool> options;
    options.onError = [this](const fendal::IMError &) {
        showToastTextCenter(window().overlay(), tr(QStringLiteral("submit_failure")));
    };
    // Captures the guarded overlay and not this, so taking down the loading indicator does not
    // depend on the controller.
    options.onComplete = [overlay] {
        if (overlay)
            overlay->dismissLoading();
    };
    auto request = feedbackOn(instance, cancelToken(), contentController.text());
    auto call = callDataService(std::move(request), std::move(options));
    const CallResult<bool> sent = co_await std::move(call);
    // Liveness comes first, as the lines below use members. A missing or false result keeps the
    // text for another try.
    if (!alive || !sent || !*sent)
        co_return;
    contentController.clear();
    // The report has already been accepted here, so a failure to clear the log is dropped and the
    // success message still appears.
    try {
        auto clearing = fendal::FileUtils::clearReportLogFile();
        co_await std::move(clearing);
    } catch (...) {
        fendal::dropFailure("FeedbackController clearReportLogFile");
    }
    // Clearing the log was a second suspension, so the earlier liveness test no longer counts.
    if (!alive)
        co_return;
    showToastTextCenter(window().overlay(), tr(QStringLiteral("feedback_tip_upload_success")));
}

} // namespace quorvi
