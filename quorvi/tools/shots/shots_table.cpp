#include "shots.h"

namespace shots {

QList<Shot> allShots()
{
    QList<Shot> all;
    all += loginShots();
    all += shellShots();
    all += mainShots();
    all += settingsShots();
    all += previewShots();
    all += accountShots();
    all += noticesShots();
    all += voiceRoomShots();
    all += chatShots();
    all += chatCellsShots();
    all += contactsShots();
    all += usersShots();
    return all;
}

} // namespace shots
