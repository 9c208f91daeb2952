/*
 * Checks how names and paths from elsewhere are confined to the application's own folders.
 * safeBaseName reduces a name to one segment that fits the file system, and fileFolderPathOf
 * places that segment in the file folder. trustedLocalFile goes the other way: it resolves an
 * existing path and accepts it if the real file lies in the file folder or the temporary folder.
 * The fixture builds accepted and refused places side by side under the test home.
 */
#include "util/safe_path.h"

#include "testkit/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace fendal;

struct BaseNameCase {
    const char *name;
    const char *expected;
};
class SafeBaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};
TEST_P(SafeBaseNameTest, KeepsOnlyAHarmlessLastSegment)
{
    EXPECT_EQ(safeBaseName(QString::fromUtf8(GetParam().name)), QString::fromUtf8(GetParam().expected));
}
// Both slash and backslash separate segments, so a Windows path is reduced to doc.pdf on any
// platform. A last segment of one or two dots, or an empty one as in dir/, gives an empty result,
// which callers have to handle. Three dots are an ordinary name and stay. Control characters such
// as the line feed are removed, not replaced.
INSTANTIATE_TEST_SUITE_P(Table, SafeBaseNameTest,
                         ::testing::Values(BaseNameCase{"photo.jpg", "photo.jpg"}, BaseNameCase{"/etc/passwd", "passwd"},
                                           BaseNameCase{"../../.ssh/id_rsa", "id_rsa"},
                                           BaseNameCase{"C:\\Users\\x\\doc.pdf", "doc.pdf"},
                                           BaseNameCase{"..", ""}, BaseNameCase{".", ""}, BaseNameCase{"a/..", ""},
                                           BaseNameCase{"dir/", ""}, BaseNameCase{"", ""},
                                           BaseNameCase{"bad\nname.txt", "badname.txt"},
                                           BaseNameCase{"...", "..."}, BaseNameCase{"报告.docx", "报告.docx"}));

// A sender's name may hide its real ending behind a right-to-left override, or be longer than
// any file system takes.
TEST(SafeBaseNameTest, DropsDirectionControlsAndFitsTheFileSystemKeepingTheExtension)
{
    EXPECT_EQ(safeBaseName(QStringLiteral("invoice\u202Efdp.exe")), QStringLiteral("invoicefdp.exe"));
    EXPECT_EQ(safeBaseName(QStringLiteral("\u2067a\u200Fb\u061C.\u202Dpdf\u2069")), QStringLiteral("ab.pdf"));

    const QString latin = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
    // The name has 304 bytes at one byte a character, so the cut can hit the limit exactly; the
    // bytes are taken from the stem and the extension survives.
    const QString fitted = safeBaseName(latin);
    EXPECT_EQ(fitted.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("x.pdf")));

    // Three bytes a character: cut between characters, never inside one.
    const QString wide = QString(120, QChar(0x62A5)) + QStringLiteral(".docx");
    const QString cut = safeBaseName(wide);
    EXPECT_LE(cut.toUtf8().size(), kMaxFileNameBytes);
    // With characters of three bytes at most two bytes can stay unused, so a larger gap would mean
    // that too much was cut.
    EXPECT_GT(cut.toUtf8().size(), kMaxFileNameBytes - 3);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("\u62A5.docx")));
    // A pair of surrogates stays whole; a name without an extension is cut as a whole.
    const QString emoji = QString(100, QLatin1Char('e')) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60);
    const QString emojiCut = safeBaseName(emoji);
    EXPECT_LE(emojiCut.toUtf8().size(), kMaxFileNameBytes);
    // A cut through a pair would leave its first half, a high surrogate, at the end.
    EXPECT_FALSE(emojiCut.back().isHighSurrogate());
    // What fits stays as it is.
    EXPECT_EQ(safeBaseName(QStringLiteral("report.pdf")), QStringLiteral("report.pdf"));
}

TEST(SafeBaseNameTest, FileFolderPathOfNeverLeavesTheFolder)
{
    EXPECT_EQ(fileFolderPathOf(QStringLiteral("../../x.png")), fileFolderPath() + QStringLiteral("/x.png"));
    // A name that reduces to nothing gives an empty path, not the path of the folder itself.
    EXPECT_EQ(fileFolderPathOf(QStringLiteral("..")), QString());
    EXPECT_EQ(fileFolderPath(), testkit::home() + QStringLiteral("/file"));
}

