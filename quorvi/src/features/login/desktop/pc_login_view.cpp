/*
 * Shows the login state held by PCLoginController and turns clicks on the page into calls on it.
 * The constructor finds the controller, builds three screens into one stack and then subscribes to
 * the controller's values. A change in one of them runs refresh(), which rewrites the texts,
 * avatars and visibility of all three screens and lets screen() choose the one on top. The screens
 * must be built before the first refresh(), which uses their widgets without checking them.
 */
#include "features/login/desktop/pc_login_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/login/desktop/login_failure_panel.h"
#include "features/login/desktop/pc_login_controller.h"
#include "features/login/desktop/qr_code_view.h"
#include "im_widgets/image_load.h"
#include "im_widgets/net_status_widgets.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "theme/styles.h"
#include "util/clock_timer.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace quorvi {

namespace {

const QString kBackground = QStringLiteral(":/assets/desktop/images/liquid/welcome_back_background.svg");
constexpr int kAvatarSize = 140;
constexpr int kButtonWidth = 220;
// The style sheets of the filled buttons repeat half of this height, 23 px, as their border
// radius, which rounds the ends fully; the two change together.
constexpr int kButtonHeight = 46;
// The widest a text of the three screens runs before it wraps.
constexpr int kTextWidth = 420;

// A centred text that wraps. Placed centred in a column, it is as wide as its one line, or as
// its maximum width or the column allow, and as high as its lines at that width: a plain QLabel
// there gets a guessed narrow width and the height of one line, and shows half its text.
class WrappedText : public QLabel {
public:
    // The size policy has to carry the height-for-width flag, or a layout would not ask
    // heightForWidth() and a wrapped text would keep the height of its size hint.
    explicit WrappedText(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override
    {
        // QWIDGETSIZE_MAX stands for an unlimited offer, so only the text and the maximum width
        // count. With a maximum of 420, a text 300 wide asks for 300 and one line, and a text 600
        // wide asks for 420 and the height of its wrapped lines.
        const int w = shownWidth(QWIDGETSIZE_MAX);
        return {w, QLabel::heightForWidth(w)};
    }
    // A minimum width of 0 lets a narrow column squeeze the text; heightForWidth() then asks for
    // the extra lines.
    QSize minimumSizeHint() const override { return {0, QLabel::heightForWidth(shownWidth(QWIDGETSIZE_MAX))}; }
    int heightForWidth(int width) const override { return QLabel::heightForWidth(shownWidth(width)); }

private:
    // The width the text takes when `width` is offered.
    int shownWidth(int width) const
    {
        const QMargins m = contentsMargins();
        // The 2 spare pixels leave a little room beyond the measured line, so that a text given
        // its natural width stays on one line.
        const int natural = fontMetrics().horizontalAdvance(text()) + 2 + m.left() + m.right();
        // The smallest of the three limits wins, and the lower bound of 1 keeps the width positive
        // when a layout offers 0.
        return std::max(1, std::min({natural, maximumWidth(), width}));
    }
};

QLabel *textLabel(QWidget *parent, qreal size, int weight, QColor color)
{
    auto *label = new WrappedText(parent);
    IMTextStyle::textStyle(color, size, weight).applyTo(label);
    return label;
}

// The translucent square with a turning arc that covers the code until it has come. It repaints
// only its arc, 8 times a second and only while it can be seen: an endless wait for a server
// that does not answer costs next to nothing.
class QrSpinner : public QWidget {
public:
    static constexpr int kFrameMs = 125;
    static constexpr int kStepDegrees = 45;

