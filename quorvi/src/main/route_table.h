#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

namespace quorvi {

class BurningMessageTimerManager;
class ChatNavigation;
class DesktopIntegration;
class FileDownloadManager;
class IMFileUtil;
class MethodChannel;
class NetworkStatusSource;
class PcVoiceMsgPlayManager;
class UserInfoManager;
class WindowConfig;

// The window's parts that the main page and the views it hosts work with.
struct MainPageParts {
    ChatNavigation &chats;
    DesktopIntegration &desktop;
    UserInfoManager &users;
    IMFileUtil &files;
    NetworkStatusSource &network;
    BurningMessageTimerManager &burningTimers;
    // The host's channel (HEIC pictures are converted there); null without the desktop host.
    MethodChannel *appChannel = nullptr;
    // The downloads of file messages; null: the chat starts none.
    FileDownloadManager *fileDownloads = nullptr;
    // The window's voice-message player; null: voice messages do not play.
    PcVoiceMsgPlayManager *voicePlayer = nullptr;
};

// The main window's six routes: the common ones, then the desktop ones. `pages`: what their
// controllers are made with; `windows`: the main window's roles; `main`: the main page's parts.
QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows, const MainPageParts &main);

} // namespace quorvi
