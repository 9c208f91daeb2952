#pragma once

#include "features/chat/cells/chat_cell_context.h"

namespace quorvi {

class PcChatController;
class UserInfoManager;

// What every part of a message row works with: the cells' context (window, instances, popups),
// the chat's controller and the display data of users. All of it outlives the rows (the list's
// row factory owns the rows' context).
struct ChatRowContext {
    const ChatCellContext &cells;
    PcChatController &chat;
    UserInfoManager &users;
};

// Subscriptions of a row to values outside it, dropped together before it shows another message.
class RowSubscriptions {
public:
    RowSubscriptions() = default;
    RowSubscriptions(const RowSubscriptions &) = delete;
    RowSubscriptions &operator=(const RowSubscriptions &) = delete;
    ~RowSubscriptions() { drop(); }
    void add(QMetaObject::Connection connection) { m_connections << connection; }
    void drop()
    {
        for (const QMetaObject::Connection &c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
    }
    qsizetype size() const { return m_connections.size(); }

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quorvi
