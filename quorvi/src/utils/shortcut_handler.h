#pragma once

#include <QList>
#include <Qt>
#include <QString>

class QKeyEvent;

namespace quorvi {

// A key as shortcuts see it: an id (the character code of the lower-case letter or the digit for
// those keys) and the label it is shown with. Two keys are the same key when their ids are.
struct LogicalKey {
    quint64 keyId = 0;
    QString keyLabel;

    bool operator==(const LogicalKey &other) const { return keyId == other.keyId; }

    static LogicalKey control();
    static LogicalKey controlLeft();
    static LogicalKey controlRight();
    static LogicalKey alt();
    static LogicalKey altLeft();
    static LogicalKey altRight();
    static LogicalKey shift();
    static LogicalKey shiftLeft();
    static LogicalKey shiftRight();
    static LogicalKey meta();
    static LogicalKey metaLeft();
    static LogicalKey metaRight();
    // The key of a letter (either case) or a digit.
    static LogicalKey character(QChar c);
    // The key a key press stands for; left and right modifiers are told apart where the platform
    // reports them.
    static LogicalKey fromKeyEvent(const QKeyEvent &event);
};

// A set of keys in the order they were pressed or written.
using KeySet = QList<LogicalKey>;

// The pure functions on the key sets of saved-phrase shortcuts.
class ShortcutHandler {
public:
    // The platform's command modifier: Command on macOS is Control here, and the Super (Meta) key
    // counts as well, so either one held makes a Cmd shortcut.
    static bool isCommandHeld(Qt::KeyboardModifiers modifiers)
    {
        return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    }

    static const KeySet &modifierKeys();
    // The 24 reserved two-key sets: meta, left meta and right meta (Ctrl here) with C, V, X, Z,
    // A, Q, M, H.
    static const QList<KeySet> &macSystemShortcuts();

    static KeySet parseShortcutString(const QString &text);
    // The stored form ("Cmd+1"), shared with the account's other devices.
    static QString shortcutText(const KeySet &keys);
    // What the user reads: the Command key is this platform's Ctrl ("Ctrl+1"), the Mac's Control
    // is the Super key.
    static QString displayText(const KeySet &keys);
    static KeySet normalizeKeys(const KeySet &keys);
    static bool areShortcutSetsEqual(const KeySet &a, const KeySet &b);
    static bool hasLetterOrDigitKey(const KeySet &keys);
    static bool hasSystemConflict(const KeySet &keys);
};

} // namespace quorvi
