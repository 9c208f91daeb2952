/*
 * Holds the state of the page that adds or edits one phrase and saves it. pcEditUsefulExpressions
 * fills in an existing phrase, onOk checks the text and starts save() as a detached task, and a
 * saved phrase reloads the registered lists and closes the page. Closing resets the state, so the
 * next opening starts as an empty add.
 */
#include "features/chat/phrases/useful_expressions_add_controller.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"
#include "message/message_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

namespace quorvi {

UsefulExpressionsAddController::UsefulExpressionsAddController(const PageContext &context)
    : BaseController(context)
{
    textController = new TextEditingController(QString(), this);
    // The length counts the text without its outer blanks: "  hi " has length 2.
    connect(textController, &TextEditingController::textChanged, this,
            [this](const QString &text) { textLength.set(int(text.trimmed().size())); });
}

UsefulExpressionsAddController::~UsefulExpressionsAddController() = default;

void UsefulExpressionsAddController::openPage()
{
    // The phrase controller is told that a page is open until closePage clears the flag and gives
    // the focus back to it.
    if (auto *phrases = ChatUsefulExpressionsController::ofChat(window().registry()))
        phrases->pageOpen = true;
    pageShown.set(true);
}

void UsefulExpressionsAddController::closePage(std::function<void()> complete)
{
    pageShown.set(false);
    if (auto *phrases = ChatUsefulExpressionsController::ofChat(window().registry())) {
        phrases->pageOpen = false;
        phrases->phraseFocusNode->requestFocus();
    }
    pcResetPage();
    // `complete` runs after the delay, when the page's state has already been reset.
    if (complete)
        fendal::ClockTimer::singleShot(kCompleteDelayMs, this, std::move(complete));
}

void UsefulExpressionsAddController::pcEditUsefulExpressions(const UsefulPhrase &phrase)
{
    model = phrase;
    textController->setText(phrase.text());
    isEdit = true;
}

void UsefulExpressionsAddController::pcResetPage()
{
    textController->clear();
    textLength.set(0);
    isEdit = false;
    model.reset();
}

void UsefulExpressionsAddController::onOk()
{
    // Blanks pass: the text is sent as typed.
    const QString text = textController->text();
    // Three blanks get through, being non-empty with a counted length of 0; outer blanks do not
    // count towards `maxLength` either.
    if (text.isEmpty() || textLength.value() > maxLength)
        return;
    // The id is read now and passed by value, so a later reset of `model` cannot change which
    // phrase the request edits.
    const qint64 id = isEdit && model ? model->model.id.value_or(0) : 0;
    fendal::runDetached(save(text, isEdit, id), this, QStringLiteral("UsefulExpressionsAddController::onOk"));
}

// Text and id are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> UsefulExpressionsAddController::save(QString text, bool edit, qint64 id)
{
    const auto alive = liveness();
    // The loading layer ends even when this page goes while the request runs.
    const QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading();
    fendal::MessageService *service = nullptr;
    try {
        service = &fendal().message();
    } catch (...) {
        // Nothing has been awaited yet, so the overlay needs no check here; after the request it
        // does.
        overlay->dismissLoading();
        fendal::dropFailure("UsefulExpressionsAddController::onOk");
        co_return;
    }
    std::optional<bool> saved;
    if (edit) {
        auto editing = callDataService(service->editUsefulExpressions(id, text));
        saved = co_await editing;
    } else {
        auto adding = callDataService(service->addUsefulExpressions(text));
        saved = co_await adding;
    }
    if (overlay)
        overlay->dismissLoading();
    // Without a result the page stays open with its text, so the user can try again. The liveness
    // test comes before any further use of this object.
    if (!alive || !saved)
        co_return;
    ControllerRegistry &registry = window().registry();
    // Each list controller is reloaded only if it is registered.
    if (auto *phrases = registry.find<ChatUsefulExpressionsController>())
        phrases->requestList();
    if (auto *list = registry.find<UsefulExpressionsListController>())
        list->requestList();
    closePage();
}

} // namespace quorvi
