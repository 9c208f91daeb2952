#pragma once

#include <QObject>
#include <QStringList>

namespace quorvi {

class ChannelMessenger;

// App's entry for one window: starts the sub-window's or the main window's owner. The returned
// object owns the window; it lives until the application quits.
QObject *appMain(const QStringList &args, ChannelMessenger *messenger);

// Ends a window's owner when the application's event loop ends, however it was ended: the owner
// closes its window and ends its parts in reverse, the account's stores included.
void endWithApplication(QObject *owner);

} // namespace quorvi
