// Renders the main window's screens in their states with the stand-in world's data, at both window
// sizes, into $TESSBON_SHOTS_DIR (else a temporary folder): main-<state>-<width>x<height>.png.
// A crash or an empty picture fails; the pictures themselves are for looking at.
#include "main_window_fixture.h"

#include "overlay/overlay_host.h"
#include "features/conversations/pc_conversation_list.h"
#include "features/main/pc_main_side_menu.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace mainwindowtest {

// One picture to take: `state` picks the branches of the test and names the file, `size` is the
// window's size.
struct ScreenCase {
    const char *state;
    QSize size;
};

class ScreensTest : public MainWindowTest, public ::testing::WithParamInterface<ScreenCase> {
protected:
    // The world's rows with the marks every state of the list shows.
    QList<fendal::ConversationModel> decoratedRows() const { return testkit::galleryConversationRows(*world); }

    // Lets pictures come in over loopback and animations end.
    void settleScreen()
    {
        // Short rounds instead of one jump: an animation started by a picture that arrives in one
        // round gets its clock time in the next ones. Eight rounds move the clock 800 ms.
        for (int i = 0; i < 8; ++i) {
            advance(100);
            testkit::settle(40);
        }
    }
};

TEST_P(ScreensTest, Renders)
{
    const QString state = QString::fromLatin1(GetParam().state);
    // Removes its folder when the test ends, so pictures remain only when the environment variable
    // names a folder.
    QTemporaryDir temporary;
    QString folder = qEnvironmentVariable("TESSBON_SHOTS_DIR");
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);

    if (state != QLatin1String("empty"))
        store(main(), decoratedRows());
    // The child's instance and rows must be there before the tap below, because a selected child
    // without an instance reads the main one.
    if (state == QLatin1String("child")) {
        instances().putChildInstance(World::shopChildId, childInstance(World::shopChildId));
        store(*instances().childInstance(World::shopChildId), worldRows(World::shopChildId));
    }
    instances().childAccountList.assign(children());
    main().loginUserData().setRandomNo(QStringLiteral("100100"));
    desktop->unread.set(228);
    desktop->requests.set(3);
    PcMainPage *page = openMain();
    ASSERT_NE(page, nullptr);
    // openMain() leaves the window at 1199x857, so the case's own size is set afterwards.
    owner->window()->resize(GetParam().size);
    // More than five rows are needed because the row menu is opened on index 5, the sixth row. The
    // empty state has no rows to wait for.
    ASSERT_TRUE(testkit::waitUntil([&] { return state == QLatin1String("empty") || conversations()->conversationList.size() > 5; }));
    auto *list = page->findChild<PcConversationList *>();
    ASSERT_NE(list, nullptr);

    if (state == QLatin1String("list") || state == QLatin1String("row-menu"))
        chats().currentChatChannel.set(list->rows().at(3).channel);
    if (state == QLatin1String("child"))
        page->sideMenu()->childAvatars().first()->tap(QPoint());
    // Changed only now, after SetUp connected the instance and the page opened, so the window
    // shows a link that was lost.
    if (state == QLatin1String("connecting"))
        main().connectionStatus().set(fendal::IMConnectionStatus::disconnected);
    // Rows and animations must be at rest before the clicks, which aim at positions read from the
    // layout. The second settling lets the menu or the card finish opening.
    settleScreen();
    if (state == QLatin1String("row-menu"))
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->rowRect(5).center() + QPoint(60, 0));
    if (state == QLatin1String("profile-card")) {
        SideAvatar *own = page->sideMenu()->ownAvatar();
        QTest::mouseClick(own, Qt::LeftButton, {}, own->rect().center());
    }
    settleScreen();

    const QImage picture = owner->window()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // grab() counts device pixels, so this holds at a device pixel ratio of 1.
    EXPECT_EQ(picture.size(), GetParam().size);
    // A picture filled with one colour has equal pixels near the corner and in the middle, and
    // fails here.
    EXPECT_NE(picture.pixel(5, 5), picture.pixel(picture.width() / 2, picture.height() / 2));
    const QString file = folder + QStringLiteral("/main-%1-%2x%3.png").arg(state).arg(picture.width()).arg(picture.height());
    EXPECT_TRUE(picture.save(file));
}

INSTANTIATE_TEST_SUITE_P(
    States, ScreensTest,
    ::testing::Values(ScreenCase{"empty", {1199, 857}}, ScreenCase{"list", {1199, 857}}, ScreenCase{"child", {1199, 857}},
                      ScreenCase{"connecting", {1199, 857}}, ScreenCase{"row-menu", {1199, 857}},
                      ScreenCase{"profile-card", {1199, 857}}, ScreenCase{"empty", {980, 800}}, ScreenCase{"list", {980, 800}},
                      ScreenCase{"child", {980, 800}}, ScreenCase{"connecting", {980, 800}},
                      ScreenCase{"row-menu", {980, 800}}, ScreenCase{"profile-card", {980, 800}}),
    [](const auto &info) {
        // Test names take no hyphens, and each state comes in two sizes, so the width keeps names
        // apart: "row-menu" at 980 becomes "row_menu_980".
        std::string name(info.param.state);
        std::replace(name.begin(), name.end(), '-', '_');
        return name + "_" + std::to_string(info.param.size.width());
    });

} // namespace mainwindowtest
