/*
 * Builds the personal-information page of the settings and its three sub-views. Setting
 * `currentView` makes showCurrent() discard the widget on show and build the one for the new
 * value; a back callback handed to each sub-view sets the value back to the panel. The
 * controllers' observable values feed the display, and a subscription rebuilds just the part
 * concerned: the rows, the avatar picture or an editor's button. Taps go the other way, as
 * coroutines started detached on a controller. Controllers are held by QPointer and tested before
 * a tap uses them.
 */
#include "features/settings/profile/pc_personal_info_view.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/settings/profile/update_controllers.h"
#include "features/settings/setting_item.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/image_load.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The sub-views are plain QWidgets, not Pages, so they look up their texts through the window
// here, while the page itself calls translate().
QString textOf(WindowContext &window, const QString &key)
{
    return window.translations().tr(key);
}

// The new layout is installed on `widget`, which then owns it. The widget must not have a layout
// yet, since Qt refuses a second one.
QVBoxLayout *profileColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// A rounded frosted layer: white at 20 % with a light border.
class FrostLayer : public QWidget {
public:
    FrostLayer(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
    {
        // Mouse events pass through the layer as though it were not there, so it is never the
        // target of a press on the picture below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::white(0.3), 1));
        p.setBrush(AppColors::white(0.2));
        // The one-pixel pen is centred on the path, so half a pixel on each side keeps the border
        // inside the widget: at 460 by 190 the path runs from 0.5 to 459.5 across and from 0.5 to
        // 189.5 down.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// The white pill of the avatar view.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.8));
        // The radius is half the present height, so the ends stay full half circles: a pill 60
        // high gets a radius of 30.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The editors' button: white with black text while the input is valid, else clear with white text.
MyLiquidButton *editorButton(const QString &title, bool valid, int width, int height, std::function<void()> onTap,
                             QWidget *parent)
{
    MyLiquidButton::Options options;
    options.width = width;
    options.height = height;
    // The button stays enabled for an invalid input too. `valid` picks the colours only; the tap's
    // handler or the controller turns a bad input away.
    options.enabled = true;
    options.backgroundColor = valid ? QColor(Qt::white) : QColor(Qt::transparent);
    options.textColor = valid ? QColor(Qt::black) : QColor(Qt::white);
    options.fontSize = 16;
    return new MyLiquidButton(title, std::move(onTap), options, parent);
}

// The bars' title: white, 17, semi-bold, at the same size whatever the window.
QLabel *barTitle(const QString &title)
{
    QLabel *label = plainLabel(title, IMTextStyle::textStyle(Qt::white, 17, IMFontWeight::semiBold));
    label->setObjectName(QStringLiteral("barTitle"));
    return label;
}

} // namespace

IMAppBar *settingsSubViewBar(const QString &title, std::function<void()> backCallback, QWidget *parent)
{
    auto *back = new CommonLiqAssetsImageButton(QStringLiteral("icon_left_arrow"), std::move(backCallback),
                                                {.iconMargin = 9, .iconColor = QColor(Qt::white),
                                                 .backgroundColor = AppColors::white(0.2), .side = 34});
    back->setObjectName(QStringLiteral("settingsBack"));
    IMAppBar::Options options;
    options.leading = back;
    // The title is given both as text and as a finished label; the label carries the fixed style
    // of barTitle().
    options.title = title;
    options.titleWidget = barTitle(title);
    options.backgroundColor = QColor(Qt::transparent);
    options.titleColor = Qt::white;
    return new IMAppBar(options, nullptr, parent);
}

// ---- PCPersonalInfoView ----

PCPersonalInfoView::PCPersonalInfoView(WindowContext &window, SettingsContext settings, QWidget *parent)
    : Page(window, parent)
    , m_settings(std::move(settings))
    , m_me(&MeController::of(window.registry()))
    , m_personal(&PersonalInfoController::of(window.registry()))
{
    setObjectName(QStringLiteral("PCPersonalInfoView"));
    // The layout comes first because showCurrent() adds the shown widget to it.
    m_layout = profileColumn(this);
    currentView.subscribe(this, [this](const CurrentView &) { showCurrent(); });
    m_me->avatarUrl.subscribe(this, [this](const QString &) { rebuildRows(); });
    for (auto *value : {&m_personal->displayName, &m_personal->imId})
        value->subscribe(this, [this](const QString &) { rebuildRows(); });
    // Builds the first view, the panel, since `currentView` starts at personalInfo.
    showCurrent();
}

// Swaps the widget on show for one newly built from `currentView`. retranslate() calls it with the
// value unchanged to get the same view in the new language. Afterwards m_rows and m_appBar are set
// only if the panel is on show; for a sub-view, which has a bar of its own, appBar() is null.
void PCPersonalInfoView::showCurrent()
{
    if (m_shown) {
        m_layout->removeWidget(m_shown);
        m_shown->hide();
        // Deferred, not deleted at once: the switch can start in a tap on a child of this very
        // widget, such as the back button or a row, whose handler is still running. Hiding it and
        // taking it out of the layout makes the change visible right away.
        m_shown->deleteLater();
    }
    // The rows belong to the panel just dropped. With the list empty, rebuildRows() fails its test
    // for four rows and can't touch them.
    m_rows.clear();
    m_appBar = nullptr;
    // Going back is only a change of `currentView`, which leads to showCurrent() through the
    // subscription. The QPointer turns the callback into a no-op once the page is gone.
    const auto back = [self = QPointer<PCPersonalInfoView>(this)] {
        if (self)
            self->_backToMain();
    };
    switch (currentView.value()) {
    case CurrentView::personalInfo:
        m_shown = buildPersonInfoPanel();
        break;
    case CurrentView::avatar:
        m_shown = new PCPersonalInfoAvatarView(context(), back, this);
        break;
    case CurrentView::nickName:
        // The editors also need m_settings, because their controllers are found, or made on first
        // use, from its page context and route.
        m_shown = new PCChangeNickNameView(context(), m_settings, back, this);
        break;
    case CurrentView::imNumber:
        m_shown = new PCChangeIMView(context(), m_settings, back, this);
        break;
    }
    m_layout->addWidget(m_shown);
    m_shown->show();
}

// Builds the panel from top to bottom: a bar without a back button, a gap, and the rows on a card.
// The rows are made empty and then filled by rebuildRows(), so the first fill and later changes
// share the same code. m_rows has to be empty on entry; with eight rows in the list rebuildRows()
// would do nothing.
QWidget *PCPersonalInfoView::buildPersonInfoPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("personInfoPanel"));
    auto *layout = profileColumn(panel);
    IMAppBar::Options options;
    options.leading = new QWidget;   // an empty box: no back button
    options.leadingWidth = 0;
    options.title = translate(QStringLiteral("info"));
    options.titleWidget = barTitle(*options.title);
    options.backgroundColor = QColor(Qt::transparent);
    options.titleColor = Qt::white;
    m_appBar = new IMAppBar(options, nullptr, panel);
    layout->addWidget(m_appBar);
    layout->addSpacing(40);

