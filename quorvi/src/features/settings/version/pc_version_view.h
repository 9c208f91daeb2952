#pragma once

#include "features/settings/menu/me_controller.h"
#include "routing/page.h"

#include <QPointer>

namespace quorvi {

class IMAppBar;
class PCSettingsItem;

// Settings page 5: "v" and the version on one card; a tap shows the version with the build number.
class PCVersionView : public Page {
    Q_OBJECT
public:
    PCVersionView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);
    PCSettingsItem *item() const { return m_item; }
    // "当前版本", the package version, "." and the build number.
    QString versionToast() const;
    void retranslate() override;

private:
    void rebuild();

    QPointer<MeController> m_me;
    IMAppBar *m_bar = nullptr;
    QWidget *m_slot = nullptr;
    PCSettingsItem *m_item = nullptr;
};

// Settings page 7: the version text on one card, hidden while it is empty.
class PCVersionBuildView : public Page {
    Q_OBJECT
public:
    PCVersionBuildView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);
    // Null while the version is empty.
    PCSettingsItem *item() const { return m_item; }
    void retranslate() override;

private:
    void rebuild();

    QPointer<MeController> m_me;
    IMAppBar *m_bar = nullptr;
    QWidget *m_slot = nullptr;
    PCSettingsItem *m_item = nullptr;
};

// Settings page 9: the wallet-message row with the unread badge.
class PcInformationView : public Page {
    Q_OBJECT
public:
    PcInformationView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);
    PCSettingsItem *item() const { return m_item; }
    // Null while the count is 0.
    QWidget *badge() const;
    void retranslate() override;

private:
    void rebuild();
    void openWallet();

    SettingsContext m_settings;
    QPointer<MeController> m_me;
    IMAppBar *m_bar = nullptr;
    QWidget *m_slot = nullptr;
    PCSettingsItem *m_item = nullptr;
};

// The corner of the main window's panel that the settings tab fills.
inline constexpr qreal kSettingsPanelRadius = 20;

// The title bar of the settings pages without a back button: light with a black title, or
// clear with a white one.
IMAppBar *settingsPageBar(const QString &title, bool light, QWidget *parent);
IMAppBar *lightSettingsBar(const QString &title, QWidget *parent);
void setSettingsBarTitle(IMAppBar *bar, const QString &title);

} // namespace quorvi
