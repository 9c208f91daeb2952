#pragma once

#include <ctime>

namespace bench {

// CPU time of the calling thread in milliseconds: what a frame costs the event loop, without
// the waits a loaded machine adds.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace bench
