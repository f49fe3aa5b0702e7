// Entry of the window's benchmarks.
#include "BenchMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Widgets never need a display here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runQtBenchmarks<QApplication>(argc, argv);
}
