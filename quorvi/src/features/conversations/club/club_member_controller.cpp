/*
 * Loads the members of a child account's club page by page and runs the actions on them: opening a
 * member's chat and sending one text or picture to all. The first load, loadMore, a new search
 * text and an account switch lead into loadClubMemberListData, which reads pageIndex and
 * searchKeyword when it starts, so callers set these first. A generation number decides whether a
 * reply may still change the list. The controller can go away during a co_await, so the coroutines
 * take what they need to check beforehand and test it afterwards.
 */
#include "features/conversations/club/club_member_controller.h"

#include "overlay/my_pop_up.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "club/club_service.h"
#include "config/fendal.h"
#include "engine/file_picker.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/conversations/conversation_controllers.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QImageReader>
#include <QTimer>

namespace quorvi {

void ClubMemberListLink::switchAccount() { m_controller.switchAccount(); }

void ClubMemberListLink::searchValueChanged(QString text)
{
    fendal::runDetached(m_controller.searchValueChanged(std::move(text)), &m_controller,
                        QStringLiteral("ClubMemberController::searchValueChanged"));
}

ClubMemberController::ClubMemberController(const PageContext &context, ChatNavigation &chats, QObject *parent)
    : BaseController(context, parent), m_chats(chats)
{
}

void ClubMemberController::onInit()
{
    BaseController::onInit();
    fendal::runDetached(loadClubMemberListData(), this, QStringLiteral("ClubMemberController::loadClubMemberListData"));
}

void ClubMemberController::onClose()
{
    // Raised before the cancel, so a page request that ends because of it already counts as
    // outdated and leaves the list alone.
    ++m_generation;
    clubCancelToken.cancel();
    BaseController::onClose();
}

fendal::ImCancelToken &ClubMemberController::clubToken()
{
    // Made on first use. The search and the account switch install their own token and set the
    // flag, so this does not replace it.
    if (!m_clubTokenMade) {
        clubCancelToken = fendal().newCancelToken();
        m_clubTokenMade = true;
    }
    return clubCancelToken;
}

void ClubMemberController::log(const QString &text)
{
    // Callers log from their own error paths, so a failure to log is caught here rather than added
    // to theirs.
    try {
        fendal::Fendal &instance = fendal();
        fendal::runDetached(instance.logFile().writeToLogFile(text), &instance, QStringLiteral("ClubMemberController log"));
    } catch (...) {
        fendal::dropFailure("ClubMemberController::log");
    }
}

QCoro::Task<> ClubMemberController::loadClubMemberListData()
{
    // Tested after the co_await and before m_generation, since reading that member already needs a
    // living controller.
    const auto alive = liveness();
    fendal::Fendal *instance = nullptr;
    try {
        instance = &fendal();
    } catch (...) {
        fendal::dropFailure("ClubMemberController::loadClubMemberListData");
        co_return;
    }
    // Other accounts leave before the loading flag, the generation and the list are touched.
    if (!instance->isChild())
        co_return;
    isLoading.set(true);
    // Example: the request for "a" gets 4, the one for "ab" gets 5. The reply to 4 then finds
    // m_generation at 5 and returns without lowering isLoading, which by now belongs to request 5.
    const quint64 generation = ++m_generation;
    const int page = pageIndex;
    QList<fendal::ClubMemberModel> members;
    std::exception_ptr failure;
    try {
        // The offset counts members, not pages: page 2 starts at 2 * 50 = 100.
        auto request = instance->club().getClubMemberList(qint64(page) * kPageSize, clubToken(), searchKeyword);
        members = co_await std::move(request);
    } catch (...) {
        // Kept until after the generation check, so the failure of a replaced request is ignored
        // just like its reply.
        failure = std::current_exception();
    }
    // A newer request (a filter, an account switch) owns the list now.
    if (!alive || generation != m_generation)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const fendal::IMError &e) {
            // This code empties the list; after other failures the pages already loaded stay.
            if (e.code == 90009)
                memberList.clear();
        } catch (...) {
            fendal::dropFailure("ClubMemberController::loadClubMemberListData");
        }
        // The next loadMore asks for the failed page again.
        if (page > 0 && pageIndex == page)
            pageIndex = page - 1;
        isLoading.set(false);
        log(QStringLiteral("ChildAccountConversationController: loadClubMemberListData error ") + fendal::describeException(failure));
        co_return;
    }
    // A full page may have more behind it. 120 members come as 50, 50 and 20, and the 20 ends the
    // paging; with exactly 100, a third, empty page ends it.
    hasMore = members.size() >= kPageSize;
    if (page == 0)
        memberList.assign(std::move(members));
    else
        memberList.update([&](QList<fendal::ClubMemberModel> &list) { list.append(members); });
    // Nothing suspends between the list change and this line, so a loadMore that a list subscriber
    // posts through the event loop finds the flag lowered.
    isLoading.set(false);
}

