#pragma once

#include "util/settings.h"

namespace testkit {

// Shortened timings for one test or fixture: change them through `->`; the process-wide
// settings are back to what they were when this ends.
class ScopedTimings {
public:
    ScopedTimings() : m_saved(fendal::Timings::current()) {}
    ~ScopedTimings() { fendal::Timings::current() = m_saved; }
    ScopedTimings(const ScopedTimings &) = delete;
    ScopedTimings &operator=(const ScopedTimings &) = delete;

    fendal::Timings *operator->() const { return &fendal::Timings::current(); }
    fendal::Timings &operator*() const { return fendal::Timings::current(); }

private:
    fendal::Timings m_saved;
};

} // namespace testkit
