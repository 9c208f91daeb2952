#include "desktop/im_notification_manager.h"

#include "overlay/overlay_host.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "im_widgets/common_avatar_widget.h"
#include "theme/animation.h"
#include "util/clock_timer.h"

#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <exception>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcNotifications, "quorvi.desktop")

// One line of plain text: line breaks become spaces.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return text;
}

QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Message texts are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

constexpr int kSwipeDismissPx = 8;

} // namespace

// ---- CustomNotificationView ----

CustomNotificationView::CustomNotificationView(CustomNotificationModel model,
                                               std::function<void(const CustomNotificationModel &)> onTap,
                                               std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), m_message(std::move(model)), m_onTap(std::move(onTap)), m_onDismiss(std::move(onDismiss)),
      m_controller(new AnimationController(kSlideMs, this))
{
    setObjectName(QStringLiteral("inAppBanner"));
    setFixedSize(kWidth, kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    m_avatar = new CommonAvatarWidget(m_message.avatars, 40, 2, this);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = plainLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_body = plainLabel(this);
    QFont bodyFont = m_body->font();
    bodyFont.setPixelSize(13);
    m_body->setFont(bodyFont);
    QPalette grey = m_body->palette();
    grey.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
    m_body->setPalette(grey);
    column->addWidget(m_title);
    column->addWidget(m_body);
    row->addLayout(column, 1);

    connect(m_controller, &AnimationController::valueChanged, this, [this](double value) { place(value); });
    connect(m_controller, &AnimationController::statusChanged, this, [this](AnimationController::Status status) {
        if (status == AnimationController::Status::dismissed && m_onDismiss) {
            auto dismissed = m_onDismiss;
            dismissed();
        }
    });
    showTexts();
    place(0);
    show();
    m_controller->forward();
}

void CustomNotificationView::updateMessage(CustomNotificationModel model)
{
    m_message = std::move(model);
    if (m_avatar) {
        auto *avatar = new CommonAvatarWidget(m_message.avatars, 40, 2, this);
        layout()->replaceWidget(m_avatar, avatar);
        delete m_avatar;
        m_avatar = avatar;
        m_avatar->show();
    }
    showTexts();
}

void CustomNotificationView::dismiss()
{
    if (m_controller->isAnimating())
        return;
    m_controller->reverse();
}

void CustomNotificationView::showTexts()
{
    const int width = std::max(40, m_title->width() > 0 ? m_title->width() : kWidth - 74);
    m_title->setText(m_title->fontMetrics().elidedText(oneLine(m_message.title), Qt::ElideRight, width));
    m_body->setText(m_body->fontMetrics().elidedText(oneLine(m_message.body), Qt::ElideRight, width));
}

void CustomNotificationView::place(double progress)
{
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
    const int parentWidth = parentWidget() ? parentWidget()->width() : kWidth;
    move((parentWidth - kWidth) / 2, kTop - int(std::lround(kHeight * (1.0 - eased))));
}

void CustomNotificationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -3);
    // A soft shadow: a few widening, fading outlines below the card.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i + 1, -i + 2, i - 1, i), 8 + i, 8 + i);
        p.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    p.fillPath(path, QColor(Qt::white));
}

void CustomNotificationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showTexts();
}

void CustomNotificationView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_dragged = false;
    m_pressPos = m_lastPos = event->globalPosition().toPoint();
    event->accept();
}

void CustomNotificationView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint pos = event->globalPosition().toPoint();
    const int step = pos.y() - m_lastPos.y();
    m_lastPos = pos;
    if ((pos - m_pressPos).manhattanLength() > 3)
        m_dragged = true;
    if (step < -kSwipeDismissPx)
        dismiss();
}

void CustomNotificationView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && !m_dragged && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!tap)
        return;
    if (m_onTap) {
        const CustomNotificationModel shown = m_message;
        m_onTap(shown);
    }
    dismiss();
}

// ---- ImNotificationManager ----

ImNotificationManager::ImNotificationManager(WindowContext &window, QObject *parent) : QObject(parent), m_window(window) {}

ImNotificationManager::~ImNotificationManager()
{
    delete m_view.data();
}

void ImNotificationManager::showNotification(const QStringList &avatars, const QString &body, const QString &title)
{
    const CustomNotificationModel model{avatars, title, 0, body};
    if (!m_view) {
        _showNotification(model);
        return;
    }
    m_view->updateMessage(model);
    _resetTimer();
}

void ImNotificationManager::_showNotification(const CustomNotificationModel &model)
{
    try {
        QWidget *window = m_window.root();
        if (!window)
            throw std::runtime_error("no window for the banner");
        const QPointer<ImNotificationManager> self(this);
        m_view = new CustomNotificationView(
            model, [self](const CustomNotificationModel &shown) {
                if (self)
                    self->_onTapNotification(shown);
            },
            [self] {
                if (self)
                    self->_removeCurrentNotification();
            },
            window);
        // Above the pages, below the dialogs.
        m_view->raise();
        m_window.overlay().raise();
        _resetTimer();
    } catch (const std::exception &e) {
        qCWarning(lcNotifications) << "in-app banner" << e.what();
        _removeCurrentNotification();
    }
}

void ImNotificationManager::_resetTimer()
{
    if (!m_timer) {
        m_timer = new fendal::ClockTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &fendal::ClockTimer::timeout, this, &ImNotificationManager::_removeCurrentNotification);
    }
    m_timer->stop();
    m_timer->start(kDismissMs);
}

void ImNotificationManager::_removeCurrentNotification()
{
    if (m_timer)
        m_timer->stop();
    if (m_view) {
        // At once, without the slide; deleted on a later turn since this may run in its callback.
        CustomNotificationView *view = m_view;
        m_view = nullptr;
        view->hide();
        view->deleteLater();
    }
}

void ImNotificationManager::_onTapNotification(const CustomNotificationModel &)
{
    if (auto *call = m_window.registry().find<CallController>())
        call->changeToMiniFloat();
}

} // namespace quorvi
