#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Google Benchmark entry under a Qt application object of type App: QCoreApplication for the
// benchmarks that drive sockets, timers or collation, QApplication for the window's.
template <class App> int runQtBenchmarks(int argc, char** argv) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
