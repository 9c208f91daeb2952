#include "features/main/pc_main_page.h"

#include "engine/screen_controllers.h"

#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_side_menu.h"
#include "features/main/pc_main_view_config.h"
#include "features/main/pc_right_default_view.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "utils/shortcut_handler.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QtConcurrent>

#include <algorithm>
#include <vector>

namespace quorvi {

namespace {

// A rounded glass surface behind a pane.
class PaneSurface : public QWidget {
public:
    explicit PaneSurface(QWidget *content, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // Long both ways at any window size the page allows: one picture serves every size, made
        // beside the page's building.
        glass().prepare(QSizeF(kMinimumSide, kMinimumSide), devicePixelRatioF());
    }

protected:
    static constexpr qreal kMinimumSide = 260;

    static BoxDecoration glass() { return BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.07), .radius = 20}); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        glass().paint(p, QRectF(rect()));
    }
};

} // namespace

// ---- divider ----

PcPaneDivider::PcPaneDivider(PcMainViewConfig &config, QWidget *parent) : QWidget(parent), m_config(config)
{
    setObjectName(QStringLiteral("PcPaneDivider"));
    setFixedWidth(kWidth);
    setCursor(m_config.dividerCursor.value());
    m_config.dividerCursor.subscribe(this, [this](const Qt::CursorShape &shape) { setCursor(shape); });
}

void PcPaneDivider::enterEvent(QEnterEvent *) { m_config.dividerCursor.set(Qt::SplitHCursor); }

void PcPaneDivider::leaveEvent(QEvent *)
{
    if (!m_dragging)
        m_config.dividerCursor.set(Qt::ArrowCursor);
}

void PcPaneDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_lastX = event->globalPosition().x();
}

void PcPaneDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const qreal x = event->globalPosition().x();
    m_config.dragBy(x - m_lastX);
    m_lastX = x;
}

void PcPaneDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    if (QWidget *top = window())
        top->setMinimumSize(m_config.minimumWindowSize());
    if (!rect().contains(event->position().toPoint()))
        m_config.dividerCursor.set(Qt::ArrowCursor);
}

void PcPaneDivider::paintEvent(QPaintEvent *)
{
    // A 2-pixel and a 1-pixel line.
    QPainter p(this);
    fillBanded(p, QRect(0, 20, 2, height() - 40), AppColors::white(0.08));
    fillBanded(p, QRect(2, 20, 1, height() - 40), AppColors::white(0.16));
}

