#include "shots.h"

namespace shots {

QList<Shot> allShots()
{
    QList<Shot> all;
    all += loginShots();
    all += shellShots();
    return all;
}

} // namespace shots
