#pragma once

namespace fendal {

// Keeps memory the process frees for its next use instead of handing it back to the system at
// once: lists of thousands of rows are built and dropped all the time, and mapping fresh pages
// for each of them (and faulting them in) costs more than reading the rows. Freed memory above
// a few tens of MiB is still given back. Runs once per process; does nothing outside glibc.
void keepFreedHeap();

} // namespace fendal
