/*
 * Generates oversized or awkward message texts, two of them with matching mention data as JSON. In
 * both mention payloads each entry is itself serialized to a string before it goes into the array,
 * so a reader has to parse twice. The output depends only on the arguments, so every run gets the
 * same input.
 */
#include "testkit/world/hostile_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testkit {

namespace {

QString compactJson(const QJsonValue &value)
{
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

HostileText longText(qsizetype length, bool withBlanks)
{
    static const QStringList words{QStringLiteral("lorem"), QStringLiteral("ipsum"), QStringLiteral("dolor"),
                                   QStringLiteral("sit"),   QStringLiteral("amet"),  QStringLiteral("consectetur"),
                                   QStringLiteral("adipiscing"), QStringLiteral("elit")};
    QString text;
    // The last piece can overshoot by up to 11 characters, which the extra room absorbs until the
    // text is cut.
    text.reserve(length + 16);
    for (int i = 0; text.size() < length; ++i) {
        if (withBlanks) {
            text += words.at(i % words.size());
            text += QLatin1Char(' ');
        } else {
            // Each piece has five characters, "A7x00" to "A7x96", and no blank to break a line at.
            text += QStringLiteral("A7x%1").arg(i % 97, 2, 10, QLatin1Char('0'));
        }
    }
    text.truncate(length);
    return {text, {}};
}

HostileText legacyMentionPayload()
{
    constexpr int kMarks = 25000;
    constexpr qsizetype kPayloadBytes = 100 * 1024;
    QString text;
    for (int i = 0; i < kMarks; ++i)
        text += QStringLiteral("a~`");
    QJsonArray entries;
    // 25000 marks of three bytes make 75000, plus two for the array's brackets; entries fill the
    // rest up to 102400.
    qsizetype bytes = text.toUtf8().size() + 2;
    for (int n = 0; bytes < kPayloadBytes; ++n) {
        // The multiplier scatters the indexes out of order: 0, 7919, 15838, 23757, then 6636. The
        // modulus of 25040 also permits values beyond the last mark.
        const QJsonObject entry{{QStringLiteral("index"), QString::number((n * 7919) % (kMarks + 40))},
                                {QStringLiteral("name"), QStringLiteral("u%1").arg(n)}};
        const QString item = compactJson(entry);
        entries.append(item);
        // Measured inside an array of its own to count the escaped quotes: minus two brackets,
        // plus one comma.
        bytes += QJsonDocument(QJsonArray{item}).toJson(QJsonDocument::Compact).size() - 1;
    }
    return {text, compactJson(entries)};
}

HostileText currentMentionPayload(int count)
{
    QString text;
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("u%1").arg(i);
        // Taken before the name is added, so it points at the "@". The end is exclusive and leaves
        // out the blank: "@u0 " gives 0 and 3, the next mention 4 and 7.
        const qsizetype start = text.size();
        text += QLatin1Char('@') + name + QLatin1Char(' ');
        entries.append(compactJson(QJsonObject{{QStringLiteral("start"), start},
                                           {QStringLiteral("end"), start + name.size() + 1},
                                           {QStringLiteral("userId"), QString::number(i)},
                                           {QStringLiteral("name"), name}}));
    }
    return {text, compactJson(entries)};
}

} // namespace testkit
