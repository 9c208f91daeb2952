#pragma once

#include "model/voice_room_models.h"

#include <QColor>
#include <QString>

namespace quorvi {

class Translations;

// The look and the texts every meeting view shares.
namespace MeetingLook {
inline const QColor selectedTab = QColor(0x2F, 0x7C, 0xF6);
inline const QColor bubble = QColor(0x2F, 0x7C, 0xF6);
inline const QColor required = QColor(0xFF, 0x4D, 0x4F);
inline const QColor deleteFill = QColor(0xE5, 0x48, 0x4D);
inline const QColor deletePressed = QColor(0xB8, 0x32, 0x38);
inline const QColor selectedRow = QColor(0x8E, 0xC5, 0xFF, 0x47);
} // namespace MeetingLook

// The date-time pattern of a meeting's start ("hh": the hour of the 24-hour clock).
inline const QString kMeetingDatePattern = QStringLiteral("yyyy/MM/dd hh:mm");

// A meeting's time line: its start, then " - " and its end in `endPattern` when it has ended.
// A missing start counts as 0.
QString meetingTimeLine(const fendal::MeetingRecordModel &meeting, const QString &endPattern = kMeetingDatePattern);

// The label of tab `index` among `count`: the text of "meeting" alone for a single meeting,
// else followed by index + 1 in at least two digits.
QString meetingTabLabel(const Translations &translations, int index, int count);

} // namespace quorvi
