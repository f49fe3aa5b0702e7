// Entry of the screens' test programs.
#include "common/QtTestMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    return runQtTests<QApplication>(argc, argv);
}
