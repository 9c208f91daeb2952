#pragma once

#include <QHash>
#include <QObject>

namespace quorvi {

// The taps being throttled in one window: a tap handler's key is present from its accepted tap
// until its period ends (on the library clock) or its button goes.
class ThrottleTable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool contains(quint64 key) const { return m_entries.contains(key); }
    // Enters `key` for `durationMs`; a later timer of an entry already gone removes nothing.
    void enter(quint64 key, int durationMs);
    void remove(quint64 key) { m_entries.remove(key); }
    qsizetype size() const { return m_entries.size(); }

    // A new key for one button's tap handler; never reused.
    static quint64 nextKey();
    // The table of the window showing `view`, else one kept by the view's top-level window.
    static ThrottleTable &forView(QWidget *view);

private:
    QHash<quint64, quint64> m_entries;   // key -> marker of its period
    quint64 m_nextMarker = 0;
};

} // namespace quorvi
