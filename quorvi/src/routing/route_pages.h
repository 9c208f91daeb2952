#pragma once

#include "engine/controller_registry.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace quorvi {

class Page;
class WindowContext;

// What a route's controllers are registered through: each is tagged with the route, so it leaves
// the registry when the last copy of the route is popped. Keys are named as in the registry.
class RouteControllers {
public:
    RouteControllers(ControllerRegistry &registry, QString route) : m_registry(registry), m_route(std::move(route)) {}

    template<typename Key, typename Impl>
    Impl *put(std::unique_ptr<Impl> controller)
    {
        return m_registry.put<Key>(std::move(controller), m_route);
    }
    // Made at the first find().
    template<typename Key, typename Factory>
    void lazyPut(Factory factory)
    {
        m_registry.lazyPut<Key>(std::move(factory), m_route);
    }

    // find<Alias>() answers the controller registered under Key (ControllerRegistry::alias).
    template<typename Alias, typename Key>
    void alias(std::function<Alias *(Key &)> view)
    {
        m_registry.alias<Alias, Key>(std::move(view));
    }

private:
    ControllerRegistry &m_registry;
    QString m_route;
};

// One named route, as its feature offers it: its page and the controllers the page works with.
// Opening a route that is not open yet registers its controllers first, then makes the page,
// which finds them in the window's registry. Controllers are registered only this way, or by the
// window's owner for the few the shell always holds.
// How a route's page comes in and goes: the platform's page transition (300 ms), or at once.
enum class RouteTransition { platform, none };

struct RouteDefinition {
    QString name;
    std::function<Page *(WindowContext &)> page;
    std::function<void(RouteControllers &)> controllers;
    RouteTransition transition = RouteTransition::platform;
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
