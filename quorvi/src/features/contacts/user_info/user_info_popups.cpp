/*
 * Starts a user's popup as a detached coroutine, so callers neither wait for the user lookup nor
 * receive its result.
 */
#include "features/contacts/user_info/user_info_popups.h"

#include "features/contacts/user_info/pc_user_info_alert.h"
#include "util/detached.h"

namespace quorvi {

void PcUserInfoPopups::showUserInfo(QString uuid, bool fromGroup)
{
    fendal::runDetached(PCUserInfoAlert::show(m_window, m_instances, m_chats, std::move(uuid), fromGroup), this,
                        QStringLiteral("PCUserInfoAlert::show"));
}

} // namespace quorvi
