#pragma once

#include "base/observable.h"
#include "model/child_account_model.h"

#include <QObject>
#include <memory>
#include <utility>
#include <vector>

namespace fendal {
class Fendal;
}

namespace quorvi {

// Owner of the messaging library's instances: the main account's and one per child account.
// Owned by the main window's engine; children go before the main instance when it ends.
class FendalManager : public QObject {
    Q_OBJECT
public:
    explicit FendalManager(QObject *parent = nullptr);
    ~FendalManager() override;

    // The main account's instance: null until the start-up sets it, then never replaced.
    fendal::Fendal *main() const { return m_main.get(); }
    // Throws fendal::Exception when a main instance is already set.
    void setMain(std::unique_ptr<fendal::Fendal> instance);

    // The instance of the selected account: the child stored under currentChildUserId, else
    // main. Throws fendal::Exception while main is not set.
    fendal::Fendal &currentFendal() const;

    // Child instances by user id, in insertion order.
    const std::vector<std::pair<qint64, std::unique_ptr<fendal::Fendal>>> &childInstances() const { return m_children; }
    fendal::Fendal *childInstance(qint64 userId) const;
    // Stores (or replaces) the instance of a child account; the main instance is never a child.
    void putChildInstance(qint64 userId, std::unique_ptr<fendal::Fendal> instance);
    // Hands a child's instance back to the caller (to log it out); null when there is none.
    std::unique_ptr<fendal::Fendal> takeChildInstance(qint64 userId);

    // The child accounts as last read from the child-account store.
    RxList<fendal::ChildAccountModel> childAccountList;
    // 0: the main account is selected; otherwise the selected child's user id.
    Rx<qint64> currentChildUserId{0};

private:
    std::unique_ptr<fendal::Fendal> m_main;
    std::vector<std::pair<qint64, std::unique_ptr<fendal::Fendal>>> m_children;
};

} // namespace quorvi
