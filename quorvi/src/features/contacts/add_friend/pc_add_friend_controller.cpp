/*
 * Looks up an account by its number and keeps the outcome in observable values from which the
 * search pane draws itself. searchChannel() asks the server and hands the answer to
 * searchFriendUserIM(), which fills searchResult and hasResult; showRightView() and addFriends()
 * then work on that stored result. A generation counter, raised by a new search and by
 * leaveSearch(), makes late answers fall away. The coroutines can outlive the controller, so they
 * take a liveness token first and test it after waiting.
 */
#include "features/contacts/add_friend/pc_add_friend_controller.h"

#include "overlay/common_dialog.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/contacts/add_friend/add_friend_search_apply_view.h"
#include "features/contacts/user_info/friend_requests.h"
#include "features/contacts/user_info/pc_user_detail_view.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/dropped_failure.h"

namespace quorvi {

void PcAddFriendController::onInit()
{
    BaseController::onInit();
    try {
        // If reading the login user throws, selfName stays empty and the greeting below ends at
        // the colon.
        selfName = fendal().user().loginUser().nickName();
    } catch (...) {
        fendal::dropFailure("PcAddFriendController::onInit");
    }
    connect(&searchController, &TextEditingController::textChanged, this,
            [this](const QString &text) { isSearchEmpty.set(text.isEmpty()); });
    messageController.setText(window().translations().tr(QStringLiteral("pre_request_add")) + QStringLiteral(":") + selfName);
}

QCoro::Task<> PcAddFriendController::searchChannel()
{
    const QString number = searchController.text();
    if (number.isEmpty())
        co_return;
    const auto alive = liveness();
    // Example: search 1 is waiting when search 2 starts and raises the counter to 2; answer 1 then
    // finds 1 != 2 and returns without touching the state of search 2.
    const quint64 generation = ++m_searchGeneration;
    isSearched.set(false);
    std::optional<qint64> failedCode;
    auto request = fendal().user().searchAccountByRandomNo(number);
    CallOptions<std::optional<fendal::SearchAccountModel>> options;
    options.showLoad = false;
    options.showError = false;
    options.onError = [&failedCode](const fendal::IMError &error) { failedCode = error.code; };
    auto call = callDataService<std::optional<fendal::SearchAccountModel>>(std::move(request), std::move(options));
    const auto found = co_await std::move(call);
    // Only the newest search speaks.
    if (!alive || generation != m_searchGeneration)
        co_return;
    // This tells only that the call succeeded; the optional inside may still be empty, which
    // searchFriendUserIM() treats as nothing found.
    if (found) {
        searchFriendUserIM(*found);
    } else {
        hasResult.set(false);
        isSearched.set(true);
        WindowContext &w = window();
        const Translations &t = w.translations();
        // A failure that brought no code counts as 0 and falls to the default: the no-data state
        // without a message.
        switch (failedCode.value_or(0)) {
        case 81004:
            AddFriendSearchApplyToast::show(w, *pageContext().instances);
            break;
        case 81007:
            CommonDialog::show(w.overlay(), t.tr(QStringLiteral("search_limit_apply_await")), {.isShowCancelBtn = false});
            break;
        case 81008:
        case 81009:
            CommonDialog::show(w.overlay(), t.tr(QStringLiteral("search_limit_no_more")), {.isShowCancelBtn = false});
            break;
        default:
            break;
        }
    }
    // Comes after hasResult: with the order turned round, a hit would first pass through
    // "searched, nothing found" and the pane would show its no-data view in between.
    isSearched.set(true);
}

void PcAddFriendController::searchFriendUserIM(const std::optional<fendal::SearchAccountModel> &result)
{
    if (!result || (!result->friendUser && !result->serviceNo)) {
        hasResult.set(false);
        return;
    }
    // The account goes in before hasResult turns true, because the pane builds its row from
    // searchResult when the flag changes.
    searchResult.update([&](fendal::SearchAccountModel &held) { held = *result; });
    hasResult.set(true);
}

bool PcAddFriendController::resultIsUser() const { return searchResult.value().friendUser.has_value(); }

void PcAddFriendController::showRightView()
{
    auto *panes = window().registry().find<ContactPanesController>();
    const fendal::SearchAccountModel &result = searchResult.value();
    // Only friendType 1 leads to the detail; a missing type counts as 0 and takes the add-friend
    // pane, as a service account does.
    if (result.friendUser && result.friendUser->friendType.value_or(0) == 1) {
        PcUserDetailController::show(pageContext(), *result.friendUser);
        if (panes)
            panes->showRightByType(ContactPageRightType::userDetail);
        return;
    }
    if (panes)
        panes->showRightByType(ContactPageRightType::addFriend);
}

QCoro::Task<> PcAddFriendController::addFriends()
{
    const fendal::SearchAccountModel result = searchResult.value();
    // A service account carries no number to apply to: the pane offers no button for it.
    if (!result.friendUser)
        co_return;
    const auto alive = liveness();
    auto applying = applyFriendship(*this, *result.friendUser, messageController.text(), remarkController.text());
    const bool sent = co_await std::move(applying);
    if (!alive || !sent)
        co_return;
    WindowContext &w = window();
    showToastCenter(w.overlay(), w.translations().tr(QStringLiteral("add_friends_wait")));
    if (auto *panes = w.registry().find<ContactPanesController>())
        panes->showRightByType(ContactPageRightType::noData);
}

void PcAddFriendController::leaveSearch()
{
    // A search still waiting now finds its generation outdated and cannot refill the state emptied
    // below.
    ++m_searchGeneration;
    searchResult.update([](fendal::SearchAccountModel &held) { held = fendal::SearchAccountModel{}; });
    hasResult.set(false);
    isSearched.set(false);
    searchController.clear();
    // Last: the pane and this controller go with the search.
    if (auto *panes = window().registry().find<ContactPanesController>())
        panes->showLeftByType(ContactPageLeftType::contact);
}

} // namespace quorvi
