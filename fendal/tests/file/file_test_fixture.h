#pragma once

#include "file/file_utils.h"
#include "testkit/test_env.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// Permission bits that let anyone but the user in.
constexpr QFileDevice::Permissions kOthersAndGroup = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Each test gets its own file folder, the installation's own temporary folder ("tmp" of its
// home), a stand-in for the platform's shared temporary folder ($TMPDIR), and a folder "outside"
// that belongs to none of them.
class FileTestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fendal::FileUtils::resetForTests();
        m_oldTmp = qgetenv("TMPDIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        QDir().mkpath(sharedTempDir());
        QDir().mkpath(outsideDir());
        qputenv("TMPDIR", sharedTempDir().toUtf8());
    }

    void TearDown() override
    {
        if (m_hadTmp)
            qputenv("TMPDIR", m_oldTmp);
        else
            qunsetenv("TMPDIR");
        fendal::FileUtils::resetForTests();
    }

    static QString tempDir() { return testkit::home() + QStringLiteral("/tmp"); }
    static QString sharedTempDir() { return testkit::home() + QStringLiteral("/shared_tmp"); }
    static QString outsideDir() { return testkit::home() + QStringLiteral("/outside"); }
    static QString outside(const QString &name) { return outsideDir() + QLatin1Char('/') + name; }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QByteArray m_oldTmp;
    bool m_hadTmp = false;
};
