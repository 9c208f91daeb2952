#include "base/contacts_grouping.h"
#include "features/conversations/search/chat_search_controller.h"
#include "model/message_model.h"

#include <gtest/gtest.h>

namespace {

using quorvi::ChatSearchController;
using quorvi::ContactGroups;
using quorvi::ContactsGrouping;

fendal::UserModel user(const QString &nickName, std::optional<QString> remark = std::nullopt)
{
    fendal::UserModel u;
    u.nickName = nickName;
    u.remark = std::move(remark);
    u.friendType = 1;
    return u;
}

// "A: apple | B: banana" — the letters in order, each with its friends' display texts.
QString describe(const ContactGroups &groups)
{
    QStringList parts;
    for (const auto &[letter, users] : groups) {
        QStringList names;
        for (const fendal::UserModel &u : users)
            names << (u.remark && !u.remark->trimmed().isEmpty() ? *u.remark : u.nickName.trimmed());
        parts << letter + QStringLiteral(": ") + names.join(QLatin1Char(','));
    }
    return parts.join(QStringLiteral(" | "));
}

struct GroupingCase {
    const char *name;
    QList<fendal::UserModel> users;
    QString expected;
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, SortsByPinyinAndGroupsByLetterWithHashLast)
{
    QList<fendal::UserModel> users = GetParam().users;
    ContactsGrouping::sortListBySuspensionTag(users);
    QList<fendal::UserModel> grouped = users;
    const ContactGroups groups = ContactsGrouping::groupUsers(grouped);
    EXPECT_EQ(describe(groups), GetParam().expected);
    // The sort and group in one go (what the contact list runs off the event loop) agree.
    const ContactsGrouping::Sorted sorted = ContactsGrouping::sortAndGroup(GetParam().users);
    EXPECT_EQ(describe(sorted.groups), GetParam().expected);
    EXPECT_EQ(sorted.users.size(), GetParam().users.size());
}

INSTANTIATE_TEST_SUITE_P(
    Friends, GroupingTest,
    ::testing::Values(
        GroupingCase{"scripts_and_nameless",
                     {user(QStringLiteral("中文")), user(QStringLiteral("apple")), user(QStringLiteral("banana")),
                      user(QStringLiteral("9live")), user(QString())},
                     QStringLiteral("A: apple | B: banana | Z: 中文 | #: ,9live")},
        GroupingCase{"remark_with_leading_blank_and_blank_remark",
                     {user(QStringLiteral("zed"), QStringLiteral(" Box")), user(QStringLiteral("  alice "), QStringLiteral("   "))},
                     QStringLiteral("A: alice | #:  Box")},
        GroupingCase{"at_first_hash_last_capitals_first",
                     {user(QStringLiteral("#x")), user(QStringLiteral("9z")), user(QStringLiteral("@x")), user(QStringLiteral("bay")),
                      user(QStringLiteral("Box"))},
                     QStringLiteral("B: Box,bay | #: @x,9z,#x")},
        GroupingCase{"markup_right_to_left_and_lone_surrogate",
                     {user(QStringLiteral("<b>Bold</b>")), user(QStringLiteral("שלום")), user(QString(QChar(0xD800)) + QStringLiteral("x")),
                      user(QStringLiteral("张三"))},
                     QStringLiteral("Z: 张三 | #: <b>Bold</b>,שלום,") + QString(QChar(0xD800)) + QStringLiteral("x")},
        GroupingCase{"empty", {}, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GroupingTest, TheComparatorIsAStrictOrderOverItsThreeBands)
{
    EXPECT_TRUE(ContactsGrouping::pinyinBefore(QStringLiteral("@b"), QStringLiteral("a")));
    EXPECT_TRUE(ContactsGrouping::pinyinBefore(QStringLiteral("z"), QStringLiteral("#a")));
    EXPECT_TRUE(ContactsGrouping::pinyinBefore(QStringLiteral("@a"), QStringLiteral("@b")));
    EXPECT_FALSE(ContactsGrouping::pinyinBefore(QStringLiteral("@a"), QStringLiteral("@a")));
    EXPECT_TRUE(ContactsGrouping::pinyinBefore(QStringLiteral("Box"), QStringLiteral("bay")));
    EXPECT_EQ(ContactsGrouping::letterOf(QString()), QStringLiteral("#"));
    EXPECT_EQ(ContactsGrouping::letterOf(QStringLiteral("zhong wen")), QStringLiteral("Z"));
    EXPECT_EQ(ContactsGrouping::letterOf(QStringLiteral(" Box")), QStringLiteral("#"));
}

// ---- excerpts ----

QString repeat(QChar c, int n) { return QString(n, c); }

struct ExcerptCase {
    const char *name;
    QString text;
    QString keyword;
    QString expected;
};

class ExcerptTest : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(ExcerptTest, KeepsTheLineAroundTheKeyword)
{
    EXPECT_EQ(ChatSearchController::excerptOf(GetParam().text, GetParam().keyword), GetParam().expected);
}

// 40 letters "a…" with the keyword "KEY" at 5 and at 30.
const QString kAt5 = repeat(u'a', 5) + QStringLiteral("KEY") + repeat(u'b', 32);
const QString kAt30 = repeat(u'a', 30) + QStringLiteral("KEY") + repeat(u'b', 7);
const QString kMiddle = repeat(u'a', 20) + QStringLiteral("KEY") + repeat(u'b', 17);

INSTANTIATE_TEST_SUITE_P(
    Lines, ExcerptTest,
    ::testing::Values(
        ExcerptCase{"line_of_24_whole", QStringLiteral("KEY") + repeat(u'x', 21), QStringLiteral("KEY"), QStringLiteral("KEY") + repeat(u'x', 21)},
        ExcerptCase{"line_of_25_cut", QStringLiteral("KEY") + repeat(u'x', 22), QStringLiteral("KEY"),
                    QStringLiteral("KEY") + repeat(u'x', 21) + QStringLiteral("....")},
        ExcerptCase{"keyword_at_5_of_40", kAt5, QStringLiteral("KEY"), kAt5.left(24) + QStringLiteral("....")},
        ExcerptCase{"keyword_at_30_of_40", kAt30, QStringLiteral("KEY"), QStringLiteral("....") + kAt30.mid(16)},
        ExcerptCase{"keyword_in_the_middle", kMiddle, QStringLiteral("KEY"),
                    QStringLiteral("....") + kMiddle.mid(8, 24) + QStringLiteral("....")},
        ExcerptCase{"other_case_gives_whole_text", QStringLiteral("first\nHello World"), QStringLiteral("hello"),
                    QStringLiteral("first\nHello World")},
        ExcerptCase{"first_line_holding_it", QStringLiteral("nothing\nthe key line\nkey again"), QStringLiteral("key"),
                    QStringLiteral("the key line")},
        ExcerptCase{"empty_text", QString(), QStringLiteral("key"), QString()},
        // A window starting inside an emoji leaves the emoji out rather than half of it.
        ExcerptCase{"never_halves_a_surrogate_pair", repeat(u'a', 7) + QStringLiteral("😀") + repeat(u'a', 11) + QStringLiteral("KEY")
                                                         + repeat(u'b', 20),
                    QStringLiteral("KEY"),
                    QStringLiteral("....") + repeat(u'a', 11) + QStringLiteral("KEY") + repeat(u'b', 9) + QStringLiteral("....")},
        ExcerptCase{"ten_thousand_characters", repeat(u'x', 5000) + QStringLiteral("KEY") + repeat(u'y', 4997), QStringLiteral("KEY"),
                    QStringLiteral("....") + repeat(u'x', 12) + QStringLiteral("KEY") + repeat(u'y', 9) + QStringLiteral("....")}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- what a message search never shows ----

struct KindCase {
    const char *name;
    qint64 type;
    std::optional<qint64> subType;
    std::optional<qint64> isBurn;
    bool searchable;
};

class SearchableTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(SearchableTest, PicturesVideosVoiceSystemAndBurnMessagesAreNeverResults)
{
    fendal::MessageModel message(QStringLiteral("m"), {.text = QStringLiteral("alpha"), .type = GetParam().type,
                                                       .isBurn = GetParam().isBurn, .subType = GetParam().subType});
    EXPECT_EQ(ChatSearchController::isSearchable(message), GetParam().searchable);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SearchableTest,
    ::testing::Values(KindCase{"text", 1, std::nullopt, std::nullopt, true}, KindCase{"file", 4, std::nullopt, std::nullopt, true},
                      KindCase{"image", 2, std::nullopt, std::nullopt, false}, KindCase{"video", 3, std::nullopt, std::nullopt, false},
                      KindCase{"voice", 11, std::nullopt, std::nullopt, false}, KindCase{"system", 10, 3, std::nullopt, false},
                      KindCase{"burn_text", 1, std::nullopt, 1, false}, KindCase{"reply_of_text", 7, 1, std::nullopt, true},
                      KindCase{"reply_of_picture", 7, 2, std::nullopt, false}, KindCase{"edit_of_video", 9, 3, std::nullopt, false},
                      KindCase{"reply_of_voice", 7, 11, std::nullopt, false}, KindCase{"burn_reply", 7, 1, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
