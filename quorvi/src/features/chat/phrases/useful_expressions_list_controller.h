#pragma once

#include "base/base_controller.h"
#include "features/chat/phrases/useful_phrase.h"

namespace quorvi {

class FocusNode;

// The page that lists the quick phrases for editing: their order by drag and drop (sort mode) and
// their shortcuts (shortcut mode, where a tap on a row's chip captures the keys pressed next).
class UsefulExpressionsListController : public BaseController {
    Q_OBJECT
public:
    explicit UsefulExpressionsListController(const PageContext &context);
    ~UsefulExpressionsListController() override;

    RxList<UsefulPhrase> phrases;
    int editIndex = -1;
    FocusNode *captureFocusNode = nullptr;
    KeySet capturedKeys;
    Rx<bool> sortMode{false};
    Rx<bool> shortcutMode{false};
    Rx<bool> pageShown{false};

    void requestList();
    void openPage();
    void closePage();
    void onSort();
    void onPcEditKey();
    void onTapEditKeyIndex(int index);
    // A key pressed while the page has the focus: true when it was used.
    bool addLogicalKey(const LogicalKey &key);
    void removeLogicalKey(const LogicalKey &key);
    // `newIndex` counts positions before the phrase is taken out.
    void onReorder(int oldIndex, int newIndex);
    // The done button of sort and shortcut mode.
    void onPcEditComplete();
    void onSortOk();
    QString shortcutTextByIndex(int index) const;
    QString currentEditShortcutText() const;

Q_SIGNALS:
    // The page shows what changed (the rows, the chips, the modes).
    void rebuild();

protected:
    void onInit() override;

private:
    QCoro::Task<> load();
    QCoro::Task<> saveShortcut(qint64 id, KeySet keys, KeySet before);
    QCoro::Task<> saveOrder(qint64 id, double sortTime);
    // Ends a capture: the input area takes the focus back.
    void clearKeys();
    void showSnackBar(const QString &key);
};

} // namespace quorvi
