/*
 * Turns the JSON list of a message's mentions into objects and works out which older-form entry
 * belongs to which gap in the text. MessageMentions::parse drives ArrayReader, which walks the
 * outer array item by item, and gives each text item to Qt's JSON parser; byPlace then groups the
 * entries by the place placeOf reads from them, while parts cuts the text at the markers. The
 * reader has one position that moves only forward, so open comes first, once, and next is not
 * called again after it has returned end or bad.
 */
#include "utils/message_mentions.h"

#include <QJsonDocument>
#include <cmath>
#include <optional>

namespace quorvi {

namespace {

// Reads a JSON array of texts item by item, so that a long list costs only what is read of it.
class ArrayReader {
public:
    // Only a view is kept, so the characters behind it must outlive the reader.
    explicit ArrayReader(QStringView json) : m_json(json) {}

    bool open()
    {
        skipBlanks();
        return take(u'[');
    }

    enum class Next { text, other, end, bad };

    // The next item: a text (in `text`), some other value (skipped), the end of the array (and
    // nothing after it), or a fault.
    Next next(QString &text)
    {
        skipBlanks();
        // A closing bracket is accepted before the first item or right after an item, but not
        // after a comma. For "[1,]" the second call takes the comma, then skipValue finds no token
        // at the bracket and the result is bad.
        if (m_first && take(u']'))
            return finished() ? Next::end : Next::bad;
        if (!m_first) {
            if (take(u']'))
                return finished() ? Next::end : Next::bad;
            if (!take(u','))
                return Next::bad;
            skipBlanks();
        }
        m_first = false;
        if (peek() == u'"')
            return readText(text) ? Next::text : Next::bad;
        return skipValue() ? Next::other : Next::bad;
    }

private:
    // Past the end this gives a null character, which equals none of the characters the callers
    // look for, so take and next need no bounds check of their own.
    QChar peek() const { return m_at < m_json.size() ? m_json[m_at] : QChar(); }
    bool take(char16_t c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    void skipBlanks()
    {
        while (m_at < m_json.size()) {
            const char16_t c = m_json[m_at].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_at;
        }
    }
    // Only blanks may follow the closing bracket: "[] x" is bad as a whole.
    bool finished()
    {
        skipBlanks();
        return m_at == m_json.size();
    }

    static int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // Expects the position on the opening quote and leaves it just behind the closing one. It
    // fails on a missing closing quote, a raw control character or an unknown escape; `text` then
    // holds what was read so far.
    bool readText(QString &text)
    {
        text.clear();
        ++m_at; // the opening quote
        while (m_at < m_json.size()) {
            const QChar c = m_json[m_at++];
            if (c == u'"')
                return true;
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\') {
                text += c;
                continue;
            }
            if (m_at >= m_json.size())
                return false;
            switch (m_json[m_at++].unicode()) {
            case u'"': text += u'"'; break;
            case u'\\': text += u'\\'; break;
            case u'/': text += u'/'; break;
            case u'b': text += u'\b'; break;
            case u'f': text += u'\f'; break;
            case u'n': text += u'\n'; break;
            case u'r': text += u'\r'; break;
            case u't': text += u'\t'; break;
            // Each escape adds one UTF-16 unit, so a character written as a surrogate pair comes
            // together from two escapes in a row. For 0041 the code runs 0, 0, 4, 4 * 16 + 1 = 65,
            // which is "A".
            case u'u': {
                if (m_at + 4 > m_json.size())
                    return false;
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(m_json[m_at++]);
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                }
                text += QChar(char16_t(code));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // A number, a literal, an object or an array, checked only as far as skipping it needs.
    bool skipValue()
    {
        const QChar c = peek();
        if (c == u'{' || c == u'[') {
            // Braces and brackets share one depth counter: {"a":[1]} takes it through 1, 2, 1 and
            // 0, where the value ends.
            int depth = 0;
            while (m_at < m_json.size()) {
                const QChar d = m_json[m_at];
                // Texts inside the value go through readText, so a bracket within quotes does not
                // change the depth. It has already moved past the closing quote, hence the
                // continue without another step.
                if (d == u'"') {
                    QString ignored;
                    if (!readText(ignored))
                        return false;
                    continue;
                }
                ++m_at;
                if (d == u'{' || d == u'[')
                    ++depth;
                else if ((d == u'}' || d == u']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const qsizetype start = m_at;
        while (m_at < m_json.size()) {
            const char16_t u = m_json[m_at].unicode();
            const bool literal = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || u == u'-' || u == u'+'
                                 || u == u'.' || u == u'E';
            if (!literal)
                break;
            ++m_at;
        }
        // The token is empty when the position stands on a character no literal can hold; the
        // number conversion then fails, and next reports the item as bad.
        const QStringView token = m_json.sliced(start, m_at - start);
        if (token == u"true" || token == u"false" || token == u"null")
            return true;
        bool ok = false;
        [[maybe_unused]] const double value = token.toDouble(&ok);
        return ok;
    }

    QStringView m_json;
    qsizetype m_at = 0;
    bool m_first = true;
};

} // namespace

QList<QJsonObject> MessageMentions::parse(QStringView usersInfos, OtherItems other, qsizetype maxEntries)
{
    if (usersInfos.isEmpty())
        return {};
    ArrayReader reader(usersInfos);
    if (!reader.open())
        return {};
    QList<QJsonObject> entries;
    QString item;
    // Only decoded objects count towards the limit, not skipped items: with maxEntries 1, the list
    // ["", "{}"] still gives one entry. Reaching the limit returns what was gathered without
    // looking at the rest, whereas a bad item met earlier discards everything gathered.
    while (entries.size() < maxEntries) {
        switch (reader.next(item)) {
        case ArrayReader::Next::end:
            return entries;
        case ArrayReader::Next::bad:
            return {};
        case ArrayReader::Next::other:
            if (other == OtherItems::noMentions)
                return {};
            continue;
        case ArrayReader::Next::text: {
            if (item.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument entry = QJsonDocument::fromJson(item.toUtf8(), &error);
            // Valid JSON is not enough: an item whose text is an array, such as "[]", also empties
            // the result.
            if (error.error != QJsonParseError::NoError || !entry.isObject())
                return {};
            entries << entry.object();
            break;
        }
        }
    }
    return entries;
}

qsizetype MessageMentions::placeOf(const QJsonObject &entry, Index form)
{
    const QJsonValue index = entry.value(QLatin1String("index"));
    if (index.isString()) {
        const QString text = index.toString();
        // Only the plain decimal form names a place.
        if (text.isEmpty() || text.size() > 18 || (text.size() > 1 && text.front() == u'0'))
            return -1;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return -1;
        }
        // The checks above leave 1 to 18 digits, and the largest such number is below the 64-bit
        // limit, so the conversion cannot overflow.
        return qsizetype(text.toLongLong());
    }
    if (form == Index::textOrNumber && index.isDouble()) {
        const double d = index.toDouble();
        // Whole numbers from 0 up pass: 2.0 names place 2, 1.5 and -1 name none. The upper bound
        // lies below 2^53, where a double still holds every whole number exactly.
        if (d >= 0 && std::floor(d) == d && d < 9.0e15)
            return qsizetype(d);
    }
    return -1;
}

QList<QList<qsizetype>> MessageMentions::byPlace(const QList<QJsonObject> &entries, qsizetype places, Index form)
{
    // A negative count gives an empty list. With 3 places and entries naming "2", "0" and "2", the
    // result is [[1], [], [0, 2]].
    QList<QList<qsizetype>> placed(std::max<qsizetype>(0, places));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qsizetype place = placeOf(entries.at(i), form);
        // This range check also drops the -1 of entries without a usable index and keeps the
        // access to `placed` in bounds.
        if (place >= 0 && place < places)
            placed[place] << i;
    }
    return placed;
}

// The parts are views into `text`, which must stay alive while they are used. A limit leaves the
// remaining text out rather than joining it to the last part, and a limit of 0 gives no parts.
QList<QStringView> MessageMentions::parts(QStringView text, qsizetype maxParts)
{
    QList<QStringView> parts;
    qsizetype from = 0;
    while (maxParts < 0 || parts.size() < maxParts) {
        const qsizetype at = text.indexOf(kMarker, from);
        if (at < 0) {
            // The tail is added even when it is empty, so n markers give n + 1 parts: "a~`b~`"
            // becomes "a", "b" and "", and an empty text becomes one empty part.
            parts << text.sliced(from);
            break;
        }
        parts << text.sliced(from, at - from);
        from = at + kMarker.size();
    }
    return parts;
}

} // namespace quorvi
