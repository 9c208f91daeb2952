#pragma once

#include "engine/controller_registry.h"

#include <QObject>

class QWidget;

namespace quorvi {

class FilePicker;
class OverlayHost;
class Router;
class ThrottleTable;
class Translations;

// What the code inside one top-level window needs of it: its controllers, routes (the main
// window's), translations, overlay layer and throttled taps, and which window it is. The window's
// owner implements it; pages, controllers and managers are given it (widgets find it from where
// they are shown) and never reach the owner itself.
class WindowContext : public QObject {
    Q_OBJECT
public:
    enum class Role { main, subWindow };

    using QObject::QObject;

    virtual Role role() const = 0;
    // The window's content: the widget shown as the top-level window.
    virtual QWidget *root() const = 0;
    virtual ControllerRegistry &registry() = 0;
    virtual Translations &translations() = 0;
    // Main window only; null in a sub-window.
    virtual Router *router() const = 0;
    virtual OverlayHost &overlay() const = 0;
    virtual ThrottleTable &throttle() const = 0;
    // Lets the user choose a file to open.
    virtual FilePicker &filePicker() const = 0;

    // The window whose content holds `view`; null when it is in none.
    static WindowContext *of(const QWidget *view);

protected:
    // Makes of() find this window from any widget inside `root`.
    void markRoot(QWidget *root);
};

} // namespace quorvi
