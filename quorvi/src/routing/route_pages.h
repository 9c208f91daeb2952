#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace quorvi {

class ControllerRegistry;
class Page;
class WindowContext;

// One named route: its page and the controllers it registers (lazily, tagged with the route
// name, so they are removed with the route).
struct RouteDefinition {
    QString name;
    std::function<Page *(WindowContext &)> page;
    std::function<void(ControllerRegistry &, const QString &route)> controllers;
};

// The names of the main window's routes (the table itself is the main window's owner's).
class RoutePages {
public:
    static inline const QString notificationList = QStringLiteral("/notificationList");
    static inline const QString language = QStringLiteral("/language");
    static inline const QString voiceRoom = QStringLiteral("/voiceRoom");
    static inline const QString voiceInitUser = QStringLiteral("/voiceInitUser");
    static inline const QString pcLogin = QStringLiteral("/pcLogin");
    static inline const QString pcMain = QStringLiteral("/pcMain");
};

} // namespace quorvi
