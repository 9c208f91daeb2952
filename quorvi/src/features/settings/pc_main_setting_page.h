#pragma once

#include "engine/screen_controllers.h"
#include "features/settings/menu/me_controller.h"
#include "routing/page.h"
#include "routing/route_pages.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace quorvi {

class PCPersonalInfoView;
class PCSettingsLeftView;

// The main window's settings tab: the settings menu (390 wide) beside the page area, which shows
// the page at the shared controller's `pageIndex`. Made, it takes the registered MeController or
// registers one, and registers a PersonalInfoController when none is; it removes neither (they
// leave with the hosting route). The menu and the ten pages are built once, in order, and kept:
// when the tab is first shown (or first asked for), so a main window opening on another tab does
// not pay for them before its first frame.
class PcMainSettingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 10;
    // The views of the ten pages, by index.
    static const QStringList &pageNames();

    PcMainSettingPage(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    MeController &controller() const { return *m_me; }
    // These build the menu and the pages when they are not yet.
    PCSettingsLeftView *menu();
    QStackedWidget *pageArea();
    QWidget *page(int index);
    PCPersonalInfoView *personalInfoView();
    bool isBuilt() const { return m_menu != nullptr; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    WindowContext &m_window;
    SettingsContext m_settings;
    QPointer<MeController> m_me;
    PCSettingsLeftView *m_menu = nullptr;
    QStackedWidget *m_pages = nullptr;
};

// The window owner's SettingsTabViews: makes the settings tab with the window's page context and
// services.
class SettingsTabFactory : public SettingsTabViews {
    Q_OBJECT
public:
    SettingsTabFactory(const PageContext &pages, SettingsServices services);
    QWidget *createSettingsTab(const QString &route, QWidget *parent) override;

private:
    PageContext m_pages;
    SettingsServices m_services;
};

// A page showing only the settings tab over the page background, made through the window's
// SettingsTabViews: the route `name` offers it (until the main window's frame hosts the tab).
class SettingsTabPage : public Page {
    Q_OBJECT
public:
    SettingsTabPage(WindowContext &window, const QString &route, QWidget *parent = nullptr);
    QWidget *tab() const { return m_tab; }

private:
    QWidget *m_tab = nullptr;
};

RouteDefinition settingsTabRoute(const QString &name);

} // namespace quorvi
