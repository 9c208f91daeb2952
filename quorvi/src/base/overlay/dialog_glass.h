#pragma once

#include <QImage>
#include <QObject>
#include <QRect>

class QPainter;
class QPainterPath;
class QWidget;

namespace quorvi {

// The frosted backdrop of a dialog's glass card: what lies under the card in its dialog (the page
// and the mask), blurred. It is taken after the card's first paint and again when the card stands
// elsewhere, so the card's tint lies over a blur and nothing sharp underneath competes with its
// content. A card that is no dialog's content has none.
class DialogGlass : public QObject {
    Q_OBJECT
public:
    DialogGlass(QWidget &card, qreal sigma);

    const QImage &backdrop() const { return m_backdrop; }
    // Draws the backdrop inside `shape` (nothing before it is taken).
    void paint(QPainter &p, const QPainterPath &shape) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget &m_card;
    qreal m_sigma;
    QImage m_backdrop;
    QRect m_area;
    bool m_pending = false;
};

} // namespace quorvi
