/*
 * Checks which texts the file utility hands on to be opened and which it refuses. The fixture
 * writes real files under the test home, and a launcher that only records addresses stands in for
 * the desktop, so a test can tell both the answer and what would have been opened. Results come
 * from coroutines, which the tests wait for one at a time.
 */
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "utils/im_file_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

class RecordingLauncher : public UrlLauncher {
public:
    explicit RecordingLauncher(QList<QUrl> *opened) : m_opened(opened) {}
    bool openUrl(const QUrl &url) override
    {
        m_opened->append(url);
        return true;
    }

private:
    // Not owned: the list must outlive the launcher.
    QList<QUrl> *m_opened;
};

class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(testkit::home()).mkpath(QStringLiteral("file")); }
    QString make(const QString &name, const QByteArray &content, bool executable = false)
    {
        const QString path = testkit::home() + QStringLiteral("/file/") + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Adds the owner's execute bit to the permissions the file already has.
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }
    bool open(const QString &text) { return testkit::await(util.openFileMethod(text)); }

    // Declared before util, so it is destroyed after the launcher that points to it.
    QList<QUrl> opened;
    IMFileUtil util{std::make_unique<RecordingLauncher>(&opened)};
};

TEST_F(FileUtilTest, OpensHttpsAddressesAndDocumentsInsideOurFolders)
{
    EXPECT_TRUE(open(QStringLiteral("https://example.com/a?b=1")));
    const QString pdf = make(QStringLiteral("report.pdf"), "%PDF-1.4\n");
    EXPECT_TRUE(open(pdf));
    EXPECT_TRUE(open(QUrl::fromLocalFile(pdf).toString()));
    ASSERT_EQ(opened.size(), 3);
    // A plain path reaches the launcher as a file URL.
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(pdf));
}

struct RefusedCase {
    const char *name;
    QString text; // "@" stands for the file folder
};

class Refused : public FileUtilTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NothingReachesTheLauncher)
{
    make(QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    // The name says picture, but the file carries the execute bit.
    make(QStringLiteral("photo.jpg"), "#!/bin/sh\necho hi\n", true);
    make(QStringLiteral("photo.jpg.desktop"), "[Desktop Entry]\nExec=sh\n");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. The explicit length of 7 covers the bytes of the ELF header's start.
    make(QStringLiteral("image.png"), QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(60, '\0'));
    // Neither the name nor the permissions give this one away, only its first line.
    make(QStringLiteral("notes.txt"), "#!/usr/bin/env python3\nprint(1)\n");
    QFile::link(QStringLiteral("/etc/hostname"), testkit::home() + QStringLiteral("/file/link.txt"));
    QString text = GetParam().text;
    // A lone "@" becomes the folder itself, which is refused as well.
    text.replace(QLatin1Char('@'), testkit::home() + QStringLiteral("/file"));
    EXPECT_FALSE(open(text));
    EXPECT_TRUE(opened.isEmpty());
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, Refused,
    ::testing::Values(RefusedCase{"plain_http", QStringLiteral("http://example.com/")},
                      RefusedCase{"other_scheme", QStringLiteral("smb://host/share")},
                      RefusedCase{"javascript", QStringLiteral("javascript:alert(1)")},
                      RefusedCase{"https_without_host", QStringLiteral("https:///x")},
                      RefusedCase{"relative_path", QStringLiteral("file/report.pdf")},
                      RefusedCase{"outside_our_folders", QStringLiteral("/etc/hostname")},
                      RefusedCase{"escape_by_dots", QStringLiteral("@/../../../../etc/hostname")},
                      RefusedCase{"link_leading_out", QStringLiteral("@/link.txt")},
                      RefusedCase{"missing_file", QStringLiteral("@/nothing.pdf")},
                      RefusedCase{"folder", QStringLiteral("@")},
                      RefusedCase{"script_by_name", QStringLiteral("@/run.sh")},
                      RefusedCase{"executable_bit", QStringLiteral("@/photo.jpg")},
                      RefusedCase{"desktop_entry", QStringLiteral("@/photo.jpg.desktop")},
                      RefusedCase{"program_named_as_picture", QStringLiteral("@/image.png")},
                      RefusedCase{"script_named_as_text", QStringLiteral("@/notes.txt")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileUtilTest, ShowInFinderOpensTheFolderNeverTheFile)
{
    const QString script = make(QStringLiteral("tool.sh"), "#!/bin/sh\n", true);
    testkit::await(util.showInFinder(script));
    testkit::await(util.showInFinder(QStringLiteral("/etc/hostname")));
    // Only the first call counts: the path outside our folders opened nothing.
    ASSERT_EQ(opened.size(), 1);
    // canonicalPath() is the containing folder with links resolved, without the file's name.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(script).canonicalPath()));
}

TEST(PermissionUtil, NeverAsksAndNeverFails)
{
    EXPECT_TRUE(testkit::await(PermissionUtil::onlyCheckStorageAndPhotos()));
    // An empty result is the expected outcome here, not a failure.
    EXPECT_FALSE(testkit::await(PermissionUtil::checkStorageAndPhotosPermission()).has_value());
}

} // namespace
