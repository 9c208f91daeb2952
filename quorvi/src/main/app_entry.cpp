#include "main/app_entry.h"

#include <QStringList>

extern "C" Q_DECL_EXPORT int tessbon_app_main(int argc, const char *const *argv, quorvi::ChannelMessenger *messenger)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    Q_UNUSED(messenger);
    // The application shell takes over here; until it exists the host's window stays empty.
    return 0;
}
