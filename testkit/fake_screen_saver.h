#pragma once

#include "testkit/fake_bus_service.h"

namespace testkit {

// A screen saver on a test's session bus, under the freedesktop name (org.freedesktop.ScreenSaver)
// or GNOME's (org.gnome.ScreenSaver); the test turns it on and off.
class FakeScreenSaver : public FakeBusService {
    Q_OBJECT
public:
    enum class Flavour { freedesktop, gnome };

    explicit FakeScreenSaver(QDBusConnection connection, Flavour flavour = Flavour::freedesktop, QObject *parent = nullptr);

    // ActiveChanged(active); GetActive answers it from then on.
    void setActive(bool active);

private:
    Flavour m_flavour;
    bool m_active = false;
};

} // namespace testkit