    explicit QrSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(200, 200);
        m_timer = new fendal::ClockTimer(this);
        m_timer->setInterval(kFrameMs);
        connect(m_timer, &fendal::ClockTimer::timeout, this, [this] {
            // The window handle is null until the native window exists. A skipped frame leaves the
            // angle alone, so the arc goes on from where it stopped once the window is exposed
            // again.
            const QWindow *shown = window()->windowHandle();
            if (!shown || !shown->isExposed() || window()->isMinimized())
                return;
            // Eight steps of 45 degrees make one turn a second; 315 + 45 wraps to 0, so the angle
            // stays below 360.
            m_angle = (m_angle + kStepDegrees) % 360;
            // The 3-pixel pen reaches 1.5 pixels outside the arc's rectangle, and the margin of 3
            // covers that and the smoothed edge. A smaller margin could leave traces of the last
            // frame.
            update(arcRect().toAlignedRect().adjusted(-3, -3, 3, 3));
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::white(0.6));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setPen(QPen(AppColors::accent, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // therefore turns the arc clockwise, and 270 * 16 draws three quarters of a circle.
        p.drawArc(arcRect(), -m_angle * 16, 270 * 16);
    }
    // It turns only while it can be seen.
    void showEvent(QShowEvent *) override { m_timer->start(); }
    // Hiding the spinner or switching the stack to another screen ends up here. A minimised window
    // may send no hide event, which is why the timer's handler tests for that itself.
    void hideEvent(QHideEvent *) override { m_timer->stop(); }

private:
    QRectF arcRect() const { return QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32); }

    fendal::ClockTimer *m_timer;
    int m_angle = 0;
};

// A label of the given size that reports the pointer entering and leaving.
class HoverLabel : public QLabel {
public:
    // The callback is called without a check on each enter and leave, so it must not be empty.
    HoverLabel(std::function<void(bool)> onHover, QWidget *parent) : QLabel(parent), m_onHover(std::move(onHover))
    {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent *) override { m_onHover(true); }
    void leaveEvent(QEvent *) override { m_onHover(false); }

private:
    std::function<void(bool)> m_onHover;
};

// With an alignment the layout gives the widget its own size hint instead of the full column
// width, which is what WrappedText::sizeHint() relies on.
void centre(QVBoxLayout *layout, QWidget *widget)
{
    layout->addWidget(widget, 0, Qt::AlignHCenter);
}

// Wraps a screen so that it can still be reached in a low window. The area takes ownership of
// `content`, so the caller may build it without a parent.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(content);
    // The content follows the viewport's size, so its stretches centre it when there is room, and
    // the vertical bar appears only when the content's minimum height does not fit.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget(), which turns the content's background filling on;
    // otherwise the screen would hide the page's picture.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace

PCLoginView::PCLoginView(WindowContext &context, QWidget *parent) : Page(context, parent)
{
    setObjectName(QStringLiteral("PCLoginView"));
    // When the resource cannot be opened, m_background stays empty and paintEvent() falls back to
    // a plain colour.
    QFile background(kBackground);
    if (background.open(QIODevice::ReadOnly))
        m_background = background.readAll();

    // The page does not own the controller. It is kept in a QPointer, and the click handlers test
    // it, because the controller can go before the page does.
    m_controller = context.registry().find<PCLoginController>();
    if (!m_controller)
        throw fendal::Exception(QStringLiteral("the login page is opened through its route"));

    m_screens = new QStackedWidget(this);
    m_qrScreen = buildQrScreen();
    m_confirmScreen = buildConfirmationScreen();
    m_welcomeScreen = buildWelcomeBackScreen();
    // The order of these three calls sets the indexes 0, 1 and 2 that refresh() selects by number.
    m_screens->addWidget(m_qrScreen);
    m_screens->addWidget(scrolling(m_confirmScreen, m_screens));
    m_screens->addWidget(scrolling(m_welcomeScreen, m_screens));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Why nothing comes while the device is offline; hidden, it takes no room.
    if (NetworkStatusSource *network = m_controller->network()) {
        auto *bannerRow = new QWidget(this);
        auto *bannerLayout = new QVBoxLayout(bannerRow);
        bannerLayout->setContentsMargins(24, 16, 24, 0);
        m_networkBanner = new PcPubnubNetStatusWidget(*network, context.translations(), bannerRow);
        m_networkBanner->setObjectName(QStringLiteral("networkBanner"));
        bannerLayout->addWidget(m_networkBanner);
        // The row follows the bar: no margin stays behind when it hides.
        const auto followBanner = [bannerRow, this] { bannerRow->setVisible(!m_networkBanner->isHidden()); };
        network->networkStatus().subscribe(bannerRow, [followBanner](const NetworkStatus &) { followBanner(); });
        // Sets the row's first state without waiting for a status change. The test uses
        // isHidden(), the bar's own flag: isVisible() is also false while the row around it is
        // hidden, so the row could never come back.
        followBanner();
        layout->addWidget(bannerRow);
    }
    layout->addWidget(m_screens);

    PCLoginController *c = m_controller;
    // These four share a loop because they have the same type; the int and string values need
    // handlers of their own.
    for (auto *value : {&c->isScanned, &c->hasLoginUser, &c->isQrReady, &c->isHoverLogin})
        value->subscribe(this, [this](const bool &) { refresh(); });
    c->loginState.subscribe(this, [this](const int &) { refresh(); });
    c->qrCodeText.subscribe(this, [this](const QString &) { refresh(); });
    c->loginError.subscribe(this, [this](const QString &) { refresh(); });
    // The avatar and nickname cannot be subscribed to, so this signal is what brings a change of
    // them to the screens.
    connect(c, &PCLoginController::accountShown, this, &PCLoginView::refresh);
    // Fills the labels for the first time; they were built without text.
    retranslate();
}

PCLoginController *PCLoginView::controller() const { return m_controller; }

// A login under way comes before a remembered account: with hasLoginUser true and loginState 1 the
// result is the confirmation screen, and when loginState is back at 0 with nothing scanned it is
// the welcome-back screen. Without a controller the result is the QR screen.
PCLoginView::Screen PCLoginView::screen() const
{
    if (!m_controller)
        return Screen::qr;
    if (m_controller->isScanned.value() || m_controller->loginState.value() > 0)
        return Screen::confirmation;
    return m_controller->hasLoginUser.value() ? Screen::welcomeBack : Screen::qr;
}

// The code, the spinner and the failure panel are placed by hand in one fixed holder instead of a
// layout, because they overlap. Later children lie on top, so the panel covers the spinner and the
// spinner covers the code.
QWidget *PCLoginView::buildQrScreen()
{
    auto *screen = new QWidget(this);
    auto *layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    auto *holder = new QWidget(screen);
    holder->setFixedSize(QrCodeView::kSize, QrCodeView::kSize);
    m_qrCode = new QrCodeView(holder);
    m_qrSpinner = new QrSpinner(holder);
    // Centres the 200-pixel spinner on the 220-pixel code, which leaves a 10-pixel edge on each
    // side.
    m_qrSpinner->move((QrCodeView::kSize - 200) / 2, (QrCodeView::kSize - 200) / 2);
    m_qrFailure = new LoginFailurePanel([this] {
        if (m_controller)
            m_controller->retry();
    }, holder);
    m_qrFailure->move((QrCodeView::kSize - LoginFailurePanel::kSize) / 2, (QrCodeView::kSize - LoginFailurePanel::kSize) / 2);
    m_qrFailure->hide();
    centre(layout, holder);
    layout->addSpacing(24);
    m_qrTitle = textLabel(screen, 24, IMFontWeight::semiBold, Qt::white);
    m_qrTitle->setMaximumWidth(kTextWidth);
    centre(layout, m_qrTitle);
    layout->addSpacing(8);
    m_qrHint = textLabel(screen, 14, 400, AppColors::white(0.7));
    m_qrHint->setMaximumWidth(kTextWidth);
    centre(layout, m_qrHint);
    layout->addStretch(1);
    return screen;
}

// Built without a parent, since scrolling() hands the screen to its scroll area. The layout is
// kept in a member because setAvatar() replaces a widget in it later.
QWidget *PCLoginView::buildConfirmationScreen()
{
    auto *screen = new QWidget;
    m_confirmLayout = new QVBoxLayout(screen);
    m_confirmLayout->addStretch(1);
    // The avatar must come directly after the leading stretch: with an empty slot setAvatar()
    // inserts at index 1.
    setAvatar(m_confirmLayout, m_confirmAvatar, QString());
    m_confirmLayout->addSpacing(24);
    m_confirmTitle = textLabel(screen, 22, IMFontWeight::semiBold, Qt::white);
    m_confirmTitle->setMaximumWidth(kTextWidth);
    centre(m_confirmLayout, m_confirmTitle);
    m_confirmLayout->addSpacing(8);
    m_confirmHint = textLabel(screen, 14, 400, AppColors::white(0.7));
    m_confirmHint->setMaximumWidth(kTextWidth);
    centre(m_confirmLayout, m_confirmHint);
    m_confirmLayout->addStretch(1);
    m_confirmRetryLabel = textLabel(screen, 16, 500, Qt::white);
    m_confirmRetryLabel->setFixedSize(kButtonWidth, kButtonHeight);
    m_confirmRetryLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 23px; color: white; }")
                                           .arg(AppColors::accent.name()));
    // The button wraps the label, and refresh() goes on writing the translated text to the label
    // itself.
    m_confirmRetry = new ThrottleButton(m_confirmRetryLabel, [this] {
        if (m_controller)
            m_controller->retry();
    });
    m_confirmRetry->setObjectName(QStringLiteral("retryLogin"));
    m_confirmRetry->hide();
    centre(m_confirmLayout, m_confirmRetry);
    m_confirmLayout->addSpacing(12);
    m_cancelLabel = textLabel(screen, 16, 500, AppColors::warning);
    m_cancelLabel->setFixedSize(kButtonWidth, kButtonHeight);
    // Unlike the retry button, this one is not hidden by refresh(), so a user can also leave the
    // screen after a failure.
    m_cancelButton = new ThrottleButton(m_cancelLabel, [this] {
        if (m_controller)
            m_controller->cancelLogin();
    });
    m_cancelButton->setObjectName(QStringLiteral("cancelLogin"));
    centre(m_confirmLayout, m_cancelButton);
    m_confirmLayout->addSpacing(40);
    return screen;
}

// Builds the screen for a remembered account. The name block and the switch button both lead to
// changeAccount(), the login button to getLogin().
QWidget *PCLoginView::buildWelcomeBackScreen()
{
    auto *screen = new QWidget;
    m_welcomeLayout = new QVBoxLayout(screen);
    m_welcomeLayout->addStretch(1);
    setAvatar(m_welcomeLayout, m_welcomeAvatar, QString());
    m_welcomeLayout->addSpacing(20);

    auto *block = new QWidget;
    auto *blockLayout = new QVBoxLayout(block);
    m_welcomeTitle = textLabel(block, 22, IMFontWeight::semiBold, Qt::white);
    m_welcomeTitle->setMaximumWidth(kTextWidth);
    m_welcomeName = textLabel(block, 16, 400, AppColors::white(0.8));
    m_welcomeName->setMaximumWidth(kTextWidth);
    blockLayout->addWidget(m_welcomeTitle, 0, Qt::AlignHCenter);
    blockLayout->addWidget(m_welcomeName, 0, Qt::AlignHCenter);
    m_accountBlock = new ThrottleButton(block, [this] {
        if (m_controller)
            m_controller->changeAccount();
    });
    m_accountBlock->setObjectName(QStringLiteral("accountBlock"));
    centre(m_welcomeLayout, m_accountBlock);
    m_welcomeLayout->addSpacing(32);

    auto *login = new HoverLabel(
        [this](bool hovered) {
            // The hover state takes the way through the controller: setting it notifies the
            // subscription that runs refresh(), and refresh() recolours the button.
            if (m_controller)
                m_controller->isHoverLogin.set(hovered);
        },
        nullptr);
    login->setAlignment(Qt::AlignCenter);
    login->setTextFormat(Qt::PlainText);
    login->setFixedSize(kButtonWidth, kButtonHeight);
    m_loginLabel = login;
    m_loginButton = new ThrottleButton(login, [this] {
        if (m_controller)
            m_controller->getLogin();
    });
    m_loginButton->setObjectName(QStringLiteral("login"));
    centre(m_welcomeLayout, m_loginButton);
    m_welcomeLayout->addSpacing(16);

    m_switchLabel = textLabel(nullptr, 16, 500, Qt::white);
    m_switchLabel->setFixedSize(kButtonWidth, kButtonHeight);
    m_switchLabel->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,40); border-radius: 23px; color: white; }"));
    // This goes through switchAccount() instead of testing m_controller as the other buttons do,
    // because it has to work without a controller too.
    m_switchButton = new ThrottleButton(m_switchLabel, [this] { switchAccount(); });
    m_switchButton->setObjectName(QStringLiteral("switchAccount"));
    centre(m_welcomeLayout, m_switchButton);
    m_welcomeLayout->addStretch(1);
    return screen;
}

