#pragma once

#include "storage/storage.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// Shows the runs as the chosen format does and remembers whether any failed: a benchmark that
// ends with SkipWithError must fail the program, not only say so in its row.
class FailureCountingReporter : public benchmark::BenchmarkReporter {
public:
    FailureCountingReporter() : m_shown(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context &context) override { return m_shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.error_occurred)
                ++m_failures;
        m_shown->ReportRuns(runs);
    }
    void Finalize() override { m_shown->Finalize(); }
    int failures() const { return m_failures; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_shown;
    int m_failures = 0;
};

// Runs the program's benchmarks inside an application object of type App, with a documents
// folder of their own that goes when the run ends. `setUp` runs once the application exists,
// `tearDown` after the last benchmark. A failure that escapes a benchmark ends the program with
// status 1 after unwinding, so that what the benchmark started (processes, folders) ends with it;
// a run that failed (SkipWithError) ends it with status 1 too, after the other benchmarks ran.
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
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            FailureCountingReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            if (reporter.failures() > 0) {
                std::fprintf(stderr, "benchmark failed: %d run(s) reported an error\n", reporter.failures());
                status = 1;
            }
        }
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
