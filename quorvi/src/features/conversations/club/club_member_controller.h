#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/club_member_model.h"

#include <QCoroTask>

namespace quorvi {

class ChatNavigation;
class ClubMemberController;

// How the shell (the side menu's account switch, the chat tab's search) reaches the member list.
class ClubMemberListLink : public ClubMemberListController {
public:
    explicit ClubMemberListLink(ClubMemberController &controller) : m_controller(controller) {}
    void switchAccount() override;
    void searchValueChanged(QString text) override;

private:
    ClubMemberController &m_controller;
};

// The members of the club a selected child account supports, paged 50 at a time from the server
// and filtered by the chat tab's search field; a member's chat and one text or picture to all.
class ClubMemberController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;

    ClubMemberController(const PageContext &context, ChatNavigation &chats, QObject *parent = nullptr);

    RxList<fendal::ClubMemberModel> memberList;
    int pageIndex = 0;
    Rx<bool> isLoading{false};
    bool hasMore = false;
    QString searchKeyword;
    fendal::ImCancelToken clubCancelToken;

    // Requests page `pageIndex` (only on a child account's instance).
    QCoro::Task<> loadClubMemberListData();
    // The next page, unless one is loading or the last was short.
    void loadMore();
    // Re-binds to the selected account and starts again from the first page.
    void switchAccount();
    // The search field's text: filters the members while they are shown.
    QCoro::Task<> searchValueChanged(QString text);
    QCoro::Task<> gotoClubMemberChat(fendal::ClubMemberModel member);
    // True when the server accepted the text.
    QCoro::Task<bool> sendText(QString text);
    // Lets the user pick a picture, asks for confirmation and sends it.
    QCoro::Task<> selectImage();
    void onSelectedImage(QString path);
    QCoro::Task<> sendImage(QString path);

    ClubMemberListController &listLink() { return m_link; }

Q_SIGNALS:
    // The list goes back to its top (an account switch).
    void scrollToTop();

protected:
    void onInit() override;
    void onClose() override;

private:
    fendal::ImCancelToken &clubToken();
    void log(const QString &text);

    ChatNavigation &m_chats;
    ClubMemberListLink m_link{*this};
    // Each page request's number: an older or cancelled one never touches the list.
    quint64 m_generation = 0;
    bool m_clubTokenMade = false;
};

} // namespace quorvi