void ClubMemberController::loadMore()
{
    if (isLoading.value() || !hasMore)
        return;
    // Set before the page index moves, so a second call made while the request runs cannot skip a
    // page.
    isLoading.set(true);
    ++pageIndex;
    fendal::runDetached(loadClubMemberListData(), this, QStringLiteral("ClubMemberController::loadClubMemberListData"));
}

QCoro::Task<> ClubMemberController::searchValueChanged(QString text)
{
    // The text is ignored while the conversation pane is in mode 0; the old keyword and list stay.
    auto *conversations = window().registry().find<PcConversationController>();
    if (!conversations || conversations->paneMode.value() == 0)
        co_return;
    searchKeyword = text;
    pageIndex = 0;
    clubCancelToken.cancel();
    // The cancelled token has to be replaced before loading, or the new request would carry it.
    clubCancelToken = fendal().newCancelToken();
    m_clubTokenMade = true;
    memberList.clear();
    auto loading = loadClubMemberListData();
    co_await std::move(loading);
}

void ClubMemberController::switchAccount()
{
    // Without a manager the present instance stays bound and its list is loaded afresh. If binding
    // fails, the method returns before the token, page and list are reset.
    if (FendalManager *instances = pageContext().instances) {
        try {
            setFendal(&instances->currentFendal());
        } catch (...) {
            fendal::dropFailure("ClubMemberController::switchAccount");
            return;
        }
    }
    clubCancelToken.cancel();
    clubCancelToken = fendal().newCancelToken();
    m_clubTokenMade = true;
    pageIndex = 0;
    // Emitted while the old rows are still there; an empty list has nothing to scroll.
    if (!memberList.isEmpty())
        Q_EMIT scrollToTop();
    memberList.clear();
    // The list of another account: what was asked for the last one no longer counts.
    ++m_generation;
    // The outdated request returns without lowering the flag, so it is done here. This matters for
    // an account that is no child, where the load below returns at once.
    isLoading.set(false);
    hasMore = false;
    fendal::runDetached(loadClubMemberListData(), this, QStringLiteral("ClubMemberController::loadClubMemberListData"));
}

QCoro::Task<> ClubMemberController::gotoClubMemberChat(fendal::ClubMemberModel member)
{
    if (!member.userRid) {
        log(QStringLiteral("ChildAccountConversationController gotoChat error: userRId is null"));
        co_return;
    }
    const auto alive = liveness();
    // Guarded apart from the controller: the overlay may outlive it, and its loading sign must
    // then still be dismissed.
    const QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading();
    std::optional<fendal::UserModel> user;
    try {
        auto asking = fendal().club().getClubFriendInfo(*member.userRid, cancelToken());
        user = co_await std::move(asking);
    } catch (...) {
        const QString error = fendal::describeException(std::current_exception());
        if (overlay)
            overlay->dismissLoading();
        if (alive)
            log(QStringLiteral("ChildAccountConversationController: gotoChat error ") + error);
        co_return;
    }
    // A user without a channel opens no chat; the loading sign just goes away.
    if (alive && user && user->channel && !user->channel->isEmpty())
        m_chats.gotoChatRoom(*user->channel, user->showName(), user->userUUid);
    if (overlay)
        overlay->dismissLoading();
}

