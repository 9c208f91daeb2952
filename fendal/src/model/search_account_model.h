#pragma once

#include "model/service_model.h"
#include "model/user_model.h"

#include <QJsonObject>
#include <optional>

namespace fendal {

// The answer of a search by public account number: a user, a service account, both or neither.
struct SearchAccountModel {
    std::optional<UserModel> friendUser; // "friend"
    std::optional<ServiceModel> serviceNo;

    // Strict: "friend" and "service_no" must be objects when present.
    static SearchAccountModel fromMap(const QJsonObject &map);
};

} // namespace fendal
