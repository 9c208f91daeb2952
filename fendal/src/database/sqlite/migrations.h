#pragma once

#include "database/sqlite/connection.h"

#include <functional>
#include <vector>

namespace fendal::sqlite {

// One schema step: what brings a file from the previous step's version up to `version`.
struct MigrationStep {
    int version = 0;
    std::function<void(Connection &)> apply;
};

// Brings the file's schema (PRAGMA user_version, 0 for a new file) up to the last step's version,
// running every step above the file's version in order. Each step and its new version number are
// one transaction: a failing step leaves nothing of itself behind and the file at the version of
// the last step that succeeded; the failure is passed on. Steps must have increasing versions
// above 0. A file newer than the last step is refused: this build cannot know its schema.
// Returns the version the file had before.
int migrate(Connection &db, const std::vector<MigrationStep> &steps);

} // namespace fendal::sqlite
