#pragma once

#include <QtCore/qglobal.h>

namespace quorvi {
class ChannelMessenger;
}

// The one symbol the host resolves in App: starts App's engine for one window.
// `argc/argv` are App's own arguments (none for the main window; "multi_window", the window's
// number and a JSON object for a sub-window). `messenger` carries the window's method channels
// to and from the host; it outlives the engine. Returns 0 when the engine started.
extern "C" Q_DECL_EXPORT int tessbon_app_main(int argc, const char *const *argv, quorvi::ChannelMessenger *messenger);

using TessbonAppMain = int (*)(int, const char *const *, quorvi::ChannelMessenger *);
