#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

namespace quorvi {

// A message's mention list ("usersInfos"): a JSON array whose items are JSON texts of objects,
// {"start", "end", "userId", "name"} in the current form, {"index", "name"} in the older one,
// whose text holds "~`" where the mentions stood. The one reader of such lists: the preview, the
// chat's text cell and the history all resolve mentions through it, in one pass over the text and
// one over the list. The list comes from the sender, so it may be as long as a message can be:
// nothing here looks at every entry once for each part of the text.
class MessageMentions {
public:
    // The older form's marker that cuts a text into parts.
    static inline const QString kMarker = QStringLiteral("~`");
    // Entries read at most: a list can hold hundreds of thousands, and every showing of its
    // message reads it again. What lies beyond is not read (and not checked).
    static constexpr qsizetype kMaxEntries = 4096;

    // What an item of the array that is no text means.
    enum class OtherItems { skipped, noMentions };
    // How an older-form entry's "index" may name its place: only as a text (the preview), or as
    // a text or a whole number (the text cell and the history). A text names a place only in its
    // plain decimal form ("1", never "01" or "+1").
    enum class Index { textOnly, textOrNumber };

    // The entries, each decoded from its text: none when the list is not a JSON array or one of
    // the items read is not the text of a JSON object. Empty texts are skipped.
    static QList<QJsonObject> parse(QStringView usersInfos, OtherItems other = OtherItems::skipped,
                                    qsizetype maxEntries = kMaxEntries);

    // The place an older-form entry names, or -1.
    static qsizetype placeOf(const QJsonObject &entry, Index form);
    // For each place 0 .. places-1, the positions in `entries` of the entries that name it, in
    // list order; entries naming another place are left out.
    static QList<QList<qsizetype>> byPlace(const QList<QJsonObject> &entries, qsizetype places, Index form);

    // The parts of `text` between markers, for the first `maxParts` of them (all when negative).
    static QList<QStringView> parts(QStringView text, qsizetype maxParts = -1);
};

} // namespace quorvi
