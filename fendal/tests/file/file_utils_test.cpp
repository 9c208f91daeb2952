/*
 * Exercises FileUtils against real files: size texts, name and path derivation, download names,
 * copies into and out of the file folder, and pasted pictures. The last test feeds the resulting
 * paths to MessageModel, which decides whether a recorded path is honoured. The table and name
 * tests need no disk, while the rest run on FileTestFixture, whose reset lets each test begin with
 * an empty fileDir(). Asynchronous calls go through testkit::await, so a result, or an exception,
 * is in hand before the next line looks at the disk.
 */
#include "file/file_utils.h"
#include "file_test_fixture.h"

#include "model/message_model.h"
#include "testkit/await.h"
#include "util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fendal;

// ---- formatBytes ----------------------------------------------------------------------------

struct FormatCase {
    // Signed, so the table can also hold a negative size, which is shown like zero.
    qint64 bytes;
    const char *text;
};

class FormatBytesTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatBytesTest, TwoDecimalsAndTheUnitOfItsPowerOf1024)
{
    EXPECT_EQ(FileUtils::formatBytes(GetParam().bytes), QString::fromLatin1(GetParam().text));
}

// The unit is picked before rounding: 1048575 is one byte short of 1 MB, so it stays in KB, and
// 1023.999 rounds to "1024.00 KB". Likewise 123456789 / 1048576 = 117.7376 gives "117.74 MB". The
// largest qint64, 2^63 - 1, divided by 2^60 rounds to "8.00 EB", so the units must reach that far
// without overflow.
INSTANTIATE_TEST_SUITE_P(Table, FormatBytesTest,
                         ::testing::Values(FormatCase{-5, "0 B"}, FormatCase{0, "0 B"}, FormatCase{1, "1.00 B"},
                                           FormatCase{1023, "1023.00 B"}, FormatCase{1024, "1.00 KB"},
                                           FormatCase{1536, "1.50 KB"}, FormatCase{1048575, "1024.00 KB"},
                                           FormatCase{1048576, "1.00 MB"}, FormatCase{10485760, "10.00 MB"},
                                           FormatCase{123456789, "117.74 MB"},
                                           FormatCase{1099511627776LL, "1.00 TB"},
                                           FormatCase{std::numeric_limits<qint64>::max(), "8.00 EB"}));

// ---- names and paths ------------------------------------------------------------------------

