/*
 * Paints and drives the chat-history card: a tab bar, a search field and one body widget at a
 * time. Taps and typed text go to the controller, and the view follows the controller's
 * observables, so the highlight and the body change when searchType reports a new value. The
 * bodies share one HistoryRowContext built on the controller and the avatar painter, which is why
 * they must be deleted before either. The card's background is a cached pixmap over a blurred
 * picture of what lies behind; paintEvent asks for it and a timer makes it later.
 */
#include "features/history/window/pc_history_record_view.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/history/tabs/history_tabs.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/image_utils.h"

#include <QEasingCurve>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>

namespace quorvi {

using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {

// Adding a half before the cast rounds to the nearest whole pixel, so 14.5 becomes 15.
QFont recordFont(qreal size, int weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Tab indexes are cast to PcHistorySearchType and back, so this count, the label keys and the
// enum's values have to agree.
constexpr int kTabCount = 5;
// The search box's 20 px corner radius is half of this and gives it round ends; change both
// together.
constexpr int kSearchHeight = 40;

// The search field's magnifier ("home_nav_chat_search").
class SearchIcon : public QWidget {
public:
    explicit SearchIcon(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(18, 18);
        // Clicks pass through the icon to the search box under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::white(0.6), 1.8, Qt::SolidLine, Qt::RoundCap));
        // The circle's centre is at 7.25 with radius 5.25, so its edge meets the diagonal near
        // 10.96; the handle starts at 11.5, inside the outer half of the 1.8 px stroke, and leaves
        // no gap.
        p.drawEllipse(QRectF(2, 2, 10.5, 10.5));
        p.drawLine(QPointF(11.5, 11.5), QPointF(16, 16));
    }
};

} // namespace

// ---- HistorySearchTypes ----

HistorySearchTypes::HistorySearchTypes(const Translations &translations, std::function<void(PcHistorySearchType)> onTap,
                                       QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    translations.follow(this, [this, t = &translations] {
        // Without this a second run would append five more labels, and paintEvent, which reads the
        // first five, would keep showing the old words.
        m_labels.clear();
        for (const char *key : {"tab_all", "date", "file", "picture", "video"})
            m_labels << t->tr(QString::fromLatin1(key));
        update();
    });
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    m_slide.setDuration(250);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The position is counted in tabs, not pixels: 1.5 lies halfway between tabs 1 and 2, and
        // a resize needs no correction.
        m_position = v.toReal();
        update();
    });
    m_labelFade.setDuration(200);
    m_labelFade.setStartValue(0.0);
    m_labelFade.setEndValue(1.0);
    connect(&m_labelFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_labelProgress = v.toReal();
        update();
    });
}

void HistorySearchTypes::setSelected(PcHistorySearchType type)
{
    if (type == m_selected)
        return;
    // Kept so that paintEvent can fade the old tab's label back while the new one darkens.
    m_previous = int(m_selected);
    m_selected = type;
    // Both animations stop before the state is set below, or a running one would overwrite it at
    // its next step.
    m_slide.stop();
    m_labelFade.stop();
    // A hidden bar takes its final state at once, so it does not appear in the middle of a slide.
    if (!isVisible()) {
        m_position = int(type);
        m_labelProgress = 1;
        update();
        return;
    }
    // Starting from where the indicator is now avoids a jump when the tab changes during a slide:
    // stopped at 1.8 on its way to 3, it goes on from 1.8.
    m_slide.setStartValue(m_position);
    m_slide.setEndValue(qreal(int(type)));
    m_slide.start();
    m_labelFade.start();
}

// At a width of 600 the inner width is 592 and a tab is 118.4 wide, so tab 2 starts at 4 + 236.8 =
// 240.8.
QRectF HistorySearchTypes::tabRect(int index) const
{
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    const qreal w = inner.width() / kTabCount;
    return QRectF(inner.left() + index * w, inner.top(), w, inner.height());
}

