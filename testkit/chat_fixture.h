#pragma once

#include "model/conversation_model.h"
#include "model/group_model.h"
#include "model/message_model.h"
#include "model/pin_message_model.h"
#include "model/user_model.h"
#include "model/voice_room_models.h"
#include "testkit/world/world.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace fendal {
class Fendal;
}

namespace testkit {

// The chat side of the stand-in world, as a signed-in client holds it: the chats the chat screens
// show, their messages as models (oldest first), their people, pins and voice-room users. Widget
// tests, benchmarks and the gallery take their data from here, so that they show what
// `scripts/run` shows; `storeInto` puts it into an instance's stores without a server.
class ChatFixture {
public:
    // The world seen by its main account ("Tester").
    explicit ChatFixture(const World &world);

    fendal::UserModel me() const;
    // A one-to-one chat with a friend ("Alice Smith").
    QString directChannel() const { return World::directChannel(World::mainUserId, 3010); }
    fendal::UserModel peer() const;
    // "Big Community 大社区": 250 members, 300 messages over three days, 3 pins, 2 people in its voice room.
    QString groupChannel() const { return World::groupChannel(World::communityGroupId); }
    // The service account's chat ("chsn").
    QString serviceChannel() const;
    // "Product Team": every kind of message over three days, and own messages in each send state.
    QString everyKindChannel() const { return World::groupChannel(World::productGroupId); }
    QStringList channels() const { return {directChannel(), groupChannel(), serviceChannel(), everyKindChannel()}; }

    // The chat's messages, oldest first, as the store gives them to the chat (reactions included
    // as messages of their own; the store attaches them).
    QList<fendal::MessageModelPtr> messages(const QString &channel) const;
    // Own messages of the every-kind chat in each send state: sending, failed, sent (the last one
    // also on the server's side).
    QList<fendal::MessageModelPtr> ownSendStates() const;
    fendal::ConversationModel conversation(const QString &channel) const;
    std::optional<fendal::GroupModel> group(const QString &channel) const;
    QList<fendal::GroupMemberModel> members(const QString &channel) const;
    QList<fendal::PinMessageModel> pins(const QString &channel) const;
    QList<fendal::VoiceRoomUserModel> voiceRoomUsers(const QString &channel) const;
    QList<fendal::UserModel> friends() const;

    // Stores the chats into a signed-in instance (the main account's): messages, conversation
    // rows, friends, groups with their members, and pins.
    QCoro::Task<> storeInto(fendal::Fendal &instance) const;

private:
    const World &m_world;
};

} // namespace testkit