TEST(FileUtilsNamesTest, LastSegmentOfPathsAndAddresses)
{
    // Backslashes separate segments as well as slashes, whatever platform the test runs on.
    EXPECT_EQ(FileUtils::getFileName(QStringLiteral("C:\\docs\\a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(FileUtils::getFileName(QStringLiteral("/docs/a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(FileUtils::getFileName(QStringLiteral("https://cdn.example/x/y.mp4")), QStringLiteral("y.mp4"));
    // The text after the last separator is taken as it is: a trailing slash yields an empty name,
    // not "docs".
    EXPECT_EQ(FileUtils::getFileName(QStringLiteral("/docs/")), QString());
    EXPECT_EQ(FileUtils::getFileName(QString()), QString());
}

TEST(FileUtilsNamesTest, IconByTheTextAfterTheLastDotAsWritten)
{
    // The map is an ordered list of pairs, so both its length and its first entry are pinned;
    // adding a type means changing this number.
    EXPECT_EQ(FileUtils::fileTypeIconMap().size(), 19);
    EXPECT_EQ(FileUtils::fileTypeIconMap().first().first, QStringLiteral("jpg"));
    EXPECT_EQ(FileUtils::fileTypeIconOf(QStringLiteral("report.final.docx")), QStringLiteral("icon_file_type_word"));
    EXPECT_EQ(FileUtils::fileTypeIconOf(QStringLiteral("photo.heic")), QStringLiteral("icon_file_type_jpeg"));
    // The lookup is case-sensitive: "PNG" matches no entry and falls back to the unknown icon, as
    // does a name without a dot.
    EXPECT_EQ(FileUtils::fileTypeIconOf(QStringLiteral("PHOTO.PNG")), QStringLiteral("icon_file_type_unknown"));
    EXPECT_EQ(FileUtils::fileTypeIconOf(QStringLiteral("README")), QStringLiteral("icon_file_type_unknown"));
}

TEST_F(FileTestFixture, SetupMakesTheFileFolderOnce)
{
    // Holds because the fixture's SetUp() resets FileUtils; the folder path is unset until
    // something asks for it.
    EXPECT_TRUE(FileUtils::fileDir().isEmpty());
    testkit::await(FileUtils::setup());
    EXPECT_EQ(FileUtils::fileDir(), testkit::home() + QStringLiteral("/file"));
    EXPECT_TRUE(QFileInfo(FileUtils::fileDir()).isDir());
    // Just the last segment of the address counts here, so "/a/" leaves no subfolder behind.
    EXPECT_EQ(testkit::await(FileUtils::getLocalPathByUrl(QStringLiteral("https://cdn.example/a/b.png"))),
              FileUtils::fileDir() + QStringLiteral("/b.png"));
}

// Names from messages and addresses never lead out of the file folder.
TEST_F(FileTestFixture, NamesFromOutsideStayInsideTheFileFolder)
{
    // Spelled out instead of read from fileDir(), which is still empty here: the path helpers must
    // arrive at the folder without an explicit setup().
    const QString dir = testkit::home() + QStringLiteral("/file/");
    EXPECT_EQ(FileUtils::getLocalPathByFileName(QStringLiteral("../../etc/passwd")), dir + QStringLiteral("passwd"));
    EXPECT_EQ(FileUtils::getLocalPathByFileName(QStringLiteral("..\\secret.db")), dir + QStringLiteral("secret.db"));
    // A name that comes down to ".." or to nothing gives an empty path, never the folder itself or
    // its parent.
    EXPECT_EQ(FileUtils::getLocalPathByFileName(QStringLiteral("..")), QString());
    EXPECT_EQ(FileUtils::getLocalPathByFileName(QStringLiteral("a/")), QString());
    EXPECT_EQ(testkit::await(FileUtils::getLocalPathByUrl(QStringLiteral("https://evil.example/.."))), QString());

    // A file next to the file folder is not found through a crafted name.
    writeFile(testkit::home() + QStringLiteral("/preferences.json"), "{}");
    EXPECT_FALSE(testkit::await(FileUtils::isExistFile(QStringLiteral("../preferences.json"))));
    // "%2F" is an encoded slash. Whether or not it is decoded, the lookup must not climb to the
    // preferences.json written above.
    EXPECT_FALSE(testkit::await(FileUtils::getAndVerifyLocalPathByUrl(QStringLiteral("http://x/..%2Fpreferences.json"))));
    // QFile does not create folders, so this write also needs the file folder to exist by now.
    writeFile(FileUtils::getLocalPathByFileName(QStringLiteral("kept.bin")), "x");
    EXPECT_TRUE(testkit::await(FileUtils::isExistFile(QStringLiteral("kept.bin"))));
    EXPECT_EQ(testkit::await(FileUtils::getAndVerifyLocalPathByUrl(QStringLiteral("http://x/y/kept.bin"))),
              std::optional<QString>(FileUtils::getLocalPathByFileName(QStringLiteral("kept.bin"))));
}

// A download's file is named by its whole address; the name it shows only follows.
TEST_F(FileTestFixture, DownloadsAreNamedByADigestOfTheWholeAddress)
{
    const QString dir = testkit::home() + QStringLiteral("/file/");
    const QString a = FileUtils::getDownloadPathByUrl(QStringLiteral("https://cdn.example/a/contract.pdf"));
    const QString b = FileUtils::getDownloadPathByUrl(QStringLiteral("https://other.invalid/any/contract.pdf"));
    const QString c = FileUtils::getDownloadPathByUrl(QStringLiteral("https://cdn.example/a/contract.pdf?v=2"));
    // The name is 32 lowercase hex digits, a dash, then the display name. That 33-character prefix
    // is what the offsets further down skip.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}-contract\\.pdf$")).match(QFileInfo(a).fileName()).hasMatch())
        << a.toStdString();
    EXPECT_TRUE(a.startsWith(dir));
    // Same last segment, different host: without the digest, the second download would land on the
    // first one's file.
    EXPECT_NE(a, b);
    // The query takes part in the digest even though the display name leaves it out.
    EXPECT_NE(a, c);
    EXPECT_TRUE(c.endsWith(QStringLiteral("-contract.pdf")));
    // The same address must give the same path again, or a finished download could not be found
    // later.
    EXPECT_EQ(FileUtils::getDownloadPathByUrl(QStringLiteral("https://cdn.example/a/contract.pdf")), a);

    struct Shown {
        const char *url;
        QString name;
    };
    // The segment is percent-decoded first and cut at slashes afterwards: "..%2F..%2Fpasswd"
    // becomes "../../passwd" and then "passwd". The control character %01 is dropped, and ".." or
    // an empty segment leaves no display name.
    for (const Shown &shown : {Shown{"https://x.example/f/report%20v2.pdf", QStringLiteral("report v2.pdf")},
                               Shown{"https://x.example/f/..%2F..%2Fpasswd", QStringLiteral("passwd")},
                               Shown{"https://x.example/f/a%01b.txt", QStringLiteral("ab.txt")},
                               Shown{"https://x.example/f/..", QString()},
                               Shown{"https://x.example/", QString()}}) {
        SCOPED_TRACE(shown.url);
        EXPECT_EQ(FileUtils::downloadDisplayName(QString::fromLatin1(shown.url)), shown.name);
        const QString path = FileUtils::getDownloadPathByUrl(QString::fromLatin1(shown.url));
        EXPECT_EQ(QFileInfo(path).absolutePath() + QLatin1Char('/'), dir);
        // Equal only if nothing after the folder prefix contains another separator.
        EXPECT_EQ(QFileInfo(path).fileName(), path.mid(dir.size()));
        // Skips the digest and its dash (32 + 1). With an empty display name nothing may follow
        // them.
        EXPECT_EQ(path.mid(dir.size() + 33), shown.name);
    }

    // A long name keeps its end (the extension) and the file name stays within 255 bytes.
    const QString longName = QString(300, QChar(0x4e2d)) + QStringLiteral(".docx");
    // Each of the 300 characters takes 3 bytes in UTF-8, so the name is 905 bytes with its
    // extension. The prefix uses 33 of the 255, leaving 222: ".docx" and at most 72 of those
    // characters.
    const QString longPath = FileUtils::getDownloadPathByUrl(QStringLiteral("https://x.example/") + longName);
    EXPECT_TRUE(longPath.endsWith(QStringLiteral(".docx")));
    EXPECT_LE(QFileInfo(longPath).fileName().toUtf8().size(), 255);
    // Alternates a 3-byte character with a 4-byte one that is a surrogate pair in UTF-16, so a cut
    // counted in bytes or code units can easily fall inside a character.
    QString emoji;
    for (int i = 0; i < 60; ++i)
        emoji += QStringLiteral("\u4e2d\U0001F600");
    emoji += QStringLiteral(".png");
    const QString emojiPath = FileUtils::getDownloadPathByUrl(QStringLiteral("https://x.example/") + emoji);
    // Names are shortened from the front, so a bad cut would show as a low surrogate right after
    // the prefix.
    EXPECT_FALSE(QFileInfo(emojiPath).fileName().mid(33).at(0).isLowSurrogate()); // no character is split
    // Proves that the file system really accepts the shortened name.
    writeFile(longPath, "long");
    EXPECT_EQ(readFile(longPath), QByteArray("long"));
}

// ---- copies --------------------------------------------------------------------------------

TEST_F(FileTestFixture, SandboxCopyGetsARandomUuidNameWithTheSourceExtension)
{
    const QString src = outside(QStringLiteral("holiday.clip.MP4"));
    writeFile(src, "video bytes");
    // The second argument has no say in the result: the extension comes from the source, after its
    // last dot and with its case kept.
    const auto copy = testkit::await(FileUtils::copyFileToAppSandbox(src, QStringLiteral("ignored.txt")));
    ASSERT_TRUE(copy);
    const QFileInfo info(*copy);
    EXPECT_EQ(info.absolutePath(), testkit::home() + QStringLiteral("/file"));
    // The fixed 4 and the [89ab] group are the version and variant marks of a random UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.MP4$"))
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();
    EXPECT_EQ(readFile(*copy), QByteArray("video bytes"));
    EXPECT_NE(testkit::await(FileUtils::copyFileToAppSandbox(src)), copy);
}

TEST_F(FileTestFixture, SandboxCopyOfANameWithoutExtensionIgnoresDotsInFolders)
{
    // Cutting the whole path at its last dot would take "2/README" for the extension and put a
    // slash into the new name. The extension has to come from the file name alone.
    QDir().mkpath(outside(QStringLiteral("v1.2")));
    const QString src = outside(QStringLiteral("v1.2/README"));
    writeFile(src, "r");
    const auto copy = testkit::await(FileUtils::copyFileToAppSandbox(src));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(QFileInfo(*copy).fileName().contains(QLatin1Char('.')));
    EXPECT_EQ(QFileInfo(*copy).absolutePath(), testkit::home() + QStringLiteral("/file"));
}

TEST_F(FileTestFixture, SandboxCopyOfAMissingSourceIsNull)
{
    // A missing source and an empty path both come back as null, not as an exception.
    EXPECT_FALSE(testkit::await(FileUtils::copyFileToAppSandbox(outside(QStringLiteral("nothing.png")))));
    EXPECT_FALSE(testkit::await(FileUtils::copyFileToAppSandbox(QString())));
}

TEST_F(FileTestFixture, CopyToFolderWithoutFolderAndNameDoesNothing)
{
    // The source is not even looked at.
    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(QStringLiteral("/no/such/file"), QString(), QString())),
              QString());
    // Still unset, so the early return happens before the file folder is prepared.
    EXPECT_TRUE(FileUtils::fileDir().isEmpty());
}

TEST_F(FileTestFixture, CopyToFolderDefaultsAndReplaces)
{
    const QString src = outside(QStringLiteral("report.pdf"));
    writeFile(src, "new");
    // Empty folder: the file folder.
    const QString copied = testkit::await(FileUtils::copyExistsFileToDir(src, QString(), QStringLiteral("saved.pdf")));
    EXPECT_EQ(copied, testkit::home() + QStringLiteral("/file/saved.pdf"));

    // Empty name: the source's name; an existing file of that name is replaced.
    const QString target = outside(QStringLiteral("target"));
    QDir().mkpath(target);
    writeFile(target + QStringLiteral("/report.pdf"), "old");
    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(src, target, QString())), target + QStringLiteral("/report.pdf"));
    EXPECT_EQ(readFile(target + QStringLiteral("/report.pdf")), QByteArray("new"));

    // With a usable folder, a missing source gives an empty string; an unusable folder throws
    // instead, as CopyFailureReachesTheCaller shows.
    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(outside(QStringLiteral("gone.pdf")), target, QString())),
              QString());
}

