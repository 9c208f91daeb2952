#pragma once

#include <QString>

namespace fendal {

// Developer console warnings. Silent in release builds; never written to the log store.
class LogUtil {
public:
    static void w(const QString &message);
};

} // namespace fendal
