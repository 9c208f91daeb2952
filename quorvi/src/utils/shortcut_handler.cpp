/*
 * Turns key events and shortcut texts into sets of logical keys, then compares, checks and labels
 * them. The sets follow the Mac's layout: fromKeyEvent turns a pressed Ctrl into a meta key and
 * Super into a control key, and displayText reverses this for the names shown to the user. Events
 * can give left or right modifiers while parseShortcutString gives only generic ones, so
 * areShortcutSetsEqual compares normalized copies. Labels come out in the order in which the keys
 * were added.
 */
#include "utils/shortcut_handler.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace quorvi {

namespace {
// Ids of the modifiers: generic ones and their left and right variants.
constexpr quint64 kControl = 0x1f000000100, kControlLeft = 0x00200000100, kControlRight = 0x00200000101;
constexpr quint64 kShift = 0x1f000000102, kShiftLeft = 0x00200000102, kShiftRight = 0x00200000103;
constexpr quint64 kAlt = 0x1f000000104, kAltLeft = 0x00200000104, kAltRight = 0x00200000105;
constexpr quint64 kMeta = 0x1f000000106, kMetaLeft = 0x00200000106, kMetaRight = 0x00200000107;
// Other keys: the Qt key code in a plane of its own.
constexpr quint64 kQtKeyPlane = 0x00100000000;

// Keeps a set free of repeats. areShortcutSetsEqual depends on this: equal sizes and containment
// in one direction prove equality only when the keys are distinct.
void addOnce(KeySet &keys, const LogicalKey &key)
{
    if (!keys.contains(key))
        keys.append(key);
}

bool isOneOf(const LogicalKey &key, std::initializer_list<quint64> ids)
{
    return std::find(ids.begin(), ids.end(), key.keyId) != ids.end();
}
} // namespace

// The generic key and its two sided variants differ in id and label, so a comparison that should
// ignore the side needs normalizeKeys first.
LogicalKey LogicalKey::control() { return {kControl, QStringLiteral("Control")}; }
LogicalKey LogicalKey::controlLeft() { return {kControlLeft, QStringLiteral("Control Left")}; }
LogicalKey LogicalKey::controlRight() { return {kControlRight, QStringLiteral("Control Right")}; }
LogicalKey LogicalKey::alt() { return {kAlt, QStringLiteral("Alt")}; }
LogicalKey LogicalKey::altLeft() { return {kAltLeft, QStringLiteral("Alt Left")}; }
LogicalKey LogicalKey::altRight() { return {kAltRight, QStringLiteral("Alt Right")}; }
LogicalKey LogicalKey::shift() { return {kShift, QStringLiteral("Shift")}; }
LogicalKey LogicalKey::shiftLeft() { return {kShiftLeft, QStringLiteral("Shift Left")}; }
LogicalKey LogicalKey::shiftRight() { return {kShiftRight, QStringLiteral("Shift Right")}; }
LogicalKey LogicalKey::meta() { return {kMeta, QStringLiteral("Meta")}; }
LogicalKey LogicalKey::metaLeft() { return {kMetaLeft, QStringLiteral("Meta Left")}; }
LogicalKey LogicalKey::metaRight() { return {kMetaRight, QStringLiteral("Meta Right")}; }

// The id comes from the lower-case form and the label from the upper-case one, so "c" and "C" both
// give id 99 with the label "C".
LogicalKey LogicalKey::character(QChar c)
{
    return {static_cast<quint64>(c.toLower().unicode()), QString(c.toUpper())};
}

LogicalKey LogicalKey::fromKeyEvent(const QKeyEvent &event)
{
    // X11 key symbols tell the left and right modifier apart.
    const quint32 sym = event.nativeVirtualKey();
    // A symbol that matches neither side gives the generic key, so the modifier is still
    // recognized when its side is unknown.
    const auto sided = [sym](quint32 left, quint32 right, LogicalKey l, LogicalKey r, LogicalKey generic) {
        return sym == left ? l : sym == right ? r : generic;
    };
    const int key = event.key();
    // The one place where this platform's keys meet the Mac's: Ctrl is the Command key (the
    // shortcuts' "Cmd"), side kept, and the Super key stands where the Mac's Control is.
    switch (key) {
    case Qt::Key_Control: return sided(0xffe3, 0xffe4, metaLeft(), metaRight(), meta());
    case Qt::Key_Shift: return sided(0xffe1, 0xffe2, shiftLeft(), shiftRight(), shift());
    case Qt::Key_Alt: return sided(0xffe9, 0xffea, altLeft(), altRight(), alt());
    case Qt::Key_Meta: return sided(0xffeb, 0xffec, controlLeft(), controlRight(), control());
    // Here Qt's own key code already tells the side, so the native symbol is not needed.
    case Qt::Key_Super_L: return controlLeft();
    case Qt::Key_Super_R: return controlRight();
    default: break;
    }
    // Letters and digits go through character so that they equal the keys parseShortcutString
    // makes: Qt::Key_C is 67, the code of "C", and becomes id 99.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return character(QChar(key));
    // The plane bit lies above the 32 bits of the Qt code and keeps these ids apart from those of
    // characters: the space key, 0x20, becomes 0x100000020.
    return {kQtKeyPlane | static_cast<quint32>(key), QKeySequence(key).toString(QKeySequence::NativeText)};
}

const KeySet &ShortcutHandler::modifierKeys()
{
    static const KeySet keys{LogicalKey::control(), LogicalKey::controlLeft(), LogicalKey::controlRight(),
                             LogicalKey::alt(),     LogicalKey::altLeft(),     LogicalKey::altRight(),
                             LogicalKey::shift(),   LogicalKey::shiftLeft(),   LogicalKey::shiftRight(),
                             LogicalKey::meta(),    LogicalKey::metaLeft(),    LogicalKey::metaRight()};
    return keys;
}

