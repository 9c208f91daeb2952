/*
 * Looks up the resource files built in under one folder: the first call of table() lists them and
 * reads each size, and the functions below answer from that table for the rest of the run. Names
 * are plain file names, without the folder.
 */
#include "testkit/world/world_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

namespace testkit {

namespace {

const QString kFolder = QStringLiteral(":/world/fixtures/");

// Read once: sizes come from the files themselves, so the world always matches its pictures.
const QHash<QString, WorldFixture> &table()
{
    static const QHash<QString, WorldFixture> fixtures = [] {
        QHash<QString, WorldFixture> t;
        const QStringList names = QDir(kFolder).entryList(QDir::Files, QDir::Name);
        for (const QString &name : names) {
            WorldFixture f;
            f.bytes = QFileInfo(kFolder + name).size();
            // "broken.jpg" is broken on purpose: its size is not asked for.
            QImageReader reader(kFolder + name);
            // A file that is no readable picture keeps width and height 0, yet stays in the table
            // with its byte count.
            if (!name.startsWith(QLatin1String("broken")) && reader.canRead()) {
                const QSize size = reader.size();
                f.width = size.width();
                f.height = size.height();
            }
            t.insert(name, f);
        }
        return t;
    }();
    return fixtures;
}

} // namespace

QStringList worldFixtureNames()
{
    QStringList names = table().keys();
    // QHash keys come in no fixed order.
    names.sort();
    return names;
}

bool worldFixtureExists(const QString &name) { return table().contains(name); }

// An unknown name gives a fixture of all zeros.
WorldFixture worldFixture(const QString &name) { return table().value(name); }

QByteArray worldFixtureBytes(const QString &name)
{
    if (!table().contains(name))
        return {};
    QFile file(kFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testkit
