#include "base/overlay/overlay_host.h"
#include "main/app_engine.h"
#include "manager/fendal_manager.h"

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

    auto *toast = new QLabel(QStringLiteral("toast"), &overlay);
    EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    delete toast;
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));

    root->resize(1000, 700);
    EXPECT_EQ(overlay.geometry(), root->rect());
    // Pages added later stay below the layer.
    auto *page = new QWidget;
    engine.setContent(page);
    EXPECT_EQ(root->children().constLast(), &overlay);
}

TEST(AppEngine, OnlyTheMainWindowOwnsTheLibraryInstances)
{
    AppEngine main(AppEngine::Role::main);
    AppEngine preview(AppEngine::Role::subWindow);
    EXPECT_NE(main.fendalManager(), nullptr);
    EXPECT_EQ(preview.fendalManager(), nullptr);
    EXPECT_NE(&main.translations(), &preview.translations());
    // The network state needs the main instance.
    EXPECT_THROW(main.checkNetwork(), std::exception);
}

} // namespace
