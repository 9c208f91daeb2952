#pragma once

#include <QRect>

class QMouseEvent;

namespace quorvi {

// A tap on a media cell: a left press and a left release inside the tap area. Events that make no
// tap are ignored, so they pass on to the row under the cell.
class MediaTap {
public:
    // A left press anywhere in the cell starts a tap.
    void press(QMouseEvent *event);
    // A left press inside `area` starts a tap.
    void press(QMouseEvent *event, const QRect &area);
    // True (the event accepted) when the release ends a tap inside `area`.
    bool release(QMouseEvent *event, const QRect &area);

private:
    void accept(QMouseEvent *event);

    bool m_pressed = false;
};

} // namespace quorvi
