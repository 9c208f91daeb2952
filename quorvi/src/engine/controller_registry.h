#pragma once

#include "engine/controller.h"

#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace quorvi {

// One engine's controllers, one per type: "when X is registered" reads
// `if (auto *x = registry.find<X>())`. A controller registered for a route is removed when the
// router pops that route.
class ControllerRegistry {
public:
    ControllerRegistry() = default;
    ~ControllerRegistry();
    ControllerRegistry(const ControllerRegistry &) = delete;
    ControllerRegistry &operator=(const ControllerRegistry &) = delete;

    // Registers `controller` (removing one of the same type first) and calls its onInit.
    template<typename T>
    T *put(std::unique_ptr<T> controller, const QString &route = {})
    {
        return static_cast<T *>(putEntry(typeid(T), std::move(controller), route));
    }

    // Registers a factory: the controller is made at its first find(). Nothing happens when a
    // controller of this type is already registered.
    template<typename T>
    void lazyPut(std::function<std::unique_ptr<T>()> factory, const QString &route = {})
    {
        lazyPutEntry(typeid(T), [factory = std::move(factory)]() -> std::unique_ptr<Controller> { return factory(); },
                     route);
    }

    // The registered controller, made now when it was put lazily; null when absent.
    template<typename T>
    T *find()
    {
        return static_cast<T *>(findEntry(typeid(T)));
    }

    template<typename T>
    bool isRegistered() const
    {
        return m_entries.count(typeid(T)) != 0;
    }

    // Calls onClose and drops the controller; false when none was registered.
    template<typename T>
    bool remove()
    {
        return removeEntry(typeid(T));
    }

    // Removes every controller registered for `route`.
    void removeRoute(const QString &route);
    // Removes every controller, newest first, deleting each at once (the engine's end).
    void clear();

private:
    struct Entry {
        std::unique_ptr<Controller> controller;
        std::function<std::unique_ptr<Controller>()> factory;
        QString route;
        quint64 order = 0;
    };

    Controller *putEntry(std::type_index type, std::unique_ptr<Controller> controller, const QString &route);
    void lazyPutEntry(std::type_index type, std::function<std::unique_ptr<Controller>()> factory, const QString &route);
    Controller *findEntry(std::type_index type);
    bool removeEntry(std::type_index type);
    Controller *start(Entry &entry, std::unique_ptr<Controller> controller);
    static void close(std::unique_ptr<Controller> controller, bool deferDelete);

    std::unordered_map<std::type_index, Entry> m_entries;
    quint64 m_nextOrder = 0;
};

} // namespace quorvi
