#pragma once

#include "i18n/translations.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorvi {

// Larger language files are refused unread: the biggest real table is a few hundred KiB.
inline constexpr qint64 kMaxLanguageFileBytes = 16 * 1024 * 1024;

// A flat JSON object of texts in UTF-8, or nothing: not UTF-8, not JSON, not an object, or a
// value that is not a text. `why`, when given, receives the reason for nothing (naming the key
// whose value is not a text).
std::optional<TranslationTable> parseLanguageTable(const QByteArray &bytes, QString *why = nullptr);

// Reads a regular file of at most kMaxLanguageFileBytes and parses it; blocking, so the engine
// calls it off its event loop. A folder, a device or a missing file gives nothing.
std::optional<TranslationTable> readLanguageFile(const QString &path, QString *why = nullptr);

} // namespace quorvi
