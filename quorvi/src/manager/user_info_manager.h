#pragma once

#include "engine/observable.h"
#include "model/group_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace fendal {
class Fendal;
}

namespace quorvi {

// Display data (name, remark, avatar, account numbers) of every user the chats have met, by
// uuid. Rows and tiles redraw when it changes. Never emptied.
class UserInfoManager {
public:
    RxMap<QString, fendal::UserModel> users;

    // Stores the user's display fields under its uuid; a user without a uuid is ignored.
    void updateUserInfo(const fendal::UserModel &user);
    // Stores each member in order (listeners told after each).
    void updateByGroupMembers(const QList<fendal::GroupMemberModel> &members);
    // Starts getUserInfo without waiting for a uuid not cached yet.
    void checkUserInfo(const QString &uuid, fendal::Fendal &fendal);
    QCoro::Task<> getUserInfo(QString uuid, fendal::Fendal &fendal);

private:
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace quorvi