// Uses the same geometry as tabRect with the fractional position as index, so at a whole position
// the two rectangles are equal.
QRectF HistorySearchTypes::indicatorRect() const
{
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    const qreal w = inner.width() / kTabCount;
    return QRectF(inner.left() + m_position * w, inner.top(), w, inner.height());
}

void HistorySearchTypes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(0.12));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QRectF indicator = indicatorRect();
    p.setBrush(Qt::white);
    p.drawRoundedRect(indicator, indicator.height() / 2, indicator.height() / 2);
    const QColor dark(0x31, 0x2B, 0x3E);
    const QColor light = AppColors::white(0.5);
    // Alpha is mixed along with the colours, because the light label colour is translucent and the
    // dark one is opaque.
    auto mix = [](const QColor &a, const QColor &b, qreal t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    for (int i = 0; i < kTabCount; ++i) {
        QColor color = light;
        // The two fading labels run in opposite directions: at a progress of 0.25 the selected one
        // is a quarter of the way to dark and the previous one a quarter of the way back to light.
        if (i == int(m_selected))
            color = mix(light, dark, m_labelProgress);
        else if (i == m_previous && m_labelProgress < 1)
            color = mix(dark, light, m_labelProgress);
        p.setPen(color);
        p.setFont(recordFont(15, i == int(m_selected) ? QFont::DemiBold : QFont::Normal));
        const QRectF tab = tabRect(i);
        // A missing label yields an empty text here. The text is cut to 8 px less than the tab, so
        // a tab of 118.4 leaves it 110.
        p.drawText(tab, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetrics(p.font()).elidedText(m_labels.value(i), Qt::ElideRight, int(tab.width()) - 8));
    }
}

// Only reports the tap; the highlight moves when setSelected is called, so a tap that the receiver
// ignores leaves the bar as it was.
void HistorySearchTypes::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < kTabCount; ++i) {
        if (!tabRect(i).contains(event->position()))
            continue;
        const qint64 now = fendal::Clock::nowMs();
        // A dropped tap does not restart the 300 ms: of taps at 0, 200 and 310 ms the first and
        // the third get through. The field's large negative start value lets the first tap pass
        // even on a clock that starts at zero.
        if (now - m_lastTapMs < 300)
            return;
        m_lastTapMs = now;
        if (m_onTap)
            m_onTap(PcHistorySearchType(i));
        return;
    }
}

// ---- PcHistoryRecordView ----

