// A language switch reaches every screen at once: the main window in one language with the open
// group chat (its pins, voice banner and group panel), the club's member pane and the add-friend
// pane, switched on the language page's list, reads the next language everywhere.

#include "main_window_fixture.h"

#include "../drawn_texts.h"
#include "engine/controller_registry.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/contacts/add_friend/pc_add_friend_view.h"
#include "features/conversations/club/club_member_view.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/settings/language/pc_language_view.h"

#include <QRegularExpression>

namespace mainwindowtest {
namespace {

// The texts the screens show, by key: each must read the current language.
const char *const kShownKeys[] = {"join_in",           "group_chat_name",   "group_introduction", "mute",
                                  "group_chat_avatar", "search_chat_record", "clear_chat_record", "send_to_all",
                                  "chat_top_messages", "cancel"};

class LanguageSwitchTest : public MainWindowTest {
protected:
    Translations &texts() { return owner->engine().translations(); }

    // The screens of the test, set up as a user leaves them, in `locale`.
    void openScreens(const QString &locale)
    {
        texts().setLocale(AppLocale::fromName(locale));
        instances().childAccountList.assign(children());
        const testkit::ChatFixture stored(*world);
        testkit::await(stored.storeInto(main()));
        page = openMain();
        // The support account's member pane, and the chat beside it.
        instances().currentChildUserId.set(World::supportChildId);
        conversations()->isClubSupport.set(true);
        conversations()->paneMode.set(1);
        club = page->findChild<ClubMemberView *>();
        ASSERT_NE(club, nullptr);
        const QString channel = World::groupChannel(World::communityGroupId);
        chats().gotoChatRoom(channel, QStringLiteral("Big Community 大社区"), QString::number(World::communityGroupId));
        ASSERT_TRUE(testkit::waitUntil([&] {
            chat = page->findChild<PcChatView *>();
            return chat && chat->controller().channel == channel && !chat->controller().messageList.isEmpty()
                   && chat->controller().voiceUserList.value().size() > 1 && !chat->controller().pinList.isEmpty();
        }, 8000)) << (chat ? chat->controller().channel.toStdString() : "no chat") << " "
                    << (chat ? chat->controller().messageList.size() : -1) << " " << (chat ? chat->controller().voiceUserList.value().size() : -1)
                    << " " << (chat ? chat->controller().pinList.size() : -1);
        chat->controller().isShowSettingPanel.set(true);
        ASSERT_TRUE(testkit::waitUntil([&] {
            group = page->findChild<PcGroupManagerView *>();
            return group && group->controller() && group->controller()->groupModel.value().has_value();
        }));
        // The panel slides in.
        advance(400);
        // The contacts tab searching for someone to add.
        auto *contacts = registry().find<PcMainContactController>();
        ASSERT_NE(contacts, nullptr);
        contacts->showLeftByType(ContactPageLeftType::addFriend);
        testkit::settle(20);
        addFriend = page->findChild<PcAddFriendView *>();
        ASSERT_NE(addFriend, nullptr);
        testkit::settle(50);
    }

    // Switches on the language page's list (types: 1 English, 2 Traditional Chinese, 3 Russian).
    void choose(int type, const QString &locale)
    {
        LanguageList list(owner->engine(), &instances(), true);
        list.choose(type);
        ASSERT_TRUE(testkit::waitUntil([&] { return texts().locale() && texts().locale()->name() == locale; }));
        testkit::settle(50);
    }

    // What every screen of the test reads now, each shown in turn.
    QStringList shownTexts()
    {
        QStringList shown;
        shown << drawntexts::of(chat) << drawntexts::of(group);
        // The club's pane shows its list or, with no members loaded, the empty page; its button is
        // read from the button itself.
        shown << drawntexts::of(club) << club->sendAllLabel()->text();
        // The tab changes as a user's tap would, without the chat tab's own tap (which, with a child
        // account selected, closes the chat).
        controller()->currentTab.set(PcMainTabIndex::contacts);
        testkit::settle(20);
        shown << drawntexts::of(addFriend);
        controller()->currentTab.set(PcMainTabIndex::chat);
        testkit::settle(20);
        return shown;
    }

    PcMainPage *page = nullptr;
    QPointer<PcChatView> chat;
    QPointer<PcGroupManagerView> group;
    QPointer<ClubMemberView> club;
    QPointer<PcAddFriendView> addFriend;
};

QString textOf(const char *locale, const char *key)
{
    return TranslationService::keys().value(QString::fromLatin1(locale)).value(QString::fromLatin1(key));
}

bool anyHolds(const QStringList &shown, const QString &text)
{
    return std::any_of(shown.cbegin(), shown.cend(), [&](const QString &run) { return run.contains(text); });
}

struct Step {
    int type;
    const char *locale;
    const char *before;
};

TEST_F(LanguageSwitchTest, EveryScreenReadsTheNewLanguageAtOnce)
{
    openScreens(QStringLiteral("zh_TW"));
    const QStringList chinese = shownTexts();
    for (const char *key : kShownKeys)
        EXPECT_TRUE(anyHolds(chinese, textOf("zh_TW", key))) << key;

    for (const Step step : {Step{1, "en_US", "zh_TW"}, Step{3, "ru_RU", "en_US"}}) {
        choose(step.type, QString::fromLatin1(step.locale));
        const QStringList shown = shownTexts();
        for (const char *key : kShownKeys) {
            EXPECT_TRUE(anyHolds(shown, textOf(step.locale, key))) << step.locale << ": " << key;
            EXPECT_FALSE(anyHolds(shown, textOf(step.before, key))) << step.locale << " still shows " << key;
        }
        // The voice banner's join, the pins' count and the side panel's leave button by name.
        EXPECT_EQ(chat->findChild<QLabel *>(QStringLiteral("joinText"))->text(), textOf(step.locale, "join_in"));
        EXPECT_EQ(group->leaveText()->text(), textOf(step.locale, "delete_and_exit"));
        EXPECT_EQ(club->sendAllLabel()->text(), textOf(step.locale, "send_to_all"));
        // No longer text of the language before is left on any screen.
        QStringList left;
        const TranslationTable &before = TranslationService::keys().value(QString::fromLatin1(step.before));
        const TranslationTable &now = TranslationService::keys().value(QString::fromLatin1(step.locale));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString old = it.value();
            if (old.size() < 5 || now.value(it.key()) == old || std::find(now.cbegin(), now.cend(), old) != now.cend())
                continue;
            if (anyHolds(shown, old))
                left << it.key() + QStringLiteral(": ") + old;
        }
        EXPECT_TRUE(left.isEmpty()) << step.locale << "\n" << left.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace mainwindowtest
