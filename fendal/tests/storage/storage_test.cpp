/*
 * Exercises the process-wide key-value Storage, which answers from a copy in memory and writes it
 * to preferences.json in the test home. Loading has to finish before a put is accepted; from then
 * on a put changes the copy at once and returns a task that ends with the file write. Changes made
 * in one turn of the event loop share a write, and later ones go into the next. resetForTests()
 * writes what is pending and drops the copy, so a following load() shows what the file really
 * holds.
 */
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

QString prefsPath()
{
    return QDir(testkit::home()).filePath(QStringLiteral("preferences.json"));
}

// Reads the file itself, past the copy in memory. A missing or unparsable file gives an empty
// object, the same as a file without keys.
QJsonObject fileContents()
{
    QFile f(prefsPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void load()
{
    testkit::await(Storage::getInstance());
}

// Takes the first getInstance() to its end and writes a key before anyone else resumes.
QCoro::Task<> loadThenPut(QString key)
{
    // The key is a parameter by value because the coroutine may suspend here: a reference to the
    // caller's temporary would dangle by the time it resumes.
    co_await Storage::getInstance();
    Storage::putString(key, QStringLiteral("written"));
}

} // namespace

TEST(StorageTest, MainAndChildViewsKeepTheirKeysApart)
{
    load();
    const LoginUserStorage main;
    const LoginUserStorage child(QStringLiteral("77"));
    main.putString(QStringLiteral("token"), QStringLiteral("main"));
    child.putString(QStringLiteral("token"), QStringLiteral("child"));
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("main"));
    EXPECT_EQ(child.getString(QStringLiteral("token")), QStringLiteral("child"));
    // A child view puts its name and an underscore before the key, so "token" of view 77 is
    // "77_token" in the shared store.
    EXPECT_EQ(Storage::getString(QStringLiteral("77_token")), QStringLiteral("child"));
    child.remove(QStringLiteral("token"));
    EXPECT_EQ(main.getString(QStringLiteral("token")), QStringLiteral("main"));
}

TEST(StorageTest, MissingKeysGiveTheirDefaults)
{
    load();
    const LoginUserStorage view;
    EXPECT_EQ(view.getInt(QStringLiteral("missing")), 0);
    EXPECT_EQ(view.getString(QStringLiteral("missing")), QString());
    EXPECT_FALSE(view.getBool(QStringLiteral("missing")));
    // The caller's default is returned, not plain false.
    EXPECT_TRUE(view.getBool(QStringLiteral("missing"), true));
}

TEST(StorageTest, BeforeLoadingReadsGiveDefaultsAndWritesNothing)
{
    EXPECT_FALSE(Storage::isLoaded());
    // An empty optional means the write was refused, so there is no task to wait for.
    EXPECT_FALSE(Storage::putString(QStringLiteral("k"), QStringLiteral("v")).has_value());
    EXPECT_FALSE(Storage::putInt(QStringLiteral("n"), 1).has_value());
    EXPECT_FALSE(Storage::remove(QStringLiteral("k")).has_value());
    EXPECT_EQ(Storage::getBool(QStringLiteral("k"), true), true);
    load();
    // The refused writes were not remembered for later either: loading does not bring them up.
    EXPECT_FALSE(Storage::contains(QStringLiteral("k")));
    EXPECT_FALSE(Storage::contains(QStringLiteral("n")));
    // Loading alone creates no file.
    EXPECT_FALSE(QFile::exists(prefsPath()));
}

TEST(StorageTest, ConcurrentFirstCallsLoadOnce)
{
    // The file has to exist before the first call, so that the load has a value to bring in.
    QJsonObject stored{{QStringLiteral("kept"), 5}};
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(stored).toJson());
    f.close();

    // A QCoro task starts running when it is called, so both calls are under way before either is
    // awaited.
    auto first = loadThenPut(QStringLiteral("afterFirst"));
    auto second = Storage::getInstance();
    Storage *b = testkit::await(std::move(second));
    testkit::await(std::move(first));
    // A call after the load gives the same object as the calls that took part in it.
    Storage *a = testkit::await(Storage::getInstance());
    EXPECT_EQ(a, b);
    EXPECT_EQ(Storage::getInt(QStringLiteral("kept")), 5);
    // A second load would have replaced the copy and lost this write.
    EXPECT_EQ(Storage::getString(QStringLiteral("afterFirst")), QStringLiteral("written"));
}

