#pragma once

#include <QCoroTask>

namespace fendal {

// Resumes on a later turn of the event loop, whatever the library's clock says: long work on the
// loop's thread lets input and painting in between its slices.
QCoro::Task<> nextLoopTurn();

} // namespace fendal
