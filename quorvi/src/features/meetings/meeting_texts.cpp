/*
 * Makes the texts for a meeting's times and its tab. No state is kept: the tab label looks up its
 * word at each call, so a caller must ask again after a language change.
 */
#include "features/meetings/meeting_texts.h"

#include "i18n/translations.h"
#include "utils/time_format.h"

namespace quorvi {

QString meetingTimeLine(const fendal::MeetingRecordModel &meeting, const QString &endPattern)
{
    QString line = TimeFormatMixin::stringFrom(TimeFormatMixin::dateFromInt(meeting.createTime.value_or(0)), kMeetingDatePattern);
    if (meeting.endTime)
        line += QStringLiteral(" - ") + TimeFormatMixin::stringFrom(TimeFormatMixin::dateFromInt(*meeting.endTime), endPattern);
    return line;
}

QString meetingTabLabel(const Translations &translations, int index, int count)
{
    const QString meetingText = translations.tr(QStringLiteral("meeting"));
    if (count <= 1)
        return meetingText;
    // Index 0 gives "01" and index 11 gives "12".
    return translations.joinWords({meetingText, QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'))});
}

} // namespace quorvi
