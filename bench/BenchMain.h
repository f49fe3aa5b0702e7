#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <functional>

// Google Benchmark entry under a Qt application object of type App: QCoreApplication for the
// benchmarks that drive sockets, timers or collation, QApplication for the window's. `setUp` runs
// once the application object exists, before the benchmarks.
template <class App> int runQtBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {}) {
    App app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
