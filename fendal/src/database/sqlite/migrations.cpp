#include "database/sqlite/migrations.h"

#include "exception/im_error.h"

#include <sqlcipher/sqlite3.h>

namespace fendal::sqlite {

int migrate(Connection &db, const std::vector<MigrationStep> &steps)
{
    int previous = 0;
    for (const auto &step : steps) {
        if (step.version <= previous || !step.apply)
            throw Exception(QStringLiteral("migration steps must have increasing versions above 0 and an action"));
        previous = step.version;
    }

    const int found = db.userVersion();
    const int target = steps.empty() ? 0 : steps.back().version;
    if (found > target) {
        throw SqliteError(SQLITE_CANTOPEN,
                          QStringLiteral("schema version %1 of %2 is newer than this program's %3")
                              .arg(found).arg(db.path()).arg(target));
    }
    for (const auto &step : steps) {
        if (step.version <= found)
            continue;
        Transaction tx(db);
        // Another connection may have brought the file up since the version was read: read it
        // again under the write lock, with the schema read afresh (a cached one would miss tables
        // made meanwhile).
        db.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (db.userVersion() >= step.version) {
            tx.commit();
            continue;
        }
        step.apply(db);
        db.setUserVersion(step.version);
        tx.commit();
    }
    return found;
}

} // namespace fendal::sqlite