QCoro::Task<bool> ClubMemberController::sendText(QString text)
{
    const auto alive = liveness();
    WindowContext &w = window();
    const QPointer<OverlayHost> overlay(&w.overlay());
    // Taken before the co_await, because window() must not be asked once the controller may be
    // gone.
    const Translations &t = w.translations();
    overlay->showLoading();
    bool sent = false;
    try {
        // Sends use cancelToken(), not the club token, so a new search text or an account switch
        // does not cancel them through that token.
        auto sending = fendal().club().sendTextToAll(text, cancelToken());
        sent = co_await std::move(sending);
    } catch (...) {
        const QString error = fendal::describeException(std::current_exception());
        if (alive)
            log(QStringLiteral("ChildAccountConversationController: sendText error ") + error);
        sent = false;
    }
    // Without an overlay there is nowhere to show the result, and the caller gets false whatever
    // the server answered.
    if (!overlay)
        co_return false;
    overlay->dismissLoading();
    showToastTextCenter(*overlay, t.tr(sent ? QStringLiteral("sent") : QStringLiteral("send_fail")));
    co_return sent;
}

QCoro::Task<> ClubMemberController::selectImage()
{
    const auto alive = liveness();
    std::optional<QString> path;
    try {
        auto picking = window().filePicker().pickImage(window().root());
        path = co_await std::move(picking);
    } catch (...) {
        const QString error = fendal::describeException(std::current_exception());
        if (alive)
            log(QStringLiteral("ChildAccountConversationController: selectImage error ") + error);
        co_return;
    }
    // No path or an empty one means that nothing was picked, which ends quietly without a toast.
    if (!alive || !path || path->isEmpty())
        co_return;
    onSelectedImage(*path);
}

void ClubMemberController::onSelectedImage(QString path)
{
    WindowContext &w = window();
    const Translations &t = w.translations();
    // Only a picture is uploaded.
    QImageReader reader(path);
    // canRead looks at the file's content for a supported format without decoding the whole
    // picture.
    if (!reader.canRead()) {
        showToastTextCenter(w.overlay(), t.tr(QStringLiteral("send_fail")));
        log(QStringLiteral("ChildAccountConversationController: selectImage error not a picture"));
        return;
    }
    // The button's callback needs the dialog, which exists only once showMyPopUp has returned. The
    // shared holder is captured empty and filled by that assignment; its QPointer does not keep
    // the dialog alive.
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    QPointer<ClubMemberController> self(this);
    *dialog = showMyPopUp(w.overlay(), t.tr(QStringLiteral("send")), t.tr(QStringLiteral("cancel")), t.tr(QStringLiteral("send")),
                          t.tr(QStringLiteral("is_send_image")), [dialog, self, path] {
                              if (*dialog)
                                  (*dialog)->close();
                              if (self)
                                  fendal::runDetached(self->sendImage(path), self, QStringLiteral("ClubMemberController::sendImage"));
                          });
}

QCoro::Task<> ClubMemberController::sendImage(QString path)
{
    const auto alive = liveness();
    WindowContext &w = window();
    const QPointer<OverlayHost> overlay(&w.overlay());
    const Translations &t = w.translations();
    overlay->showLoading();
    bool sent = false;
    try {
        auto sending = fendal().club().sendImageToAll(path, cancelToken());
        sent = co_await std::move(sending);
    } catch (...) {
        const QString error = fendal::describeException(std::current_exception());
        if (alive)
            log(QStringLiteral("ChildAccountConversationController: sendImage error ") + error);
        sent = false;
    }
    if (!overlay)
        co_return;
    overlay->dismissLoading();
    showToastTextCenter(*overlay, t.tr(sent ? QStringLiteral("sent") : QStringLiteral("send_fail")));
}

} // namespace quorvi
