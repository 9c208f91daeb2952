#include "database/instance_stores.h"

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/message_database.h"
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

void InstanceStores::closeAll()
{
    if (m_message)
        m_message->close();
    if (m_conversation)
        m_conversation->close();
}

void startSeam(Fendal *fendal, const QString &label, const std::function<QCoro::Task<>()> &call)
{
    if (!call)
        return;
    runDetached(runSeam(call), fendal, label);
}

} // namespace fendal
