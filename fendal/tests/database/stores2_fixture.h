/*
 * Sets up one signed-in instance per test and gives the tests short ways to drive its stores.
 * SetUp creates the instance and starts counting user-list events, and TearDown destroys it. Tests
 * pass store coroutines to run, call settle before reading the event counter, and call
 * closeAndWait before touching the database files directly. The file helpers read raw bytes from
 * disk, so they see what was written and not what a query returns.
 */
#pragma once

#include "analytics/log_store_manager.h"
#include "config/fendal.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/group_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "database/user_database.h"
#include "event/im_event_bus.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "testkit/test_env.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace stores2 {

using namespace fendal;

inline constexpr qint64 kUserId = 3003;

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One signed-in instance with its stores, a manual clock, and the user-list events it announced.
class Stores2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fendal = testkit::signedInInstance({.userId = kUserId, .uuid = QStringLiteral("me-uuid")});
        stores = &fendal->stores();
        // The bus is also the context object, so the connection ends with the bus and cannot
        // outlast the instance.
        QObject::connect(&fendal->eventBus(), &ImEventBus::userListUpdated, &fendal->eventBus(), [this] { ++userListEvents; });
    }

    void TearDown() override { testkit::destroyInstance(fendal); }

    UserDatabase &users() { return stores->userDatabase(); }
    GroupDatabase &groups() { return stores->groupDatabase(); }
    CommonDatabaseManager &common() { return stores->commonDatabase(); }

    template<typename T>
    T run(QCoro::Task<T> &&task)
    {
        // Blocks until the task ends and returns its result; an exception thrown in the task
        // reaches the caller, which the tests of failing stores rely on.
        return testkit::await(std::move(task));
    }

    // Lets held (throttled) events out and delivers queued ones.
    void settle()
    {
        clock.advanceMs(2000);
        // Several passes also give a turn to events that handlers post while running.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QString databaseFolder() const
    {
        return QDir(testkit::home()).filePath(QStringLiteral("%1/database").arg(kUserId));
    }
    QString storePath(const QString &fileName) const { return databaseFolder() + QLatin1Char('/') + fileName; }

    // Closes every store and waits until SQLite has folded the log back into each file.
    void closeAndWait()
    {
        stores->closeAll();
        ASSERT_TRUE(testkit::waitUntil([&] {
            QDirIterator it(databaseFolder(), {QStringLiteral("*-wal")}, QDir::Files);
            return !it.hasNext();
        }));
    }

    static QString logText() { return testkit::await(LogStoreManager::instance().findLog()); }

    // The texts that occur in the clear in any file of the database folder, in UTF-8 or UTF-16.
    QStringList clearTexts(const QStringList &texts) const
    {
        QStringList found;
        QDirIterator it(databaseFolder(), QDir::Files);
        while (it.hasNext()) {
            const QByteArray bytes = fileBytes(it.next());
            for (const QString &text : texts) {
                // Two bytes per UTF-16 code unit, in the machine's own byte order.
                const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
                if (bytes.contains(text.toUtf8()) || bytes.contains(utf16))
                    found << text + QStringLiteral(" in ") + it.fileName();
            }
        }
        return found;
    }

    // Declared before the instance, so it is destroyed after it.
    ManualClock clock;
    std::unique_ptr<Fendal> fendal;
    // Not owned: it points into the instance and is valid from SetUp until TearDown.
    InstanceStores *stores = nullptr;
    int userListEvents = 0;
};

} // namespace stores2
