#pragma once

#include "engine/observable.h"

#include <QCursor>
#include <QSize>

namespace quorvi {

// The split of the chat, contacts and meetings tabs: one left-pane width for all three, changed by
// dragging the divider between the panes.
class PcMainViewConfig {
public:
    static constexpr qreal minLeftWidth = 266;
    static constexpr qreal maxLeftWidth = 340;
    static constexpr qreal minRightWidth = 520;
    static constexpr qreal windowWidth = 980;
    // The side menu's share of the window's minimum width.
    static constexpr qreal sideMenuWidth = 120;
    static constexpr int minWindowHeight = 800;

    Rx<qreal> leftWidth{288};
    Rx<Qt::CursorShape> dividerCursor{Qt::ArrowCursor};

    // One step of a drag by `d` pixels: a step that would leave 266–340 is ignored, not clamped.
    // False when ignored.
    bool dragBy(qreal d);
    // The window's minimum size once a drag ends.
    QSize minimumWindowSize() const;
};

} // namespace quorvi
