/*
 * Checks how an account's database files get their keys, where they are put, and how they are
 * opened, closed, upgraded and refused. Most tests drive the stores of a signed-in instance, which
 * open their files at first use, and then look at the result through the stores, through a direct
 * SQLite connection or as raw bytes on disk. Tests that prepare or inspect a file directly use the
 * store's own open options and let go of the file before the other side opens it. Key texts live
 * in the process-wide settings, so a test that changes them has to put them back.
 */
#include "store_fixture.h"

#include "util/settings.h"
#include "database/common_database.h"
#include "database/group_database.h"
#include "database/user_database.h"
#include "database/sqlite/connection.h"

#include <QDirIterator>
#include <QThread>
#include <QFile>

using namespace storetest;

namespace {

// One key text and the 64 bytes it must become: a short text is filled up with the padding
// character, a long one is cut.
struct KeyCase {
    QString text;
    QByteArray expected;
};

class StoreKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StoreKeyTest, IsSixtyFourBytesCountedInUtf8)
{
    const QByteArray key = storeKey(GetParam().text, '0');
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(key, GetParam().expected);
}

const QString kIdeograph = QStringLiteral("密"); // three bytes in UTF-8

// The first text has 19 bytes and gets 45 zeros. The ideograph takes three bytes, so 21 of them
// make 63 bytes and get one zero, while 22 make 66 and are cut to 64, which leaves only the first
// byte of the last character. Counting characters instead of bytes would pad both of these far too
// long.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StoreKeyTest,
    ::testing::Values(KeyCase{QStringLiteral("tessbon_message_key"), QByteArray("tessbon_message_key") + QByteArray(45, '0')},
                      KeyCase{QString(64, QLatin1Char('k')), QByteArray(64, 'k')},
                      KeyCase{QString(70, QLatin1Char('k')), QByteArray(64, 'k')},
                      KeyCase{kIdeograph.repeated(21), kIdeograph.repeated(21).toUtf8() + QByteArray(1, '0')},
                      KeyCase{kIdeograph.repeated(22), kIdeograph.repeated(22).toUtf8().left(64)}));

TEST(StoreRawKeyTest, DependsOnEveryByteOfTheKey)
{
    QByteArray a(64, 'a');
    QByteArray b = a;
    // Only the last of the 64 bytes differs, so a derivation that ignored the end of the key would
    // give two equal results here.
    b[63] = 'b';
    EXPECT_EQ(storeRawKey(a).size(), 32);
    EXPECT_NE(storeRawKey(a), storeRawKey(b));
}

// Restores the product key texts however the test ends.
struct KeyTextGuard {
    // Copied when the guard is made, so the guard has to come before the change it is to undo.
    Settings saved = Settings::current();
    ~KeyTextGuard() { Settings::current() = saved; }
};

// Gives an empty array when the file can't be opened, the same as for an empty file, so a
// before-and-after comparison means something only if the first reading was not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StoreOpeningTest : public StoreTest {
protected:
    // Closes every store and waits until SQLite has let go of the files (the WAL is folded back
    // into the main file when the last connection closes).
    void closeAndWait()
    {
        stores->closeAll();
        // Polls because the files may still be in use when closeAll returns. Only the message and
        // conversation logs are watched, the two stores that saving a message opens.
        ASSERT_TRUE(testkit::waitUntil([&] {
            return !QFile::exists(databaseFolder() + QStringLiteral("/message_db.realm-wal"))
                && !QFile::exists(databaseFolder() + QStringLiteral("/conversation_db.realm-wal"));
        }));
    }
};

// What one store file must look like: its name, the key text that opens it and its schema version.
struct StoreFile {
    const char *file;
    StoreKeyText key;
    int version;
};

