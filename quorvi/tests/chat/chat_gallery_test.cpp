#include "pc_chat_fixture.h"

#include "features/chat/desktop/chat_message_list_view.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"
#include "theme/styles.h"

#include <QDir>
#include <QPainter>

using namespace chattest;

namespace {


// The chat pane in its states with the stand-in world's chats, written as PNG files to
// $TESSBON_SHOTS_DIR (skipped without it) at its width in the main window (the window less the
// conversation list and the side menu) for the design size and for 980 x 800.
class ChatGallery : public PcChatTest {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("TESSBON_SHOTS_DIR");
        if (dir.isEmpty())
            GTEST_SKIP() << "TESSBON_SHOTS_DIR is not set";
        PcChatTest::SetUp();
        QDir().mkpath(dir);
        world = std::make_unique<testkit::World>(testkit::WorldOptions{});
        fixture = std::make_unique<testkit::ChatFixture>(*world);
        testkit::await(fixture->storeInto(main()));
        view = std::make_unique<PcChatView>(*engine, parts());
        view->setParent(&backdrop);
        backdrop.show();
    }
    void TearDown() override
    {
        if (dir.isEmpty())
            return;
        view.reset();
        PcChatTest::TearDown();
    }

    void shoot(const QString &name)
    {
        for (const QSize window : {QSize(1199, 857), QSize(980, 800)}) {
            const QSize pane(window.width() - 288 - 120, window.height());
            backdrop.resize(pane);
            view->setGeometry(QRect(QPoint(0, 0), pane));
            testkit::settle(30);
            const QString suffix = window.width() == 1199 ? QString() : QStringLiteral("-980x800");
            const QImage shot = backdrop.grab().toImage();
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/chat-pane-") + name + suffix + QStringLiteral(".png")));
        }
    }

    QString dir;
    // The main window's blurred backdrop behind the pane, as the chat tab shows it.
    BackgroundWidget backdrop{new QWidget};
    std::unique_ptr<testkit::World> world;
    std::unique_ptr<testkit::ChatFixture> fixture;
};

TEST_F(ChatGallery, Screens)
{
    showPane(fixture->directChannel(), fixture->peer().userUUid, fixture->peer().showName());
    shoot(QStringLiteral("one-to-one"));

    const QString group = fixture->groupChannel();
    showPane(group, QString::number(testkit::World::communityGroupId), fixture->conversation(group).name.value_or(QString()));
    ASSERT_TRUE(testkit::waitUntil([&] { return !pc->pinList.isEmpty(); }));
    pc->voiceUserList.assign(fixture->voiceRoomUsers(group));
    pc->listViewScroll(4, 0.5);
    pc->pcStartScroll();
    shoot(QStringLiteral("group"));

    pc->_onMenuMultiSelect(nullptr);
    pc->addMessageCheckItem(pc->messageList.at(1));
    shoot(QStringLiteral("multi-select"));
    pc->cancelMultipleSelect();

    pc->onDragEntered();
    shoot(QStringLiteral("drag"));
    pc->onDragExit();

    network.networkStatus().set(NetworkStatus::disconnected);
    shoot(QStringLiteral("connecting"));
    network.networkStatus().set(NetworkStatus::connected);

    showPane(fixture->serviceChannel(), QStringLiteral("1"), QStringLiteral("chsn"));
    shoot(QStringLiteral("service"));
}

} // namespace