PcHistoryRecordView::PcHistoryRecordView(WindowContext &window, HistoryRecordParts parts, QString channel,
                                         QStringList avatars, QString chatName, bool isGroup, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_channel(std::move(channel))
    , m_avatars(std::move(avatars))
    , m_chatName(std::move(chatName))
    , m_isGroup(isGroup)
    , m_avatarPainter(std::make_unique<AvatarPainter>())
{
    // The rounded card leaves the corners unpainted, and what is behind has to show there.
    setAttribute(Qt::WA_TranslucentBackground);
    // The view paints the avatar itself, so a change in the painter must repaint the view.
    connect(m_avatarPainter.get(), &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    // The registry takes ownership; m_controller is a guarded pointer that becomes null if the
    // controller is removed first.
    m_controller = window.registry().put<PcHistoryRecordController>(
        std::make_unique<PcHistoryRecordController>(parts.pages, m_channel, std::move(parts.services)));
    QString myUuid;
    try {
        myUuid = m_controller->fendal().uuid();
    } catch (...) {
        // Without an instance no message reads "me".
        fendal::dropFailure("PcHistoryRecordView own uuid");
    }
    PcHistoryRecordController *controller = m_controller;
    // Made once and kept on the heap, so the reference that each body receives stays good across
    // tab changes.
    m_rows = std::make_unique<HistoryRowContext>(HistoryRowContext{
        *m_controller, window.translations(), *m_avatarPainter, std::move(parts.cells), myUuid,
        [controller](MessageModelPtr message) {
            // Pictures and videos (also as a reply's content) open the preview.
            if (!message || !controller)
                return;
            const MessageType kind = RecordCommonUtil::contentKind(*message);
            if (kind != MessageType::image && kind != MessageType::video)
                return;
            // Looked up at each tap, so the tap does nothing when no preview controller is
            // registered. The preview gets the whole message list along with the tapped message.
            if (auto *preview = controller->window().registry().find<MediaPreviewController>())
                preview->showPreview(message, controller->allMessages.value());
        }});

    auto *closeIcon = ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_search_delete"), 23, 23);
    m_close = new ThrottleButton(closeIcon, [this] { closeWindow(); }, ThrottleButton::kDefaultDurationMs,
                                 ThrottleButton::HitTestBehavior::opaque, true, this);
    m_close->setObjectName(QStringLiteral("historyClose"));
    m_close->setFixedSize(23, 23);
    m_close->setCursor(Qt::PointingHandCursor);

    m_tabs = new HistorySearchTypes(window.translations(), [controller](PcHistorySearchType type) {
        if (controller)
            controller->tabIndexChange(type);
    }, this);

    m_searchBox = new QWidget(this);
    m_searchBox->setObjectName(QStringLiteral("historySearchBox"));
    // Bound to the object name so that the background does not spread to the widgets inside the
    // box.
    m_searchBox->setStyleSheet(QStringLiteral("#historySearchBox { background: rgba(255,255,255,0.12); border-radius: 20px; }"));
    auto *icon = new SearchIcon(m_searchBox);
    icon->move(16, (kSearchHeight - 18) / 2);
    m_search = new QLineEdit(m_searchBox);
    m_search->setFrame(false);
    window.translations().followPlaceholder(m_search, QStringLiteral("search"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; font-size: 15px; }"));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::white(0.45));
    m_search->setPalette(palette);
    // Set before textChanged is connected, so that restoring the controller's text does not start
    // a search.
    m_search->setText(m_controller->searchText);
    auto *clearIcon = IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.color = AppColors::white(0.7), .height = 14, .width = 14});
    m_clear = new ThrottleButton(clearIcon, [this] {
        // Clearing raises textChanged, so the controller hears of it in the same way as of typing.
        m_search->clear();
    }, ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, false, m_searchBox);
    m_clear->setObjectName(QStringLiteral("historyClear"));
    m_clear->setFixedSize(14, 14);
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_search, &QLineEdit::textChanged, this, [controller](const QString &text) {
        if (controller)
            fendal::runDetached(controller->searchValueChanged(text), controller,
                                QStringLiteral("PcHistoryRecordView::search"));
    });

    connect(m_controller, &PcHistoryRecordController::closeRequested, this, &PcHistoryRecordView::closeWindow);
    // A tab change takes effect here, whoever asked for it. setSelected ignores an unchanged type,
    // while the body is rebuilt at each report.
    m_controller->searchType.subscribe(this, [this](const PcHistorySearchType &type) {
        m_tabs->setSelected(type);
        _buildContentWidget();
    });
    m_controller->hasSearchText.subscribe(this, [this](const bool &has) {
        m_clear->setVisible(has);
    });
    // The present values are applied by hand, so the first layout does not wait for a change to be
    // reported.
    m_clear->setVisible(m_controller->hasSearchText.value());
    _buildContentWidget();
}

// The QWidget base deletes children only after this class's members are gone. The body uses m_rows
// and the painter, so it cannot be left to the base.
PcHistoryRecordView::~PcHistoryRecordView()
{
    // The body's rows read the controller: they go first, then the controller is removed.
    delete m_body.data();
    // If another view has put its own controller in the registry meanwhile, that one stays.
    if (m_controller && m_window.registry().find<PcHistoryRecordController>() == m_controller.data())
        m_window.registry().remove<PcHistoryRecordController>();
}

