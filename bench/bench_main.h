#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

namespace bench {

// Runs the program's benchmarks inside an application object of type App, with a documents
// folder of their own that goes when the run ends. `setUp` runs once the application exists,
// `tearDown` after the last benchmark.
template<typename App = QCoreApplication>
int runBenchmarks(int argc, char **argv, const std::function<void()> &setUp = {},
                  const std::function<void()> &tearDown = {})
{
    QTemporaryDir home;
    qputenv("TESSBON_HOME", home.path().toUtf8());
    App app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown)
        tearDown();
    return 0;
}

} // namespace bench