void PCLoginView::switchAccount()
{
    // The button works even when the page's controller has gone: the route registers a new one.
    if (!context().registry().find<PCLoginController>()) {
        // Without a router nothing can register a controller; the lookup below then finds none and
        // the click does nothing.
        if (Router *router = context().router())
            router->ensureControllers(RoutePages::pcLogin);
        m_controller = context().registry().find<PCLoginController>();
    }
    if (m_controller)
        m_controller->changeAccount();
}

// Replaces the avatar by a new widget, as the source is given when an ImageLoad is made. `slot`
// refers to the caller's member, which is null the first time and points to the new widget
// afterwards.
void PCLoginView::setAvatar(QVBoxLayout *layout, QWidget *&slot, const QString &source)
{
    // The index is read before the delete, because a deleted widget drops out of its layout and
    // its place could no longer be found.
    const int index = slot ? layout->indexOf(slot) : 1;
    if (slot)
        delete slot;
    auto *avatar = new ImageLoad(source, kAvatarSize / 2.0, kAvatarSize, kAvatarSize);
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    layout->insertWidget(index, avatar, 0, Qt::AlignHCenter);
    slot = avatar;
}

QString PCLoginView::confirmationTitle() const { return m_confirmTitle->text(); }

// isVisible() is false for a label on a page that is not on screen, so the explicit hidden flag
// decides: the text is returned unless refresh() has hidden the hint.
QString PCLoginView::confirmationHint() const { return m_confirmHint->isVisible() || !m_confirmHint->isHidden() ? m_confirmHint->text() : QString(); }

