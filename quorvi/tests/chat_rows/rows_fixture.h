#pragma once

#include "../chat_cells/cells_fixture.h"

#include "features/chat/rows/message_info_container.h"
#include "features/chat/rows/pc_chat_body_item.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "features/chat/rows/pc_chat_reply_widget.h"
#include "features/chat/rows/pc_chat_row_factory.h"

namespace rowstest {

using namespace quorvi;
using cellstest::PopupJournal;
using chattest::kMe;
using chattest::kPeer;
using fendal::MessageFields;
using fendal::MessageModel;
using fendal::MessageModelPtr;

inline const QString kDirect = QStringLiteral("peer-channel");
inline const QString kGroup = QStringLiteral("g-42");
inline const QString kService = QStringLiteral("chsn-7");

// Message rows made by the list's factory in the main window's content at the design size, with
// the desktop chat controller registered on a chat (one-to-one unless told).
class RowsTest : public cellstest::CellsTest {
protected:
    void SetUp() override
    {
        CellsTest::SetUp();
        engine->root()->resize(1199, 857);
        engine->root()->show();
        openChat(kDirect);
    }
    void TearDown() override
    {
        dropRows();
        factory.reset();
        CellsTest::TearDown();
    }

    // The chat the rows belong to; the factory is made again for it.
    void openChat(const QString &channel, const QString &target = kPeer)
    {
        dropRows();
        factory.reset();
        if (!pc)
            registerChat(channel);
        pc->channel = channel;
        pc->targetId = target;
        ChatCellPopups popups;
        popups.userInfo = [this](QString uuid, bool fromGroup) {
            journal.userInfo << uuid;
            userInfoFromGroup << fromGroup;
        };
        factory = std::make_unique<PcChatRowFactory>(*engine, instances.get(), *pc, *users, files.get(), popups);
    }

    // A message row as the list makes it, laid out at `width` in the window.
    PcChatItemWarp *row(const MessageModelPtr &m, int width = 791, int index = 0)
    {
        QWidget *made = factory->create(factory->kindOf(*m), engine->root());
        factory->bind(made, m, index);
        auto *item = qobject_cast<PcChatItemWarp *>(made);
        EXPECT_NE(item, nullptr);
        place(made, width);
        rows << made;
        return item;
    }
    // Binds `m` to a row made before (a recycled row) and lays it out again.
    void rebind(PcChatItemWarp *item, const MessageModelPtr &m, int width = 791)
    {
        factory->bind(item, m, 0);
        place(item, width);
    }
    // Rows go before the factory whose context they read.
    void dropRows()
    {
        for (const QPointer<QWidget> &r : std::as_const(rows))
            delete r.data();
        rows.clear();
    }
    void place(QWidget *w, int width)
    {
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        w->setGeometry(0, 0, width, std::max(h, 1));
        w->show();
        w->lower();
        QCoreApplication::processEvents();
        // A layout that asked for another size settles.
        const int again = w->hasHeightForWidth() ? w->heightForWidth(width) : h;
        if (again != h)
            w->setGeometry(0, 0, width, again);
        QCoreApplication::processEvents();
    }

    static MessageModelPtr text(const QString &from, const QString &body, const QString &id = QStringLiteral("m1"))
    {
        return message(MessageFields{.channel = kDirect, .text = body, .type = 1, .pubTimeServer = 17'000'000'000'000'000,
                                     .userUUID = from, .userNickName = from == kMe ? QStringLiteral("Me") : QStringLiteral("Alice")},
                       id);
    }
    static MessageModelPtr typed(qint64 type, std::optional<qint64> subType, const QString &from = kPeer)
    {
        MessageFields f{.channel = kDirect, .text = QStringLiteral("hello"), .type = type, .pubTimeServer = 17'000'000'000'000'000,
                        .userUUID = from, .userNickName = QStringLiteral("Alice")};
        f.subType = subType;
        return message(std::move(f));
    }
    static QString bracket(const QString &translated) { return QLatin1Char('[') + translated + QLatin1Char(']'); }
    QString unknown() const { return bracket(tr("unknown_msg")); }

    // The own uuid as the instance reports it.
    QString me() { return main().uuid(); }

    std::unique_ptr<PcChatRowFactory> factory;
    QList<QPointer<QWidget>> rows;
    QList<bool> userInfoFromGroup;
};

} // namespace rowstest
