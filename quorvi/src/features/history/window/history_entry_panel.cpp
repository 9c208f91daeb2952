/*
 * Draws the side panel's one row, which opens the chat history, and wires it to a callback. The
 * constructor wraps a painted face in a throttled button and hands that button the callback, so
 * the face itself handles no clicks. Resizing the panel positions the button, while the panel
 * paints only its own background and left edge.
 */
#include "features/history/window/history_entry_panel.h"

#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/styles.h"

#include <QPainter>

namespace quorvi {

namespace {

// "icon_chat_history" (a clock with a turning arrow), the label and the arrow to the right.
class HistoryRowFace : public QWidget {
public:
    HistoryRowFace(QString label, QWidget *parent) : QWidget(parent), m_label(std::move(label)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? AppColors::white(0.14) : AppColors::white(0.08));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        const QPointF c(16 + 11, height() / 2.0);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
        // starting at 100 and sweeping 300 leaves the ring open between 40 and 100 degrees.
        p.drawArc(QRectF(c.x() - 9, c.y() - 9, 18, 18), 100 * 16, 300 * 16);
        p.drawPolyline(QPolygonF{c + QPointF(-9, -7), c + QPointF(-8, -2), c + QPointF(-3, -3)});
        p.drawPolyline(QPolygonF{c + QPointF(0, -5), c, c + QPointF(4, 3)});
        QFont f;
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(Qt::white);
        // The label starts after the icon (16 + 22 + 12 = 50) and keeps 36 free for the arrow: a
        // 288-wide row leaves 202, and longer text is elided.
        const QRectF text(16 + 22 + 12, 0, width() - 50 - 36, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(m_label, Qt::ElideRight, int(text.width())));
        p.setPen(QPen(AppColors::white(0.6), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal x = width() - 22;
        p.drawPolyline(QPolygonF{QPointF(x - 3, c.y() - 6), QPointF(x + 3, c.y()), QPointF(x - 3, c.y() + 6)});
    }
    // The fill depends on underMouse(), so entering and leaving must each trigger a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QString m_label;
};

} // namespace

HistoryEntryPanel::HistoryEntryPanel(const Translations &translations, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent)
{
    auto *face = new HistoryRowFace(translations.tr(QStringLiteral("search_chat_record")), nullptr);
    face->setAttribute(Qt::WA_Hover);
    m_row = new ThrottleButton(face, std::move(onOpen), ThrottleButton::kDefaultDurationMs,
                               ThrottleButton::HitTestBehavior::opaque, true, this);
    m_row->setObjectName(QStringLiteral("searchChatRecord"));
    m_row->setCursor(Qt::PointingHandCursor);
}

void HistoryEntryPanel::resizeEvent(QResizeEvent *)
{
    // Margins of 16 on both sides turn a 320-wide panel into a 288-wide row; the clamp prevents a
    // negative width below 32.
    m_row->setGeometry(16, 20, std::max(0, width() - 32), kRowHeight);
}

void HistoryEntryPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1E, 0x19, 0x30, 240));
    p.setPen(AppColors::white(0.1));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

} // namespace quorvi
