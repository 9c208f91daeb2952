#pragma once

#include "base/base_controller.h"
#include "features/chat/phrases/useful_phrase.h"

#include <functional>
#include <optional>

namespace quorvi {

class TextEditingController;

// The page that adds a quick phrase or edits the text of one.
class UsefulExpressionsAddController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kCompleteDelayMs = 300;

    explicit UsefulExpressionsAddController(const PageContext &context);
    ~UsefulExpressionsAddController() override;

    TextEditingController *textController = nullptr;
    std::optional<UsefulPhrase> model;
    bool isEdit = false;
    // The length of the text without its surrounding blanks.
    Rx<int> textLength{0};
    Rx<bool> pageShown{false};
    int maxLength = 200;

    void openPage();
    // `complete` runs once the page has slid out.
    void closePage(std::function<void()> complete = {});
    void onOk();
    void pcEditUsefulExpressions(const UsefulPhrase &phrase);
    void pcResetPage();

private:
    QCoro::Task<> save(QString text, bool edit, qint64 id);
};

} // namespace quorvi
