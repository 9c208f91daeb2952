/*
 * Turns the host's C arguments into Qt strings and starts one window, reporting a standard
 * exception on stderr with return code 1 instead of letting it reach the host.
 */
#include "main/app_entry.h"

#include "main/app_main.h"

#include <QStringList>
#include <cstdio>
#include <exception>

extern "C" Q_DECL_EXPORT int tessbon_app_main(int argc, const char *const *argv, quorvi::ChannelMessenger *messenger)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    try {
        quorvi::appMain(args, messenger);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Tessbon: cannot start the window: %s\n", e.what());
        return 1;
    }
    return 0;
}
