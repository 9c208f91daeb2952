#pragma once

#include "base/base_controller.h"
#include "features/settings/menu/me_controller.h"
#include "routing/page.h"
#include "routing/route_pages.h"

#include <QPointer>

namespace quorvi {

class NetworkStatusSource;
class SettingItem;

// The languages offered, in their order: English, Traditional Chinese, Russian, Vietnamese
// (language types 1 to 4; Simplified Chinese is not offered here).
inline constexpr int kOfferedLanguageCount = 4;

// The list of both language pages: a frosted card of four rows; a tap switches the main window's
// language, which retranslates every page (and so rebuilds this list).
class LanguageList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardRadius = 26;

    LanguageList(WindowContext &window, FendalManager *instances, bool checkBoxes, QWidget *parent = nullptr);
    QList<SettingItem *> rows() const { return m_rows; }
    void rebuild();
    void choose(int type);

private:
    WindowContext &m_window;
    QPointer<FendalManager> m_instances;
    bool m_checkBoxes;
    QWidget *m_list = nullptr;
    QList<SettingItem *> m_rows;
};

// Settings page 3: the language list with check boxes under the network banner.
class PCLanguageView : public Page {
    Q_OBJECT
public:
    PCLanguageView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);
    LanguageList *list() const { return m_list; }
    void retranslate() override;

private:
    QPointer<MeController> m_me;
    LanguageList *m_list = nullptr;
    class IMAppBar *m_bar = nullptr;
};

// The page of the "/language" route: the same list with arrows, on the page background.
class LanguageView : public Page {
    Q_OBJECT
public:
    LanguageView(WindowContext &window, const PageContext &pages, NetworkStatusSource *network, QWidget *parent = nullptr);
    LanguageList *list() const { return m_list; }
    void retranslate() override;

private:
    LanguageList *m_list = nullptr;
    class IMAppBar *m_bar = nullptr;
};

RouteDefinition languageRoute(const PageContext &pages, NetworkStatusSource *network);

} // namespace quorvi