OverlayDialog *PcHistoryRecordView::open(WindowContext &window, HistoryRecordParts parts, QString channel,
                                         QStringList avatars, QString chatName, bool isGroup)
{
    auto *view = new PcHistoryRecordView(window, std::move(parts), std::move(channel), std::move(avatars),
                                         std::move(chatName), isGroup);
    return showPCLargeDialog(window.overlay(), view, true, kDialogMargins);
}

// The dialog need not be the direct parent, so the whole chain is walked. Null means that the view
// stands in no dialog.
OverlayDialog *PcHistoryRecordView::dialog() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<OverlayDialog *>(w))
            return dialog;
    return nullptr;
}

void PcHistoryRecordView::closeWindow()
{
    if (OverlayDialog *shown = dialog()) {
        shown->close();
        return;
    }
    // Without a dialog the view removes itself. deleteLater waits for the event loop, because the
    // call can come from the close button, a child that must not be destroyed inside its own
    // click.
    hide();
    deleteLater();
}

void PcHistoryRecordView::followBackdrop()
{
    OverlayDialog *shown = dialog();
    // Several paints can come before the timer fires; the flag lets them share one picture.
    if (!shown || m_backdropPending)
        return;
    // Measured in the dialog's coordinates, so a move and a resize both make it differ from the
    // stored area.
    const QRect area(mapTo(shown, QPoint()), size());
    // While the card slides in, the first picture serves; it is taken again where the card stops.
    if (area == m_backdropArea || (!m_backdrop.isNull() && shown->isEntering()))
        return;
    // Taken after this paint: drawing the window from inside a paint would paint within a paint.
    m_backdropPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the dialog is looked for, so that a later paint can ask again if there is
        // none now.
        m_backdropPending = false;
        OverlayDialog *at = dialog();
        if (!at)
            return;
        // Measured again because the card may have moved since the paint; the stored area must be
        // the one the picture was really taken from.
        m_backdropArea = QRect(mapTo(at, QPoint()), size());
        m_backdrop = at->backdropOf(m_backdropArea, kBackdropBlur);
        // The card is kept whole: the tab bodies scroll over it and would have it drawn again,
        // scaled, at every frame.
        QImage card(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image is sized in device pixels and then given the ratio, so paintCard can draw in
        // logical units: a 400 by 300 card at ratio 2 fills 800 by 600 pixels.
        card.setDevicePixelRatio(devicePixelRatioF());
        // A new QImage has undefined pixels, and paintCard does not touch the corners.
        card.fill(Qt::transparent);
        QPainter cp(&card);
        paintCard(cp, m_backdrop);
        // The painter must let go of the image before it is moved into the pixmap.
        cp.end();
        m_card = QPixmap::fromImage(std::move(card));
        // The resulting paint calls followBackdrop again, which stops at once while the area still
        // matches.
        update();
    });
}

void PcHistoryRecordView::_buildContentWidget()
{
    // On the first call the pointer is null and the delete does nothing; later it removes the old
    // tab's body before the new one is made.
    delete m_body.data();
    HistoryRowContext &rows = *m_rows;
    // Each case must set m_body, which is dereferenced right after the switch.
    switch (m_controller->searchType.value()) {
    case PcHistorySearchType::calendar:
        m_body = new PcCalendarRecordView(rows, this);
        break;
    case PcHistorySearchType::file:
        m_body = new PcFileRecordView(rows, this);
        break;
    case PcHistorySearchType::picture:
        m_body = new PcPictureRecordView(rows, this);
        break;
    case PcHistorySearchType::video:
        m_body = new PcVideoRecordView(rows, this);
        break;
    case PcHistorySearchType::all:
        m_body = new PcListRecordView(rows, this);
        break;
    }
    m_body->setObjectName(QStringLiteral("historyBody"));
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    m_body->show();
    place();
}

