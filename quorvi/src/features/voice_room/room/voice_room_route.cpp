/*
 * Describes two routes, each as a path, a page factory and a function that registers how its
 * controller is made. The makers run lazily, and each looks the call manager up at that moment, so
 * the manager need not exist yet when the routes are set up.
 */
#include "features/voice_room/room/voice_room_route.h"

#include "engine/window_context.h"
#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "features/voice_room/invite/voice_select_member_page.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/pc_voice_room_page.h"
#include "features/voice_room/room/voice_room_controller.h"

#include <stdexcept>

namespace quorvi {

RouteDefinition voiceRoomRoute(const PageContext &pages, UserInfoManager *users,
                               std::function<QWidget *(QWidget *parent)> meetingPanel)
{
    return {RoutePages::voiceRoom,
            [users, meetingPanel](WindowContext &window) -> Page * { return new PcVoiceRoomPage(window, users, meetingPanel); },
            [pages](RouteControllers &controllers) {
                controllers.lazyPut<VoiceRoomController>([pages] {
                    VoiceCallManager *manager = VoiceCallManager::of(pages.window.registry());
                    // The room controller takes the manager by reference, so it cannot be built
                    // without one, and the lookup ends with this exception.
                    if (!manager)
                        throw std::runtime_error("the voice room opened without a call manager");
                    return std::make_unique<VoiceRoomController>(pages, *manager);
                });
            }};
}

RouteDefinition voiceInitUserRoute(const PageContext &pages)
{
    return {RoutePages::voiceInitUser, [](WindowContext &window) -> Page * { return new VoiceSelectMemberPage(window); },
            [pages](RouteControllers &controllers) {
                controllers.lazyPut<VoiceInviteUserListController>([pages] {
                    // The manager is passed on as a pointer without a test, so here its absence
                    // does not stop the controller from being made.
                    return std::make_unique<VoiceInviteUserListController>(pages, VoiceCallManager::of(pages.window.registry()));
                });
            }};
}

} // namespace quorvi
