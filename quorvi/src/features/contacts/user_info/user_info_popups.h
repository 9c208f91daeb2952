#pragma once

#include "engine/screen_controllers.h"

namespace quorvi {

class ChatNavigation;
class FendalManager;
class WindowContext;

// How other screens open the user popup (registered with the main page).
class PcUserInfoPopups : public UserInfoPopupController {
    Q_OBJECT
public:
    PcUserInfoPopups(WindowContext &window, FendalManager &instances, ChatNavigation &chats, QObject *parent = nullptr)
        : UserInfoPopupController(parent), m_window(window), m_instances(instances), m_chats(chats)
    {
    }
    void showUserInfo(QString uuid, bool fromGroup) override;

private:
    WindowContext &m_window;
    FendalManager &m_instances;
    ChatNavigation &m_chats;
};

} // namespace quorvi
