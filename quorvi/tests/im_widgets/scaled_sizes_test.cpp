// Scaled sizes follow the window a view is shown in, however the view was built.
#include "../english_translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/settings_items.h"
#include "theme/icon_utils.h"
#include "main/app_engine.h"
#include "routing/page.h"
#include "routing/router.h"
#include "theme/styles.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// The page test and the parameterized test both run through these three in the order start, wider,
// lower, so each view has to grow once and then shrink below its first size.
const QSize kStart(980, 800);
const QSize kWide(1440, 900);
const QSize kLow(830, 556);

// v is a qreal, so the product and the quotient stay fractional; each caller cuts or rounds the
// result the way the measured view does. A window exactly as wide as the design gives v back
// unchanged.
qreal scaledW(QSize window, qreal v) { return v * window.width() / ScreenUtil::kDesignWidth; }
qreal scaledH(QSize window, qreal v) { return v * window.height() / ScreenUtil::kDesignHeight; }

// Processes events a fixed three times, because handling a resize can post further layout requests
// that a single pass would leave waiting. Activating the layout applies a pending arrangement at
// once; a window without a layout only gets its events processed.
void settle(QWidget *window)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        if (window->layout())
            window->layout()->activate();
    }
}

// The bar's back button lies inside the bar.
bool whole(const QWidget *bar, const QWidget *button)
{
    // mapTo needs the button to be a descendant of the bar. Its top left corner becomes bar
    // coordinates, and contains() also accepts a button that touches the bar's edges.
    const QRect r(button->mapTo(bar, QPoint()), button->size());
    return bar->rect().contains(r);
}

// The route's factory creates this page with a window context but no parent widget, so the bar is
// built before the page stands in any window. Sizes worked out in the constructor must therefore
// be worked out again once it is placed.
class BarPage : public Page {
public:
    explicit BarPage(WindowContext &window) : Page(window)
    {
        auto *column = new QVBoxLayout(this);
        // Without margins the bar starts at the page's top edge, and the stretch added below it
        // takes the spare height, so the measured height is the bar's own.
        column->setContentsMargins(0, 0, 0, 0);
        bar = imAppBar(QStringLiteral("Language"), nullptr, {}, this);
        column->addWidget(bar);
        column->addStretch();
    }
    // Owned by the page as its child widget; valid only while the page lives.
    IMAppBar *bar;
};

TEST(ScaledSizes, APageBuiltWithoutAParentAndPushedHasItsBarAtTheWindowsScaleBeforeAndAfterAResize)
{
    AppEngine engine(AppEngine::Role::main);
    Router &router = *engine.router();
    // This is the only route in the table, which is what makes the unchecked cast of the current
    // page to BarPage below valid.
    router.setRoutes({{QStringLiteral("/bar"), [](WindowContext &w) -> Page * { return new BarPage(w); }, {},
                       RouteTransition::none}});
    engine.root()->resize(kStart);
    engine.root()->show();
    ASSERT_TRUE(router.toNamed(QStringLiteral("/bar")));
    settle(engine.root());
    auto *page = static_cast<BarPage *>(router.currentPage());
    const QWidget *back = page->bar->findChild<QWidget *>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);

    // The first round repeats the size the page was pushed at, so the bar is measured once before
    // any real change of size.
    for (const QSize size : {kStart, kWide, kLow}) {
        engine.root()->resize(size);
        settle(engine.root());
        // The bar takes 55 design units of height, cut to whole pixels, but never less than its
        // back button needs; in a low window the button's height can decide.
        EXPECT_EQ(page->bar->height(), std::max(int(scaledH(size, 55)), back->height())) << size.width();
        EXPECT_GE(page->bar->height(), int(scaledH(size, 55))) << size.width();
        EXPECT_TRUE(whole(page->bar, back)) << size.width();
    }
}

// One kind of scaled view: how it is built, what is measured and what that should be in a window
// of a given size.
struct ScaledCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char *name;
    // Runs inside the test, not when the cases are registered, so the widgets are created only
    // once the test is running. The caller takes over the parentless result.
    std::function<QWidget *()> build;
    // Casts the view to the type that build created, so the two functions of a case have to be
    // changed together.
    std::function<qreal(QWidget *)> measure;
    std::function<qreal(QSize)> expected;
};

class ScaledKinds : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledKinds, BuiltAloneThenPlacedFollowTheirWindowsWidth)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    window.resize(kStart);
    window.show();
    // Built without a parent (so first in Qt's default window), then placed.
    QWidget *view = GetParam().build();
    // The layout makes the view a child of the window, which then deletes it at the end of the
    // test. Changing the parent leaves a widget hidden, hence the explicit show().
    column->addWidget(view);
    view->show();
    for (const QSize size : {kStart, kWide, kLow}) {
        window.resize(size);
        settle(&window);
        // Both sides are cut to whole pixels, so 13.2 and 13.9 count as equal, while 13.9 and 14.1
        // do not.
        EXPECT_EQ(int(GetParam().measure(view)), int(GetParam().expected(size))) << size.width() << "x" << size.height();
    }
}