namespace {
// The documents folder sits under the system temporary folder in tests: move the temporary folder
// aside so that a place outside both exists.
class TrustedLocalFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset variable and an empty one read the same through qgetenv, so the difference is
        // kept separately for TearDown.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        m_oldTmp = qgetenv("TMPDIR");
        for (const char *dir : {"file", "tmp", "outside"})
            home().mkpath(QString::fromLatin1(dir));
        // On Unix, QDir::tempPath reads TMPDIR on every call, so the change takes effect at once.
        // It affects the whole process, which is why TearDown has to put the old state back for
        // later tests.
        qputenv("TMPDIR", home().filePath(QStringLiteral("tmp")).toUtf8());
    }
    void TearDown() override
    {
        if (m_hadTmp)
            qputenv("TMPDIR", m_oldTmp);
        else
            qunsetenv("TMPDIR");
    }
    static QDir home() { return QDir(testkit::home()); }
    // Creates an empty file and returns its canonical path. The file must exist first, because
    // canonicalFilePath is empty otherwise. The canonical form also keeps comparisons valid when
    // the test home itself is reached through a link.
    static QString write(const QString &relative)
    {
        QFile f(home().filePath(relative));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QFileInfo(f.fileName()).canonicalFilePath();
    }

private:
    bool m_hadTmp = false;
    QByteArray m_oldTmp;
};
} // namespace

TEST_F(TrustedLocalFileTest, FilesInOwnFoldersAreTrusted)
{
    const QString inFolder = write("file/a.jpg");
    const QString inTemp = write("tmp/b.png");
    EXPECT_EQ(trustedLocalFile(inFolder), inFolder);
    // Another spelling of the same file comes back in canonical form, so callers should go on with
    // the returned path.
    EXPECT_EQ(trustedLocalFile(home().filePath("file/./a.jpg")), inFolder);
    EXPECT_TRUE(isTrustedLocalFile(inTemp));
}

TEST_F(TrustedLocalFileTest, EscapesAreRefused)
{
    const QString secret = write("outside/secret.txt");
    EXPECT_FALSE(isTrustedLocalFile(secret));                                          // absolute, outside
    EXPECT_FALSE(isTrustedLocalFile(home().filePath("file/../outside/secret.txt")));   // "../" escape
    EXPECT_FALSE(isTrustedLocalFile(home().filePath("tmp/../outside/secret.txt")));
    EXPECT_FALSE(isTrustedLocalFile(QStringLiteral("file/a.jpg")));                    // relative
    EXPECT_FALSE(isTrustedLocalFile(home().filePath("file/missing.jpg")));             // no file
    EXPECT_FALSE(isTrustedLocalFile(home().filePath("file")));                         // a folder
    // The name filex begins like the file folder, and the path then climbs out of it, so comparing
    // the start of the raw text would be misled.
    EXPECT_FALSE(isTrustedLocalFile(home().filePath("filex/../outside/secret.txt")));
    EXPECT_FALSE(isTrustedLocalFile(QString()));

    // A sibling whose name starts with the folder's name is not inside it.
    home().mkpath("file-other");
    EXPECT_FALSE(isTrustedLocalFile(write("file-other/x.txt")));
}

TEST_F(TrustedLocalFileTest, SymbolicLinksAreFollowedBeforeTheCheck)
{
    const QString secret = write("outside/secret.txt");
    const QString link = home().filePath("file/innocent.jpg");
    ASSERT_TRUE(QFile::link(secret, link));
    // The link itself lies in the file folder, but its target decides.
    EXPECT_FALSE(isTrustedLocalFile(link));

    // Here a folder in the middle of the path is the link, so checking the last segment alone for
    // links would not be enough.
    const QString dirLink = home().filePath("tmp/outside-dir");
    ASSERT_TRUE(QFile::link(home().filePath("outside"), dirLink));
    EXPECT_FALSE(isTrustedLocalFile(dirLink + "/secret.txt"));

    // A link from outside into the file folder names a trusted file.
    const QString inFolder = write("file/real.jpg");
    const QString inward = home().filePath("outside/to-real.jpg");
    ASSERT_TRUE(QFile::link(inFolder, inward));
    // The result is the path of the target, not of the link.
    EXPECT_EQ(trustedLocalFile(inward), inFolder);
}
