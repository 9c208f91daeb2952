/*
 * Sorts an incoming voice-call message and passes it to the open chat, the call manager or the
 * meeting records. The chat refresh comes first, so neither the account check nor a failed parse
 * can hold it back. What follows needs the parsed extra information and the manager's current room
 * state, which decide whether the message concerns this call at all. Calls that end the ringing or
 * the room are made last in their case, and the user list is requested after the dispatch.
 */
#include "features/voice_room/manager/voice_call_message_handle.h"

#include "base/base_controller.h"
#include "base/chat_pane_controller.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "storage/login_user_data.h"

#include <QJsonDocument>

namespace quorvi {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString messageText(const fendal::MessageModel &message)
{
    return QString::fromUtf8(QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace

VoiceCallMessageHandle::VoiceCallMessageHandle(VoiceCallManager &manager) : m_manager(manager) {}

QString VoiceCallMessageHandle::messageRoom(const fendal::MessageModel &message, const QString &engineChannel)
{
    const QString text = message.text.value_or(QString());
    // Absent and empty text count the same: with text "a" and engine channel "b" the room is "a",
    // without text it is "b".
    return text.isEmpty() ? engineChannel : text;
}

void VoiceCallMessageHandle::handleMessage(fendal::MessageModelPtr message, bool fromMain)
{
    if (!message)
        return;
    VoiceCallManager &manager = m_manager;
    ControllerRegistry &registry = manager.window().registry();
    const QString channel = message->channel.value_or(QString());
    const QString text = message->text.value_or(QString());

    // The open chat's join banner.
    if (auto *chat = registry.find<ChatPaneController>()) {
        // The empty check matters because a missing channel or text also reads as an empty string
        // and would match a chat that has no channel.
        const QString open = chat->currentChannelId();
        if (!open.isEmpty() && (open == channel || open == text))
            chat->requestVoiceUserList();
    }
    const qint64 subType = message->subType.value_or(0);
    if (!fromMain) {
        // The manager speaks as the main account: another account's call messages are not its own.
        manager.log(QStringLiteral("VoiceCallMessageHandle 子账号的语音消息，只刷新聊天 subType:") + QString::number(subType));
        return;
    }

    fendal::VoiceCallMessageModel info;
    try {
        info = message->voiceCallMessageModel();
    } catch (...) {
        manager.log(QStringLiteral("VoiceCallMessageHandle handleMessage error: ")
                    + fendal::describeException(std::current_exception()));
        return;
    }

    // Each call has its own state object, so this reference is read only before the calls that
    // close or hang up.
    VoiceRoomState &state = manager.roomState();
    const bool busy = manager.isBusy();
    const QString room = messageRoom(*message, info.engineChannel.value_or(QString()));
    fendal::Fendal *main = manager.fendal();
    const qint64 me = main ? main->loginUserData().userId() : 0;
    // Cancel, rejection, join and mute name a room: one that is not this call's says nothing about it.
    const auto forOtherRoom = [&]() {
        // With no current channel nothing is filtered. During a call in "a", a message for "b" is
        // dropped, and so is one that names no room.
        if (state.channel.isEmpty() || room == state.channel)
            return false;
        manager.log(QStringLiteral("VoiceCallMessageHandle 不是当前房间的消息，忽略 subType:%1 room:%2 current:%3")
                        .arg(subType)
                        .arg(room, state.channel));
        return true;
    };

    using Sub = fendal::VoiceCallSubType;
    switch (fendal::enumAt<Sub>(message->subType)) {
    case Sub::invite:
        manager.receivedInvite(message);
        break;
    case Sub::cancel:
        // Once the own side has entered the room a cancelled invitation no longer matters; testing
        // that first also avoids the log line of forOtherRoom.
        if (!state.isCalling() && !forOtherRoom())
            manager.receiveCancelInvite(message);
        break;
    case Sub::reject: {
        const QString messageType = info.messageType.value_or(QString());
        if (messageType == QLatin1String("rejectToSelf") && busy && !forOtherRoom()) {
            manager.log(QStringLiteral("收到拒绝接听消息 messageType：") + messageType + QStringLiteral(" isCalling:")
                        + boolText(state.isCalling()) + QStringLiteral(" isWaitingAnswer:") + boolText(state.isWaitingAnswer));
            manager.closeInvite();
            manager.onHangUpCall();
        }
        break;
    }
    case Sub::busy:
        if (state.isCalling() && main && channel == main->loginUserData().channel())
            toastIn(manager.window(), VoiceCallManager::toastName(message->userNickName.value_or(QString()))
                          + trIn(manager.window(), QStringLiteral("chat_busying")));
        break;
    case Sub::join: {
        const std::optional<qint64> device = info.deviceType;
        // A missing device type counts as another device: type 3 leaves the call alone, while type
        // 1 or none ends it here.
        const bool thisKindOfDevice = device && (*device == 0 || *device == 3);
        if (busy && message->userID == me && !thisKindOfDevice && !forOtherRoom()) {
            manager.log(QStringLiteral("收到其他端加入房间的通知，当前端需要退出: ") + messageText(*message));
            manager.onHangUpCall();
            manager.closeInvite();
            toastIn(manager.window(), trIn(manager.window(), QStringLiteral("answered_on_another_device")));
        }
        break;
    }
    case Sub::mute:
        if (!forOtherRoom())
            manager.onMicrophoneTap(false, message->userNickName.value_or(QString()));
        break;
    case Sub::createMeeting:
    case Sub::updateMeeting:
    case Sub::createMeetingContent:
    case Sub::updateMeetingContent:
    case Sub::deleteMeetingContent:
        if (auto *records = registry.find<MeetingRecordPanelController>())
            records->handleSystemMessage(message);
        break;
    case Sub::unknown:
    case Sub::timeout:
    case Sub::leave:
    case Sub::addMember:
    case Sub::removeMember:
    case Sub::close:
        break;
    }

    // Asks the manager again because a case above may have ended the call. Sub-types without work
    // of their own, such as leave or addMember, still get here and refresh the list.
    if (manager.isCalling())
        manager.getUserList();
}

} // namespace quorvi
