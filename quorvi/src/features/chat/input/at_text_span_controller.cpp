/*
 * Holds the chat input's text and selection together with the offsets of the mentions in it. An
 * edit enters through setValue, which tells the listeners before it stores the text; buildTextSpan
 * then compares the text with lastText to spot a typed at sign or a deletion. The follow-up steps
 * may set the value again, so they wait until the frame is over. insertAtFriends and
 * setupByEditMessage set text and ranges together with the listeners suspended. mentionUsersInfos
 * turns the ranges into JSON, which setupByEditMessage reads back.
 */
#include "features/chat/input/at_text_span_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvi {

namespace {

// The name as the mention writes it: one line (a name with line breaks would split the mention).
QString mentionName(const QString &nickName)
{
    // Each break becomes one space, so the length stays the same. insertAtFriends stores this form
    // as the mention's nickName, which lets mentionUsersInfos compare it with the text.
    QString name = nickName;
    for (QChar &c : name) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return name;
}

// An integral JSON number within int, or a decimal text; else null.
std::optional<int> intOrTextOf(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().toInt(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

// An integral JSON number or a decimal text, else null; mentionUsersInfos writes the id as text.
// The double serves only for the integral check, since it cannot hold every integer above 2^53.
std::optional<qint64> int64Of(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d))
        return std::nullopt;
    return value.toInteger();
}

} // namespace

AtTextSpanController::AtTextSpanController(QObject *parent) : QObject(parent)
{
    m_value = TextEditingValue::collapsed(QString(), 0);
}

AtTextSpanController::~AtTextSpanController() = default;

// Listeners run before the equality test, so a change of the caret alone also reaches them, with
// the same text twice. valueChanged is emitted only when some part of the value differs.
void AtTextSpanController::setValue(TextEditingValue value)
{
    if (!suspendListeners) {
        // A listener may remove itself: walk a copy.
        const auto listeners = m_listeners;
        const QString current = m_value.text;
        for (const auto &[id, listener] : listeners)
            listener(current, value.text);
    }
    if (value == m_value)
        return;
    m_value = std::move(value);
    Q_EMIT valueChanged();
}

void AtTextSpanController::setText(const QString &text)
{
    setValue(TextEditingValue{text, -1, -1, -1, -1});
}

int AtTextSpanController::addTextChangeListener(TextChangeListener listener)
{
    const int id = m_nextListener++;
    m_listeners.append({id, std::move(listener)});
    return id;
}

void AtTextSpanController::removeTextChangeListener(int id)
{
    m_listeners.removeIf([id](const auto &entry) { return entry.first == id; });
}

// A scheduler may hold the work longer than this controller lives, hence the QPointer check. The
// own queue is destroyed with the controller and needs none.
void AtTextSpanController::afterFrame(std::function<void()> work)
{
    if (m_scheduler) {
        const QPointer<AtTextSpanController> self(this);
        m_scheduler([self, work = std::move(work)] {
            if (self)
                work();
        });
    } else {
        m_postFrame.append(std::move(work));
    }
}

void AtTextSpanController::runPostFrame()
{
    // Work may queue more work (a deletion sets the text, whose build schedules again).
    while (!m_postFrame.isEmpty()) {
        // The batch is moved out first, so that work queued meanwhile goes into a fresh list and
        // not into the one being walked.
        const QList<std::function<void()>> work = std::exchange(m_postFrame, {});
        for (const auto &w : work)
            w();
    }
}

void AtTextSpanController::sortRanges()
{
    std::stable_sort(atFriends.begin(), atFriends.end(),
                     [](const AtFriendRange &a, const AtFriendRange &b) { return a.start < b.start; });
}

int AtTextSpanController::lastFreeAtBefore(int to) const
{
    const QString &text = m_value.text;
    to = std::min<int>(to, int(text.size()));
    for (int i = to - 1; i >= std::max(0, to - kAtLookBack); --i) {
        if (!isAt(text.at(i)))
            continue;
        // The test covers the whole mention, so an at sign inside a nickname is passed over as
        // well.
        const bool inMention = std::any_of(atFriends.cbegin(), atFriends.cend(),
                                           [i](const AtFriendRange &r) { return r.start <= i && i < r.end; });
        if (!inMention)
            return i;
    }
    return -1;
}

