#pragma once

#include <QObject>

namespace quorvi {

// Follows the application's state: when it stops being the active application, the focused
// field loses the keyboard focus and the input method is hidden.
class ImLifecycleUtil : public QObject {
    Q_OBJECT
public:
    explicit ImLifecycleUtil(QObject *parent = nullptr);

    void didChangeAppLifecycleState(Qt::ApplicationState state);
};

} // namespace quorvi
