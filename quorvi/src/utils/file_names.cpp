#include "utils/file_names.h"

#include "util/safe_path.h"

namespace quorvi {

QString shownFileName(const QString &name)
{
    if (name.isEmpty())
        return name;
    // First strong isolate ... pop directional isolate.
    return QChar(0x2068) + fendal::withoutDirectionControls(name) + QChar(0x2069);
}

} // namespace quorvi
