/*
 * Sorts chat messages into numbered row kinds, creates a row widget for a kind and fills it with a
 * message. The list can reuse a row for another message of the same kind, so kindOf must give
 * different numbers to rows that are built differently, and bind must set again whatever depends
 * on the message. The contexts handed to the rows live in the factory, along with the file opener
 * and the instances it makes when the caller passes none.
 */
#include "features/chat/rows/pc_chat_row_factory.h"

#include "engine/window_context.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/pc_chat_body_item.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "util/dropped_failure.h"
#include "utils/im_file_util.h"

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

IMFileUtil &filesOr(IMFileUtil *files, std::unique_ptr<IMFileUtil> &own)
{
    if (files)
        return *files;
    own = std::make_unique<IMFileUtil>();
    return *own;
}

FendalManager &instancesOr(FendalManager *instances, std::unique_ptr<FendalManager> &own)
{
    if (instances)
        return *instances;
    own = std::make_unique<FendalManager>();
    return *own;
}

// Message kinds after the pseudo-rows: shape, side and body cell.
constexpr int kSides = 2;
// Sets aside the kinds message to message + 2 for the shapes other than entry; a shape numbered 3
// or more would run into the entry kinds.
constexpr int kShapes = 3;

} // namespace

// Members are initialised in the order the class declares them: m_ownFiles and m_ownInstances must
// stand before m_cells, whose arguments may fill them, and m_rows after m_cells.
PcChatRowFactory::PcChatRowFactory(WindowContext &window, FendalManager *instances, PcChatController &chat,
                                   UserInfoManager &users, IMFileUtil *files, ChatCellPopups popups)
    : m_chat(chat)
    , m_users(users)
    , m_translations(window.translations())
    , m_cells(window, instancesOr(instances, m_ownInstances), filesOr(files, m_ownFiles), std::move(popups))
    , m_rows{m_cells, chat, users}
{
}

// Defined here because the header only forward-declares the classes its unique_ptrs delete.
PcChatRowFactory::~PcChatRowFactory() = default;

int PcChatRowFactory::kindOf(const MessageModel &m) const
{
    if (m.isUnReadLine())
        return unread;
    if (m.isTimeMessage())
        return time;
    const auto shape = PcChatItemWarp::shapeOf(m_rows, m, m_chat.isGroupChat());
    if (shape != PcChatItemWarp::Shape::entry)
        return message + int(shape);
    const int side = m_cells.isFromMe(m) ? 1 : 0;
    const int cell = int(PcChatBodyItem::cellKindOf(m));
    // Cell and side are packed into one number: with `message` 3, cell 2 of an own message gives 3
    // + 3 + (2 * 2 + 1) = 11, and the same cell received gives 10.
    return message + kShapes + (cell * kSides + side);
}

QWidget *PcChatRowFactory::create(int kind, QWidget *parent)
{
    switch (kind) {
    case unread: return new UnreadMessage(m_translations, parent);
    case time: return new TimeMessage(m_translations, parent);
    case empty: {
        auto *none = new QWidget(parent);
        none->setFixedHeight(0);
        return none;
    }
    default: return new PcChatItemWarp(m_rows, parent);
    }
}

// Unread and empty rows pass neither cast and stay as created.
void PcChatRowFactory::bind(QWidget *row, const MessageModelPtr &message, int index)
{
    if (auto *time = dynamic_cast<TimeMessage *>(row)) {
        time->setMessage(message);
        return;
    }
    auto *item = qobject_cast<PcChatItemWarp *>(row);
    if (!item || !message)
        return;
    // The sender's display data is asked for when it is not cached; the row redraws when it comes.
    const QString uuid = message->userUUID.value_or(QString());
    // A failed lookup is dropped, so that the row still gets its message below.
    if (!uuid.isEmpty()) {
        try {
            m_users.checkUserInfo(uuid, m_chat.fendal());
        } catch (...) {
            fendal::dropFailure("PcChatRowFactory::bind checkUserInfo");
        }
    }
    item->setMessage(message, m_chat.isGroupChat());
    // Set on each bind, as a reused row may still carry the highlight of its former message.
    item->setHighlighted(m_chat.highlightIndex.value() == index);
}

} // namespace quorvi
