#pragma once

// The raw emoji table (emoji_table.cpp is generated; see quorvi/tools/emoji/). Read it through
// EmojiSet.
namespace quorvi::emoji_table {

struct EmojiEntry {
    const char16_t *emoji;
    const char16_t *name;
    bool hasSkinTone;
};

struct EmojiCategoryEntry {
    const char16_t *name;
    int first;
    int count;
};

extern const EmojiEntry kEntries[];
extern const EmojiCategoryEntry kCategories[];
extern const int kEntryCount;
extern const int kCategoryCount;

} // namespace quorvi::emoji_table
