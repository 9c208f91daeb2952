/*
 * Sends showInFinder over the notification channel and checks who is asked to show the path. With
 * a fake file manager on the private bus, the item must arrive there as a file URL; with none, the
 * containing folder must go to the desktop's URL handler, where a catcher records it. Test files
 * are runnable scripts that leave a trace if executed, so the tests can also tell that nothing was
 * started.
 */
#include "host_fixture.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>

using namespace hosttest;
using quorvi::MethodResult;

namespace {

// Catches what would be handed to the desktop's default application.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class FinderTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // The handler is registered for the whole process, so a file URL opened during a test
        // lands in the catcher and no real application starts.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    void TearDown() override
    {
        // Must come before the fixture is destroyed, because the registration refers to its
        // catcher member.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        HostFixture::TearDown();
    }
    QString makeFile(const QString &name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // If the file is ever run, it creates "ran" in the home directory, which the last test
        // looks for.
        file.write("#!/bin/sh\ntouch \"$HOME/ran\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }
    // Waits until the call has been answered and anything it started has come back.
    void showInFinder(const QVariant &arguments)
    {
        EXPECT_EQ(notify(QStringLiteral("showInFinder"), arguments).kind, MethodResult::Kind::success);
        flush();
        flush();
    }

    UrlCatcher catcher;
    QTemporaryDir files;
};

} // namespace

TEST_F(FinderTest, AFileIsShownSelectedByTheFileManagerWhateverItsName)
{
    testkit::FakeFileManager fileManager(bus.connect());
    ASSERT_TRUE(fileManager.isRegistered());
    const QString plain = makeFile(QStringLiteral("report.pdf"));
    // Through a shell, this name would run touch and create pwned or pwned2; as a path it is one
    // ordinary file name.
    const QString hostile = makeFile(QStringLiteral("a b; touch pwned $(touch pwned2) `id` 'q' \"x\" & | > y.sh"));

    showInFinder(QVariantMap{{QStringLiteral("path"), plain}});
    showInFinder(QVariantMap{{QStringLiteral("path"), hostile}});
    // Outside App's folders: shown all the same (showing a file opens and runs nothing).
    showInFinder(QVariantMap{{QStringLiteral("path"), QStringLiteral("/etc/hostname")}});
    ASSERT_TRUE(testkit::waitUntil([&] { return fileManager.shownItems().size() == 3; }));
    EXPECT_EQ(fileManager.shownItems()[0], QStringList{QUrl::fromLocalFile(plain).toString(QUrl::FullyEncoded)});
    // Decoded before comparing, so the check doesn't depend on which characters get
    // percent-encoded.
    EXPECT_EQ(QUrl(fileManager.shownItems()[1].value(0)).toLocalFile(), hostile);
    EXPECT_EQ(fileManager.shownItems()[2], QStringList{QStringLiteral("file:///etc/hostname")});
    EXPECT_TRUE(catcher.opened.isEmpty());
    // Nothing ran.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(files.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(files.filePath(QStringLiteral("pwned2"))));
}

TEST_F(FinderTest, MissingFilesAndBadArgumentsDoNothing)
{
    testkit::FakeFileManager fileManager(bus.connect());
    ASSERT_TRUE(fileManager.isRegistered());
    const QString relative = QStringLiteral("report.pdf");
    // In order: a missing file, a relative path, an empty path, a number, no path key, a bare
    // string and no arguments. Each call must still be answered with success.
    for (const QVariant &arguments :
         {QVariant(QVariantMap{{QStringLiteral("path"), files.filePath(QStringLiteral("gone.pdf"))}}),
          QVariant(QVariantMap{{QStringLiteral("path"), relative}}),
          QVariant(QVariantMap{{QStringLiteral("path"), QString()}}),
          QVariant(QVariantMap{{QStringLiteral("path"), 42}}), QVariant(QVariantMap{}), QVariant(QStringLiteral("/etc")),
          QVariant()}) {
        showInFinder(arguments);
    }
    EXPECT_TRUE(fileManager.shownItems().isEmpty());
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(FinderTest, WithoutAFileManagerTheContainingFolderIsOpenedNeverTheFile)
{
    // No fake file manager is created here, so the host has to take its fallback.
    const QString script = makeFile(QStringLiteral("run me.sh"));
    showInFinder(QVariantMap{{QStringLiteral("path"), script}});
    ASSERT_TRUE(testkit::waitUntil([&] { return !catcher.opened.isEmpty(); }));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(files.path())});
    EXPECT_FALSE(QFileInfo::exists(QDir::home().filePath(QStringLiteral("ran"))));
}

#include "finder_test.moc"
