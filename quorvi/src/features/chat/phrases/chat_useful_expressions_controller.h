#pragma once

#include "base/base_controller.h"
#include "features/chat/phrases/useful_phrase.h"

#include <Qt>

namespace quorvi {

class AnimationController;
class ControllerRegistry;
class FocusNode;

// The quick phrases of the desktop chat: the side panel's list and its slide, and the keys held in
// the chat's input area, from which a phrase's shortcut is recognised and the phrase sent into the
// open chat. The desktop chat controller makes and registers it and removes it when it closes.
class ChatUsefulExpressionsController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 300;
    // Hiding the panel closes its pages once it has slid out of sight.
    static constexpr int kPagesCloseDelayMs = 100;

    explicit ChatUsefulExpressionsController(const PageContext &context);
    ~ChatUsefulExpressionsController() override;

    // The phrase controller of the registered desktop chat; null when no desktop chat is registered.
    static ChatUsefulExpressionsController *ofChat(ControllerRegistry &registry);

    RxList<UsefulPhrase> phrases;
    KeySet heldKeys;
    FocusNode *phraseFocusNode = nullptr;
    // The add or edit page is open: the input area leaves the focus where it is.
    bool pageOpen = false;
    Rx<int> selectedIndex{0};
    Rx<bool> panelShown{false};
    Rx<bool> addPageMounted{false};
    Rx<bool> listPageMounted{false};
    AnimationController *aniCtrl = nullptr;
    // The panel's horizontal offset as a fraction of its width: 1 off to the right, 0 in place.
    double animation() const;

    void requestList();
    void showPcListView();
    void hidePcListView();

    // A key pressed in the chat's input area, with the modifiers its event reports held: true when
    // it completed a phrase's shortcut and the phrase was sent (or it was a modifier).
    bool handleUserShortcutKey(const LogicalKey &key, Qt::KeyboardModifiers held);
    void removeLogicalKey(const LogicalKey &key);

    void onSendUsefulExpressionsMessageByIndex(int index);
    void sendMessageByUsefulExpressionsModel(const UsefulPhrase &phrase);

    void onAddUsefulExpressions();
    void onEditUsefulExpressions(const UsefulPhrase &phrase);
    void onEditListUsefulExpressions();

protected:
    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<> load();
    void closePagesLater();
    // Drops the modifiers that the event says are up: their release may have happened outside the
    // input area, where it was not seen.
    void dropReleasedModifiers(Qt::KeyboardModifiers held);
};

} // namespace quorvi
