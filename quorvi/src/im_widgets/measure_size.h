#pragma once

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

// Reports its child's size after each layout that changes it, once the current frame is done;
// a layout that keeps the size reports nothing.
class MeasureSize : public QWidget {
    Q_OBJECT
public:
    MeasureSize(std::function<void(QSize)> onChange, QWidget *child, QWidget *parent = nullptr);
    std::optional<QSize> oldSize() const { return m_oldSize; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void measure();

    std::function<void(QSize)> m_onChange;
    QWidget *m_child;
    std::optional<QSize> m_oldSize;
};

} // namespace quorvi