TEST_F(FileTestFixture, CopyToFolderKeepsACraftedNameInsideTheFolder)
{
    const QString src = outside(QStringLiteral("a.txt"));
    writeFile(src, "payload");
    const QString target = outside(QStringLiteral("downloads"));
    QDir().mkpath(target);
    // This is exactly where "../../victim.txt" leads from outside/downloads, so a name joined on
    // unchecked would overwrite it.
    const QString victim = testkit::home() + QStringLiteral("/victim.txt");
    writeFile(victim, "precious");

    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(src, target, QStringLiteral("../../victim.txt"))),
              target + QStringLiteral("/victim.txt"));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    // Nothing usable in the name: the source's own name.
    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(src, target, QStringLiteral(".."))),
              target + QStringLiteral("/a.txt"));
}

TEST_F(FileTestFixture, CopyOntoItselfKeepsTheFile)
{
    const QString src = outside(QStringLiteral("same.txt"));
    writeFile(src, "keep me");
    // Source and target are the same file here. Since a copy replaces an existing target, removing
    // that target first would destroy the only copy.
    EXPECT_EQ(testkit::await(FileUtils::copyExistsFileToDir(src, outsideDir(), QString())), src);
    EXPECT_EQ(readFile(src), QByteArray("keep me"));
}

TEST_F(FileTestFixture, CopyFailureReachesTheCaller)
{
    const QString src = outside(QStringLiteral("a.txt"));
    writeFile(src, "x");
    // The target folder is not created on demand. The failed copy surfaces as an exception through
    // await, so callers must be ready for one besides the empty string.
    EXPECT_ANY_THROW(testkit::await(FileUtils::copyExistsFileToDir(src, outside(QStringLiteral("no/such/folder")), QString())));
}

