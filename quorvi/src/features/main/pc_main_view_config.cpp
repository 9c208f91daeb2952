/*
 * Limits divider drags and derives the window's minimum size from the result.
 */
#include "features/main/pc_main_view_config.h"

#include <cmath>

namespace quorvi {

bool PcMainViewConfig::dragBy(qreal d)
{
    const qreal width = leftWidth.value();
    if ((d < 0 && width + d < minLeftWidth) || (d > 0 && width + d > maxLeftWidth))
        return false;
    leftWidth.set(width + d);
    return true;
}

QSize PcMainViewConfig::minimumWindowSize() const
{
    // At the initial width this gives 288 + 120 + 520 = 928.
    return {int(std::ceil(leftWidth.value() + sideMenuWidth + minRightWidth)), minWindowHeight};
}

} // namespace quorvi
