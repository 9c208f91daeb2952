/*
 * Checks the permission bits of the documents folder, the preferences file and the log database
 * after the program's own calls have produced them.
 */
#include "analytics/log_store_manager.h"
#include "util/settings.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
// Leaves out Qt's separate User flags, which would otherwise make an exact comparison with the
// Owner flags fail.
constexpr auto kAllBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & kAllBits;
}
}

// Preferences and the log hold tokens and account data: only their user may read them.
TEST(FileModesTest, DocumentsFolderPreferencesAndLogAreTheUsersAlone)
{
    // Qt uses one hex digit each for owner, user, group and other, so 0x7755 gives the owner rwx
    // and lets group and others read and enter.
    QFile::setPermissions(testkit::home(), QFileDevice::Permissions(0x7755)); // as a umask of 022 would leave it
    const QString docs = documentsDir();
    EXPECT_EQ(modeOf(docs), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    testkit::await(Storage::getInstance());
    auto write = Storage::putString(QStringLiteral("token"), QStringLiteral("secret"));
    ASSERT_TRUE(write.has_value());
    EXPECT_TRUE(testkit::await(std::move(*write)));
    const QString prefs = QDir(docs).filePath(QStringLiteral("preferences.json"));
    ASSERT_TRUE(QFile::exists(prefs));
    EXPECT_EQ(modeOf(prefs), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    testkit::await(LogStoreManager::instance().openDataBase());
    EXPECT_EQ(modeOf(QDir(docs).filePath(QStringLiteral("log.db"))), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