void PcHistoryRecordView::place()
{
    const int w = width();
    m_close->move(w - 24 - 23, 18);
    // The 24 and 44 are the top and height of the conversation row that paintEvent draws; keep
    // them in step.
    const int tabsTop = 24 + 44 + 20;
    m_tabs->setGeometry(kInset, tabsTop, std::max(0, w - 2 * kInset), HistorySearchTypes::kHeight);
    const bool all = m_controller->searchType.value() == PcHistorySearchType::all;
    m_searchBox->setVisible(all);
    int bodyTop = tabsTop + HistorySearchTypes::kHeight;
    // With the search field the body starts at 88 + 44 + 18 + 40 + 12 = 202, without it at 88 + 44
    // + 12 = 144.
    if (all) {
        const int searchTop = bodyTop + 18;
        m_searchBox->setGeometry(kInset, searchTop, std::max(0, w - 2 * kInset), kSearchHeight);
        // The icon ends at 16 + 18 = 34 and the clear button takes the last 30 px, so the text
        // keeps 10 px from both.
        m_search->setGeometry(44, 0, std::max(0, m_searchBox->width() - 44 - 40), kSearchHeight);
        m_clear->move(m_searchBox->width() - 16 - 14, (kSearchHeight - 14) / 2);
        bodyTop = searchTop + kSearchHeight + 12;
    } else {
        bodyTop += 12;
    }
    if (m_body) {
        const PcHistorySearchType type = m_controller->searchType.value();
        // The picture and video bodies inset their own content.
        const int inset = type == PcHistorySearchType::picture || type == PcHistorySearchType::video ? 0 : kInset;
        // The body leaves 24 px free at the bottom: at a height of 700 on the all tab it gets 700
        // - 202 - 24 = 474. The clamps keep a very small window from giving negative sizes.
        m_body->setGeometry(inset, bodyTop, std::max(0, w - 2 * inset), std::max(0, height() - bodyTop - 24));
    }
}

void PcHistoryRecordView::resizeEvent(QResizeEvent *)
{
    place();
}

// Draws into the cached card or, with a null backdrop, straight into the widget, so the painter's
// state is saved and restored for the caller.
void PcHistoryRecordView::paintCard(QPainter &p, const QImage &backdrop) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Glass over the blurred backdrop; opaque without one, so the page never shows sharp
    // through the tab bodies.
    const qreal opacity = backdrop.isNull() ? 1.0 : kCardOpacity;
    if (!backdrop.isNull()) {
        // The clip is meant for the picture alone; left on, it would cut off the outer half of the
        // edge line at the corners.
        p.save();
        p.setClipPath(card);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), backdrop);
        p.restore();
    }
    QColor top = kCardTop, bottom = kCardBottom;
    top.setAlphaF(opacity);
    bottom.setAlphaF(opacity);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillPath(card, fill);
    p.setPen(QPen(AppColors::white(0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
    p.restore();
}

void PcHistoryRecordView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    followBackdrop();
    // Right after a resize the cached card no longer fits, and the opaque card stands in until a
    // new one is made.
    if (!m_card.isNull() && m_card.size() == size() * devicePixelRatioF())
        p.drawPixmap(0, 0, m_card);
    else
        paintCard(p, QImage());
    // The conversation row.
    const QRectF avatar(kInset, 24, 44, 44);
    // An empty avatar list gives an empty string here instead of an access out of range.
    m_avatarPainter->paint(p, avatar, m_avatars.value(0), 22, m_isGroup, devicePixelRatioF());
    p.setFont(recordFont(18, QFont::DemiBold));
    p.setPen(Qt::white);
    // At a width of 600 the name runs from 96 to 520, clear of the close button, which starts at
    // 553.
    const QRectF name(avatar.right() + 12, 24, std::max(0, width() - int(avatar.right()) - 12 - kInset - 40), 44);
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(m_chatName, Qt::ElideRight, int(name.width())));
}

} // namespace quorvi
