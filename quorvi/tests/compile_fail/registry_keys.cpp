// Registrations of controllers. Built as it stands, it compiles (the build holds it); built with one
// of UNRELATED_KEY, OWN_CLASS_KEY or NO_KEY defined it must not, and the checks in
// quorvi/tests/tests.cmake build each case and look for the registry's reason.
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"

namespace registry_keys {

using namespace quorvi;

class PcMainPane : public MainWindowController {
public:
    void setCurrentTab(PcMainTabIndex) override {}
    void setMyAvatar(QString) override {}
};

class PageOwnController : public Controller {};

void registrations(ControllerRegistry &registry)
{
#if defined(UNRELATED_KEY)
    // An implementation under an interface it does not derive from.
    registry.put<ContactListController>(std::make_unique<PcMainPane>());
#elif defined(OWN_CLASS_KEY)
    // A screen the shell calls into, under its own class: the shell's find<MainWindowController>()
    // would quietly find nothing.
    registry.put<PcMainPane>(std::make_unique<PcMainPane>());
#elif defined(NO_KEY)
    // Without a key the registry would be keyed on whatever the argument's type happens to be.
    registry.put(std::make_unique<PageOwnController>());
#else
    registry.put<MainWindowController>(std::make_unique<PcMainPane>());
    registry.lazyPut<MainWindowController>([] { return std::make_unique<PcMainPane>(); });
    registry.put<PageOwnController>(std::make_unique<PageOwnController>());
#endif
}

} // namespace registry_keys
