#pragma once

#include "model/message_model.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quorvi {

// The rules the history's tabs share: which messages a tab lists, the plain text of a message
// with its mentions written out, and the local day and month of a time token.
class RecordCommonUtil {
public:
    // The messages of `messages` (order kept) of that kind: image, video and file by their own
    // kind or a reply's content kind; text also by `key`, contained in the plain content in lower
    // case (a missing key counts as empty). Any other kind lists nothing.
    static QList<fendal::MessageModelPtr> searchHistoryMessagesWithType(const QList<fendal::MessageModelPtr> &messages,
                                                                        fendal::MessageType type, const QString &key = {});
    // The message is of `kind`, or a reply whose content is.
    static bool isOfKind(const fendal::MessageModel &message, fendal::MessageType kind);
    // The kind of what the message shows: a reply's content kind, else its own.
    static fendal::MessageType contentKind(const fendal::MessageModel &message);

    // The plain text: the segments of the text between legacy markers, each mention of the
    // matching "index" written as "@name " before its segment, trimmed.
    static QString _getContent(const fendal::MessageModel &message);
    // The mentions of "usersInfos" (a JSON array of JSON texts); any fault gives none.
    static QList<QJsonObject> _parseMentions(const fendal::MessageModel &message);

    // "month/year" without leading zeros (3/2024).
    static QString monthKey(QDate date);
    // Month and year of a key; nothing unless both read as non-zero integers.
    static std::optional<std::pair<int, int>> parseMonthKey(const QString &key);
};

// Local dates of time tokens (100 ns units), with the time zone's offset kept per hour so that
// ten thousand messages cost ten thousand look-ups, not ten thousand conversions.
class LocalDates {
public:
    QDate dateOf(qint64 timeToken);

private:
    QHash<qint64, qint64> m_offsetByHour;
};

} // namespace quorvi
