#pragma once

#include "engine/controller.h"

#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace quorvi {

// One window's controllers, one per key type: "when X is registered" reads
// `if (auto *x = registry.find<X>())`. A controller registered for a route is removed when the
// router pops that route.
//
// Every registration names its key: `put<Key>(std::make_unique<Impl>(…))`. Impl must derive from
// Key, and a controller whose class names a `RegistryKey` (the shell's screen interfaces do) must
// be registered under that key; anything else does not compile, so the shell's find<Interface>()
// never misses a screen that registered under its own class.
class ControllerRegistry {
public:
    ControllerRegistry() = default;
    ~ControllerRegistry();
    ControllerRegistry(const ControllerRegistry &) = delete;
    ControllerRegistry &operator=(const ControllerRegistry &) = delete;

    // Registers `controller` under Key (removing the one registered under it first) and calls
    // its onInit.
    template<typename Key, typename Impl>
    Impl *put(std::unique_ptr<Impl> controller, const QString &route = {})
    {
        checkKey<Key, Impl>();
        return static_cast<Impl *>(putEntry(typeid(Key), std::move(controller), route));
    }

    // Registers a factory under Key: the controller is made at its first find(). Nothing happens
    // when a controller is already registered under Key.
    template<typename Key, typename Factory>
    void lazyPut(Factory factory, const QString &route = {})
    {
        using Impl = typename std::invoke_result_t<Factory &>::element_type;
        checkKey<Key, Impl>();
        lazyPutEntry(typeid(Key), [factory = std::move(factory)]() mutable -> std::unique_ptr<Controller> { return factory(); },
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
        return isRegisteredEntry(typeid(T));
    }

    // Makes find<Alias>() answer the controller registered under Key, seen as Alias through
    // `view`: a controller has one QObject base, so one that the shell also calls through an
    // interface offers it as a member. A controller registered under Alias itself comes first.
    template<typename Alias, typename Key>
    void alias(std::function<Alias *(Key &)> view)
    {
        static_assert(std::is_base_of_v<Controller, Alias>, "an alias is a controller type");
        static_assert(std::is_base_of_v<Controller, Key>, "a registry key is a controller type");
        m_aliases.insert_or_assign(typeid(Alias), AliasEntry{typeid(Key), [view = std::move(view)](Controller *registered) -> Controller * {
                                                                 return view(*static_cast<Key *>(registered));
                                                             }});
    }

    // Calls onClose and drops the controller; false when none was registered.
    template<typename T>
    bool remove()
    {
        return removeEntry(typeid(T));
    }

    // Removes every controller registered for `route`.
    void removeRoute(const QString &route);
    // True while a controller registered for `route` is (made or not).
    bool hasRoute(const QString &route) const;
    // Removes every controller, newest first, deleting each at once (the engine's end).
    void clear();

private:
    template<typename Key, typename Impl>
    static constexpr void checkKey()
    {
        static_assert(std::is_base_of_v<Controller, Key>, "a registry key is a controller type");
        static_assert(std::is_base_of_v<Key, Impl>, "a controller is registered under a type it derives from");
        if constexpr (requires { typename Impl::RegistryKey; })
            static_assert(std::is_same_v<Key, typename Impl::RegistryKey>,
                          "a controller whose class names a RegistryKey is registered under it");
    }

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

    struct AliasEntry {
        std::type_index key;
        std::function<Controller *(Controller *)> view;
    };

    bool isRegisteredEntry(std::type_index type) const;

    std::unordered_map<std::type_index, Entry> m_entries;
    std::unordered_map<std::type_index, AliasEntry> m_aliases;
    quint64 m_nextOrder = 0;
};

} // namespace quorvi
