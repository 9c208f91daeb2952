#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QCoroTask>

namespace quorvi {

// The problem report: the description and the local log go to the server; a successful report
// empties both. Registered when the settings tab is built and kept, so the text survives moves
// between pages.
class FeedbackController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 1000;

    explicit FeedbackController(const PageContext &context);
    // The registered one; registers one (for `route`) when none is.
    static FeedbackController &of(const PageContext &context, const QString &route);

    TextEditingController contentController;
    Rx<bool> canSubmit{false};

    // The submit button: an empty description only says so; otherwise the report is sent.
    void uploadLogFile();
    QCoro::Task<> uploadFeedback();

protected:
    void onInit() override;
    void onClose() override;

private:
    void onContentChanged();
    using BaseController::tr;
};

} // namespace quorvi
