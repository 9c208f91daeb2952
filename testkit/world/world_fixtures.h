#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testkit {

// The world's pictures, voice clip, video and documents (testkit/world/fixtures/, made by its
// make_fixtures script), built into the test kit as resources.
struct WorldFixture {
    qint64 bytes = 0;
    int width = 0;  // pictures only
    int height = 0;
};

QStringList worldFixtureNames();
bool worldFixtureExists(const QString &name);
WorldFixture worldFixture(const QString &name);
QByteArray worldFixtureBytes(const QString &name);

} // namespace testkit
