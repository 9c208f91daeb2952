/*
 * Builds the page of the preview window and keeps it in step with its controller, which holds the
 * item shown, the zoom, the hover flag and the download progress. The controller gets rebuild() as
 * a callback; that remakes content and bar, then sets arrows and geometry. Smaller changes arrive
 * through subscriptions and touch just the part concerned. Input travels the other way: taps and
 * hover events call the controller, whose values then drive the widgets. The widgets must exist
 * before the controller sets up the first item.
 */
#include "features/preview/window/pc_preview_view.h"

#include "features/preview/window/pc_preview_controller.h"
#include "features/preview/window/preview_widgets.h"
#include "im_widgets/throttle_button.h"
#include "util/detached.h"
#include "utils/image_views.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvi {

namespace {
QString assetPath(const QString &name) { return QStringLiteral("assets/common/images/") + name + QStringLiteral(".webp"); }
} // namespace

PcPreviewView::PcPreviewView(WindowContext &context, QString windowId, QVariantMap previewData, MultiWindow multiWindow,
                             QWidget *parent)
    : Page(context, parent), m_windowId(std::move(windowId))
{
    setObjectName(QStringLiteral("PcPreviewView"));
    setAutoFillBackground(false);
    // rebuild() dereferences m_content, the bar and the arrows, so the callback must not run until
    // the constructor has made them. That is why settingData() is the last call.
    m_controller = std::make_unique<PcPreviewController>(std::move(previewData), [this] { rebuild(); }, std::move(multiWindow));

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("previewContent"));

    // Shared by both zones. A zone updates its own flag before it calls this, so leaving one side
    // still gives true while the other zone or an arrow has the mouse. The arrows are tested for
    // null because they are made after the zones.
    auto hover = [this](bool entered) {
        // The arrows lie partly outside the zones: over an arrow the mouse is still at the side.
        const bool onArrow = (m_leftArrow && m_leftArrow->isVisible() && m_leftArrow->underMouse())
            || (m_rightArrow && m_rightArrow->isVisible() && m_rightArrow->underMouse());
        m_controller->setIsHoverLRIcon(entered || onArrow || m_leftZone->isHovered() || m_rightZone->isHovered());
    };
    m_leftZone = new HoverZone(hover, this);
    m_leftZone->setObjectName(QStringLiteral("previewLeftZone"));
    m_rightZone = new HoverZone(hover, this);
    m_rightZone->setObjectName(QStringLiteral("previewRightZone"));
    // The tap checks the same two conditions that updateArrows() uses for visibility, so it does
    // nothing without hover or without a neighbour to go to. The right arrow mirrors this.
    m_leftArrow = makeIconButton(QStringLiteral("preview_left"), [this] {
        if (m_controller->isHoverLRIcon.value() && m_controller->data.previous)
            m_controller->switchImage(ImageDirection::previous);
    }, this, kArrowWidth);
    m_rightArrow = makeIconButton(QStringLiteral("preview_right"), [this] {
        if (m_controller->isHoverLRIcon.value() && m_controller->data.next)
            m_controller->switchImage(ImageDirection::next);
    }, this, kArrowWidth);
    // An arrow takes the mouse from the zone it covers, so the page watches Enter and Leave of the
    // arrows itself, in eventFilter().
    for (ThrottleButton *arrow : {m_leftArrow, m_rightArrow}) {
        arrow->setAttribute(Qt::WA_Hover);
        arrow->installEventFilter(this);
    }

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("previewBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#previewBar { background: rgba(0, 0, 0, %1); }").arg(kBarColor.alpha()));
    m_barRow = new QHBoxLayout(m_bar);
    m_barRow->setContentsMargins(0, 0, 0, 0);
    m_barRow->setSpacing(kButtonGap);

    m_controller->isHoverLRIcon.subscribe(this, [this](bool) { updateArrows(); });
    // m_image is null while a video or a thumbnail shows. buildContent() hands the current scale
    // to the next picture view, so a change missed here is not lost.
    m_controller->scale.subscribe(this, [this](double scale) {
        if (m_image)
            m_image->setScale(scale);
    });
    m_controller->downloadProgress.subscribe(this, [this](double) { updateDownload(); });
    connect(m_controller.get(), &PcPreviewController::videoFailed, this, [this] { rebuild(); });

    // The page's state begins with the first item.
    m_controller->settingData();
}

// Defined here because the header only forward-declares the controller that the unique_ptr
// deletes. After onClose() this is a second dispose(), so that call has to bear repetition.
PcPreviewView::~PcPreviewView()
{
    m_controller->dispose();
}

void PcPreviewView::onClose()
{
    m_controller->sendClose();
    m_controller->dispose();
}

QWidget *PcPreviewView::videoView() const { return m_controller->videoControls.data(); }

