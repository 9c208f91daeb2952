#pragma once

#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "features/chat/chat_base_controller.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/await.h"
#include "testkit/chat_history.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_message_history.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "util/clock.h"
#include "util/detached.h"
#include "message/message_service.h"
#include "conversation/conversation_service.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

#include "testkit/qstring_printer.h"

namespace chattest {

using namespace quorvi;
using fendal::MessageModel;
using fendal::MessageModelPtr;

inline const QString kMe = QStringLiteral("me-uuid");
inline const QString kPeer = QStringLiteral("peer-uuid");
inline const QString kDirect = QStringLiteral("c-direct");
inline const QString kGroup = QStringLiteral("g77");

// A message id as the server makes them: 24 digits.
inline QString id(int n)
{
    return QStringLiteral("%1").arg(n, 24, 10, QLatin1Char('0'));
}

// The list as the pane shows it, scripted by the test.
class FakePositions : public ChatListPositions {
public:
    void jumpTo(int index, double alignment) override { jumps << std::pair(index, alignment); }
    QList<ChatItemPosition> positions() const override { return rows; }
    // Reports these rows on screen.
    void show(QList<ChatItemPosition> shown)
    {
        rows = std::move(shown);
        Q_EMIT changed();
    }
    // Rows [from, to] on screen, evenly from the bottom.
    void showRange(int from, int to)
    {
        QList<ChatItemPosition> shown;
        const double h = 1.0 / double(to - from + 1);
        for (int i = from; i <= to; ++i)
            shown << ChatItemPosition{i, (i - from) * h, (i - from + 1) * h};
        show(shown);
    }
    QList<ChatItemPosition> rows;
    QList<std::pair<int, double>> jumps;
};

// The chat's input as the draft sees it.
class FakeInput : public ChatDraftInput {
public:
    QString draftText() const override { return text; }
    QList<AtFriendRange> draftMentions() const override { return mentions; }
    void restoreDraft(QList<AtFriendRange> ranges, QString restored) override
    {
        mentions = std::move(ranges);
        text = std::move(restored);
        ++restores;
    }
    QString text;
    QList<AtFriendRange> mentions;
    int restores = 0;
};

// The shared chat controller with the desktop's re-targeting reduced to what these tests need
// (the chat's fields and the loads; the cancelling of requests is left out on purpose, so that a
// late answer does arrive).
class TestChat : public ChatBaseController {
public:
    TestChat(const PageContext &pages, ChatServices services, FakeInput &input)
        : ChatBaseController(pages, services), m_input(input)
    {
    }
    void setupChannel(QString newChannel, QString name, QString target, qint64 jumpTo) override
    {
        channel = newChannel;
        targetId = target;
        title.set(name);
        targetMsgPubTime = jumpTo;
        messageList.clear();
        fendal::runDetached(loadData(), this);
        fendal::runDetached(loadDraft(), this);
    }
    void focusInput() override {}
    void updateReadTime() override
    {
        ++readReports;
        ChatBaseController::updateReadTime();
    }
    int readReports = 0;

protected:
    ChatDraftInput *draftInput() override { return &m_input; }

private:
    FakeInput &m_input;
};

// A signed-in main instance on the fake API server (every path answered), the window's kernel,
// the managers the chat uses and a manual clock; the chat controller registered as the shell does.
class ChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        engine = std::make_unique<AppEngine>(WindowContext::Role::main);
        engine->translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        instances = std::make_unique<FendalManager>();
        instances->setMain(testkit::signedInInstance(
            {.userId = 1001, .uuid = kMe, .token = QStringLiteral("me-token"), .nickName = QStringLiteral("Me")},
            {.apiBaseUrl = server.baseUrl()}));
        timers = std::make_unique<BurningMessageTimerManager>(*instances);
        users = std::make_unique<UserInfoManager>();
    }

    void TearDown() override
    {
        engine->closeScreens();
        // The library's background refreshes (loopback requests) end before the instance goes: an
        // instance destroyed while a store read is about to resume one does not survive it.
        testkit::settle(150);
        timers.reset();
        instances.reset();
        testkit::settle(20);
        engine.reset();
    }

    PageContext pages() { return PageContext{*engine, instances.get(), nullptr}; }
    fendal::Fendal &main() { return *instances->main(); }

    // Registers the chat (its onInit runs) with the list attached.
    TestChat &openController()
    {
        chat = engine->registry().put<ChatPaneController>(
            std::make_unique<TestChat>(pages(), ChatServices{*timers, *users}, input));
        chat->setListPositions(&list);
        return *chat;
    }

    // Opens `channel` and waits until its messages are on the list.
    void open(const QString &channel, const QString &targetId = kPeer)
    {
        if (!chat)
            openController();
        const int before = changes();
        chat->setupChannel(channel, QStringLiteral("Chat"), targetId, 0);
        ASSERT_TRUE(testkit::waitUntil([&] { return changes() > before + 1; })) << "the chat never loaded";
        testkit::settle(10);
    }
    // Reloads and waits for the new list.
    void reload(const QString &channel)
    {
        const int before = changes();
        chat->handleMessageUpdate(MessageModel::create(QStringLiteral("x"), fendal::MessageFields{.channel = channel}));
        ASSERT_TRUE(testkit::waitUntil([&] { return changes() > before; })) << "no reload";
        testkit::settle(10);
    }
    int changes()
    {
        if (!m_counting && chat) {
            m_counting = true;
            QObject::connect(&chat->messageList, &fendal::ObservableBase::changed, chat, [this] { ++m_changes; });
        }
        return m_changes;
    }

    void store(const testkit::ChatHistory &history) { testkit::await(history.storeInto(main())); }
    void saveRow(fendal::ConversationModel row) { testkit::await(main().stores().conversationDatabase().save(std::move(row))); }

    // The rows of the list: "T" a separator, "U" the unread line, "m" a message; newest first.
    QString shape() const
    {
        QString s;
        for (const MessageModelPtr &m : chat->messageList.value())
            s += m->isTimeMessage() ? QLatin1Char('T') : m->isUnReadLine() ? QLatin1Char('U') : QLatin1Char('m');
        return s;
    }
    QList<MessageModelPtr> realMessages() const
    {
        QList<MessageModelPtr> real;
        for (const MessageModelPtr &m : chat->messageList.value()) {
            if (!m->isTimeMessage() && !m->isUnReadLine())
                real << m;
        }
        return real;
    }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    std::unique_ptr<AppEngine> engine;
    std::unique_ptr<FendalManager> instances;
    std::unique_ptr<BurningMessageTimerManager> timers;
    std::unique_ptr<UserInfoManager> users;
    FakePositions list;
    FakeInput input;
    QPointer<TestChat> chat;

private:
    bool m_counting = false;
    int m_changes = 0;
};

} // namespace chattest
