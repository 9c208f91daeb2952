#include "database/instance_stores.h"

#include "config/fendal.h"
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

InstanceStores::InstanceStores(Fendal *fendal)
    : QObject(fendal), m_fendal(fendal)
{
    setObjectName(QStringLiteral("InstanceStores"));
}

InstanceStores::~InstanceStores() = default;

InstanceStores &InstanceStores::of(Fendal *fendal)
{
    if (auto *stores = fendal->findChild<InstanceStores *>(QString(), Qt::FindDirectChildrenOnly))
        return *stores;
    return *new InstanceStores(fendal);
}

MessageDatabase &InstanceStores::messageDatabase()
{
    if (!m_message)
        m_message = std::make_shared<MessageDatabase>(m_fendal, messageSchemaVersion);
    return *m_message;
}

ConversationDatabase &InstanceStores::conversationDatabase()
{
    if (!m_conversation)
        m_conversation = std::make_shared<ConversationDatabase>(m_fendal, conversationSchemaVersion);
    return *m_conversation;
}

UserDatabase &InstanceStores::userDatabase()
{
    if (!m_user)
        m_user = std::make_shared<UserDatabase>(m_fendal, userSchemaVersion);
    return *m_user;
}

GroupDatabase &InstanceStores::groupDatabase()
{
    if (!m_group)
        m_group = std::make_shared<GroupDatabase>(m_fendal, groupSchemaVersion);
    return *m_group;
}

CommonDatabaseManager &InstanceStores::commonDatabase()
{
    if (!m_common)
        m_common = std::make_shared<CommonDatabaseManager>(m_fendal, commonSchemaVersion);
    return *m_common;
}

void InstanceStores::closeAll()
{
    if (m_message)
        m_message->close();
    if (m_conversation)
        m_conversation->close();
    if (m_user)
        m_user->close();
    if (m_group)
        m_group->close();
    if (m_common)
        m_common->close();
}

void startSeam(Fendal *fendal, const QString &label, const std::function<QCoro::Task<>()> &call)
{
    if (!call)
        return;
    runDetached(runSeam(call), fendal, label);
}

} // namespace fendal
