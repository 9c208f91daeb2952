#pragma once

#include "model/club_member_model.h"
#include "network/api/api_support.h"
#include "network/base_api.h"
#include "model/user_model.h"

#include <QList>
#include <optional>

namespace fendal {

// The members of the club that a supporting child account serves, and sending to all of them.
class ClubApi : public BaseApi {
public:
    ClubApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString clubUsersPath = QStringLiteral("core/support/club/users");
    static inline const QString friendInfoPath = QStringLiteral("core/support/friend_info");
    static inline const QString sendToAllPath = QStringLiteral("core/support/club/message/send");

    static constexpr int memberPageSize = 50;

    // One page of members from `offset`; empty when the reply has no list.
    QCoro::Task<QList<ClubMemberModel>> getClubMemberList(qint64 offset, CancelHandlePtr cancelToken, QString search);
    // A member's profile, saved into the user store before it is returned; nothing when the
    // reply's data is no object.
    QCoro::Task<std::optional<UserModel>> getClubFriendInfo(qint64 userRid, CancelHandlePtr cancelToken);
    // `body` holds "content": a message in the send form.
    QCoro::Task<RawApiResponse> sendToAll(QJsonObject body, CancelHandlePtr cancelToken);
};

} // namespace fendal
