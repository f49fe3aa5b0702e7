// Entry of the benchmarks that need an event loop but no widgets.
#include "BenchMain.h"

int main(int argc, char** argv) {
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
