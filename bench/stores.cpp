// The encrypted message and conversation stores on this machine:
//  - receiving: messages stored one by one as the receive path does (duplicate test, sequence check,
//    upsert, then the conversation row), awaited from the event loop;
//  - the newest 200 messages of a channel in a store of 1,000,000 messages;
//  - a keyword search over the 100,000 messages of one channel;
//  - the whole conversation list of 5,000 rows;
//  - opening the five stores of an account, one after another or together (and, apart, closing
//    and opening them);
//  - the same reads and openings done by bare SQLCipher through its C API on this thread, on the
//    same files (the same table, indexes, key, journal and synchronous setting, page cache), so
//    that every figure reads as a ratio to the bare work on the machine as loaded as it was;
//  - the floor of handing work to another thread and back.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "util/settings.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/database_converter.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/sqlite/connection.h"
#include "database/user_database.h"
#include "database/db_message.h"
#include "model/stored_enums.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace fendal;

namespace {

constexpr qint64 kUser = 4242;

// Each run of a benchmark function works in a new account folder.
qint64 freshUser()
{
    static qint64 next = kUser + 100;
    return ++next;
}

std::unique_ptr<Fendal> makeInstance(qint64 userId)
{
    auto f = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{QStringLiteral("http://127.0.0.1:9/api/")}));
    f->user().loginUser().setUserId(userId);
    f->user().loginUser().setUuid(QStringLiteral("me-uuid"));
    return f;
}

MessageModelPtr message(const QString &channel, qint64 token, qint64 sequence, const QString &text)
{
    MessageFields fields;
    fields.channel = channel;
    fields.text = text;
    fields.type = 1;
    fields.status = 1;
    fields.pubTimeServer = token;
    fields.pubTimeLocal = token - 3;
    fields.sequence = sequence;
    fields.userUUID = QStringLiteral("peer-uuid");
    fields.userID = 7;
    fields.userNickName = QStringLiteral("Peer");
    fields.userAvatar = QStringLiteral("https://example.com/a/peer.png");
    return MessageModel::create(QStringLiteral("%1").arg(token, 24, 16, QLatin1Char('0')), std::move(fields));
}

// Writes `count` messages of the channel straight into the open store, in transactions of 50,000.
void fill(Fendal &f, const QString &channel, qint64 firstToken, int count, int needleEvery)
{
    auto handle = f.stores().messageDatabase().handle();
    for (int start = 0; start < count; start += 50000) {
        const int n = std::min(50000, count - start);
        auto work = [channel, firstToken, start, n, needleEvery](sqlite::Connection &db) {
            auto insert = db.prepare(QStringLiteral("INSERT INTO DBMessage (") + DBMessage::columnList() + QStringLiteral(") VALUES (")
                                     + QStringLiteral("?,").repeated(int(DBMessage::schema().columns.size()) - 1) + QStringLiteral("?)"));
            for (int i = start; i < start + n; ++i) {
                const QString text = (needleEvery > 0 && i % needleEvery == 0)
                    ? QStringLiteral("meeting notes for Quarterly PLANNING %1").arg(i)
                    : QStringLiteral("ordinary chat line number %1 about nothing much").arg(i);
                const DBMessage row = DatabaseConverter::toDbMessage(*message(channel, firstToken + i * 10, i + 1, text));
                insert.reset();
                row.bindAll(insert);
                insert.exec();
            }
        };
        testkit::await(handle->run(std::move(work)));
    }
}

struct BigStore {
    std::unique_ptr<Fendal> fendal;
};

// Made by the first benchmark that needs it, ended after the last (its stores' threads with it).
std::unique_ptr<BigStore> g_bigStore;

BigStore &bigStore()
{
    if (!g_bigStore) {
        auto s = std::make_unique<BigStore>();
        s->fendal = makeInstance(kUser);
        testkit::await(s->fendal->stores().messageDatabase().checkDatabase());
        // One channel of 100,000 messages (one in 50 mentions the keyword), one of 900,000.
        fill(*s->fendal, QStringLiteral("c-search"), 16'000'000'000'000'000, 100'000, 50);
        fill(*s->fendal, QStringLiteral("c-big"), 16'100'000'000'000'000, 900'000, 0);
        g_bigStore = std::move(s);
    }
    return *g_bigStore;
}

