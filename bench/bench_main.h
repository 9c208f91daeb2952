#pragma once

#include "storage/storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <functional>

namespace bench {

// Runs the program's benchmarks inside an application object of type App, with a documents
// folder of their own that goes when the run ends. `setUp` runs once the application exists,
// `tearDown` after the last benchmark. A failure that escapes a benchmark ends the program with
// status 1 after unwinding, so that what the benchmark started (processes, folders) ends with it.
template<typename App = QCoreApplication>
int runBenchmarks(int argc, char **argv, const std::function<void()> &setUp = {},
                  const std::function<void()> &tearDown = {})
{
    QTemporaryDir home;
    qputenv("TESSBON_HOME", home.path().toUtf8());
    App app(argc, argv);
    int status = 0;
    try {
        if (setUp)
            setUp();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    } catch (...) {
        std::fprintf(stderr, "benchmark failed\n");
        status = 1;
    }
    // Also after a failure: what the benchmarks made ends while the application still exists.
    try {
        if (tearDown)
            tearDown();
    } catch (...) {
        std::fprintf(stderr, "benchmark tear-down failed\n");
        status = 1;
    }
    // The preferences' last writes reach the documents folder now, not while it is being removed
    // (the folder would be left behind with them); later writes have no file to go to.
    fendal::Storage::resetForTests();
    return status;
}

} // namespace bench
