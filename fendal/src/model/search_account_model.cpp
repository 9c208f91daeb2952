/*
 * Splits a search reply into its two optional halves and leaves each present object to its own
 * model, whose checks therefore apply here too.
 */
#include "model/search_account_model.h"

#include "util/json_reader.h"

namespace fendal {

SearchAccountModel SearchAccountModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("SearchAccountModel"));
    SearchAccountModel m;
    if (const auto user = r.optObject(QStringLiteral("friend")))
        m.friendUser = UserModel::fromMap(*user);
    if (const auto service = r.optObject(QStringLiteral("service_no")))
        m.serviceNo = ServiceModel::fromMap(*service);
    return m;
}

} // namespace fendal