void AtTextSpanController::updateAtRangesForTextChange(const QString &oldText, const QString &newText)
{
    // An emptied text drops the mentions and reports the removal, even when there were none.
    if (newText.isEmpty()) {
        atFriends.clear();
        if (onAtRemoved)
            onAtRemoved();
        return;
    }
    if (oldText == newText || atFriends.isEmpty() || oldText.isEmpty())
        return;

    const int oldLength = int(oldText.size());
    const int newLength = int(newText.size());
    const int shorter = std::min(oldLength, newLength);
    // The edit is the part between the common prefix and the common suffix. The suffix scan stops
    // at the prefix, so that repeated characters are not counted twice.
    int i = 0;
    while (i < shorter && oldText.at(i) == newText.at(i))
        ++i;
    int b = oldLength - 1;
    int j = newLength - 1;
    while (b >= i && j >= i && oldText.at(b) == newText.at(j)) {
        --b;
        --j;
    }
    // A typed at sign just before a mention matches the mention's own one, so the prefix reaches
    // one character too far. For "x@Bob" becoming "x@@Bob", i goes from 2 back to 1, removed is 1,
    // inserted is 2, and the mention at 1 moves to 2.
    if (oldLength != newLength && i > 0)
        --i;
    const int removed = std::clamp(b - i + 1, 0, oldLength);
    const int inserted = std::clamp(j - i + 1, 0, newLength);
    const int delta = inserted - removed;

    for (AtFriendRange &range : atFriends) {
        // A mention that begins before the edit keeps its offsets, even if the edit lies inside
        // it; mentionUsersInfos leaves it out if its text no longer matches.
        if (range.start >= i) {
            range.start += delta;
            range.end += delta;
        }
    }
    atFriends.removeIf([newLength](const AtFriendRange &r) { return r.start < 0 || r.start >= newLength || r.end > newLength; });
}

QList<TextSpanRun> AtTextSpanController::buildTextSpan(bool withComposing)
{
    const QString &text = m_value.text;
    const int length = int(text.size());
    const int caret = m_value.selectionBase;

    // Only growth by exactly one character, with an at sign right before the caret, counts as
    // typed. Text set by insertAtFriends or setupByEditMessage is kept out by justInserted, which
    // a build clears at its end.
    if (!justInserted && length == lastText.size() + 1 && caret > 0 && caret <= length && isAt(text.at(caret - 1))) {
        atIndex = caret - 1;
        afterFrame([this] {
            if (onAtTyped)
                onAtTyped();
        });
    }
    if (atIndex) {
        // For "hi @bo" with the caret at 6, atIndex is 3 and the keyword is "bo". A caret before
        // the sign gives an empty keyword, and the search stays open.
        const int from = *atIndex + 1;
        const QString keyword = caret > from ? text.mid(from, caret - from) : QString();
        afterFrame([this, keyword] {
            if (onSearch)
                onSearch(keyword);
        });
    }
    if (length < lastText.size()) {
        // After a backspace the caret stands where the removed character was in lastText. Going
        // from "hi @" to "hi " leaves it at 3, where lastText has the at sign, so the search ends.
        if (caret >= 0 && caret < lastText.size() && isAt(lastText.at(caret))) {
            if (onAtRemoved)
                onAtRemoved();
            atIndex.reset();
        }
        afterFrame([this, caret] { _handleDeletion(caret); });
    } else if (length == lastText.size()) {
        afterFrame([this, caret] { _adjustCursor(caret); });
    }

    QList<TextSpanRun> runs;
    const bool composing = withComposing && m_value.isComposing() && m_value.composingStart <= m_value.composingEnd &&
                           m_value.composingEnd <= length;
    // While an input method composes, its run is the only one marked and the mentions are drawn as
    // plain text. Otherwise 9 characters with a mention at 3 to 7 give plain 0-3, mention 3-7 and
    // plain 7-9.
    if (!composing && !atFriends.isEmpty()) {
        int at = 0;
        for (const AtFriendRange &range : atFriends) {
            // A range that no longer fits the text is drawn as plain text.
            if (range.start < at || range.end > length || range.start >= range.end)
                continue;
            if (range.start > at)
                runs.append({at, range.start, TextSpanRun::Kind::plain});
            runs.append({range.start, range.end, TextSpanRun::Kind::mention});
            at = range.end;
        }
        if (at < length)
            runs.append({at, length, TextSpanRun::Kind::plain});
    } else if (!composing) {
        if (length > 0)
            runs.append({0, length, TextSpanRun::Kind::plain});
    } else {
        if (m_value.composingStart > 0)
            runs.append({0, m_value.composingStart, TextSpanRun::Kind::plain});
        runs.append({m_value.composingStart, m_value.composingEnd, TextSpanRun::Kind::composing});
        if (m_value.composingEnd < length)
            runs.append({m_value.composingEnd, length, TextSpanRun::Kind::plain});
    }

    // The next build compares against these, so they are stored only after the tests above have
    // used the old ones.
    lastText = text;
    lastCursor = caret;
    justInserted = false;
    return runs;
}

