#pragma once

#include "base/base_controller.h"
#include "model/search_account_model.h"
#include "utils/text_editing.h"

#include <QCoroTask>

namespace quorvi {

// The add-friend search of the contacts tab: the account number typed, the found account and
// the application's message and remark. It lives as long as the search pane.
class PcAddFriendController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;

    TextEditingController searchController;
    TextEditingController messageController;
    TextEditingController remarkController;
    FocusNode searchFocusNode;
    Rx<bool> hasResult{false};
    Rx<bool> isSearched{false};
    Rx<fendal::SearchAccountModel> searchResult{fendal::SearchAccountModel{}};
    QString selfName;
    Rx<bool> isSearchEmpty{true};

    // Searches the typed account number (nothing for an empty box).
    QCoro::Task<> searchChannel();
    // The result row was pressed: a friend's detail, else the add-friend pane.
    void showRightView();
    // The add-friend pane's button: applies for the found user's friendship.
    QCoro::Task<> addFriends();
    // "cancel": back to the contact list with the search emptied.
    void leaveSearch();
    // The found account is a user (a service account has no account number to apply to).
    bool resultIsUser() const;

protected:
    void onInit() override;

private:
    void searchFriendUserIM(const std::optional<fendal::SearchAccountModel> &result);
    quint64 m_searchGeneration = 0;
};

} // namespace quorvi
