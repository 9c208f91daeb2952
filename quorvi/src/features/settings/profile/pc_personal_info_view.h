#pragma once

#include "engine/observable.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/profile/personal_info_controller.h"
#include "features/settings/profile/update_controllers.h"
#include "routing/page.h"

#include <QPointer>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace quorvi {

class IMAppBar;
class InputBoxWidget;
class MyLiquidButton;
class OverlayDialog;
class SettingItem;
class ThrottleButton;

// Page 0 of the settings: the personal-information panel, or one of its three sub-views (avatar,
// nickname, IM id), chosen by `currentView`, which lives with the page.
class PCPersonalInfoView : public Page {
    Q_OBJECT
public:
    static constexpr int kCardInset = 33;
    static constexpr int kCardRadius = 26;

    // Throws fendal::Exception unless MeController and PersonalInfoController are registered.
    PCPersonalInfoView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    Rx<CurrentView> currentView{CurrentView::personalInfo};

    MeController &meController() const { return *m_me; }
    PersonalInfoController &controller() const { return *m_personal; }
    // The sub-view now shown.
    QWidget *shown() const { return m_shown; }
    // The panel's four rows while the panel is shown.
    QList<SettingItem *> rows() const { return m_rows; }
    IMAppBar *appBar() const { return m_appBar; }

    void showAvatarDialog() { currentView.set(CurrentView::avatar); }
    void updateNickName() { currentView.set(CurrentView::nickName); }
    void updateIMNumber() { currentView.set(CurrentView::imNumber); }
    void _backToMain() { currentView.set(CurrentView::personalInfo); }
    // The logout confirmation.
    OverlayDialog *exitLogin();
    void retranslate() override;

private:
    void showCurrent();
    QWidget *buildPersonInfoPanel();
    void rebuildRows();

    SettingsContext m_settings;
    QPointer<MeController> m_me;
    QPointer<PersonalInfoController> m_personal;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_shown = nullptr;
    IMAppBar *m_appBar = nullptr;
    QList<SettingItem *> m_rows;
};

// The app bar of the sub-views: a title and a round frosted back button.
IMAppBar *settingsSubViewBar(const QString &title, std::function<void()> backCallback, QWidget *parent);

// The sub-views are made anew each time one is shown; the page rebuilds the one shown when the
// language changes.

// The avatar view: the avatar under a frosted layer with the change button; a tap anywhere on
// the picture asks for a new one.
class PCPersonalInfoAvatarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 460;
    static constexpr int kAreaHeight = 190;
    static constexpr int kAreaRadius = 55;
    static constexpr int kPillWidth = 300;

    PCPersonalInfoAvatarView(WindowContext &window, std::function<void()> backCallback, QWidget *parent = nullptr);

    ThrottleButton *area() const { return m_area; }
    QWidget *picture() const { return m_picture; }
    IMAppBar *appBar() const { return m_appBar; }

private:
    void rebuildPicture();

    QPointer<MeController> m_me;
    QPointer<PersonalInfoController> m_personal;
    std::function<void()> m_back;
    IMAppBar *m_appBar = nullptr;
    ThrottleButton *m_area = nullptr;
    QWidget *m_areaBox = nullptr;
    QWidget *m_picture = nullptr;
    QWidget *m_pill = nullptr;
    QLabel *m_pillText = nullptr;
};

// The nickname editor.
class PCChangeNickNameView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 370;
    static constexpr int kButtonHeight = 55;

    PCChangeNickNameView(WindowContext &window, const SettingsContext &settings, std::function<void()> backCallback,
                         QWidget *parent = nullptr);

    UpdateNicknameController &controller() const { return *m_controller; }
    InputBoxWidget *input() const { return m_input; }
    MyLiquidButton *button() const { return m_button; }
    IMAppBar *appBar() const { return m_appBar; }

private:
    void rebuildButton();

    WindowContext &m_window;
    QPointer<UpdateNicknameController> m_controller;
    IMAppBar *m_appBar = nullptr;
    InputBoxWidget *m_input = nullptr;
    QWidget *m_buttonBox = nullptr;
    MyLiquidButton *m_button = nullptr;
};

// The IM-id editor.
class PCChangeIMView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 333;
    static constexpr int kButtonHeight = 56;

    PCChangeIMView(WindowContext &window, const SettingsContext &settings, std::function<void()> backCallback,
                   QWidget *parent = nullptr);

    UpdateIMController &controller() const { return *m_controller; }
    InputBoxWidget *input() const { return m_input; }
    MyLiquidButton *button() const { return m_button; }
    IMAppBar *appBar() const { return m_appBar; }

private:
    void rebuildButton();

    WindowContext &m_window;
    QPointer<UpdateIMController> m_controller;
    IMAppBar *m_appBar = nullptr;
    InputBoxWidget *m_input = nullptr;
    QWidget *m_buttonBox = nullptr;
    MyLiquidButton *m_button = nullptr;
};

} // namespace quorvi
