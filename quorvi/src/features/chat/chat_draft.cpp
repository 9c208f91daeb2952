/*
 * Turns a draft into compact JSON and back. Encoding writes the mention ranges as given, while
 * decoding filters them until they lie within the text, are ordered by start and do not overlap.
 */
#include "features/chat/chat_draft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quorvi {

QString ChatDraft::encode() const
{
    if (text.isEmpty())
        return QString();
    QJsonObject object{{QStringLiteral("text"), text}};
    if (!atFriends.isEmpty()) {
        QJsonArray ranges;
        for (const AtFriendRange &range : atFriends)
            ranges.append(range.toJson());
        object.insert(QStringLiteral("atFriends"), ranges);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<ChatDraft> ChatDraft::decode(const QString &draft)
{
    if (draft.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(draft.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isString())
        return std::nullopt;

    ChatDraft result{text.toString(), {}};
    const QJsonValue ranges = object.value(QStringLiteral("atFriends"));
    if (!ranges.isArray())
        return result;
    QList<AtFriendRange> valid;
    for (const QJsonValue &item : ranges.toArray()) {
        if (!item.isObject())
            continue;
        const std::optional<AtFriendRange> range = AtFriendRange::fromJson(item.toObject());
        // The end is exclusive and both bounds count UTF-16 units: in a text of size 5, the range
        // 2 to 5 passes and 2 to 6 does not.
        if (range && range->start >= 0 && range->start < range->end && range->end <= result.text.size())
            valid << *range;
    }
    // The sort is stable, so of two ranges with the same start the one stored first is kept. With
    // 0-5, 3-8 and 5-9 the loop keeps 0-5, skips 3-8 because 3 < 5, and keeps 5-9, which may start
    // where the last one ended.
    std::stable_sort(valid.begin(), valid.end(), [](const AtFriendRange &a, const AtFriendRange &b) { return a.start < b.start; });
    int covered = 0; // the end of the last range kept: one starting before it overlaps
    for (const AtFriendRange &range : valid) {
        if (range.start < covered)
            continue;
        covered = range.end;
        result.atFriends << range;
    }
    return result;
}

} // namespace quorvi