// The conversations a running client already has: named, so storing a message does not ask the
// server about its channel (there is no server here, and every such request would fail and
// be asked again).
void knownConversations(Fendal &f, int count)
{
    for (int i = 0; i < count; ++i) {
        ConversationModel c;
        c.channel = QStringLiteral("c%1").arg(i);
        c.name = QStringLiteral("Chat %1").arg(i);
        c.fromId = QStringLiteral("uuid-%1").arg(i);
        testkit::await(f.stores().conversationDatabase().save(c));
    }
}

// Awaits every task in one event loop, as the receive path's detached tasks finish in one.
QCoro::Task<> allOf(std::vector<QCoro::Task<>> tasks)
{
    for (auto &task : tasks)
        co_await std::move(task);
}

// As the realtime connection hands them over: each message is stored by a task of its own, a
// later one not waiting for an earlier one (a subscribe answer brings up to 100 at once).
void BM_ReceiveBurstsOf100(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    knownConversations(*f, 50);
    MessageDatabase &messages = f->stores().messageDatabase();
    qint64 token = 17'000'000'000'000'000;
    qint64 n = 0;
    for (auto _ : state) {
        std::vector<QCoro::Task<>> running;
        running.reserve(100);
        for (int i = 0; i < 100; ++i, ++n) {
            // 50 channels, each with continuous sequence numbers.
            const QString channel = QStringLiteral("c%1").arg(n % 50);
            running.push_back(messages.save(message(channel, token += 10, n / 50 + 1, QStringLiteral("received %1").arg(n))));
        }
        testkit::await(allOf(std::move(running)));
    }
    state.SetItemsProcessed(state.iterations() * 100);
    f->stores().closeAll();
}
BENCHMARK(BM_ReceiveBurstsOf100)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The same, each message awaited before the next is given: the latency of one message.
void BM_ReceiveOneAfterAnother(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    knownConversations(*f, 50);
    MessageDatabase &messages = f->stores().messageDatabase();
    qint64 token = 17'000'000'000'000'000;
    qint64 n = 0;
    for (auto _ : state) {
        const QString channel = QStringLiteral("c%1").arg(n % 50);
        testkit::await(messages.save(message(channel, token += 10, n / 50 + 1, QStringLiteral("received %1").arg(n))));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    f->stores().closeAll();
}
BENCHMARK(BM_ReceiveOneAfterAnother)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_NewestPageOfMillionMessageStore(benchmark::State &state)
{
    MessageDatabase &messages = bigStore().fendal->stores().messageDatabase();
    for (auto _ : state) {
        auto page = testkit::await(messages.queryByChannel(QStringLiteral("c-big"), std::nullopt, 200));
        if (page.size() != 200)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_NewestPageOfMillionMessageStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchInChannelOf100k(benchmark::State &state)
{
    MessageDatabase &messages = bigStore().fendal->stores().messageDatabase();
    for (auto _ : state) {
        auto found = testkit::await(messages.searchMessageInChannel(QStringLiteral("c-search"), QStringLiteral("quarterly planning")));
        if (found.size() != 2000)
            state.SkipWithError("unexpected result size");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchInChannelOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversationListOf5000(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    ConversationDatabase &conversations = f->stores().conversationDatabase();
    testkit::await(conversations.checkDatabase());
    auto work = [](sqlite::Connection &db) {
        for (int i = 0; i < 5000; ++i) {
            DbConversation row(QStringLiteral("channel-%1").arg(i));
            row.name = QStringLiteral("Contact number %1").arg(i);
            row.fromId = QStringLiteral("uuid-%1").arg(i);
            row.avatar = QStringLiteral("https://example.com/avatars/%1.png").arg(i);
            row.content = QStringLiteral("the last thing that was said in this chat");
            row.time = 17'000'000'000'000'000 + i;
            row.unreadCount = i % 7;
            row.isHidden = 0;
            row.lastMessage = DatabaseConverter::messageJsonText(*message(row.channel, *row.time, 1, *row.content));
            auto insert = db.prepare(QStringLiteral("INSERT INTO DbConversation (") + DbConversation::columnList()
                                     + QStringLiteral(") VALUES (") + QStringLiteral("?,").repeated(18) + QStringLiteral("?)"));
            row.bindAll(insert);
            insert.exec();
        }
    };
    testkit::await(conversations.handle()->run(std::move(work)));
    for (auto _ : state) {
        auto list = testkit::await(conversations.queryAll());
        if (list.size() != 5000)
            state.SkipWithError("short list");
        benchmark::DoNotOptimize(list);
        // Dropping the list is the caller's business, not part of reading it.
        state.PauseTiming();
        list = {};
        state.ResumeTiming();
    }
    f->stores().closeAll();
}
BENCHMARK(BM_ConversationListOf5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void openAllFive(InstanceStores &stores)
{
    testkit::await(stores.messageDatabase().checkDatabase());
    testkit::await(stores.conversationDatabase().checkDatabase());
    testkit::await(stores.userDatabase().checkDatabase());
    testkit::await(stores.groupDatabase().checkDatabase());
    testkit::await(stores.commonDatabase().checkDatabase());
}

// Closes the five and waits until each has let go of its file.
void closeAllFiveAndWait(InstanceStores &stores)
{
    for (EncryptedStore *store : {static_cast<EncryptedStore *>(&stores.messageDatabase()), static_cast<EncryptedStore *>(&stores.conversationDatabase()),
                                  static_cast<EncryptedStore *>(&stores.userDatabase()), static_cast<EncryptedStore *>(&stores.groupDatabase()),
                                  static_cast<EncryptedStore *>(&stores.commonDatabase())})
        store->closeAndWait();
}

void BM_OpenAllFiveStoresOfAnAccount(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    InstanceStores &stores = f->stores();
    auto openAll = [&] { openAllFive(stores); };
    // Files that exist already, as at every start but the first.
    openAll();
    for (auto _ : state) {
        // Closing lets each file go (a checkpoint and its flushes): that is the end of the last
        // use, not part of opening. Waited for, or the closings would run in the timed openings.
        state.PauseTiming();
        closeAllFiveAndWait(stores);
        state.ResumeTiming();
        openAll();
    }
    stores.closeAll();
}
BENCHMARK(BM_OpenAllFiveStoresOfAnAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

// The five opened together, as the services of a starting account reach their stores at once:
// each store opens on its own thread, so the time is that of the slowest opening and the
// hand-overs between threads overlap.
QCoro::Task<> openAllFiveTogether(InstanceStores &stores)
{
    std::vector<QCoro::Task<>> opening;
    opening.push_back(stores.messageDatabase().checkDatabase());
    opening.push_back(stores.conversationDatabase().checkDatabase());
    opening.push_back(stores.userDatabase().checkDatabase());
    opening.push_back(stores.groupDatabase().checkDatabase());
    opening.push_back(stores.commonDatabase().checkDatabase());
    co_await allOf(std::move(opening));
}

void BM_OpenAllFiveStoresOfAnAccountTogether(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    InstanceStores &stores = f->stores();
    openAllFive(stores);
    for (auto _ : state) {
        state.PauseTiming();
        closeAllFiveAndWait(stores);
        state.ResumeTiming();
        testkit::await(openAllFiveTogether(stores));
    }
    stores.closeAll();
}
BENCHMARK(BM_OpenAllFiveStoresOfAnAccountTogether)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with closing timed too, as the figure was measured at first.
void BM_CloseAndOpenAllFiveStoresOfAnAccount(benchmark::State &state)
{
    auto f = makeInstance(freshUser());
    InstanceStores &stores = f->stores();
    auto openAll = [&] { openAllFive(stores); };
    openAll();
    for (auto _ : state) {
        stores.closeAll();
        openAll();
    }
    stores.closeAll();
}
BENCHMARK(BM_CloseAndOpenAllFiveStoresOfAnAccount)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- bare SQLCipher: the same work without the stores ----

// One connection opened as the stores open theirs (raw key, the schema read, WAL, the same
// synchronous setting and page cache), through the C API on this thread.
class BareConnection {
public:
    // `pageSize` other than SQLCipher's default of 1024 must be the one the file was written with
    // (an encrypted file does not tell); `create` makes the file when missing.
    BareConnection(const QString &path, StoreKeyText key, bool durable, int pageSize = 1024, bool create = false)
    {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            fail();
            return;
        }
        const QByteArray keySql = "PRAGMA key = \"x'" + storeRawKey(key).toHex() + "'\";";
        if (!exec(keySql) || (pageSize != 1024 && !exec("PRAGMA cipher_page_size = " + QByteArray::number(pageSize) + ";"))
            || !exec("SELECT count(*) FROM sqlite_master;") || !exec("PRAGMA journal_mode=WAL;")
            || !exec("PRAGMA user_version;") || !exec(durable ? "PRAGMA synchronous = FULL;" : "PRAGMA synchronous = NORMAL;")
            || !exec("PRAGMA cache_size = -16384;"))
            fail();
    }
    ~BareConnection()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    BareConnection(const BareConnection &) = delete;
    BareConnection &operator=(const BareConnection &) = delete;
    explicit operator bool() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    bool exec(const QByteArray &sql) { return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    void fail()
    {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    sqlite3 *m_db = nullptr;
};

// Copies a store file into a new file with pages of `pageSize` bytes, row by row (tables, then
// their rows, then the indexes, then the schema version); false when any step fails.
bool copyWithPageSize(const QString &from, const QString &to, StoreKeyText key, int pageSize)
{
    QFile::remove(to);
    BareConnection source(from, key, false);
    BareConnection target(to, key, false, pageSize, true);
    if (!source || !target)
        return false;
    auto column = [](sqlite3_stmt *st, int i) { return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, i))); };
    sqlite3_stmt *schema = nullptr;
    if (sqlite3_prepare_v2(source.handle(), "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'",
                           -1, &schema, nullptr) != SQLITE_OK)
        return false;
    QList<QByteArray> tables, indexes, tableSql;
    while (sqlite3_step(schema) == SQLITE_ROW) {
        if (column(schema, 0) == "table") {
            tables << column(schema, 1);
            tableSql << column(schema, 2);
        } else {
            indexes << column(schema, 2);
        }
    }
    sqlite3_finalize(schema);
    if (!target.exec("BEGIN;"))
        return false;
    for (const QByteArray &sql : tableSql)
        if (!target.exec(sql))
            return false;
    for (const QByteArray &table : tables) {
        sqlite3_stmt *read = nullptr;
        sqlite3_stmt *write = nullptr;
        const auto finalize = qScopeGuard([&] {
            sqlite3_finalize(read);
            sqlite3_finalize(write);
        });
        if (sqlite3_prepare_v2(source.handle(), "SELECT * FROM \"" + table + "\"", -1, &read, nullptr) != SQLITE_OK)
            return false;
        const int columns = sqlite3_column_count(read);
        const QByteArray insert = "INSERT INTO \"" + table + "\" VALUES (" + QByteArray("?,").repeated(columns - 1) + "?)";
        if (sqlite3_prepare_v2(target.handle(), insert.constData(), -1, &write, nullptr) != SQLITE_OK)
            return false;
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c)
                sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
            if (sqlite3_step(write) != SQLITE_DONE)
                return false;
            sqlite3_reset(write);
        }
    }
    for (const QByteArray &sql : indexes)
        if (!target.exec(sql))
            return false;
    sqlite3_stmt *version = nullptr;
    sqlite3_prepare_v2(source.handle(), "PRAGMA user_version", -1, &version, nullptr);
    const int userVersion = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int(version, 0) : 0;
    sqlite3_finalize(version);
    return target.exec("COMMIT;") && target.exec("PRAGMA user_version = " + QByteArray::number(userVersion) + ";")
        && target.exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

// The file at `path`, or its copy with pages of `pageSize` bytes beside it (made once).
QString withPageSize(const QString &path, StoreKeyText key, int pageSize)
{
    if (pageSize == 1024)
        return path;
    const QString copy = path + QStringLiteral(".page%1").arg(pageSize);
    static QSet<QString> made;
    if (!made.contains(copy)) {
        if (!copyWithPageSize(path, copy, key, pageSize))
            return {};
        made.insert(copy);
    }
    return copy;
}

// Reads every column of every row, as a reader that keeps the values must; returns the rows.
int readAllRows(sqlite3_stmt *st, qint64 &bytes)
{
    int rows = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                bytes += sqlite3_column_bytes16(st, c) + (sqlite3_column_text16(st, c) ? 1 : 0);
            else
                bytes += sqlite3_column_int64(st, c) & 1;
        }
    }
    sqlite3_reset(st);
    return rows;
}

// The newest 200 of the big channel from the same file, with the page query alone or with the
// reactions query too, each prepared once (the store keeps its statements too).
void BM_BareNewestPageOfMillionMessageStore(benchmark::State &state)
{
    const bool withReactions = state.range(0) != 0;
    const int pageSize = int(state.range(1));
    Fendal &f = *bigStore().fendal;
    const QString path = withPageSize(f.stores().messageDatabase().handle()->path(), StoreKeyText::message, pageSize);
    if (path.isEmpty()) {
        state.SkipWithError("the copy with another page size failed");
        return;
    }
    const BareConnection bare(path, StoreKeyText::message, true, pageSize);
    if (!bare) {
        state.SkipWithError("bare SQLCipher cannot open the store");
        return;
    }
    const QString where = QStringLiteral("channel = ?1 AND (status IS NULL OR status <> %1) AND (type IS NULL OR type <> %2)"
                                         " ORDER BY " FENDAL_DBMESSAGE_TIME_SQL " DESC LIMIT ?3")
                              .arg(sqlValue(MessageStatus::deleted), sqlValue(MessageType::emojiReply));
    const QByteArray page = (QStringLiteral("SELECT ") + DBMessage::columnList() + QStringLiteral(" FROM DBMessage WHERE ") + where).toUtf8();
    const QByteArray reactions =
        (QStringLiteral("SELECT ") + DBMessage::columnList() + QStringLiteral(" FROM DBMessage WHERE channel = ?1 AND type = %1"
                                                                             " AND refPubToken IN (SELECT CAST(pubTimeServer AS TEXT) FROM DBMessage WHERE ")
                                                                 .arg(sqlValue(MessageType::emojiReply))
         + where + QStringLiteral(") AND (status IS NULL OR status <> %1) ORDER BY rowid").arg(sqlValue(MessageStatus::deleted)))
            .toUtf8();
    sqlite3_stmt *pageSt = nullptr;
    sqlite3_stmt *reactionsSt = nullptr;
    const auto finalize = qScopeGuard([&] {
        sqlite3_finalize(pageSt);
        sqlite3_finalize(reactionsSt);
    });
    if (sqlite3_prepare_v2(bare.handle(), page.constData(), -1, &pageSt, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(bare.handle(), reactions.constData(), -1, &reactionsSt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(bare.handle()));
        return;
    }
    const QByteArray channel("c-big");
    qint64 bytes = 0;
    for (auto _ : state) {
        for (sqlite3_stmt *st : {pageSt, reactionsSt}) {
            sqlite3_bind_text(st, 1, channel.constData(), int(channel.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st, 3, 200);
        }
        if (readAllRows(pageSt, bytes) != 200)
            state.SkipWithError("short page");
        if (withReactions)
            readAllRows(reactionsSt, bytes);
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BareNewestPageOfMillionMessageStore)
    ->ArgNames({"with_reactions", "page_size"})
    ->ArgsProduct({{0, 1}, {1024, 4096}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under BM_ReceiveBurstsOf100: the message store's own SQL for the same messages, on a
// file of the same schema, key and settings, through the C API on this thread, a burst of 100 in
// one transaction: per message the duplicate test, the sequence check and the insert. (The
// conversation rows, the channels' time tokens and the announcements are the stores' on top.)
void BM_BareReceiveBurstsOf100(benchmark::State &state)
{
    QString path;
    {
        auto f = makeInstance(freshUser());
        testkit::await(f->stores().messageDatabase().checkDatabase());
        path = f->stores().messageDatabase().handle()->path();
        f->stores().closeAll();
    }
    BareConnection bare(path, StoreKeyText::message, MessageDatabase::describe(InstanceStores::messageSchemaVersion).durableCommits);
    if (!bare) {
        state.SkipWithError("bare SQLCipher cannot open the store");
        return;
    }
    const QByteArray seen = "SELECT 1 FROM DBMessage WHERE channel = ?1 AND " FENDAL_DBMESSAGE_TIME_SQL " = ?2 AND pubTimeServer = ?2 LIMIT 1";
    const QByteArray any = "SELECT 1 FROM DBMessage WHERE channel = ?1 LIMIT 1";
    const QByteArray largest = "SELECT max(sequence) FROM DBMessage WHERE channel = ?1";
    const QByteArray insert = "INSERT INTO DBMessage (id, channel, text, type, status, pubTimeServer, pubTimeLocal, sequence, userUUID, "
                              "userID, userNickName, userAvatar) VALUES (?1, ?2, ?3, 1, 1, ?4, ?5, ?6, 'peer-uuid', 7, 'Peer', "
                              "'https://example.com/a/peer.png')";
    std::array<sqlite3_stmt *, 4> st{};
    const auto finalize = qScopeGuard([&] {
        for (sqlite3_stmt *s : st)
            sqlite3_finalize(s);
    });
    int i = 0;
    for (const QByteArray *sql : {&seen, &any, &largest, &insert}) {
        if (sqlite3_prepare_v2(bare.handle(), sql->constData(), -1, &st[size_t(i++)], nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(bare.handle()));
            return;
        }
    }
    qint64 token = 17'000'000'000'000'000;
    qint64 n = 0;
    for (auto _ : state) {
        bare.exec("BEGIN IMMEDIATE;");
        for (int m = 0; m < 100; ++m, ++n) {
            const QByteArray channel = QByteArray("c") + QByteArray::number(n % 50);
            const QByteArray id = QByteArray::number(token += 10, 16).rightJustified(24, '0');
            const QByteArray text = "received " + QByteArray::number(n);
            for (sqlite3_stmt *q : {st[0], st[1], st[2]}) {
                sqlite3_bind_text(q, 1, channel.constData(), int(channel.size()), SQLITE_STATIC);
                if (q == st[0])
                    sqlite3_bind_int64(q, 2, token);
                sqlite3_step(q);
                sqlite3_reset(q);
            }
            sqlite3_bind_text(st[3], 1, id.constData(), int(id.size()), SQLITE_STATIC);
            sqlite3_bind_text(st[3], 2, channel.constData(), int(channel.size()), SQLITE_STATIC);
            sqlite3_bind_text(st[3], 3, text.constData(), int(text.size()), SQLITE_STATIC);
            sqlite3_bind_int64(st[3], 4, token);
            sqlite3_bind_int64(st[3], 5, token - 3);
            sqlite3_bind_int64(st[3], 6, n / 50 + 1);
            if (sqlite3_step(st[3]) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(bare.handle()));
            sqlite3_reset(st[3]);
        }
        bare.exec("COMMIT;");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_BareReceiveBurstsOf100)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Opening the five files of an account that exist already, one after another, with pages of
// `page_size` bytes (1024 as the stores write them, or 4096 from copies of the files); with
// `close_timed`, closing the five opened before is timed too (as BM_CloseAndOpenAllFive...).
// A store's file as bare SQLCipher opens it.
struct StoreFile {
    QString path;
    StoreKeyText key;
    bool durable;
};

// The five files of an account's stores: opened once by the stores, so that they exist, and
// closed again.
std::vector<StoreFile> closedStoreFiles(InstanceStores &stores)
{
    openAllFive(stores);
    std::vector<StoreFile> files;
    for (EncryptedStore *store : {static_cast<EncryptedStore *>(&stores.messageDatabase()), static_cast<EncryptedStore *>(&stores.conversationDatabase()),
                                  static_cast<EncryptedStore *>(&stores.userDatabase()), static_cast<EncryptedStore *>(&stores.groupDatabase()),
                                  static_cast<EncryptedStore *>(&stores.commonDatabase())}) {
        files.push_back({store->handle()->path(), store->description().keyText, store->description().durableCommits});
        store->closeAndWait();
    }
    return files;
}

void BM_BareOpenAllFiveStoresOfAnAccount(benchmark::State &state)
{
    const bool closeTimed = state.range(0) != 0;
    const int pageSize = int(state.range(1));
    auto f = makeInstance(freshUser());
    InstanceStores &stores = f->stores();
    std::vector<StoreFile> files = closedStoreFiles(stores);
    for (StoreFile &file : files) {
        file.path = withPageSize(file.path, file.key, pageSize);
        if (file.path.isEmpty()) {
            state.SkipWithError("the copy with another page size failed");
            return;
        }
    }
    std::vector<std::unique_ptr<BareConnection>> open;
    for (auto _ : state) {
        // Closing lets each file go: not part of opening, as for the stores.
        if (!closeTimed)
            state.PauseTiming();
        open.clear();
        if (!closeTimed)
            state.ResumeTiming();
        for (const StoreFile &file : files) {
            open.push_back(std::make_unique<BareConnection>(file.path, file.key, file.durable, pageSize));
            if (!*open.back())
                state.SkipWithError("bare SQLCipher cannot open a store");
        }
    }
}
BENCHMARK(BM_BareOpenAllFiveStoresOfAnAccount)
    ->ArgNames({"close_timed", "page_size"})
    ->ArgsProduct({{0, 1}, {1024, 4096}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Threads that each run one job per round, started once (as the stores' threads are).
class Crew {
public:
    explicit Crew(int size)
    {
        for (int i = 0; i < size; ++i)
            m_threads.emplace_back([this, i] { loop(i); });
    }
    ~Crew()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    // Runs job(i) on thread i for every thread, and returns when all are done.
    void round(const std::function<void(int)> &job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = &job;
            m_pending = int(m_threads.size());
            ++m_round;
        }
        m_changed.notify_all();
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void loop(int index)
    {
        quint64 seen = 0;
        for (;;) {
            const std::function<void(int)> *job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stopping || m_round != seen; });
                if (m_stopping)
                    return;
                seen = m_round;
                job = m_job;
            }
            (*job)(index);
            std::lock_guard lock(m_mutex);
            if (--m_pending == 0)
                m_finished.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_finished;
    const std::function<void(int)> *m_job = nullptr;
    int m_pending = 0;
    quint64 m_round = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The five files opened by bare SQLCipher, each on a thread of its own started once: all at once,
// or one after another (each thread sleeping between its openings).
void bareOpenAllFiveOnTheirThreads(benchmark::State &state, bool oneAfterAnother)
{
    auto f = makeInstance(freshUser());
    InstanceStores &stores = f->stores();
    const std::vector<StoreFile> files = closedStoreFiles(stores);
    std::vector<std::unique_ptr<BareConnection>> open(files.size());
    Crew crew(int(files.size()));
    std::atomic<bool> failed = false;
    int only = -1; // one after another: the thread whose file opens this round
    const std::function<void(int)> openOne = [&](int i) {
        if (oneAfterAnother && i != only)
            return;
        open[i] = std::make_unique<BareConnection>(files[i].path, files[i].key, files[i].durable);
        if (!*open[i])
            failed = true;
    };
    const std::function<void(int)> closeOne = [&](int i) { open[i].reset(); };
    for (auto _ : state) {
        state.PauseTiming();
        crew.round(closeOne);
        state.ResumeTiming();
        if (!oneAfterAnother)
            crew.round(openOne);
        else
            for (only = 0; only < int(files.size()); ++only)
                crew.round(openOne);
    }
    crew.round(closeOne);
    if (failed)
        state.SkipWithError("bare SQLCipher cannot open a store");
}

// The five files opened together, as the services of a starting account reach their stores.
void BM_BareOpenAllFiveStoresOfAnAccountTogether(benchmark::State &state) { bareOpenAllFiveOnTheirThreads(state, false); }
BENCHMARK(BM_BareOpenAllFiveStoresOfAnAccountTogether)->Unit(benchmark::kMillisecond)->UseRealTime();

// The five files opened one after another as the stores open theirs: what one thread per store
// costs here.
void BM_BareOpenAllFiveStoresOneAfterAnotherOnTheirThreads(benchmark::State &state)
{
    bareOpenAllFiveOnTheirThreads(state, true);
}
BENCHMARK(BM_BareOpenAllFiveStoresOneAfterAnotherOnTheirThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the hand-over's floor ----

// One empty operation on a store's thread, awaited from the event loop: the wake-up of the idle
// store thread, the event back and the loop's turn, without any SQL.
void BM_HandOverToStoreThreadAndBack(benchmark::State &state)
{
    sqlite::StoreWorker worker(QStringLiteral("handover"));
    sqlite::OpenOptions options;
    options.wal = false;
    options.serialized = false;
    testkit::await(worker.open(QStringLiteral(":memory:"), options));
    for (auto _ : state)
        benchmark::DoNotOptimize(testkit::await(worker.runWithoutTransaction([](sqlite::Connection &) { return 1; })));
}
BENCHMARK(BM_HandOverToStoreThreadAndBack)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two plain threads waking each other in turn through a condition variable: what waking an idle
// thread and being woken back costs on this machine, with no event loop at all.
void BM_BareHandOverBetweenTwoThreads(benchmark::State &state)
{
    std::mutex mutex;
    std::condition_variable changed;
    quint64 asked = 0;
    quint64 answered = 0;
    bool stopping = false;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || asked != answered; });
            if (stopping)
                return;
            answered = asked;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return asked == answered; });
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    other.join();
}
BENCHMARK(BM_BareHandOverBetweenTwoThreads)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // One documents folder for the whole run; each benchmark works in an account folder of its own.
    return bench::runBenchmarks(argc, argv, {}, [] { g_bigStore.reset(); });
}