PcSplitPage::PcSplitPage(PcMainViewConfig &config, QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent), m_left(new PaneSurface(left, this)), m_right(new PaneSurface(right, this)),
      m_divider(new PcPaneDivider(config, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(m_left);
    row->addWidget(m_divider);
    row->addWidget(m_right, 1);
    m_left->setFixedWidth(int(config.leftWidth.value()));
    config.leftWidth.subscribe(this, [this](const qreal &width) { m_left->setFixedWidth(int(width)); });
}

// ---- page ----

PcMainPage::PcMainPage(WindowContext &context, PcMainRouteParts parts, QWidget *parent)
    : Page(context, parent), m_parts(std::move(parts))
{
    // Decoded beside the page's building, and blurred for the size the page will most likely
    // have (the window's); the first paint takes both.
    const QSize expected = context.root() ? context.root()->size() : QSize();
    m_backgroundLoad = QtConcurrent::run([expected] {
        Backdrop made;
        QImage image(kBackground);
        made.picture = image.isNull() || image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
        if (!expected.isEmpty()) {
            made.blurredFor = expected;
            made.blurred = blurredCover(made.picture, expected);
        }
        return made;
    });
    setObjectName(QStringLiteral("PcMainPage"));
    m_controller = context.registry().find<PcMainController>();
    if (!m_controller || !m_parts.pages.instances)
        throw fendal::Exception(QStringLiteral("the main page is opened through its route"));
    PcMainController &controller = *m_controller;
    FendalManager &instances = *m_parts.pages.instances;
    // The conversation list's controller starts first: the store reads the list while the page
    // is built, not after.
    context.registry().find<ConversationListController>();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 10, 10);
    row->setSpacing(0);
    m_side = new PcMainSideMenu(context, controller, instances, m_parts.desktop,
                                [this](const QRect &area) { return blurredBackground(area); }, this);
    row->addWidget(m_side);
    m_tabs = new QStackedWidget(this);
    m_tabs->setContentsMargins(0, 10, 0, 0);
    row->addWidget(m_tabs, 1);

    PcMainViewConfig &config = controller.viewConfig;
    // Chat: the conversations and the open chat (or the default view).
    m_chatRight = new QStackedWidget;
    m_chatRight->addWidget(new PcRightDefaultView);
    m_chatPage = new PcSplitPage(config, hosted(m_parts.hosted.conversationPane, nullptr), m_chatRight, m_tabs);
    m_chatPage->setObjectName(QStringLiteral("PcMainChatPage"));
    // Contacts: the contact list and the pane its type selects.
    m_contactRight = new QStackedWidget;
    m_contactRight->addWidget(new PcRightDefaultView);
    m_contactPage = new PcSplitPage(config, hosted(m_parts.hosted.contactList, nullptr), m_contactRight, m_tabs);
    m_contactPage->setObjectName(QStringLiteral("PcMainContactPage"));
    // Meetings: every record, and the selected one.
    m_meetingRight = new QStackedWidget;
    m_meetingRight->addWidget(new PcRightDefaultView);
    m_meetingPage = new PcSplitPage(config, hosted(m_parts.hosted.meetingList, nullptr), m_meetingRight, m_tabs);
    m_meetingPage->setObjectName(QStringLiteral("PcMainMeetingPage"));
    // Settings: the whole tab comes from its feature.
    m_settingPage = new PaneSurface(hosted(m_parts.hosted.settings, nullptr), m_tabs);
    m_settingPage->setObjectName(QStringLiteral("PcMainSettingPage"));
    // In the order of the tab index.
    m_tabs->addWidget(m_chatPage);
    m_tabs->addWidget(m_contactPage);
    m_tabs->addWidget(m_meetingPage);
    m_tabs->addWidget(m_settingPage);

    controller.currentTab.subscribe(this, [this](const PcMainTabIndex &tab) { m_tabs->setCurrentIndex(int(tab)); });
    m_tabs->setCurrentIndex(int(controller.currentTab.value()));
    m_parts.chats.currentChatChannel.subscribe(this, [this](const QString &channel) { followChat(channel); });
    followChat(m_parts.chats.currentChatChannel.value());
    if (auto *contacts = context.registry().find<PcMainContactController>())
        contacts->rightType.subscribe(this, [this](const ContactPageRightType &) { followContacts(); });
    // The contacts tab's right pane is made anew from its controller in the new language.
    context.translations().onChange(this, [this] { followContacts(); });
    if (auto *meetings = context.registry().find<PcMainMeetingRecordController>())
        meetings->selectedSummaryId.subscribe(this, [this](const qint64 &) { followMeetings(); });

    // Sees every key before the focused control, while the page lives.
    qApp->installEventFilter(this);
    retranslate();
}

PcMainPage::~PcMainPage() { qApp->removeEventFilter(this); }

QWidget *PcMainPage::hosted(const PcMainHostedViews::View &view, QWidget *fallback)
{
    QWidget *made = view ? view(context(), nullptr) : nullptr;
    if (made)
        return made;
    return fallback ? fallback : new PcRightDefaultView;
}

void PcMainPage::retranslate()
{
    if (m_side)
        m_side->retranslate();
}

void PcMainPage::followChat(const QString &channel)
{
    if (channel.isEmpty()) {
        // The chat pane goes with the open chat.
        m_chatRight->setCurrentIndex(0);
        if (m_chatPane) {
            // Deleted later: the change may come from code of the pane's own controller.
            m_chatRight->removeWidget(m_chatPane);
            m_chatPane->hide();
            m_chatPane->deleteLater();
            m_closingPane = m_chatPane;
        }
        m_chatPane = nullptr;
        return;
    }
    if (!m_chatPane && m_parts.hosted.chatPane) {
        // A pane still waiting for its deletion would remove the controller the new one uses.
        delete m_closingPane.data();
        m_chatPane = m_parts.hosted.chatPane(context(), m_chatRight);
        if (m_chatPane)
            m_chatRight->addWidget(m_chatPane);
    }
    if (m_chatPane)
        m_chatRight->setCurrentWidget(m_chatPane);
}

void PcMainPage::followContacts()
{
    auto *contacts = context().registry().find<PcMainContactController>();
    const ContactPageRightType type = contacts ? contacts->rightType.value() : ContactPageRightType::noData;
    if (m_contactPane) {
        // Deleted later: the change may come from code of the pane itself.
        m_contactRight->removeWidget(m_contactPane);
        m_contactPane->hide();
        m_contactPane->deleteLater();
        m_closingContactPane = m_contactPane;
        m_contactPane = nullptr;
    }
    if (type != ContactPageRightType::noData && m_parts.hosted.contactRight) {
        // A pane still waiting for its deletion would remove the controller the new one uses.
        delete m_closingContactPane.data();
        m_contactPane = m_parts.hosted.contactRight(context(), type, m_contactRight);
        if (m_contactPane) {
            m_contactRight->addWidget(m_contactPane);
            m_contactRight->setCurrentWidget(m_contactPane);
            return;
        }
    }
    m_contactRight->setCurrentIndex(0);
}

