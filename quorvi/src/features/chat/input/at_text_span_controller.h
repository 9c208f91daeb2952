#pragma once

#include "features/chat/input/at_friend_range.h"
#include "model/message_model.h"
#include "model/user_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quorvi {

// What a text field shows and edits: the text, the selection (base is where it started, extent
// where the caret is; both -1 for none) and the range an input method is composing (-1 for none).
// Offsets are UTF-16 code units.
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    static TextEditingValue collapsed(QString text, int caret)
    {
        return TextEditingValue{std::move(text), caret, caret, -1, -1};
    }
    bool hasValidSelection() const { return selectionBase >= 0 && selectionExtent >= 0; }
    bool isComposing() const { return composingStart >= 0 && composingEnd >= 0; }
    bool operator==(const TextEditingValue &other) const = default;
};

// One run of the text as the field draws it.
struct TextSpanRun {
    enum class Kind { plain, mention, composing };
    int start = 0;
    int end = 0;
    Kind kind = Kind::plain;
    bool operator==(const TextSpanRun &other) const = default;
};

// The chat input's text with its mentions: runs "@" + name that the program inserted itself. It
// keeps their offsets in step while the user edits around them, treats each as one unit when the
// caret moves into it or one of its characters is deleted, colours them, and notices a typed "@"
// so that the mention list can open and filter. It knows no widget: a field binds it
// (MentionTextEdit), and work "after the frame" goes to the frame scheduler (queued until
// runPostFrame() without one).
class AtTextSpanController : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kMentionColor = 0xFF1FFFA2;
    // How far before the caret an "@" still counts as the one being completed.
    static constexpr int kAtLookBack = 50;

    using TextChangeListener = std::function<void(const QString &oldText, const QString &newText)>;
    using FrameScheduler = std::function<void(std::function<void()>)>;

    explicit AtTextSpanController(QObject *parent = nullptr);
    ~AtTextSpanController() override;

    // The mentions of the current text, sorted by start after every insertion and deletion.
    QList<AtFriendRange> atFriends;
    QString lastText;
    int lastCursor = 0;
    bool justInserted = false;
    bool adjustingCursor = false;
    std::optional<int> atIndex;
    bool suspendListeners = false;
    std::function<void()> onAtTyped;
    std::function<void()> onAtRemoved;
    // The keyword after the typed "@", after every build while a mention search is open.
    std::function<void(const QString &keyword)> onSearch;

    const TextEditingValue &value() const { return m_value; }
    // Every change goes through here: the listeners see (current text, new text) first, unless
    // suspended; then the value is stored and valueChanged tells the field.
    void setValue(TextEditingValue value);
    QString text() const { return m_value.text; }
    // A text set by the program: no selection and nothing composing (the field puts the caret at
    // the end).
    void setText(const QString &text);
    void clear() { setValue(TextEditingValue::collapsed(QString(), 0)); }

    int addTextChangeListener(TextChangeListener listener);
    void removeTextChangeListener(int id);

    void setFrameScheduler(FrameScheduler scheduler) { m_scheduler = std::move(scheduler); }
    // Runs the work queued for after the frame (without a scheduler).
    void runPostFrame();

    // Keeps the mentions in step with an edit from `oldText` to `newText`.
    void updateAtRangesForTextChange(const QString &oldText, const QString &newText);
    // Called by the field on every rebuild: detects a typed "@", drives the search, schedules
    // the deletion and caret steps, and answers how the text is drawn.
    QList<TextSpanRun> buildTextSpan(bool withComposing = true);
    void _adjustCursor(int offset);
    void _handleDeletion(int offset);

    // Inserts "@" + nickName for each member not mentioned yet, replacing the typed "@" and its
    // keyword unless `isDirectInsert` (then at the caret).
    void insertAtFriends(const QList<fendal::UserModel> &members, bool isDirectInsert = false);
    // The text and mentions of an own message about to be edited.
    void setupByEditMessage(const fendal::MessageModel &message);
    // The mention list of `sentText`: the JSON array of the JSON texts {"start", "end", "userId",
    // "name"}, for each mention that still reads "@" + name there; none without one.
    std::optional<QString> mentionUsersInfos(const QString &sentText) const;

    // The mentions as they may stand in `text`: in it, not reversed and not overlapping (sorted).
    static QList<AtFriendRange> validRanges(QList<AtFriendRange> ranges, const QString &text);
    // The last "@" within kAtLookBack before `to` that starts no mention (a mention's own "@"
    // is never the one being completed), or -1.
    int lastFreeAtBefore(int to) const;
    // "@" or the full-width "＠".
    static bool isAt(QChar c) { return c == QLatin1Char('@') || c == QChar(0xFF20); }

Q_SIGNALS:
    void valueChanged();

private:
    void afterFrame(std::function<void()> work);
    void sortRanges();

    TextEditingValue m_value;
    QList<std::pair<int, TextChangeListener>> m_listeners;
    int m_nextListener = 1;
    FrameScheduler m_scheduler;
    QList<std::function<void()>> m_postFrame;
};

} // namespace quorvi