TEST_F(StoreOpeningTest, FiveStoreFilesWithTheirKeysAndVersions)
{
    run(messages().checkDatabase());
    run(conversations().checkDatabase());
    run(stores->userDatabase().checkDatabase());
    run(stores->groupDatabase().checkDatabase());
    run(stores->commonDatabase().checkDatabase());
    stores->closeAll();
    // Waits for every log to be gone, so that the read-only connections below find the whole
    // content in the main files.
    ASSERT_TRUE(testkit::waitUntil([&] { return QDir(databaseFolder()).entryList({QStringLiteral("*-wal")}, QDir::Files).isEmpty(); }));

    const StoreFile expected[] = {{"message_db.realm", StoreKeyText::message, 9}, {"conversation_db.realm", StoreKeyText::user, 5},
                                  {"user_db.realm", StoreKeyText::user, 1}, {"group_db.realm", StoreKeyText::user, 1},
                                  {"common_db.realm", StoreKeyText::message, 4}};
    QStringList names;
    for (const StoreFile &f : expected) {
        names << QString::fromLatin1(f.file);
        // Each file opens with its key text, and only with it, at its schema version.
        for (StoreKeyText key : {StoreKeyText::message, StoreKeyText::user}) {
            sqlite::OpenOptions options = storeOpenOptions(key);
            options.mode = sqlite::OpenOptions::Mode::ReadOnly;
            if (key == f.key) {
                auto db = sqlite::Connection::open(databaseFolder() + QLatin1Char('/') + QLatin1String(f.file), options);
                EXPECT_EQ(db.userVersion(), f.version) << f.file;
            } else {
                EXPECT_ANY_THROW(sqlite::Connection::open(databaseFolder() + QLatin1Char('/') + QLatin1String(f.file), options)) << f.file;
            }
        }
    }
    // The folder listing comes sorted by name, so the expected names are sorted too. Comparing
    // whole lists also catches an unexpected sixth store file.
    names.sort();
    EXPECT_EQ(QDir(databaseFolder()).entryList({QStringLiteral("*.realm")}, QDir::Files, QDir::Name), names);
}

// Follows one instance through three sign-ins. The stores are not closed by hand in between; each
// use has to notice by itself that the account has changed.
TEST_F(StoreOpeningTest, OpensEachAccountsFilesUnderItsOwnFolder)
{
    EXPECT_FALSE(messages().isReamInitialized());
    run(messages().save(msg(QStringLiteral("c1"), 100)));
    EXPECT_TRUE(QFile::exists(databaseFolder() + QStringLiteral("/message_db.realm")));
    // Saving a message also updates its conversation, which is why the second file exists although
    // only the message store was called.
    EXPECT_TRUE(QFile::exists(databaseFolder() + QStringLiteral("/conversation_db.realm")));
    EXPECT_EQ(messages().handle()->userId(), storetest::kUserId);

    // Another account signs in on this instance: the next use opens that account's files.
    signIn(2002, QStringLiteral("other-uuid"));
    EXPECT_TRUE(page(QStringLiteral("c1")).isEmpty());
    run(messages().save(msg(QStringLiteral("c1"), 200, QStringLiteral("second account"))));
    EXPECT_EQ(messages().handle()->userId(), 2002);
    EXPECT_TRUE(QFile::exists(databaseFolder(2002) + QStringLiteral("/message_db.realm")));

    signIn(storetest::kUserId, kMe);
    const auto mine = page(QStringLiteral("c1"));
    // Exactly one row with token 100: the row saved with token 200 went to the other account's
    // file.
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0]->pubTimeServer, 100);
}

// The account's folder and its database folder are its user's alone, also when an earlier
// version left them open to others.
TEST_F(StoreOpeningTest, AccountAndDatabaseFoldersAreTheUsersAlone)
{
    const QString account = testkit::home() + QStringLiteral("/") + QString::number(storetest::kUserId);
    QDir().mkpath(account);
    // The folder is made beforehand with read and enter rights for group and others, so opening
    // the store has to tighten an existing folder, not just create a new one with the right mode.
    QFile::setPermissions(account, QFileDevice::Permissions(0x7755));
    run(messages().checkDatabase());
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Qt reports the rights of the current user (0x0700) besides those of the owner (0x7000). The
    // mask 0x7077 drops the former, as they would otherwise make the comparison with ownerOnly
    // fail.
    const auto mode = [](const QString &path) { return QFile::permissions(path) & QFileDevice::Permissions(0x7077); };
    EXPECT_EQ(mode(account), ownerOnly);
    EXPECT_EQ(mode(databaseFolder()), ownerOnly);
}

