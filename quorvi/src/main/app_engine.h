#pragma once

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "i18n/translations.h"

#include <QObject>
#include <memory>

class QWidget;

namespace quorvi {

class FilePicker;
class OverlayHost;
class Router;
class ThrottleTable;

// One top-level window's kernel: its content widget with the overlay layer above the pages, its
// translations, controllers, throttled taps and, in the main window, its router. The window's
// owner makes it first and ends it last; engines of different windows share no objects.
class AppEngine : public WindowContext {
    Q_OBJECT
public:
    explicit AppEngine(Role role, QObject *parent = nullptr);
    ~AppEngine() override;

    Role role() const override { return m_role; }
    // The window's content: the page stack (main window) with the overlay layer above it.
    QWidget *root() const override { return m_root.get(); }
    ControllerRegistry &registry() override { return m_registry; }
    Translations &translations() override { return *m_translations; }
    Router *router() const override { return m_router.get(); }
    OverlayHost &overlay() const override { return *m_overlay; }
    ThrottleTable &throttle() const override { return *m_throttle; }
    FilePicker &filePicker() const override { return *m_filePicker; }
    // Replaces the platform's file chooser (tests).
    void setFilePicker(std::unique_ptr<FilePicker> picker);

    // Shows `content` as the window's page (a sub-window has no routes).
    void setContent(QWidget *content);

    // Pops every route, removes every controller and deletes the window's widgets: the owner calls
    // it first when it ends, since pages and controllers use every other part of the window.
    void closeScreens();

private:
    Role m_role;
    std::unique_ptr<Translations> m_translations;
    ControllerRegistry m_registry;
    std::unique_ptr<QWidget> m_root;
    OverlayHost *m_overlay = nullptr;
    ThrottleTable *m_throttle = nullptr;
    std::unique_ptr<Router> m_router;
    std::unique_ptr<FilePicker> m_filePicker;
};

} // namespace quorvi