// ---- pasted pictures ------------------------------------------------------------------------

TEST_F(FileTestFixture, PastedPictureGoesToTheTemporaryFolder)
{
    // Empty data produces no file and no path.
    EXPECT_FALSE(testkit::await(FileUtils::writeImageUnit8ListData(QByteArray())));
    // The explicit length counts the bytes of the literal: one for \x89, three letters and four
    // dots. They are no complete picture, so the data is stored without being decoded.
    const auto path = testkit::await(FileUtils::writeImageUnit8ListData(QByteArray("\x89PNG....", 8)));
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).absolutePath(), tempDir() + QStringLiteral("/im_temp_images"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^im-image-\\d+-\\w{6}\\.png$")).match(QFileInfo(*path).fileName()).hasMatch())
        << path->toStdString();
    EXPECT_EQ(readFile(*path).size(), 8);
    EXPECT_EQ(testkit::await(FileUtils::getTempDir()), std::optional<QString>(tempDir()));
}

// Pasted pictures stay the user's own: a private folder, never the shared temporary one, a fresh
// file for each paste (two in one millisecond included), and no link followed.
TEST_F(FileTestFixture, PastedPicturesAreFreshFilesInAPrivateFolder)
{
    // The link below is named after the current millisecond, so it stands in the way of a
    // timestamp-only name just as long as time does not move on before the pastes. The test relies
    // on this clock for that.
    ManualClock clock;
    const QString victim = outside(QStringLiteral("victim.txt"));
    writeFile(victim, "precious");
    // Made beforehand with ordinary permissions, so the check further down also covers tightening
    // a folder that already exists.
    QDir().mkpath(tempDir() + QStringLiteral("/im_temp_images"));
    // Opening this predictable name for writing would follow the link and overwrite the victim.
    // The random part of the real name avoids it.
    ASSERT_TRUE(QFile::link(victim, tempDir() + QStringLiteral("/im_temp_images/im-image-") + QString::number(Clock::nowMs())
                                        + QStringLiteral(".png")));

    const auto first = testkit::await(FileUtils::writeImageUnit8ListData(QByteArray("one")));
    const auto second = testkit::await(FileUtils::writeImageUnit8ListData(QByteArray("two")));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(readFile(*first), QByteArray("one"));
    EXPECT_EQ(readFile(*second), QByteArray("two"));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    for (const QString &folder : {tempDir(), tempDir() + QStringLiteral("/im_temp_images")})
        EXPECT_EQ(QFile::permissions(folder) & kOthersAndGroup, QFileDevice::Permissions()) << folder.toStdString();
    EXPECT_EQ(QFile::permissions(*first) & kOthersAndGroup, QFileDevice::Permissions());
    // QDir::System makes broken links and special files show up too, so those cannot slip past the
    // check.
    EXPECT_EQ(QDir(sharedTempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

TEST_F(FileTestFixture, FileFolderIsTheUsersAlone)
{
    // The hex digits stand for owner, user, group and other: 0x7755 lets group and others read and
    // enter the home folder. The file folder's privacy must therefore come from its own
    // permissions, not from its parent's.
    QFile::setPermissions(testkit::home(), QFileDevice::Permissions(0x7755));
    testkit::await(FileUtils::setup());
    EXPECT_EQ(QFile::permissions(FileUtils::fileDir()) & kOthersAndGroup, QFileDevice::Permissions());
}

// ---- the paths these helpers make are the ones messages may name --------------------------------

TEST_F(FileTestFixture, CopiesAndPastedPicturesAreHonouredAsLocalPathsAndOthersAreNot)
{
    const QString src = outside(QStringLiteral("photo.jpg"));
    writeFile(src, "jpeg");
    const auto copy = testkit::await(FileUtils::copyFileToAppSandbox(src));
    const auto pasted = testkit::await(FileUtils::writeImageUnit8ListData(QByteArray("png")));
    ASSERT_TRUE(copy && pasted);
    // Sets the recorded path directly, as a message might carry it; the decision to honour it is
    // left to localPath().
    const auto withLocalPath = [](const QString &path) {
        MessageModel m(QStringLiteral("a"));
        m.recordedLocalPath = path;
        return m;
    };
    // An honoured path comes back in canonical form, so the expectation is resolved the same way
    // in case the home folder itself lies behind a link.
    EXPECT_EQ(withLocalPath(*copy).localPath(), QFileInfo(*copy).canonicalFilePath());
    EXPECT_EQ(withLocalPath(*pasted).localPath(), QFileInfo(*pasted).canonicalFilePath());
    // The source the user picked lies outside both folders: a message recording it is not honoured.
    EXPECT_EQ(withLocalPath(src).localPath(), QString());
    // Nor is a file in the shared temporary folder, where anyone could have put it.
    const QString shared = sharedTempDir() + QStringLiteral("/planted.png");
    writeFile(shared, "png");
    EXPECT_EQ(withLocalPath(shared).localPath(), QString());
    // Deletion follows the same rule as localPath(): a message that names the user's original must
    // not be able to remove it.
    testkit::await(withLocalPath(src).deleteLocalFile());
    EXPECT_TRUE(QFileInfo::exists(src));
}
