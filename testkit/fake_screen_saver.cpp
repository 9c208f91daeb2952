/*
 * Publishes a screen saver whose GetActive replies from a flag, and broadcasts each setActive call
 * as a signal. The flavour picks both the name and the object path, and the constructor and
 * setActive derive them from the same two helpers, so replies and signals agree.
 */
#include "testkit/fake_screen_saver.h"

namespace testkit {

namespace {
QString serviceOf(FakeScreenSaver::Flavour flavour)
{
    return flavour == FakeScreenSaver::Flavour::gnome ? QStringLiteral("org.gnome.ScreenSaver")
                                                      : QStringLiteral("org.freedesktop.ScreenSaver");
}
QString pathOf(FakeScreenSaver::Flavour flavour)
{
    return flavour == FakeScreenSaver::Flavour::gnome ? QStringLiteral("/org/gnome/ScreenSaver")
                                                      : QStringLiteral("/org/freedesktop/ScreenSaver");
}
} // namespace

FakeScreenSaver::FakeScreenSaver(QDBusConnection connection, Flavour flavour, QObject *parent)
    : FakeBusService(std::move(connection), serviceOf(flavour), pathOf(flavour), serviceOf(flavour), parent)
    , m_flavour(flavour)
{
    setMethod(QStringLiteral("GetActive"), [this](const QDBusMessage &) { return QVariantList{m_active}; });
}

void FakeScreenSaver::setActive(bool active)
{
    // Stored before the signal goes out, so a listener that reacts with GetActive gets the new
    // state.
    m_active = active;
    sendSignal(pathOf(m_flavour), serviceOf(m_flavour), QStringLiteral("ActiveChanged"), {active});
}

} // namespace testkit
