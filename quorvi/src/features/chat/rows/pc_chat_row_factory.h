#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/rows/chat_row_context.h"

#include <memory>

namespace quorvi {

class FendalManager;
class IMFileUtil;
class PcChatController;
class Translations;
class UserInfoManager;
class WindowContext;

// The rows of the chat's list: the day separators, the unread line and a PcChatItemWarp per
// message. Message rows are recycled by their shape, side and body cell, so a row mostly shows
// another message of its kind with the views it has.
class PcChatRowFactory : public ChatRowFactory {
public:
    enum Kind { empty, unread, time, message };

    // `files`: the opener of links and files; one of the factory's own without it. `instances`:
    // the window's library instances (none in a window without accounts: no message is own).
    PcChatRowFactory(WindowContext &window, FendalManager *instances, PcChatController &chat, UserInfoManager &users,
                     IMFileUtil *files = nullptr, ChatCellPopups popups = {});
    ~PcChatRowFactory() override;

    int kindOf(const fendal::MessageModel &message) const override;
    QWidget *create(int kind, QWidget *parent) override;
    void bind(QWidget *row, const fendal::MessageModelPtr &message, int index) override;

    const ChatRowContext &context() const { return m_rows; }

private:
    PcChatController &m_chat;
    UserInfoManager &m_users;
    const Translations &m_translations;
    std::unique_ptr<IMFileUtil> m_ownFiles;
    std::unique_ptr<FendalManager> m_ownInstances;
    ChatCellContext m_cells;
    ChatRowContext m_rows;
};

} // namespace quorvi
