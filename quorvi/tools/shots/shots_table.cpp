/*
 * Joins the lists that the per-screen functions return into the gallery's one list of shots. The
 * order of the additions is the order of the result, and a function not added here leaves its
 * shots out.
 */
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
    all += chatInputShots();
    all += chatCellsShots();
    all += chatMediaShots();
    all += chatRowsShots();
    all += contactsShots();
    all += meetingsShots();
    all += historyShots();
    all += usersShots();
    all += phraseShots();
    all += chatBannersShots();
    all += chatMenuShots();
    all += groupsShots();
    all += chatPanelsShots();
    return all;
}

} // namespace shots