void PcMainPage::followMeetings()
{
    auto *meetings = context().registry().find<PcMainMeetingRecordController>();
    const qint64 selected = meetings ? meetings->selectedSummaryId.value() : 0;
    if (m_meetingDetail) {
        m_meetingDetail->deleteLater();
        m_meetingDetail = nullptr;
    }
    if (selected != 0 && m_parts.hosted.meetingDetail) {
        m_meetingDetail = m_parts.hosted.meetingDetail(context(), selected, m_meetingRight);
        if (m_meetingDetail) {
            m_meetingRight->addWidget(m_meetingDetail);
            m_meetingRight->setCurrentWidget(m_meetingDetail);
            return;
        }
    }
    m_meetingRight->setCurrentIndex(0);
}

bool PcMainPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *target = qobject_cast<QWidget *>(watched);
        if (key->key() == Qt::Key_W && ShortcutHandler::isCommandHeld(key->modifiers()) && target
            && target->window() == window()) {
            fendal::runDetached(m_parts.desktop.hideCurrentWindow(), this, QStringLiteral("hideCurrentWindow"));
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void PcMainPage::resizeEvent(QResizeEvent *event)
{
    m_blurred = QImage();
    Page::resizeEvent(event);
}

const QImage &PcMainPage::background()
{
    if (m_backgroundLoad.isValid()) {
        Backdrop made = m_backgroundLoad.result();
        m_backgroundLoad = {};
        m_background = std::move(made.picture);
        m_preBlurred = std::move(made.blurred);
        m_preBlurredFor = made.blurredFor;
    }
    return m_background;
}

QImage PcMainPage::blurredCover(const QImage &picture, const QSize &page)
{
    // Blurred at a quarter of the size: the blur hides the lost detail and costs little.
    const QSize small(std::max(1, int(page.width() * kBlurScale)), std::max(1, int(page.height() * kBlurScale)));
    QImage source = picture.isNull() ? QImage(small, QImage::Format_ARGB32_Premultiplied) : coverImage(picture, small);
    if (picture.isNull())
        source.fill(QColor(0x14, 0x18, 0x2A));
    return blurred(source, kBlurSigma * kBlurScale);
}

QRectF PcMainPage::coverSource(const QSize &source, const QSize &target)
{
    if (source.isEmpty() || target.isEmpty())
        return {};
    const qreal scale = std::max(qreal(target.width()) / source.width(), qreal(target.height()) / source.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return {QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown};
}

void PcMainPage::paintCover(QPainter &p, const QImage &source, const QRect &target)
{
    // Nearest pixels, drawn straight into the target: the picture is a soft gradient where
    // smoothing shows no difference, and a scaled copy of the window's size would cost a large
    // fresh allocation on the way to the first frame and another pass over it.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    drawImageBanded(p, target, source, coverSource(source.size(), target.size()));
    p.restore();
}

QImage PcMainPage::coverImage(const QImage &source, const QSize &target)
{
    if (source.isNull() || target.isEmpty())
        return {};
    QImage out(target, QImage::Format_RGB32);
    QPainter p(&out);
    paintCover(p, source, out.rect());
    return out;
}

QImage PcMainPage::blurredBackground(const QRect &area)
{
    constexpr qreal kScale = kBlurScale;
    const qreal ratio = devicePixelRatioF();
    if (m_blurred.isNull()) {
        const QImage &full = background();
        if (!m_preBlurred.isNull() && m_preBlurredFor == size())
            m_blurred = m_preBlurred;
        else
            m_blurred = blurredCover(full, size());
        m_preBlurred = QImage();
    }
    const QRect clipped = area.intersected(rect());
    if (clipped.isEmpty())
        return {};
    const QRectF from(clipped.x() * kScale, clipped.y() * kScale, clipped.width() * kScale, clipped.height() * kScale);
    QImage out(clipped.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    drawImageBanded(p, QRect(clipped.topLeft() - area.topLeft(), clipped.size()), m_blurred, from);
    return out;
}

void PcMainPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &picture = background();
    if (picture.isNull()) {
        fillBanded(p, rect(), QColor(0x14, 0x18, 0x2A));
        return;
    }
    paintCover(p, picture, rect());
}

} // namespace quorvi