// A font set in pixels reports a point size of -1, so its pixel size is used: a label set to 17
// pixels gives 17.
qreal fontSize(const QLabel *label) { return label->font().pointSizeF() > 0 ? label->font().pointSizeF() : label->font().pixelSize(); }
// Font sizes are whole pixels.
qreal px(qreal size) { return qreal(std::lround(size)); }
// Expected size of a view that scales with the width only in windows isTablet accepts, and keeps a
// fixed size in the others.
qreal tablet(QSize s, qreal scaled, qreal fixed) { return isTablet(s) ? scaledW(s, scaled) : fixed; }

TextEditingController *controller()
{
    // One instance serves every case that needs a controller. Being static, it outlives the
    // widgets that are handed its address, and it is made at the first build call. Text put in by
    // one case would still be there in the next.
    static TextEditingController c;
    return &c;
}
FocusNode *focus()
{
    static FocusNode f;
    return &f;
}

// Some expectations carry a lower limit: the page bar never goes below 36, the password box never
// below 40. The icon in the round button loses the margin on both sides, so a fixed disc of 36
// leaves 36 - 16 = 20. Where a size is cut to int before the limit or the margin is applied, that
// order matters for the last pixel.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScaledKinds,
    ::testing::Values(
        ScaledCase{"pageBar", [] { return imAppBar(QStringLiteral("T"), nullptr); },
                   [](QWidget *v) { return qreal(v->height()); },
                   [](QSize s) { return std::max<qreal>(int(scaledH(s, 55)), 36); }},
        ScaledCase{"barTitle", [] { return new IMAppBar({.title = QStringLiteral("Title")}, nullptr); },
                   [](QWidget *v) { return fontSize(static_cast<IMAppBar *>(v)->titleLabel()); },
                   [](QSize s) { return px(isTablet(s) ? scaledW(s, 14) : scaledW(s, 17)); }},
        ScaledCase{"passwordBox", [] { return new PwdInputBoxNew({.controller = controller(), .labelText = QStringLiteral("Password")}); },
                   [](QWidget *v) { return qreal(static_cast<PwdInputBoxNew *>(v)->eyeButton()->parentWidget()->height()); },
                   [](QSize s) { return std::max<qreal>(int(scaledH(s, 46)), 40); }},
        ScaledCase{"passwordLabel", [] { return new PwdInputBoxNew({.controller = controller(), .labelText = QStringLiteral("Password")}); },
                   [](QWidget *v) { return fontSize(static_cast<PwdInputBoxNew *>(v)->label()); },
                   // Scaled, but never below the size a label is read at.
                   [](QSize s) { return std::max(px(scaledW(s, 10)), PwdInputBoxNew::kMinLabelSize); }},
        ScaledCase{"inputBox", [] { return new InputBoxWidget({.controller = controller(), .labelText = QStringLiteral("Name")}); },
                   [](QWidget *v) { return qreal(static_cast<InputBoxWidget *>(v)->field()->parentWidget()->height()); },
                   [](QSize s) { return scaledH(s, 55); }},
        ScaledCase{"inputLabel", [] { return new InputBoxWidget({.controller = controller(), .labelText = QStringLiteral("Name")}); },
                   [](QWidget *v) { return fontSize(static_cast<InputBoxWidget *>(v)->label()); },
                   [](QSize s) { return px(scaledW(s, 12)); }},
        ScaledCase{"liquidButton", [] { return new CommonLiquidButton(QStringLiteral("OK"), {}, {}); },
                   [](QWidget *v) { return qreal(v->width()); }, [](QSize s) { return tablet(s, 120, 116); }},
        ScaledCase{"roundIconButton", [] { return new CommonLiqAssetsImageButton(QStringLiteral("icon_close"), {}, {}); },
                   [](QWidget *v) { return qreal(v->width()); }, [](QSize s) { return tablet(s, 25, 36); }},
        // Its icon fills the disc inside the margin (8 by default).
        ScaledCase{"roundIconButtonIcon", [] { return new CommonLiqAssetsImageButton(QStringLiteral("icon_left_arrow"), {}, {}); },
                   [](QWidget *v) { return qreal(v->findChild<SvgIconView *>()->width()); },
                   [](QSize s) { return qreal(int(tablet(s, 25, 36)) - 16); }},
        ScaledCase{"rightArrow", [] { return new RightArrow; }, [](QWidget *v) { return qreal(v->width()); },
                   [](QSize s) { return tablet(s, 18, 20); }},
        ScaledCase{"commonInputIcons",
                   [] { return new CommonInputBox({.controller = controller(), .focusNode = focus()}, english()); },
                   [](QWidget *v) { return qreal(static_cast<CommonInputBox *>(v)->clearButton()->child()->width()); },
                   [](QSize s) { return tablet(s, 15, 20); }},
        ScaledCase{"emptyPage", [] { return emptyPage(); },
                   [](QWidget *v) { return qreal(v->layout()->contentsMargins().left()); },
                   [](QSize s) { return scaledW(s, 30); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