TEST_F(StoreOpeningTest, WithoutSignedInAccountNothingIsOpened)
{
    // User id 0 stands for nobody being signed in. A store that went on regardless would make a
    // folder called 0, which the last check looks for.
    signIn(0, QString());
    EXPECT_ANY_THROW(run(conversations().checkDatabase()));
    // The message store drops the failure, and its operations then find no handle.
    EXPECT_NO_THROW(run(messages().checkDatabase()));
    EXPECT_ANY_THROW(page(QStringLiteral("c1")));
    // Must come back without an exception: unlike the query above, saving does not report the
    // missing handle to its caller.
    run(messages().save(msg(QStringLiteral("c1"), 1)));
    EXPECT_FALSE(QDir(testkit::home() + QStringLiteral("/0")).exists());
}

TEST_F(StoreOpeningTest, ReopensAtNextUseAfterClose)
{
    // Closing stores that never opened, and closing twice, do nothing.
    EXPECT_NO_THROW(messages().close());
    EXPECT_NO_THROW(conversations().close());

    run(messages().save(msg(QStringLiteral("c1"), 100)));
    messages().close();
    messages().close();
    // Still true after closing, so it tells that the store has been opened once, not that its file
    // is open now. The handle's isClosed tells the latter.
    EXPECT_TRUE(messages().isReamInitialized());
    EXPECT_TRUE(messages().handle()->isClosed());

    EXPECT_EQ(page(QStringLiteral("c1")).size(), 1);
    EXPECT_FALSE(messages().handle()->isClosed());
}

namespace {
// The threads of this process named after a store file (names are cut to 15 bytes).
int threadsNamed(const QString &fileName)
{
    // Linux lists each thread of the process under /proc/self/task, with its name and a line break
    // in comm. "message_db.realm" has 16 characters and is therefore compared as
    // "message_db.real". A thread that ends between the listing and the reading is left out.
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == fileName.left(15))
            ++n;
    }
    return n;
}

// Tells which thread runs the store's work by asking from inside an operation. The store must be
// open, as the operation goes through its current handle.
QCoro::Task<QThread *> storeThread(EncryptedStore &store)
{
    const auto handle = store.handle();
    co_return co_await handle->run([](sqlite::Connection &) { return QThread::currentThread(); });
}
} // namespace

// A store keeps its thread across closing and opening again, and its account ends it: no store
// thread outlives the instance.
TEST_F(StoreOpeningTest, AStoreKeepsOneThreadAcrossOpeningsThatEndsWithItsAccount)
{
    // The store's thread exists before its file is opened. Later counts are compared with this
    // one, not with a fixed number, in case other threads carry the same name.
    const int before = threadsNamed(QStringLiteral("message_db.realm"));
    ASSERT_GE(before, 1);
    run(messages().checkDatabase());
    QThread *const first = run(storeThread(messages()));
    messages().close();
    run(messages().checkDatabase());
    EXPECT_EQ(run(storeThread(messages())), first);
    EXPECT_EQ(threadsNamed(QStringLiteral("message_db.realm")), before);

    // Ends the instance early to count the threads afterwards. TearDown calls destroyInstance
    // again on the same pointer, so that function has to accept an instance already gone.
    testkit::destroyInstance(fendal);
    stores = nullptr;
    EXPECT_EQ(threadsNamed(QStringLiteral("message_db.realm")), before - 1);
    EXPECT_EQ(threadsNamed(QStringLiteral("common_db.realm")), 0);
}

