#pragma once

#include "base/base_controller.h"
#include "features/settings/menu/me_controller.h"
#include "model/system_models.h"
#include "routing/page.h"

#include <QPointer>

namespace quorvi {

class CommonSingleChooseItem;
class IMAppBar;

// The realtime lines the server offers; asked for once, when registered. A failed request keeps
// the list as it was.
class SwitchLineController : public BaseController {
    Q_OBJECT
public:
    using RegistryKey = SwitchLineController;
    using BaseController::BaseController;

    Rx<QList<fendal::NetworkLink>> networkLinks{{}};

    QCoro::Task<> getNetworkList();

protected:
    void onInit() override;
};

// Settings page 4: one single-choice row per line; a tap stores the line.
class PCSwitchLineView : public Page {
    Q_OBJECT
public:
    PCSwitchLineView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    SwitchLineController &controller() const { return *m_lines; }
    QList<CommonSingleChooseItem *> rows() const { return m_rows; }
    void retranslate() override;

private:
    void rebuild();
    void choose(const fendal::NetworkLink &link);

    QPointer<MeController> m_me;
    QPointer<SwitchLineController> m_lines;
    IMAppBar *m_bar = nullptr;
    QWidget *m_list = nullptr;
    QList<CommonSingleChooseItem *> m_rows;
};

} // namespace quorvi
