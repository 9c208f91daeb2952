/*
 * Reads a constant emoji table through range checks and builds skin-tone variants. Each category
 * is a slice (start and length) of one flat entry array; emojiCount and emojiAt both go through
 * entries(), so a category out of range yields an empty span, a count of 0 and an empty Emoji.
 */
#include "utils/emoji/emoji_set.h"

#include <algorithm>

namespace quorvi {

int EmojiSet::categoryCount()
{
    return emoji_table::kCategoryCount;
}

QStringView EmojiSet::categoryName(int category)
{
    if (category < 0 || category >= categoryCount())
        return {};
    return QStringView(emoji_table::kCategories[category].name);
}

std::span<const emoji_table::EmojiEntry> EmojiSet::entries(int category)
{
    if (category < 0 || category >= categoryCount())
        return {};
    const emoji_table::EmojiCategoryEntry &c = emoji_table::kCategories[category];
    return {emoji_table::kEntries + c.first, size_t(c.count)};
}

int EmojiSet::emojiCount(int category)
{
    return int(entries(category).size());
}

Emoji EmojiSet::emojiAt(int category, int index)
{
    const auto list = entries(category);
    if (index < 0 || size_t(index) >= list.size())
        return {};
    const emoji_table::EmojiEntry &e = list[size_t(index)];
    return {QStringView(e.emoji), QStringView(e.name), e.hasSkinTone};
}

QString EmojiSet::withSkinTone(QStringView emoji, int tone, bool hasSkinTone)
{
    if (!hasSkinTone || tone < 1 || tone > 5 || emoji.isEmpty())
        return emoji.toString();
    // The first character may be a surrogate pair.
    const qsizetype first = emoji.size() > 1 && emoji.at(0).isHighSurrogate() ? 2 : 1;
    // Tones 1 to 5 map to the consecutive code points U+1F3FB to U+1F3FF, so tone 3 gives U+1F3FD.
    const char32_t modifier = U'\U0001F3FB' + char32_t(tone - 1);
    // A variation selector after the base gives way to the modifier ("☝️" becomes "☝🏻").
    qsizetype rest = first;
    if (rest < emoji.size() && emoji.at(rest) == QChar(0xFE0F))
        ++rest;
    // In a joined sequence only the first character takes the tone; what follows is kept as it is.
    return emoji.left(first).toString() + QString::fromUcs4(&modifier, 1) + emoji.mid(rest).toString();
}

} // namespace quorvi