// A positive iconHeight fixes the height and iconWidth is then ignored; otherwise the width rules.
// The asset name also becomes the object name, which barButton() searches by.
ThrottleButton *PcPreviewView::makeIconButton(const QString &name, std::function<void()> onTap, QWidget *parent,
                                              int iconWidth, int iconHeight)
{
    AssetImageView::Options options;
    if (iconHeight > 0)
        options.height = iconHeight;
    else
        options.width = iconWidth;
    auto *icon = new AssetImageView(assetPath(name), options);
    auto *button = new ThrottleButton(icon, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque, false, parent);
    button->setObjectName(name);
    return button;
}

// Geometry comes last because layoutParts() places and stacks the children that the two builders
// have just made.
void PcPreviewView::rebuild()
{
    buildContent();
    buildBar();
    updateArrows();
    layoutParts();
}

// Picks one of three contents: the picture, the controller's video controls, or a thumbnail in
// place of the video, with a download button if one is needed. With neither controls nor
// placeholder the area stays empty and the page's black shows.
void PcPreviewView::buildContent()
{
    const PreviewData &data = m_controller->data;
    // Everything of the last item goes, except the video controls the controller holds.
    for (QWidget *child : m_content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != m_controller->videoControls.data())
            child->deleteLater();
    // deleteLater() leaves the old widgets alive until the event loop runs, so the QPointers would
    // still point at them. Clearing them now keeps later updates away from the last item.
    m_image = nullptr;
    m_thumbnail = nullptr;
    m_downloadButton = nullptr;
    m_ring = nullptr;

    if (data.type == PreviewData::picture) {
        m_image = new PreviewImageView(data.url, PcPreviewController::isOpenable(data.url, data.isLocal), true, m_content);
        m_image->setObjectName(QStringLiteral("previewImage"));
        m_image->setScale(m_controller->scale.value());
        m_image->show();
        return;
    }
    if (PreviewVideoControls *controls = m_controller->videoControls) {
        // setParent() hides a widget it moves, hence the show(). The inset lifts the video's own
        // control bar above the page's bar.
        controls->setParent(m_content);
        controls->setBottomInset(kBarHeight);
        controls->show();
        return;
    }
    const QString placeholder = data.placeholder.value_or(QString());
    if (placeholder.isEmpty())
        return;
    // The placeholder comes without a local flag, so its prefix decides: "http" at the start means
    // remote, and other text is checked as a local file.
    const bool remote = placeholder.startsWith(QLatin1String("http"));
    m_thumbnail = new PreviewImageView(placeholder, PcPreviewController::isOpenable(placeholder, !remote), false, m_content);
    m_thumbnail->setObjectName(QStringLiteral("previewThumbnail"));
    m_thumbnail->show();
    if (!m_controller->needDownload)
        return;
    m_downloadButton = makeIconButton(QStringLiteral("preview_download_video"), [this] {
        fendal::runDetached(m_controller->downloadVideoFile(), m_controller.get(), QStringLiteral("preview download"));
    }, m_content, 0, kDownloadIconHeight);
    m_ring = new PreviewProgressRing(m_content);
    m_ring->setObjectName(QStringLiteral("previewRing"));
    // Neither the button nor the ring has been shown yet; this call sets their first visibility
    // from the current progress.
    updateDownload();
}

// At progress 0 the button is visible and can be tapped. At 0.4 it is visible but disabled, so a
// second download cannot be started by tapping, and the ring is 40 percent full. At 1.0 both are
// hidden.
void PcPreviewView::updateDownload()
{
    if (!m_downloadButton || !m_ring)
        return;
    const double progress = m_controller->downloadProgress.value();
    m_downloadButton->setVisible(progress < 1.0);
    m_downloadButton->setEnabled(progress <= 0.0);
    m_ring->setVisible(progress > 0.0 && progress < 1.0);
    m_ring->setFraction(progress);
    layoutParts();
}