TEST(StorageTest, ValuesSurviveAReloadWithTheirTypes)
{
    load();
    const qint64 big = (qint64(1) << 62) + 1; // beyond a double's exact range
    Storage::putString(QStringLiteral("s"), QStringLiteral("文字"));
    Storage::putInt(QStringLiteral("i"), big);
    Storage::putInt(QStringLiteral("neg"), -3);
    Storage::putBool(QStringLiteral("b"), true);
    Storage::putString(QStringLiteral("gone"), QStringLiteral("x"));
    // Waiting for the last change covers the puts before it, since changes of one turn go out in
    // the same write.
    auto done = Storage::remove(QStringLiteral("gone"));
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(testkit::await(std::move(*done)));

    // Without dropping the copy, the reads below would be answered from memory and prove nothing
    // about the file.
    Storage::resetForTests();
    load();
    EXPECT_EQ(Storage::getString(QStringLiteral("s")), QStringLiteral("文字"));
    EXPECT_EQ(Storage::getInt(QStringLiteral("i")), big);
    EXPECT_EQ(Storage::getInt(QStringLiteral("neg")), -3);
    EXPECT_TRUE(Storage::getBool(QStringLiteral("b")));
    EXPECT_FALSE(Storage::contains(QStringLiteral("gone")));
    // The mask keeps just the read bits of group and others, and comparing with empty flags
    // demands that neither is set.
    EXPECT_EQ(QFile(prefsPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST(StorageTest, WritesOfOneTurnBecomeOneFileWrite)
{
    load();
    const int before = Storage::fileWritesForTests();
    std::vector<QCoro::Task<bool>> completions;
    for (int i = 0; i < 20; ++i) {
        // Dereferencing is sound because load() has finished: a put then returns a task. The tasks
        // are kept, not awaited here, as waiting would end the turn and split the writes.
        completions.push_back(*Storage::putInt(QStringLiteral("k%1").arg(i), i));
        // The in-memory copy changes at once.
        EXPECT_EQ(Storage::getInt(QStringLiteral("k%1").arg(i)), i);
    }
    for (auto &c : completions)
        EXPECT_TRUE(testkit::await(std::move(c)));
    // Twenty puts, a single write, and each of the twenty tasks still reports success.
    EXPECT_EQ(Storage::fileWritesForTests() - before, 1);
    EXPECT_EQ(fileContents().size(), 20);
    EXPECT_EQ(fileContents().value(QStringLiteral("k19")).toInteger(), 19);
}

TEST(StorageTest, WritesDuringAFileWriteGoOutInTheNextOne)
{
    load();
    std::optional<QCoro::Task<bool>> first = Storage::putString(QStringLiteral("a"), QStringLiteral("1"));
    std::optional<QCoro::Task<bool>> second;
    std::optional<QCoro::Task<bool>> third;
    // Queued behind the flush, so it runs while the first write is under way.
    QTimer::singleShot(0, [&] {
        second = Storage::putString(QStringLiteral("b"), QStringLiteral("2"));
        third = Storage::putString(QStringLiteral("a"), QStringLiteral("3"));
    });
    EXPECT_TRUE(testkit::await(std::move(*first)));
    // The first task may end before the timer has fired. The optionals must be filled before they
    // are dereferenced, and third is set last, so it stands for both. The wait also keeps the
    // captured locals alive until the callback has run.
    ASSERT_TRUE(testkit::waitUntil([&] { return third.has_value(); }));
    EXPECT_TRUE(testkit::await(std::move(*second)));
    EXPECT_TRUE(testkit::await(std::move(*third)));
    // The later value of "a" replaces the "1" of the first write, and "b" is there beside it.
    EXPECT_EQ(fileContents(), (QJsonObject{{QStringLiteral("a"), QStringLiteral("3")}, {QStringLiteral("b"), QStringLiteral("2")}}));
}

TEST(StorageTest, PendingWritesReachTheFileWhenTheStoreIsDropped)
{
    load();
    Storage::putString(QStringLiteral("late"), QStringLiteral("v"));
    // The put has changed only the copy so far, as the event loop has not run since.
    EXPECT_FALSE(fileContents().contains(QStringLiteral("late")));
    Storage::resetForTests();
    EXPECT_EQ(fileContents().value(QStringLiteral("late")).toString(), QStringLiteral("v"));
}

TEST(StorageTest, UnreadableFileIsKeptAsideNotOverwritten)
{
    QFile f(prefsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside the object, so parsing fails as a whole and even the complete
    // "token" pair is not used.
    f.write("{\"token\": \"abc\", trunc");
    f.close();

    load();
    EXPECT_EQ(Storage::getString(QStringLiteral("token")), QString());
    // The write has to finish before the check, because it is the step that would overwrite the
    // old contents.
    testkit::await(std::move(*Storage::putString(QStringLiteral("k"), QStringLiteral("v"))));
    QFile aside(prefsPath() + QStringLiteral(".bad"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The old bytes are kept unchanged under the name with ".bad" added, next to a new file
    // holding just the new key.
    EXPECT_EQ(aside.readAll(), QByteArray("{\"token\": \"abc\", trunc"));
    EXPECT_EQ(fileContents().value(QStringLiteral("k")).toString(), QStringLiteral("v"));
}
