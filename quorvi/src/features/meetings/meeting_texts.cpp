#include "features/meetings/meeting_texts.h"

#include "utils/time_format.h"

namespace quorvi {

QString meetingTimeLine(const fendal::MeetingRecordModel &meeting, const QString &endPattern)
{
    QString line = TimeFormatMixin::stringFrom(TimeFormatMixin::dateFromInt(meeting.createTime.value_or(0)), kMeetingDatePattern);
    if (meeting.endTime)
        line += QStringLiteral(" - ") + TimeFormatMixin::stringFrom(TimeFormatMixin::dateFromInt(*meeting.endTime), endPattern);
    return line;
}

QString meetingTabLabel(const QString &meetingText, int index, int count)
{
    if (count <= 1)
        return meetingText;
    return meetingText + QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QString joinedHeading(const QString &first, const QString &second)
{
    if (first.isEmpty() || second.isEmpty())
        return first + second;
    const auto spaced = [](QChar c) {
        const QChar::Script script = c.script();
        return c.isLetterOrNumber() && script != QChar::Script_Han && script != QChar::Script_Hiragana
               && script != QChar::Script_Katakana;
    };
    return spaced(first.back()) && spaced(second.front()) ? first + QLatin1Char(' ') + second : first + second;
}

} // namespace quorvi
