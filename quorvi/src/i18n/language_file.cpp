/*
 * Turns language file bytes into a key-to-text table, or into nothing plus a short reason. Reading
 * from disk checks the kind and size of the file first, then passes the bytes to the parser, which
 * the built-in tables use directly. Each refusal leaves through one helper, so a caller gets
 * either a whole table or none.
 */
#include "i18n/language_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace quorvi {

namespace {

std::nullopt_t refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

std::optional<TranslationTable> parseLanguageTable(const QByteArray &bytes, QString *why)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(bytes);
    if (utf8.hasError())
        return refuse(why, QStringLiteral("not UTF-8"));
    // Qt's parser stops at its own nesting limit, so a deeply nested file fails here too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(why, QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    TranslationTable table;
    table.reserve(object.size());
    // One value that is not a text refuses the whole table: {"a":"x","b":1} gives nothing, not a
    // table with "a" alone. An empty object passes and gives an empty table.
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!member.value().isString())
            return refuse(why, QStringLiteral("the value of key \"%1\" is not a text").arg(member.key()));
        table.insert(member.key(), member.value().toString());
    }
    return table;
}

std::optional<TranslationTable> readLanguageFile(const QString &path, QString *why)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return refuse(why, QStringLiteral("not a file"));
    if (info.size() > kMaxLanguageFileBytes)
        return refuse(why, QStringLiteral("too large"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(why, QStringLiteral("unreadable"));
    // The size may have grown since it was checked.
    const QByteArray bytes = file.read(kMaxLanguageFileBytes + 1);
    // The read asks for one byte over the limit, so exactly 16777216 bytes pass and a longer file
    // shows itself.
    if (bytes.size() > kMaxLanguageFileBytes)
        return refuse(why, QStringLiteral("too large"));
    return parseLanguageTable(bytes, why);
}

} // namespace quorvi