void AtTextSpanController::_adjustCursor(int offset)
{
    const int length = int(m_value.text.size());
    // A selection of the whole text is left alone. The flag stops a second entry when setValue
    // below leads back here.
    if ((m_value.selectionBase == 0 && m_value.selectionExtent == length) || adjustingCursor)
        return;
    adjustingCursor = true;
    for (const AtFriendRange &range : std::as_const(atFriends)) {
        if (range.start < offset && offset < range.end) {
            // The caret goes to the edge farther from it, so that a single step into the mention
            // crosses it. For a mention at 3 to 7, a caret at 4 or 5 goes to 7 and one at 6 goes
            // to 3.
            const int caret = std::min(offset - range.start <= range.end - offset ? range.end : range.start, length);
            setValue(TextEditingValue::collapsed(m_value.text, caret));
            break;
        }
    }
    adjustingCursor = false;
}

void AtTextSpanController::_handleDeletion(int offset)
{
    // contains also accepts the offset just after the name, so deleting the space behind a mention
    // removes the mention as well.
    const auto found = std::find_if(atFriends.cbegin(), atFriends.cend(), [offset](const AtFriendRange &r) { return r.contains(offset); });
    if (found == atFriends.cend())
        return;
    const AtFriendRange range = *found;
    atFriends.erase(found);
    sortRanges();

    const QString &text = m_value.text;
    const int length = int(text.size());
    const int start = std::clamp(range.start, 0, length);
    // The end still counts the character that is already gone. Deleting the last letter of the
    // name in "@Bob x" leaves "@Bo x"; the range 0 to 4 then takes the space too, and "x" remains.
    int end = std::clamp(range.end, start, length);
    if (end < length && text.at(end) == QLatin1Char(' '))
        ++end;
    const QString cut = text.left(start) + text.mid(end);
    setValue(TextEditingValue::collapsed(cut, start));
    if (onAtRemoved)
        onAtRemoved();
}

void AtTextSpanController::insertAtFriends(const QList<fendal::UserModel> &members, bool isDirectInsert)
{
    QList<fendal::UserModel> kept;
    // A member already mentioned or listed twice is skipped, by userId alone. If none is left the
    // call changes nothing, and a typed at sign stays.
    for (const fendal::UserModel &member : members) {
        const bool mentioned = std::any_of(atFriends.cbegin(), atFriends.cend(),
                                           [&](const AtFriendRange &r) { return r.friendUser.userId == member.userId; });
        const bool twice = std::any_of(kept.cbegin(), kept.cend(), [&](const fendal::UserModel &k) { return k.userId == member.userId; });
        if (!mentioned && !twice) {
            kept << member;
            kept.last().nickName = mentionName(member.nickName);
        }
    }
    if (kept.isEmpty())
        return;

    justInserted = true;
    // The ranges are moved here by hand, so a listener that calls updateAtRangesForTextChange
    // would move them a second time.
    suspendListeners = true;
    const QString text = m_value.text;
    const int length = int(text.size());
    const int b = m_value.hasValidSelection() ? std::clamp(m_value.selectionBase, 0, length) : length;

    int c = b;
    bool found = false;
    if (!isDirectInsert) {
        // The remembered sign is used only if one still stands between atIndex and the caret.
        // Otherwise the nearest free one is looked up, and without that c stays at the caret, as
        // for a direct insert.
        if (atIndex) {
            const int c0 = std::clamp(*atIndex, 0, length);
            if (c0 < b) {
                for (int k = c0; k < b; ++k) {
                    if (isAt(text.at(k))) {
                        c = k;
                        found = true;
                        break;
                    }
                }
            }
        }
        if (!found) {
            const int last = lastFreeAtBefore(b);
            if (last >= 0)
                c = last;
        }
    }

    QStringList names;
    for (const fendal::UserModel &member : std::as_const(kept))
        names << QLatin1Char('@') + member.nickName;
    const QString inserted = names.join(QLatin1Char(' ')) + QLatin1Char(' ');
    // For "hi @bo" with the caret at 6 and Bob picked, c is 3, b is 6, and shift is 5 - 3 = 2. The
    // text becomes "hi @Bob " with the mention at 3 to 7 and the caret at 8.
    const int shift = int(inserted.size()) - (b - c);

    // The replaced run [c, b) holds no mention any more.
    atFriends.removeIf([c, b](const AtFriendRange &r) { return r.start < b && r.end > c; });
    for (AtFriendRange &range : atFriends) {
        if (range.start >= c) {
            range.start += shift;
            range.end += shift;
        }
    }
    int at = c;
    for (const fendal::UserModel &member : std::as_const(kept)) {
        const int end = at + 1 + int(member.nickName.size());
        atFriends.append(AtFriendRange{member, at, end});
        at = end + 1;
    }
    sortRanges();

    // The search ends with the insertion: the field's builds of the new text search no more.
    atIndex.reset();
    const QString newText = text.left(c) + inserted + text.mid(b);
    // setText leaves no selection, so the second call is needed to put the caret behind the
    // inserted names.
    setText(newText);
    setValue(TextEditingValue::collapsed(newText, c + int(inserted.size())));
    suspendListeners = false;
}

