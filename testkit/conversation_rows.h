#pragma once

#include "model/child_account_model.h"
#include "model/conversation_model.h"
#include "testkit/world/world.h"

#include <QList>

namespace testkit {

// The conversation rows of a world's account as a signed-in client stores them (its own channel
// left out, and rows without a last message). The main account's come from the chat fixture;
// a child account's are made from the world's channels and their newest message.
QList<fendal::ConversationModel> worldConversationRows(const World &world, qint64 account);

// The main account's rows with the marks every picture of the list shows besides the world's own
// (pins, mutes, unread counts): a draft on the first unpinned group and an "@" on the first
// group with unread messages.
QList<fendal::ConversationModel> galleryConversationRows(const World &world);

// The world's child accounts as the child-account store lists them ("Tester Shop" with 3 unread).
QList<fendal::ChildAccountModel> worldChildAccounts(const World &world);

} // namespace testkit