    auto *rows = new QWidget;
    auto *rowColumn = profileColumn(rows);
    // Four rows, because rebuildRows() fills the indexes 0 to 3 and leaves a list of another size
    // alone.
    for (int i = 0; i < 4; ++i) {
        auto *row = new SettingItem({}, rows);
        m_rows << row;
        rowColumn->addWidget(row);
    }
    rowColumn->addSpacing(10);
    auto *card = new Glassmorphism(kCardRadius, rows);
    auto *cardRow = new QHBoxLayout;
    // The side margins lie on a row of their own, so the bar above keeps the whole width: in a
    // page 600 wide the card gets 600 - 2 * 33 = 534.
    cardRow->setContentsMargins(kCardInset, 0, kCardInset, 0);
    cardRow->addWidget(card);
    layout->addLayout(cardRow);
    // The stretch takes up the spare height, which keeps the card at the top.
    layout->addStretch(1);
    rebuildRows();
    return panel;
}

// Fills all four rows from the controllers' present values, whichever value changed. The
// subscriptions also call it while a sub-view is on show; the row list is empty then and the call
// ends at the first test.
void PCPersonalInfoView::rebuildRows()
{
    // A controller that has been destroyed reads as null through its QPointer and ends the call
    // too.
    if (m_rows.size() != 4 || !m_me || !m_personal)
        return;
    // Wraps one of the page's methods as a tap handler. The inner lambda holds the page weakly, so
    // a tap that arrives after the page is gone does nothing.
    const auto call = [this](void (PCPersonalInfoView::*action)()) {
        return [self = QPointer<PCPersonalInfoView>(this), action] {
            if (self)
                (self->*action)();
        };
    };
    // The avatar address is read from MeController, the one the constructor subscribes to.
    // PersonalInfoController has an avatarUrl of its own, which this page does not watch.
    m_rows[0]->rebuild({.icon = QStringLiteral("ic_avatar"), .title = translate(QStringLiteral("avatar")),
                        .imageUrl = m_me->avatarUrl.value(), .showImage = true,
                        .onTap = call(&PCPersonalInfoView::showAvatarDialog)});
    m_rows[1]->rebuild({.icon = QStringLiteral("ic_name"), .title = translate(QStringLiteral("info_name")),
                        .value = m_personal->displayName.value(), .onTap = call(&PCPersonalInfoView::updateNickName)});
    m_rows[2]->rebuild({.icon = QStringLiteral("ic_.im_"), .title = translate(QStringLiteral("user_im")),
                        .value = m_personal->imId.value(), .onTap = call(&PCPersonalInfoView::updateIMNumber)});
    // exitLogin() returns the dialog, so it does not fit the void method pointer that call() takes
    // and gets a lambda of its own. The row is the last, hence no divider, and it opens a dialog
    // instead of a sub-view.
    m_rows[3]->rebuild({.icon = QStringLiteral("ic_exite"), .title = translate(QStringLiteral("ext")), .showDivider = false,
                        .showArrow = false, .onTap = [self = QPointer<PCPersonalInfoView>(this)] {
                            if (self)
                                self->exitLogin();
                        }});
}

