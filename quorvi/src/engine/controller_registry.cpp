/*
 * Stores controllers by key type and takes them from registration to deletion. An entry holds
 * either a live controller or a factory that the first lookup runs; both routes meet in start(),
 * and removals end in close(). Aliases are consulted only when a type has no entry of its own.
 * Controller callbacks may re-enter the registry, so entries leave the map before they are closed.
 */
#include "engine/controller_registry.h"

#include <QTimer>
#include <algorithm>
#include <vector>

namespace quorvi {

ControllerRegistry::~ControllerRegistry() { clear(); }

void ControllerRegistry::clear()
{
    // Deleted at once: there is no loop turn left for this engine.
    std::vector<std::pair<quint64, std::type_index>> order;
    // The map has no useful order and onClose may change it, so the keys are copied out first.
    // Entries numbered 0, 1 and 2 are closed as 2, 1, 0.
    for (const auto &[type, entry] : m_entries)
        order.emplace_back(entry.order, type);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[_, type] : order) {
        // A controller's close may have removed others already.
        auto node = m_entries.extract(type);
        if (node.empty())
            continue;
        close(std::move(node.mapped().controller), false);
    }
}

Controller *ControllerRegistry::putEntry(std::type_index type, std::unique_ptr<Controller> controller, const QString &route)
{
    // The old controller's onClose runs before the new one's onInit, and the replacement takes a
    // fresh number, so it counts as the newest.
    removeEntry(type);
    Entry &entry = m_entries[type];
    entry.route = route;
    entry.order = m_nextOrder++;
    return start(entry, std::move(controller));
}

void ControllerRegistry::lazyPutEntry(std::type_index type, std::function<std::unique_ptr<Controller>()> factory,
                                      const QString &route)
{
    if (m_entries.count(type))
        return;
    Entry &entry = m_entries[type];
    entry.factory = std::move(factory);
    entry.route = route;
    entry.order = m_nextOrder++;
}

Controller *ControllerRegistry::findEntry(std::type_index type)
{
    const auto found = m_entries.find(type);
    if (found == m_entries.end()) {
        const auto alias = m_aliases.find(type);
        if (alias == m_aliases.end())
            return nullptr;
        // Looking up the key recursively also makes a lazily put controller and follows an alias
        // of an alias.
        Controller *registered = findEntry(alias->second.key);
        return registered ? alias->second.view(registered) : nullptr;
    }
    Entry &entry = found->second;
    // The factory is emptied before it runs, so it runs once, and a lookup of the same type from
    // inside it gets null instead of recursing.
    if (!entry.controller && entry.factory)
        return start(entry, std::exchange(entry.factory, nullptr)());
    return entry.controller.get();
}

Controller *ControllerRegistry::start(Entry &entry, std::unique_ptr<Controller> controller)
{
    // Stored before onInit, so the controller can already be found from there.
    entry.controller = std::move(controller);
    Controller *started = entry.controller.get();
    started->onInit();
    // Deletion cancels the timer; the flag covers a controller that is removed but not yet
    // deleted.
    QTimer::singleShot(0, started, [started] {
        if (!started->m_closed)
            started->onReady();
    });
    return started;
}

bool ControllerRegistry::isRegisteredEntry(std::type_index type) const
{
    if (m_entries.count(type))
        return true;
    const auto alias = m_aliases.find(type);
    return alias != m_aliases.end() && m_entries.count(alias->second.key);
}

bool ControllerRegistry::removeEntry(std::type_index type)
{
    // An entry whose factory never ran also counts as removed, though no onClose is called.
    auto node = m_entries.extract(type);
    if (node.empty())
        return false;
    close(std::move(node.mapped().controller), true);
    return true;
}

void ControllerRegistry::removeRoute(const QString &route)
{
    // An empty route marks controllers tied to no route; without this check they would all match.
    if (route.isEmpty())
        return;
    // Collected first because removeEntry changes the map. A type already removed by another's
    // onClose is simply not found.
    std::vector<std::type_index> types;
    for (const auto &[type, entry] : m_entries) {
        if (entry.route == route)
            types.push_back(type);
    }
    for (const auto &type : types)
        removeEntry(type);
}

bool ControllerRegistry::hasRoute(const QString &route) const
{
    if (route.isEmpty())
        return false;
    for (const auto &[type, entry] : m_entries) {
        if (entry.route == route)
            return true;
    }
    return false;
}

void ControllerRegistry::close(std::unique_ptr<Controller> controller, bool deferDelete)
{
    if (!controller)
        return; // put lazily and never made
    // Set before onClose, so liveness checks made during it already read false.
    controller->m_closed = true;
    controller->onClose();
    // Removal may come from inside one of the controller's own calls: delete it afterwards.
    if (deferDelete)
        controller.release()->deleteLater();
}

} // namespace quorvi
