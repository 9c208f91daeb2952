/*
 * Turns plain numbers into message enumerations and enumerations into text. An enumerator's
 * position is its number, and EnumTraits holds the matching name table and the fallback. enumAt()
 * goes from number to value with a range check against the table's size, and enumText() goes from
 * value to name by indexing the same table, so enumerators and names must agree in order and
 * count.
 */
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace fendal {

// The library's message enumerations. A value's text form is "<Enumeration>.<value>".

enum class MessageType {
    // The numbers follow from the position: unknown is 0, text 1, reply 7, gameSupport 19. A new
    // value belongs at the end, since one in the middle renumbers those after it, and MessageModel
    // tests against the plain numbers 1 and 19.
    unknown, text, image, video, file, card, mention, reply, link, edit, system, audio, voiceCall,
    financeOrder, transfer, clubTransfer, emojiReply, serviceNo, platformNotify, gameSupport,
};

enum class MessageSendStatus { normal, sendSuccess, sendFailed, sending };

// Sub type of a system message.
enum class SystemType {
    unknown, agreeApply, createGroup, joinGroup, removeGroup, joinMembers, removeMembers, updateGroupName,
    dissolveGroup, deleteSingle, deleteAll, pcLogin, pcLogout, addGroupManager, removeGroupManager,
    keepDuration, keepMessage, transaction, createChild, updateChild, removeChild, sync,
};

// Sub type of a voice-call message.
enum class VoiceCallSubType {
    unknown, invite, cancel, reject, timeout, busy, leave, join, mute, addMember, removeMember, close,
    createMeeting, updateMeeting, createMeetingContent, updateMeetingContent, deleteMeetingContent,
};

enum class PlatformNotifySubType {
    unknown, searchCountApplyResult, tribeInvalidOrder, orderStatusChanged, pokerBotWarningNormal,
    pokerBotWarningCritical,
};

enum class GameSupportSubType { unknown, matchOrderRecharge, matchOrderWithdraw };

// Declared without a body, so enumAt() or enumText() does not compile for an enumeration that has
// no FENDAL_ENUM_TRAITS entry.
template<typename E>
struct EnumTraits;

// #E supplies the text before the dot. The array size is counted from the names given, and
// enumAt() takes its range from that count, so an enumerator without a name here cannot be reached
// by its number.
#define FENDAL_ENUM_TRAITS(E, fallbackValue, ...)                                  \
    template<>                                                                     \
    struct EnumTraits<E> {                                                         \
        static constexpr std::string_view name = #E;                               \
        static constexpr std::array<std::string_view, std::size({__VA_ARGS__})> values{__VA_ARGS__}; \
        static constexpr E fallback = fallbackValue;                               \
    };

FENDAL_ENUM_TRAITS(MessageType, MessageType::unknown,
                   "unknown", "text", "image", "video", "file", "card", "mention", "reply", "link", "edit",
                   "system", "audio", "voiceCall", "financeOrder", "transfer", "clubTransfer", "emojiReply",
                   "serviceNo", "platformNotify", "gameSupport")
// Out of range means a send that went wrong, not a message from elsewhere.
FENDAL_ENUM_TRAITS(MessageSendStatus, MessageSendStatus::sendFailed,
                   "normal", "sendSuccess", "sendFailed", "sending")
FENDAL_ENUM_TRAITS(SystemType, SystemType::unknown,
                   "unknown", "agreeApply", "createGroup", "joinGroup", "removeGroup", "joinMembers",
                   "removeMembers", "updateGroupName", "dissolveGroup", "deleteSingle", "deleteAll", "pcLogin",
                   "pcLogout", "addGroupManager", "removeGroupManager", "keepDuration", "keepMessage",
                   "transaction", "createChild", "updateChild", "removeChild", "sync")
FENDAL_ENUM_TRAITS(VoiceCallSubType, VoiceCallSubType::unknown,
                   "unknown", "invite", "cancel", "reject", "timeout", "busy", "leave", "join", "mute",
                   "addMember", "removeMember", "close", "createMeeting", "updateMeeting",
                   "createMeetingContent", "updateMeetingContent", "deleteMeetingContent")
FENDAL_ENUM_TRAITS(PlatformNotifySubType, PlatformNotifySubType::unknown,
                   "unknown", "searchCountApplyResult", "tribeInvalidOrder", "orderStatusChanged",
                   "pokerBotWarningNormal", "pokerBotWarningCritical")
FENDAL_ENUM_TRAITS(GameSupportSubType, GameSupportSubType::unknown,
                   "unknown", "matchOrderRecharge", "matchOrderWithdraw")

#undef FENDAL_ENUM_TRAITS

// The value at that index (absent counts 0); outside the range the enumeration's fallback:
// the first value, except sendFailed for MessageSendStatus.
template<typename E>
constexpr E enumAt(std::optional<qint64> index)
{
    // With the 20 names of MessageType, 19 gives gameSupport while 20 and -1 give unknown. For
    // MessageSendStatus an absent index gives normal and 4 gives sendFailed. The comparison is
    // made in 64 bits before the cast, so a huge number cannot wrap round to a valid one.
    const qint64 i = index.value_or(0);
    if (i < 0 || i >= qint64(EnumTraits<E>::values.size()))
        return EnumTraits<E>::fallback;
    return static_cast<E>(i);
}

// "MessageSendStatus.sending"
template<typename E>
QString enumText(E value)
{
    const auto &traits = EnumTraits<E>{};
    // The value is used directly as an index, so it must be a named enumerator, which is what
    // enumAt() returns.
    const std::string_view valueName = traits.values[std::size_t(value)];
    return QString::fromLatin1(traits.name.data(), qsizetype(traits.name.size())) + QLatin1Char('.')
        + QString::fromLatin1(valueName.data(), qsizetype(valueName.size()));
}

} // namespace fendal
