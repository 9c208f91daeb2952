#pragma once

#include <QString>
#include <QStringView>
#include <span>

#include "utils/emoji/emoji_table.h"

namespace quorvi {

// One emoji of the set: its text, its name and whether skin-tone variants of it exist.
struct Emoji {
    QStringView emoji;
    QStringView name;
    bool hasSkinTone = false;
};

// The standard emoji by category, in Unicode's order ("Smileys & Emotion" first, "Flags" last),
// from the table generated out of Unicode's emoji-test.txt. The data is constant: reading it
// costs nothing.
class EmojiSet {
public:
    static int categoryCount();
    static QStringView categoryName(int category);
    static int emojiCount(int category);
    static Emoji emojiAt(int category, int index);
    static int firstCategory() { return 0; }
    static int lastCategory() { return categoryCount() - 1; }

    // The variant of `emoji` in skin tone `tone` (1 light … 5 dark) as the picker builds it: the
    // modifier after the first character; 0 or an emoji without variants gives it unchanged.
    static QString withSkinTone(QStringView emoji, int tone, bool hasSkinTone = true);

private:
    static std::span<const emoji_table::EmojiEntry> entries(int category);
};

} // namespace quorvi
