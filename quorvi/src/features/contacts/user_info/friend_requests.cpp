/*
 * Sends a friend application in order: refuse oneself, count the friends, refuse at the limit,
 * then send through the controller's callDataService. The controller may go during either wait, so
 * its liveness is tested before it or the window is used again.
 */
#include "features/contacts/user_info/friend_requests.h"

#include "overlay/common_dialog.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/dropped_failure.h"

namespace quorvi {

// A failure of the request leaves through co_await as an exception, so true is reached only on
// success.
QCoro::Task<bool> completed(QCoro::Task<> request)
{
    co_await std::move(request);
    co_return true;
}

QCoro::Task<bool> applyFriendship(BaseController &controller, fendal::UserModel user, QString message, QString remark)
{
    const auto alive = controller.liveness();
    const QPointer<BaseController> self(&controller);
    WindowContext &window = controller.window();
    const Translations &t = window.translations();
    fendal::UserService &users = controller.fendal().user();
    if (user.userId == users.loginUser().userId()) {
        showToastTextCenter(window.overlay(), t.tr(QStringLiteral("add_channel_self")));
        co_return false;
    }
    qint64 count = 0;
    try {
        auto counting = users.fetchFriendCount();
        count = co_await std::move(counting);
    } catch (...) {
        // Without a count the limit cannot be checked, so nothing is sent and no message appears.
        fendal::dropFailure("applyFriendship");
        co_return false;
    }
    if (!alive)
        co_return false;
    // With 4999 friends the application goes on; with 5000 it stops here.
    if (count >= kFriendLimit) {
        CommonDialog::show(window.overlay(), t.tr(QStringLiteral("max_number_friends")), {.isShowCancelBtn = false});
        co_return false;
    }
    QString failure;
    auto request = completed(users.applyAddFriends(user.randomNo, message, remark, controller.cancelToken()));
    CallOptions<bool> options;
    options.showLoad = false;
    options.showError = false;
    options.errorMap = QHash<qint64, QString>{{90005, t.tr(QStringLiteral("add_friends_wait"))},
                                              {81005, t.tr(QStringLiteral("add_friend_limit"))}};
    // The text lives in this coroutine's frame, so it is still there when the callback runs during
    // the wait below.
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto call = controller.callDataService<bool>(std::move(request), std::move(options));
    // The request can only yield true, so having a value is already the success.
    const bool sent = (co_await std::move(call)).has_value();
    if (!alive || !self)
        co_return false;
    if (!sent) {
        if (!failure.isEmpty())
            showToastTextCenter(window.overlay(), failure);
        co_return false;
    }
    co_return true;
}

} // namespace quorvi