void PcPreviewView::buildBar()
{
    // Deleting a widget also takes its item out of the layout, so the next loop meets just the
    // stretches and the divider. A stretch has no widget, and deleting null does nothing.
    for (const QPointer<ThrottleButton> &button : std::as_const(m_barButtons))
        delete button.data();
    m_barButtons.clear();
    while (QLayoutItem *item = m_barRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const PreviewData &data = m_controller->data;
    auto add = [this](const QString &name, std::function<void()> onTap) {
        ThrottleButton *button = makeIconButton(name, std::move(onTap), m_bar, kIconWidth);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->layout()->setAlignment(Qt::AlignCenter);
        m_barRow->addWidget(button);
        m_barButtons << button;
    };
    PcPreviewController *c = m_controller.get();
    // This stretch and the one at the end share the free width and so keep the buttons centred.
    m_barRow->addStretch(1);
    if (data.type == PreviewData::picture) {
        add(QStringLiteral("preview_zoom-in"), [c] { c->onPCSetScale(ImageScaleType::increase); });
        add(QStringLiteral("preview_zoom-out"), [c] { c->onPCSetScale(ImageScaleType::decrease); });
    }
    // Every picture's zoom ends in the divider, a self-destructing one's too (it has no actions
    // after it): the bar reads the same for both.
    if (data.type == PreviewData::picture) {
        auto *divider = new QWidget(m_bar);
        divider->setObjectName(QStringLiteral("previewDivider"));
        divider->setAttribute(Qt::WA_StyledBackground);
        divider->setStyleSheet(QStringLiteral("background: white;"));
        divider->setFixedSize(1, 20);
        m_barRow->addWidget(divider, 0, Qt::AlignVCenter);
    }
    if (data.isBurn != 1) {
        // Turns a coroutine method of the controller into a tap handler that starts it without
        // waiting for the result.
        auto detached = [c](QCoro::Task<> (PcPreviewController::*call)()) {
            return [c, call] { fendal::runDetached((c->*call)(), c, QStringLiteral("preview action")); };
        };
        add(QStringLiteral("preview_location"), detached(&PcPreviewController::onLocationMessaged));
        add(QStringLiteral("preview_copy"), detached(&PcPreviewController::onCopied));
        // A missing sendStatus counts as 0, so sharing is offered just for an explicit 1.
        if (data.sendStatus.value_or(0) == 1)
            add(QStringLiteral("preview_share"), detached(&PcPreviewController::onClickForwardContent));
        // The deletion is started before the page closes, and closing does not wait for it to
        // finish.
        add(QStringLiteral("preview_delete"), [this, c] {
            fendal::runDetached(c->onClickDeleted(), c, QStringLiteral("preview delete"));
            onClose();
        });
        add(QStringLiteral("preview_download"), detached(&PcPreviewController::onClickDownloadImage));
    }
    m_barRow->addStretch(1);
}

QStringList PcPreviewView::barButtonNames() const
{
    QStringList names;
    for (const QPointer<ThrottleButton> &button : m_barButtons)
        if (button)
            names << button->objectName();
    return names;
}

ThrottleButton *PcPreviewView::barButton(const QString &name) const
{
    for (const QPointer<ThrottleButton> &button : m_barButtons)
        if (button && button->objectName() == name)
            return button;
    return nullptr;
}

void PcPreviewView::updateArrows()
{
    const bool hover = m_controller->isHoverLRIcon.value();
    m_leftArrow->setVisible(hover && m_controller->data.previous);
    m_rightArrow->setVisible(hover && m_controller->data.next);
}

void PcPreviewView::layoutParts()
{
    const int w = width(), h = height();
    m_content->setGeometry(rect());
    for (QWidget *child : m_content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // These two keep their own size and are centred below; the other children fill the
        // content.
        if (child == m_downloadButton || child == m_ring)
            continue;
        child->setGeometry(m_content->rect());
    }
    if (m_downloadButton) {
        const QSize hint = m_downloadButton->sizeHint();
        m_downloadButton->setGeometry(QRect(QPoint((w - hint.width()) / 2, (h - hint.height()) / 2), hint));
    }
    if (m_ring)
        m_ring->move((w - m_ring->width()) / 2, (h - m_ring->height()) / 2);
    if (m_ring)
        m_ring->raise();
    if (m_downloadButton)
        m_downloadButton->raise();

    // The zone width rounds to 53. In a page of 800 by 600 the left zone is 53 by 300 starting at
    // y 150, the right one is 53 by 600 starting at x 747, and the bar starts at y 545.
    const int zone = qRound(kSideZoneWidth);
    m_leftZone->setGeometry(0, h / 4, zone, h / 2);
    m_rightZone->setGeometry(w - zone, 0, zone, h);
    const QSize leftHint = m_leftArrow->sizeHint(), rightHint = m_rightArrow->sizeHint();
    m_leftArrow->setGeometry(QRect(QPoint(kArrowInset, (h - leftHint.height()) / 2), leftHint));
    m_rightArrow->setGeometry(QRect(QPoint(w - kArrowInset - rightHint.width(), (h - rightHint.height()) / 2), rightHint));
    m_bar->setGeometry(0, h - kBarHeight, w, kBarHeight);
    // The stacking order decides who gets the mouse: arrows lie over the zones so that they can be
    // tapped, and the bar lies over the foot of the right zone.
    m_leftZone->raise();
    m_rightZone->raise();
    m_leftArrow->raise();
    m_rightArrow->raise();
    m_bar->raise();
}

bool PcPreviewView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_leftArrow || watched == m_rightArrow)
        && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const bool onArrow = event->type() == QEvent::Enter;
        // On Leave the zones are asked too, so moving from an arrow back into its zone does not
        // hide the arrows. The event still goes on to the arrow unless the base class filters it.
        m_controller->setIsHoverLRIcon(onArrow || m_leftZone->isHovered() || m_rightZone->isHovered());
    }
    return Page::eventFilter(watched, event);
}

void PcPreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void PcPreviewView::resizeEvent(QResizeEvent *) { layoutParts(); }

} // namespace quorvi