// Each of the eight letters is listed with the generic, left and right meta key, 24 sets in all,
// because hasSystemConflict compares keys without normalizing them. The list is built once, on the
// first call.
const QList<KeySet> &ShortcutHandler::macSystemShortcuts()
{
    static const QList<KeySet> sets = [] {
        QList<KeySet> all;
        for (const LogicalKey &meta : {LogicalKey::meta(), LogicalKey::metaLeft(), LogicalKey::metaRight()}) {
            for (const char c : {'C', 'V', 'X', 'Z', 'A', 'Q', 'M', 'H'})
                all.append({meta, LogicalKey::character(QLatin1Char(c))});
        }
        return all;
    }();
    return sets;
}

KeySet ShortcutHandler::parseShortcutString(const QString &text)
{
    KeySet keys;
    // Pieces are not trimmed, so the text must have no blanks around the plus signs: "Ctrl + C"
    // gives an empty set, while "ctrl+shift+c" gives Control, Shift and C.
    for (const QString &piece : text.split(QLatin1Char('+'))) {
        const QString lower = piece.toLower();
        if (lower == QLatin1String("ctrl")) {
            addOnce(keys, LogicalKey::control());
        } else if (lower == QLatin1String("alt")) {
            addOnce(keys, LogicalKey::alt());
        } else if (lower == QLatin1String("shift")) {
            addOnce(keys, LogicalKey::shift());
        } else if (lower == QLatin1String("cmd") || lower == QLatin1String("meta") || lower == QLatin1String("win")) {
            addOnce(keys, LogicalKey::meta());
        } else {
            const QString upper = piece.toUpper();
            // Longer names are skipped without an error, so "Ctrl+F5" gives Control alone.
            if (upper.size() != 1)
                continue;
            const QChar c = upper.front();
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                addOnce(keys, LogicalKey::character(c));
        }
    }
    return keys;
}

// The modifier names are ones parseShortcutString reads, so meta and C become "Cmd+C" and can be
// read back. The side is lost on the way: a left meta key returns as the generic one.
QString ShortcutHandler::shortcutText(const KeySet &keys)
{
    QStringList labels;
    for (const LogicalKey &key : keys) {
        if (isOneOf(key, {kControl, kControlLeft, kControlRight}))
            labels << QStringLiteral("Ctrl");
        else if (isOneOf(key, {kAlt, kAltLeft, kAltRight}))
            labels << QStringLiteral("Alt");
        else if (isOneOf(key, {kShift, kShiftLeft, kShiftRight}))
            labels << QStringLiteral("Shift");
        else if (isOneOf(key, {kMeta, kMetaLeft, kMetaRight}))
            labels << QStringLiteral("Cmd");
        else
            labels << key.keyLabel;
    }
    return labels.join(QLatin1Char('+'));
}

// For showing only: meta reads "Ctrl" here, and parseShortcutString would turn that name into the
// control key instead of meta.
QString ShortcutHandler::displayText(const KeySet &keys)
{
    QStringList labels;
    for (const LogicalKey &key : keys) {
        if (isOneOf(key, {kMeta, kMetaLeft, kMetaRight}))
            labels << QStringLiteral("Ctrl");
        else if (isOneOf(key, {kControl, kControlLeft, kControlRight}))
            labels << QStringLiteral("Super");
        else
            labels << shortcutText({key});
    }
    return labels.join(QLatin1Char('+'));
}

// Both sides held at once fold into one key: left control, right control and C become control and
// C.
KeySet ShortcutHandler::normalizeKeys(const KeySet &keys)
{
    KeySet normal;
    for (const LogicalKey &key : keys) {
        if (isOneOf(key, {kShiftLeft, kShiftRight}))
            addOnce(normal, LogicalKey::shift());
        else if (isOneOf(key, {kControlLeft, kControlRight}))
            addOnce(normal, LogicalKey::control());
        else if (isOneOf(key, {kAltLeft, kAltRight}))
            addOnce(normal, LogicalKey::alt());
        else if (isOneOf(key, {kMetaLeft, kMetaRight}))
            addOnce(normal, LogicalKey::meta());
        else
            addOnce(normal, key);
    }
    return normal;
}

bool ShortcutHandler::areShortcutSetsEqual(const KeySet &a, const KeySet &b)
{
    // Without this step a pressed left Ctrl with C, held as left meta and C, would not equal a
    // stored "Cmd+C".
    const KeySet first = normalizeKeys(a);
    const KeySet second = normalizeKeys(b);
    return first.size() == second.size()
           && std::all_of(second.cbegin(), second.cend(), [&](const LogicalKey &key) { return first.contains(key); });
}

// Goes by the label rather than the id: a label such as "F5" is too long and a comma lies outside
// the ranges, so neither counts.
bool ShortcutHandler::hasLetterOrDigitKey(const KeySet &keys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [](const LogicalKey &key) {
        if (key.keyLabel.size() != 1)
            return false;
        const QChar c = key.keyLabel.front();
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

// Only an exact match conflicts: meta and C do, but with Shift added the set has three keys
// against two. Since fromKeyEvent maps Ctrl to meta, a pressed Ctrl+C counts too. The keys must be
// distinct, as only the size and containment in one direction are checked.
bool ShortcutHandler::hasSystemConflict(const KeySet &keys)
{
    const auto &reserved = macSystemShortcuts();
    return std::any_of(reserved.cbegin(), reserved.cend(), [&](const KeySet &set) {
        return set.size() == keys.size()
               && std::all_of(keys.cbegin(), keys.cend(), [&](const LogicalKey &key) { return set.contains(key); });
    });
}

} // namespace quorvi
