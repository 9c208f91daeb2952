#pragma once

#include <QFont>
#include <QStringList>

namespace quorvi {

// The emoji font first: emoji panels draw colour emoji, not the text font's outlines.
inline QFont emojiFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"), QStringLiteral("Segoe UI Emoji")});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace quorvi
