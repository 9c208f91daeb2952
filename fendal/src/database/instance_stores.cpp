#include "database/instance_stores.h"

#include "context/instance_context.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/message_database.h"
#include "database/user_database.h"
#include "util/detached.h"

namespace fendal {

namespace {
QCoro::Task<> runSeam(std::function<QCoro::Task<>()> call)
{
    co_await call();
}
} // namespace

InstanceStores::InstanceStores(InstanceContext *context)
    : m_message(std::make_shared<MessageDatabase>(context, this, messageSchemaVersion)),
      m_conversation(std::make_shared<ConversationDatabase>(context, this, conversationSchemaVersion)),
      m_user(std::make_shared<UserDatabase>(context, this, userSchemaVersion)),
      m_group(std::make_shared<GroupDatabase>(context, this, groupSchemaVersion)),
      m_common(std::make_shared<CommonDatabaseManager>(context, this, commonSchemaVersion))
{
}

InstanceStores::~InstanceStores()
{
    // Operations still running keep the store objects, but not the files nor the threads: the
    // work already on the stores' threads ends here, so that a new instance of the same account
    // can open them, and no store thread outlives its account. In the reverse of their making.
    for (EncryptedStore *store : {static_cast<EncryptedStore *>(m_common.get()), static_cast<EncryptedStore *>(m_group.get()),
                                  static_cast<EncryptedStore *>(m_user.get()), static_cast<EncryptedStore *>(m_conversation.get()),
                                  static_cast<EncryptedStore *>(m_message.get())}) {
        store->detach();
        store->shutdown();
    }
}

void InstanceStores::closeAll()
{
    m_message->close();
    m_conversation->close();
    m_user->close();
    m_group->close();
    m_common->close();
}

void startSeam(QObject *guard, const QString &label, const std::function<QCoro::Task<>()> &call)
{
    if (!call)
        return;
    runDetached(runSeam(call), guard, label);
}

} // namespace fendal