void AtTextSpanController::setupByEditMessage(const fendal::MessageModel &message)
{
    // The ranges of the message stand for its own text, never for what the input held before.
    atFriends.clear();
    const QString text = message.text.value_or(QString());
    QList<AtFriendRange> ranges;
    const QString infos = message.usersInfos.value_or(QString());
    if (!infos.isEmpty()) {
        const QJsonDocument document = QJsonDocument::fromJson(infos.toUtf8());
        if (document.isArray()) {
            // Each item is itself a JSON text inside the array. Items that are no text or are
            // empty are skipped, while a malformed one ends the loop and keeps the ranges read
            // before it.
            for (const QJsonValue &item : document.array()) {
                if (!item.isString() || item.toString().isEmpty())
                    continue;
                const QJsonDocument entry = QJsonDocument::fromJson(item.toString().toUtf8());
                if (!entry.isObject())
                    break; // a decoding error ends the parsing
                const QJsonObject map = entry.object();
                const std::optional<int> start = intOrTextOf(map.value(QStringLiteral("start")));
                const std::optional<int> end = intOrTextOf(map.value(QStringLiteral("end")));
                const std::optional<qint64> userId = int64Of(map.value(QStringLiteral("userId")));
                if (!start || !end || !userId)
                    break;
                fendal::UserModel user;
                user.userId = *userId;
                user.nickName = map.value(QStringLiteral("name")).toString();
                user.avatar = QString();
                user.sex = 0;
                ranges << AtFriendRange{user, *start, *end};
            }
        }
    }
    atFriends = validRanges(std::move(ranges), text);
    atIndex.reset();
    suspendListeners = true;
    justInserted = true;
    setText(text);
    suspendListeners = false;
}

std::optional<QString> AtTextSpanController::mentionUsersInfos(const QString &sentText) const
{
    QJsonArray items;
    for (const AtFriendRange &range : atFriends) {
        // The offsets are applied to sentText as they stand, so it must begin exactly as the
        // input's text does.
        if (range.start < 0 || range.end > sentText.size() || range.start >= range.end)
            continue;
        if (QStringView(sentText).mid(range.start, range.end - range.start) != QString(QLatin1Char('@') + range.friendUser.nickName))
            continue; // edited since it was inserted: no longer a mention
        const QJsonObject item{{QStringLiteral("start"), range.start},
                               {QStringLiteral("end"), range.end},
                               {QStringLiteral("userId"), QString::number(range.friendUser.userId)},
                               {QStringLiteral("name"), range.friendUser.nickName}};
        items.append(QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact)));
    }
    if (items.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
}

QList<AtFriendRange> AtTextSpanController::validRanges(QList<AtFriendRange> ranges, const QString &text)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const AtFriendRange &a, const AtFriendRange &b) { return a.start < b.start; });
    QList<AtFriendRange> valid;
    int covered = 0;
    // Of overlapping ranges the one that starts first wins. With 0 to 4, 3 to 8 and 8 to 12 the
    // second is dropped and the third kept, as ranges may touch.
    for (const AtFriendRange &range : std::as_const(ranges)) {
        if (range.start < 0 || range.start >= range.end || range.end > text.size() || range.start < covered)
            continue;
        covered = range.end;
        valid << range;
    }
    return valid;
}

} // namespace quorvi