// Asks before logging out and hands the dialog back to the caller. Confirming closes the dialog
// and starts the logout detached; dismissing only closes it.
OverlayDialog *PCPersonalInfoView::exitLogin()
{
    OverlayHost &overlay = context().overlay();
    // The handlers are passed in before the dialog exists, so they share an empty holder that is
    // filled once showPcAlterDialog() has returned. The inner QPointer reads null after the dialog
    // is deleted, which makes a late close() a no-op.
    auto holder = std::make_shared<QPointer<OverlayDialog>>();
    const auto close = [holder] {
        if (*holder)
            (*holder)->close();
    };
    OverlayDialog *dialog = showPcAlterDialog(
        overlay, translate(QStringLiteral("pc_login_out_tip")),
        [close, me = m_me] {
            close();
            // `me` is a weak copy of m_me and the handler does not capture the page, so confirming
            // works without the page and skips the logout if the controller is gone.
            if (me)
                fendal::runDetached(me->doLogOut(), me, QStringLiteral("doLogOut"));
        },
        {.onDismiss = close});
    *holder = dialog;
    return dialog;
}

// A half-typed text survives the swap because it lies in the textController of a registered
// controller, not in the view; the new input box binds to the same one.
void PCPersonalInfoView::retranslate()
{
    // The sub-view shown is made again in the new language (the editors keep their text).
    showCurrent();
}

// ---- PCPersonalInfoAvatarView ----