QString PCLoginView::qrHint() const { return m_qrHint->text(); }

QString PCLoginView::welcomeNickName() const { return m_welcomeName->text(); }

// refresh() looks up each translated text anew, so a change of language needs nothing more.
void PCLoginView::retranslate()
{
    refresh();
}

// Rewrites all three screens, not just the one on top, so a switch never shows old texts. It can
// run at any time and as often as needed, since it derives everything from the controller's
// present values.
void PCLoginView::refresh()
{
    if (!m_controller || !m_screens)
        return;
    PCLoginController &c = *m_controller;

    const QString failure = c.loginError.value();
    m_qrTitle->setText(translate(QStringLiteral("scan_login")));
    m_qrHint->setText(failure.isEmpty() ? translate(QStringLiteral("scan_des")) : failure);
    m_qrCode->setText(c.qrCodeText.value());
    // At most one cover lies over the code: the spinner while no code is ready and nothing failed,
    // the panel after a failure even if a code had been ready, and neither once a code can be
    // scanned.
    m_qrSpinner->setVisible(!c.isQrReady.value() && failure.isEmpty());
    m_qrFailure->setTexts(translate(QStringLiteral("login_failed")), translate(QStringLiteral("retry")));
    m_qrFailure->setVisible(!failure.isEmpty());

    // The avatar is rebuilt only for a new source. refresh() also runs when the pointer enters or
    // leaves the login button, and would otherwise recreate the picture each time.
    if (m_confirmAvatarSource != c.avatar || !m_confirmAvatar) {
        m_confirmAvatarSource = c.avatar;
        setAvatar(m_confirmLayout, m_confirmAvatar, c.avatar);
    }
    // A failure outranks the login state, and the state outranks the account. With no failure and
    // state 0, a remembered account gives "mobile_confirmation" and a new one "scan_successful".
    QString title;
    if (!failure.isEmpty())
        title = QStringLiteral("login_failed");
    else if (c.loginState.value() == 1)
        title = QStringLiteral("need_mobile_confirm");
    else if (c.loginState.value() == 2)
        title = QStringLiteral("on_login");
    else
        title = c.hasLoginUser.value() ? QStringLiteral("mobile_confirmation") : QStringLiteral("scan_successful");
    m_confirmTitle->setText(translate(title));
    if (!failure.isEmpty()) {
        m_confirmHint->setText(failure);
        m_confirmHint->setHidden(false);
    } else {
        // Only state 0 has a hint; in states 1 and 2 the title says enough, and the hidden label
        // takes no room.
        m_confirmHint->setText(c.loginState.value() == 0 ? translate(QStringLiteral("mobile_to_login")) : QString());
        m_confirmHint->setHidden(c.loginState.value() != 0);
    }
    m_confirmRetryLabel->setText(translate(QStringLiteral("retry")));
    m_confirmRetry->setVisible(!failure.isEmpty());
    m_cancelLabel->setText(translate(QStringLiteral("cancel_login")));

    if (m_welcomeAvatarSource != c.avatar || !m_welcomeAvatar) {
        m_welcomeAvatarSource = c.avatar;
        setAvatar(m_welcomeLayout, m_welcomeAvatar, c.avatar);
    }
    m_welcomeTitle->setText(translate(QStringLiteral("welcome_back")));
    m_welcomeName->setText(c.nickName);
    m_loginLabel->setText(translate(QStringLiteral("login")));
    m_loginLabel->setStyleSheet(c.isHoverLogin.value()
                                    ? QStringLiteral("QLabel { background: rgba(255,255,255,230); border-radius: 23px; color: #2196F3; }")
                                    : QStringLiteral("QLabel { background: rgba(0,0,0,90); border-radius: 23px; color: white; }"));
    IMTextStyle::textStyle(Qt::white, 16, 500).applyTo(m_loginLabel);
    m_switchLabel->setText(translate(QStringLiteral("switch_account")));

    // The switch comes last, when the chosen screen already has its new content. The numbers
    // follow the order in which the constructor filled the stack.
    switch (screen()) {
    case Screen::qr:
        m_screens->setCurrentIndex(0);
        break;
    case Screen::confirmation:
        m_screens->setCurrentIndex(1);
        break;
    case Screen::welcomeBack:
        m_screens->setCurrentIndex(2);
        break;
    }
}

void PCLoginView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Rendering the SVG for each paint would be costly, as the translucent spinner makes the page
    // beneath it repaint with every frame. The cache starts as a null image, so the first paint of
    // a page with a size fills it.
    if (m_backgroundCache.size() != size()) {
        m_backgroundCache = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        // This colour is what remains when the SVG is missing or invalid, and it shows through
        // where the picture is transparent.
        m_backgroundCache.fill(QColor(0x2B, 0x1E, 0x4A));
        QSvgRenderer renderer(m_background);
        if (renderer.isValid()) {
            // Covers the page: scaled to the larger ratio and centred.
            QPainter cache(&m_backgroundCache);
            const QSizeF natural = renderer.defaultSize();
            const qreal scale = std::max(width() / natural.width(), height() / natural.height());
            const QSizeF drawn = natural * scale;
            // On a 1000 x 600 page a picture of 800 x 600 has the ratios 1.25 and 1. It is drawn
            // at 1000 x 750 from y = -75, so 75 pixels are cut off at the top and at the bottom.
            renderer.render(&cache, QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
        }
    }
    p.drawImage(0, 0, m_backgroundCache);
}

} // namespace quorvi
