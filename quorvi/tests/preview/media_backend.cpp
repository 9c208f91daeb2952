#include <QtGlobal>

namespace {
// Videos play with the ffmpeg backend, which needs no further plug-ins; it must be chosen before
// the first media object exists.
const bool chosen = [] {
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();
}
