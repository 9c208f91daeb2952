/*
 * Checks two rules of the engine that each window has: its overlay covers the root, stays above
 * the content and lets the mouse through while empty, and only the main window gives access to the
 * library instances. The second rule is partly checked at compile time.
 */
#include "overlay/overlay_host.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "sub_window/sub_window_app.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

TEST(AppEngine, TheOverlayCoversTheWindowAndTakesInputOnlyWhileItShowsSomething)
{
    AppEngine engine(AppEngine::Role::main);
    QWidget *root = engine.root();
    root->resize(800, 600);
    root->show();
    OverlayHost &overlay = engine.overlay();
    EXPECT_EQ(overlay.geometry(), root->rect());
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    // Becoming a child of the overlay is enough to make it take input, and deleting that child
    // undoes it; no other call is needed.
    auto *toast = new QLabel(QStringLiteral("toast"), &overlay);
    EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    delete toast;
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    root->resize(1000, 700);
    EXPECT_EQ(overlay.geometry(), root->rect());
    // Pages added later stay below the layer.
    auto *page = new QWidget;
    engine.setContent(page);
    // The last child is the topmost in Qt's stacking order, so content set later must not end up
    // behind it in this list.
    EXPECT_EQ(root->children().constLast(), &overlay);
}

// A window's owner that holds library instances.
template<typename Owner>
concept OwnsInstances = requires(Owner &owner) { owner.fendalManager(); };

TEST(AppEngine, OnlyTheMainWindowOwnsTheLibraryInstances)
{
    MainWindowApp main;
    AppEngine preview(AppEngine::Role::subWindow);
    static_assert(OwnsInstances<MainWindowApp> && !OwnsInstances<SubWindowApp>);
    EXPECT_NE(&main.engine().translations(), &preview.translations());
    // The network state needs the main instance.
    EXPECT_THROW(main.checkNetwork().start(), std::exception);
}

} // namespace
