#pragma once

#include <QList>
#include <QString>

namespace testkit {

// What a hostile member of a chat puts into a message to hold the other side's window: texts as
// long as a message can carry, with and without blanks, and mention lists of both forms that
// look at every part of the text once per entry when read carelessly. Tests and benchmarks feed
// them through the fake servers; the same payloads everywhere.
struct HostileText {
    QString text;
    QString usersInfos; // the mention list; empty: none
};

// `length` characters of ordinary words ("lorem ipsum" style, blanks between them) or of one
// unbroken run of letters and digits.
HostileText longText(qsizetype length, bool withBlanks);

// Mentions of the older form: "a~`" 25,000 times and entries with "index" and "name" up to a
// payload of 100 KiB (about 1,400 of them), their places spread over the text, some beyond it.
HostileText legacyMentionPayload();

// `count` mentions of the current form: "@u0 @u1 …" with an entry {"start", "end", "userId",
// "name"} for each.
HostileText currentMentionPayload(int count);

} // namespace testkit
