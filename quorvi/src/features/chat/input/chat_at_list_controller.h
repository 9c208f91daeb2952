#pragma once

#include "base/base_controller.h"
#include "engine/observable.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>

namespace quorvi {

class PcChatInputController;

// The rows of a group chat's mention list: the group's members other than the signed-in user,
// by letter, under an everyone entry, narrowed by the keyword typed after "@"; and the pick,
// which hides the list, gives the focus back to the input and inserts the mention. The list's
// view registers a fresh one each time it is shown and removes it when it goes.
class ChatAtListController : public BaseController {
    Q_OBJECT
public:
    // The everyone entry's user id; a mention of it carries "-1".
    static constexpr qint64 kEveryoneId = -1;

    explicit ChatAtListController(const PageContext &context, QObject *parent = nullptr);
    ~ChatAtListController() override;

    qint64 userId = 0;
    // The everyone entry first, then the members by letter ("#" last).
    QList<fendal::UserModel> allMembers;
    RxList<fendal::UserModel> filteredMembers;
    RxList<fendal::UserModel> selectedMembers;
    Rx<int> selectIndex{-1};

    // Loads the candidates of the open group (its stored members, else the server's first page).
    QCoro::Task<> getFriendsList();
    void searchMember(const QString &keyword);
    void pcSelectedFinish(const fendal::UserModel &user);
    void selectedAllMember();
    // Hides the list and gives the focus back to the input.
    void dismissView();
    PcChatInputController *inputController();

    static bool isEveryone(const fendal::UserModel &user) { return user.userId == kEveryoneId; }

protected:
    void onInit() override;

private:
    void _handleList(QList<fendal::UserModel> list);
};

} // namespace quorvi
