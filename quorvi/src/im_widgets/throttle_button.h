#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace quorvi {

class ThrottleTable;

// The standard tap target: the first tap runs its callback at once, further taps within the
// period are dropped (nothing queued), the first tap after it runs again. The key in the
// window's table belongs to this button: a new callback keeps it, another button has its own.
class ThrottleButton : public QWidget {
    Q_OBJECT
public:
    enum class HitTestBehavior { translucent, opaque };
    static constexpr int kDefaultDurationMs = 300;
    // The join button of a running voice room.
    static constexpr int kJoinRoomDurationMs = 3000;
    static constexpr int kPressReleaseDelayMs = 50;

    explicit ThrottleButton(QWidget *child, std::function<void()> onTap = {}, int durationMs = kDefaultDurationMs,
                            HitTestBehavior behavior = HitTestBehavior::translucent, bool pressEffect = false,
                            QWidget *parent = nullptr);
    ~ThrottleButton() override;

    // A rebuild with new parameters: the key stays.
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setDuration(int durationMs) { m_durationMs = durationMs; }
    int duration() const { return m_durationMs; }
    HitTestBehavior behavior() const { return m_behavior; }
    bool hasOnTap() const { return bool(m_onTap); }
    quint64 key() const { return m_key; }
    bool pressed() const { return m_pressed; }
    QWidget *child() const { return m_child; }

    // The throttled tap. A throwing callback's exception leaves here and no entry is made.
    void onTap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setPressed(bool pressed);
    void releaseLater();

    QWidget *m_child;
    std::function<void()> m_onTap;
    int m_durationMs;
    HitTestBehavior m_behavior;
    bool m_pressEffect;
    bool m_pressed = false;
    bool m_down = false;
    quint64 m_key;
    QPointer<ThrottleTable> m_table;
};

} // namespace quorvi