TEST_F(StoreOpeningTest, AnotherKeyFailsToOpenAndLeavesTheFileAsItWas)
{
    run(messages().save(msg(QStringLiteral("c1"), 100, QStringLiteral("kept"))));
    closeAndWait();
    const QString path = databaseFolder() + QStringLiteral("/message_db.realm");
    const QByteArray before = fileBytes(path);
    // Without this, two failed readings would compare as equal below.
    ASSERT_FALSE(before.isEmpty());

    {
        // The guard's block ends before the last query, which therefore opens the file with the
        // original key text again.
        KeyTextGuard guard;
        Settings::current().messageKeyText = QStringLiteral("some_other_key_text");
        // init passes the failure on, whereas checkDatabase swallows it, so the query after it
        // fails only for want of an open handle.
        EXPECT_ANY_THROW(run(messages().init()));
        run(messages().checkDatabase()); // dropped
        EXPECT_ANY_THROW(page(QStringLiteral("c1")));
    }
    EXPECT_EQ(fileBytes(path), before);

    const auto rows = page(QStringLiteral("c1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text, QStringLiteral("kept"));
}

TEST_F(StoreOpeningTest, OlderSchemaVersionKeepsRowsWithNewPropertiesEmpty)
{
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(databaseFolder());
    {
        sqlite::OpenOptions options = storeOpenOptions(StoreKeyText::message);
        auto db = sqlite::Connection::open(databaseFolder() + QStringLiteral("/message_db.realm"), options);
        // The table as the older version had it: eight columns, without translatedText, sendStatus
        // and extraId. The block closes this connection before the store opens the file.
        db.exec(QStringLiteral("CREATE TABLE DBMessage (id TEXT NOT NULL PRIMARY KEY, channel TEXT NOT NULL, text TEXT, "
                               "type INTEGER, status INTEGER, pubTimeServer INTEGER, pubTimeLocal INTEGER, userUUID TEXT)"));
        db.execute(QStringLiteral("INSERT INTO DBMessage VALUES ('a1', 'c1', 'from version 7', 1, 1, 500, 495, 'peer-uuid')"));
        db.setUserVersion(7);
    }

    const auto rows = page(QStringLiteral("c1"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->id, QStringLiteral("a1"));
    EXPECT_EQ(rows[0]->text, QStringLiteral("from version 7"));
    EXPECT_EQ(rows[0]->translatedText, std::nullopt);
    EXPECT_EQ(rows[0]->sendStatus, std::nullopt);
    EXPECT_EQ(rows[0]->extraId, std::nullopt);

    auto handle = messages().handle();
    auto version = [](sqlite::Connection &db) { return db.userVersion(); };
    EXPECT_EQ(run(handle->run(version)), InstanceStores::messageSchemaVersion);
    // The upgraded file takes new rows with every property, and keeps the catch-up's progress in a
    // table of its own.
    auto m = msg(QStringLiteral("c1"), 600);
    m->extraId = 9;
    run(messages().save(m));
    // The first row of the page is the new one with token 600, ahead of the old one with 500,
    // whose extraId is empty.
    EXPECT_EQ(page(QStringLiteral("c1"))[0]->extraId, 9);
    run(messages().saveChannelTimestamps(handle->userId(), {{QStringLiteral("c1"), 600}}));
    EXPECT_EQ(run(messages().channelTimestamp(handle->userId(), QStringLiteral("c1"))), 600);
}

// A file at this program's version that lacks a column or an index of ours (written before they
// were added at the same version) gets it at opening; its rows stay.
struct MissingPieceCase {
    const char *name;
    QString column; // left out of the table when not empty
    QString index;  // dropped when not empty
};

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class MissingPieceTest : public StoreOpeningTest, public ::testing::WithParamInterface<MissingPieceCase> {};

TEST_P(MissingPieceTest, IsMadeAtOpeningAndTheRowsStay)
{
    run(messages().save(msg(QStringLiteral("c1"), 100, QStringLiteral("kept"))));
    // Path and closing come first because the file is changed behind the store's back. Its version
    // number stays as it is, so opening can't rely on that number to see that something is
    // missing.
    const QString path = messages().handle()->path();
    messages().closeAndWait();
    {
        auto db = sqlite::Connection::open(path, storeOpenOptions(StoreKeyText::message));
        if (!GetParam().column.isEmpty()) {
            // Rebuilt without the column, as a file written before it existed.
            QStringList kept;
            for (const StoreColumn &c : DBMessage::schema().columns) {
                if (c.name != GetParam().column)
                    kept << c.name;
            }
            // Copies the rows into a new table and swaps it in. Dropping the original also drops
            // its indexes, so they are made again below; otherwise the "column" case would lack
            // every index as well.
            db.exec(QStringLiteral("CREATE TABLE old AS SELECT ") + kept.join(QStringLiteral(", ")) + QStringLiteral(" FROM DBMessage"));
            db.exec(QStringLiteral("DROP TABLE DBMessage"));
            db.exec(QStringLiteral("ALTER TABLE old RENAME TO DBMessage"));
            for (const StoreIndex &i : DBMessage::schema().indexes) // none of them on the column left out
                db.exec(QStringLiteral("CREATE INDEX ") + i.name + QStringLiteral(" ON DBMessage ") + i.definition);
        }
        // Has to follow the rebuilding, which creates all indexes again and would bring this one
        // back in the "both" case.
        if (!GetParam().index.isEmpty())
            db.exec(QStringLiteral("DROP INDEX IF EXISTS ") + GetParam().index);
    }
    // This query opens the store again and so triggers the repair that the rest of the test looks
    // at.
    ASSERT_EQ(page(QStringLiteral("c1")).size(), 1);
    // Collects column and index names in one list. In the rows of table_info, column 1 holds the
    // name.
    auto names = [](sqlite::Connection &db) {
        QStringList out;
        auto columns = db.prepare(QStringLiteral("PRAGMA table_info(DBMessage)"));
        while (columns.step())
            out << columns.columnText(1);
        auto indexes = db.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
        while (indexes.step())
            out << indexes.columnText(0);
        return out;
    };
    const QStringList found = run(messages().handle()->run(names));
    for (const StoreColumn &c : DBMessage::schema().columns)
        EXPECT_TRUE(found.contains(c.name)) << c.name.toStdString();
    for (const StoreIndex &i : DBMessage::schema().indexes)
        EXPECT_TRUE(found.contains(i.name)) << i.name.toStdString();
    EXPECT_EQ(page(QStringLiteral("c1"))[0]->text, QStringLiteral("kept"));
}

// A new case may only leave out a column that no index uses, or recreating the indexes in the test
// fails. The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Pieces, MissingPieceTest,
                         ::testing::Values(MissingPieceCase{"column", QStringLiteral("extraId"), {}},
                                           MissingPieceCase{"index", {}, QStringLiteral("DBMessage_recorded_thumb")},
                                           MissingPieceCase{"both", QStringLiteral("sendStatus"), QStringLiteral("DBMessage_channel_time")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreOpeningTest, NewerSchemaVersionIsRefusedUntouched)
{
    QDir().mkpath(databaseFolder());
    const QString path = databaseFolder() + QStringLiteral("/conversation_db.realm");
    {
        sqlite::OpenOptions options = storeOpenOptions(StoreKeyText::user);
        auto db = sqlite::Connection::open(path, options);
        db.exec(QStringLiteral("CREATE TABLE DbConversation (channel TEXT NOT NULL PRIMARY KEY)"));
        // Above the 5 this program expects for the conversation file.
        db.setUserVersion(9);
    }
    const QByteArray before = fileBytes(path);
    EXPECT_ANY_THROW(run(conversations().queryAll()));
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(StoreOpeningTest, FilesHoldNoMessageTextInTheClear)
{
    const QString secret = QStringLiteral("zebra-quartz-秘密-9931");
    run(messages().save(msg(QStringLiteral("c1"), 100, secret)));
    // The text stands in the conversation row as well as in the message, so both files would show
    // it if they were written in the clear. Reading it back first proves that there is something
    // to find.
    ASSERT_EQ(row(QStringLiteral("c1"))->content, secret);
    ASSERT_EQ(page(QStringLiteral("c1"))[0]->text, secret);

    auto scan = [&] {
        int files = 0;
        QDirIterator it(databaseFolder(), QDir::Files);
        while (it.hasNext()) {
            const QByteArray bytes = fileBytes(it.next());
            ++files;
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << it.filePath().toStdString();
            // Looks for the text as UTF-16 too, two bytes for each unit, in case it was written in
            // Qt's own string form.
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2)));
            EXPECT_FALSE(bytes.contains("zebra-quartz")) << it.filePath().toStdString();
            // An unencrypted SQLite file begins with these words.
            EXPECT_FALSE(bytes.startsWith("SQLite format 3")) << it.filePath().toStdString();
        }
        return files;
    };
    EXPECT_GE(scan(), 2); // while open: main files and their write-ahead logs
    closeAndWait();
    // With the logs gone, exactly the message and conversation files are left.
    EXPECT_EQ(scan(), 2);
}

} // namespace