PCPersonalInfoAvatarView::PCPersonalInfoAvatarView(WindowContext &window, std::function<void()> backCallback,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_me(&MeController::of(window.registry()))
    , m_personal(&PersonalInfoController::of(window.registry()))
    , m_back(std::move(backCallback))
{
    setObjectName(QStringLiteral("PCPersonalInfoAvatarView"));
    auto *layout = profileColumn(this);
    m_appBar = settingsSubViewBar(textOf(window, QStringLiteral("avatar")), m_back, this);
    layout->addWidget(m_appBar);
    layout->addSpacing(40);

    // The box has a fixed size and no layout, as the picture and the pill overlap in it and are
    // placed by hand. It is handed to the ThrottleButton below.
    m_areaBox = new QWidget;
    m_areaBox->setFixedSize(kAreaWidth, kAreaHeight);
    m_pill = new Pill(m_areaBox);
    auto *pillRow = new QHBoxLayout(m_pill);
    pillRow->setContentsMargins(20, 20, 20, 20);
    pillRow->setSpacing(10);
    pillRow->addStretch(1);
    auto *icon = IconUtils::assetsSFIcon(QStringLiteral("ic_image"), {.color = QColor(0x31, 0x2B, 0x3E), .height = 22, .width = 22},
                                         m_pill);
    icon->setFixedSize(22, 22);
    pillRow->addWidget(icon);
    m_pillText = new QLabel(textOf(window, QStringLiteral("pc_update_avatar")), m_pill);
    m_pillText->setTextFormat(Qt::PlainText);
    IMTextStyle::textStyle(QColor(0x31, 0x2B, 0x3E), 15, 600).applyTo(m_pillText);
    pillRow->addWidget(m_pillText);
    pillRow->addStretch(1);
    m_pill->setFixedWidth(kPillWidth);
    m_pill->adjustSize();
    // With the width fixed, the height comes from the content: beside the icon of 22, a text line
    // of 18 gives 20 + 22 + 20 = 62.
    m_pill->setFixedHeight(m_pill->sizeHint().height());
    // Centres the pill, which needs its height fixed first: x is (460 - 300) / 2 = 80, and a pill
    // 62 high starts at y = (190 - 62) / 2 = 64.
    m_pill->move((kAreaWidth - kPillWidth) / 2, (kAreaHeight - m_pill->height()) / 2);

    // The handler captures the controller weakly and not the view, so picking and uploading do not
    // depend on this view staying on show.
    m_area = new ThrottleButton(m_areaBox, [personal = m_personal] {
        if (personal)
            fendal::runDetached(personal->chooseAvatar(), personal, QStringLiteral("chooseAvatar"));
    });
    m_area->setObjectName(QStringLiteral("avatarArea"));
    m_area->setFixedSize(kAreaWidth, kAreaHeight);
    layout->addWidget(m_area, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Only the picture depends on a value; the bar, the pill and the tap area are made once for
    // the life of the view.
    m_me->avatarUrl.subscribe(this, [this](const QString &) { rebuildPicture(); });
    rebuildPicture();
}

void PCPersonalInfoAvatarView::rebuildPicture()
{
    // The picture is replaced as a whole: the holder owns image, blur and frost, so one delete
    // removes them all. On the first call m_picture is null and the delete does nothing.
    delete m_picture;
    // An empty address goes through the same steps, so the box gets its holder and frost with or
    // without an avatar.
    const QString url = m_me ? m_me->avatarUrl.value() : QString();
    auto *holder = new QWidget(m_areaBox);
    holder->setFixedSize(kAreaWidth, kAreaHeight);
    auto *image = new ImageLoad(url, kAreaRadius, kAreaWidth, kAreaHeight, {}, holder);
    // The effect sits on the image alone, not on the holder, so the border of the frost layer
    // stays sharp.
    auto *blur = new QGraphicsBlurEffect(image);
    blur->setBlurRadius(12);
    image->setGraphicsEffect(blur);
    auto *frost = new FrostLayer(kAreaRadius, holder);
    frost->setFixedSize(kAreaWidth, kAreaHeight);
    m_picture = holder;
    // A child added to a parent already on screen stays hidden until show() is called, as on later
    // rebuilds. It also starts on top of its siblings, so lower() and raise() put it back under
    // the pill.
    holder->show();
    holder->lower();
    m_pill->raise();
}

// ---- PCChangeNickNameView ----

PCChangeNickNameView::PCChangeNickNameView(WindowContext &window, const SettingsContext &settings,
                                           std::function<void()> backCallback, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_controller(&UpdateNicknameController::of(settings.pages, settings.route))
{
    setObjectName(QStringLiteral("PCChangeNickNameView"));
    auto *layout = profileColumn(this);
    m_appBar = settingsSubViewBar(textOf(window, QStringLiteral("update_nickname")), std::move(backCallback), this);
    layout->addWidget(m_appBar);
    layout->addSpacing(40);
    // Needed only for the hint, which is the displayed name read once, when the view is built.
    PersonalInfoController &personal = PersonalInfoController::of(window.registry());
    // The box edits the controller's own text: typing goes to textController, from there to the
    // validation, and comes back through isValid as a new button.
    m_input = new InputBoxWidget({.controller = &m_controller->textController,
                                  .hintText = personal.displayName.value(),
                                  .labelText = textOf(window, QStringLiteral("update_nickname")),
                                  .iconName = QStringLiteral("ic_name")},
                                 this);
    layout->addWidget(m_input);
    // The box keeps the button's place in the column, so rebuildButton() can swap the button
    // without touching the rest.
    m_buttonBox = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(m_buttonBox);
    buttonRow->setContentsMargins(50, 50, 50, 50);
    layout->addWidget(m_buttonBox);
    layout->addStretch(1);
    m_controller->isValid.subscribe(this, [this](const bool &) { rebuildButton(); });
    // The first button takes the validity the controller already has. That can stem from an
    // earlier visit, since of() returns a registered controller if there is one.
    rebuildButton();
}

void PCChangeNickNameView::rebuildButton()
{
    if (!m_controller)
        return;
    // Deleting the button also takes it out of the row, so the row never holds two. A new one is
    // needed because editorButton() sets the colours through the constructor's options.
    delete m_button;
    // The handler passes each tap on, valid input or not; updateNickname() returns at once for an
    // invalid one.
    m_button = editorButton(textOf(m_window, QStringLiteral("complete")), m_controller->isValid.value(), kButtonWidth, kButtonHeight,
                            [controller = m_controller] {
                                if (controller)
                                    fendal::runDetached(controller->updateNickname(), controller,
                                                        QStringLiteral("updateNickname"));
                            },
                            m_buttonBox);
    m_button->setObjectName(QStringLiteral("nicknameComplete"));
    // The cast holds because the constructor gave the box a QHBoxLayout. It is needed for the
    // alignment, which QLayout::addWidget() does not take.
    static_cast<QHBoxLayout *>(m_buttonBox->layout())->addWidget(m_button, 0, Qt::AlignCenter);
}

// ---- PCChangeIMView ----

PCChangeIMView::PCChangeIMView(WindowContext &window, const SettingsContext &settings, std::function<void()> backCallback,
                               QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_controller(&UpdateIMController::of(settings.pages, settings.route))
{
    setObjectName(QStringLiteral("PCChangeIMView"));
    auto *layout = profileColumn(this);
    m_appBar = settingsSubViewBar(textOf(window, QStringLiteral("update_im")), std::move(backCallback), this);
    layout->addWidget(m_appBar);
    layout->addSpacing(40);
    // No hint is passed here, unlike in the nickname editor. The present id arrives as the text
    // itself, put into textController by the controller's onInit().
    m_input = new InputBoxWidget({.controller = &m_controller->textController,
                                  .labelText = textOf(window, QStringLiteral("update_im")),
                                  .margin = QMargins(20, 0, 20, 0)},
                                 this);
    layout->addWidget(m_input);
    layout->addSpacing(20);
    m_buttonBox = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(m_buttonBox);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_buttonBox);
    layout->addStretch(1);
    m_controller->isValid.subscribe(this, [this](const bool &) { rebuildButton(); });
    rebuildButton();
}

// Works as in the nickname editor: the old button goes and one with the colours for the present
// validity takes its place. With the controller gone, the old button stays.
void PCChangeIMView::rebuildButton()
{
    if (!m_controller)
        return;
    delete m_button;
    m_button = editorButton(textOf(m_window, QStringLiteral("sure_change")), m_controller->isValid.value(), kButtonWidth, kButtonHeight,
                            [controller = m_controller] {
                                // Only a valid input is sent; otherwise the tap does nothing.
                                if (controller && controller->isValid.value())
                                    fendal::runDetached(controller->updateIM(), controller, QStringLiteral("updateIM"));
                            },
                            m_buttonBox);
    m_button->setObjectName(QStringLiteral("imSureChange"));
    static_cast<QHBoxLayout *>(m_buttonBox->layout())->addWidget(m_button, 0, Qt::AlignCenter);
}

} // namespace quorvi
