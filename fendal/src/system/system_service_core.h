#pragma once

#include "model/system_models.h"

#include <QList>
#include <QString>

namespace fendal {

class InstanceContext;

// The file work of the custom-emoji cache: "<documents>/<user id>/custom_emojis/emojis.json", a
// compact JSON array of emoji in list order. File problems are never raised: the in-memory
// list stays authoritative and the next save rewrites the whole file.
class SystemServiceCore {
public:
    explicit SystemServiceCore(InstanceContext &context);

    static inline const QString folderName = QStringLiteral("custom_emojis");
    static inline const QString fileName = QStringLiteral("emojis.json");
    // Where a damaged cache is set aside, next to it.
    static inline const QString damagedSuffix = QStringLiteral(".damaged");

    // Replaces the file's content at once (written to a temporary file, then renamed), so a
    // crash never leaves half a list. Failures are swallowed.
    void saveEmojisToLocal(const QList<CustomEmojiModel> &list);
    // The cached emoji; empty when the file is missing, empty or unreadable. A file that is no
    // JSON array of emoji objects is set aside, so the next sync starts afresh from the server.
    QList<CustomEmojiModel> loadLocalEmojis();
    // The cache file's path, creating the empty file with its folders when missing; the empty
    // text when there is no signed-in account or the file cannot be made.
    QString _getEmojiStoragePath();

private:
    void setAside(const QString &path);

    InstanceContext &m_context;
};

} // namespace fendal
